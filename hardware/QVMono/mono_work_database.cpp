// CMonoWork::LoadMonoIniFile: the constants of the driver's own model from
// the monochromator database, into the driver, the converter and the
// accessory tables.
#include "hardware/QVMono/mono_work.h"
#include "platform/os/ini_file.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;
using kestrola::com::Variant;
namespace os = kestrola::os;

namespace {

constexpr int32_t kTraceError = 1;

// One numeric key of the model's section. The fallback is text because it passes through the same
// parser as a value from the file. If both properties are given, they receive the same number.
struct ConstantRow {
    const char16_t* key;
    const char16_t* fallback;
    bool isInteger;
    qvHardwareProperty first;   // 0: none
    qvHardwareProperty second;  // 0: none
    const char* error;
};

const auto kNone = static_cast<qvHardwareProperty>(0);

// In the order the entry is read; TURRET, AUTO_CAL and the Ebert angles go
// to the driver, the rest to the converter.
const ConstantRow kConstants[] = {
    {u"LINEAR_DISPERSION", u"3", false, qvpMonoLinearDispersion, kNone, "linear dispersion"},
    {u"BASE_GRATING", u"1000", false, qvpMonoBaseGrating, kNone, "base grating"},
    {u"STEPS_PER_UNIT", u"40", false, qvpMonoStepsPerUnit, kNone, "Steps Per Unit"},
    {u"TURRET", u"1", true, kNone, kNone, "TURRETS"},
    {u"AUTO_CAL", u"1", true, kNone, kNone, "Calibration"},
    {u"BACKLASH_AMOUNT", u"20", false, qvpMonoBacklashAmount, kNone, "mono backlash"},
    {u"MAX_LIMIT", u"1500", false, qvpMonoMaxLimit, kNone, "mono max limit"},
    {u"MIN_LIMIT", u"0", false, qvpMonoMinLimit, kNone, "mono min limit"},
    {u"FOCAL_PLANE_ANGLE", u"0", false, qvpMonoTiltAngleAxial, qvpMonoTiltAngleLateral,
     "mono focal plane angle"},
    {u"OUTPUT_FOCAL_LENGTH", u"0", false, qvpMonoFocalLengthAxial, qvpMonoFocalLengthLateral,
     "mono output focal length"},
    {u"GRATING_ROTATION_DIRECTION", u"0", false, qvpMonoOrder, kNone,
     "mono grating rotation direction"},
    {u"MULTICHANNEL_WAVELENGTH_DIRECTION", u"1", true, qvpMonoMCDWavelengthDirectionAxial,
     qvpMonoMCDWavelengthDirectionLateral, "mono MCD Wavelength Direction"},
    {u"INPUT_EBERT_ANGLE", u"0", false, kNone, kNone, "mono input ebert angle"},
    {u"OUTPUT_EBERT_ANGLE", u"0", false, kNone, kNone, "mono output ebert angle"},
};

}  // namespace

// Reads the section in one pass, replacing bad constants by fallbacks instead of stopping. Every
// return is S_OK; problems show up through the log, WarnOncePerLoad and, once the section has been
// found, m_monoEntryInvalid. Without a grating table nothing is read.
HRESULT CMonoWork::LoadMonoIniFile() {
    if (!m_gratings) return S_OK;
    // The section name is the model number in decimal, so model 71 reads [71].
    const std::u16string section = os::formatW(u"%i", m_DBId);
    std::u16string path;
    MakeValidFileName(&path, u'\\', m_DBFileName, m_monoDBFilePath);
    // Returns the fallback when the key is absent. The buffer holds 259 characters and the
    // terminator; longer values are cut off.
    const auto text = [&](const char16_t* key, const char16_t* fallback) {
        char16_t buffer[260] = {};
        os::getPrivateProfileString(section.c_str(), key, fallback, buffer, 260, path.c_str());
        return std::u16string(buffer);
    };
    char16_t probe[8] = {};
    // A null key asks for the names of all keys in the section, so a count of 0 means the file or
    // section is missing or empty. Only zero or non-zero matters, which is why eight characters
    // are enough.
    if (os::getPrivateProfileString(section.c_str(), nullptr, u"", probe, 8, path.c_str()) == 0) {
        const std::u16string message = os::formatW(u"Unable to find/open [%s]", path.c_str());
        m_Log.LogWide(kTraceError, u"[%s] %s\n", u"CMonoWork::LoadMonoIniFile", message.c_str());
        WarnOncePerLoad(message);
        return S_OK;
    }
    m_monoDBFileSpec = path;
    m_monoName = text(u"NAME", u"");
    bool invalid = false;
    // A missing mirror is traced but does not make the entry invalid.
    const auto traceOnly = [&](const char* what) {
        m_Log.Log(kTraceError, "***** QV Error in [%s] *****\nINVALID %s loaded from %s.\n",
                  m_UniqueId, what, m_DBFileName);
    };
    // Marks the entry invalid and lets loading go on, so one pass logs every bad value.
    const auto trace = [&](const char* what) {
        invalid = true;
        traceOnly(what);
    };
    // The converter may be absent. The driver's own fields and the accessory tables are still
    // filled, so each use below tests the pointer.
    IQVConverter* converter = m_pConverter.get();
    int32_t baseUnits = os::getPrivateProfileInt(section.c_str(), u"BASE_UNITS", 0, path.c_str());
    // A missing key, text that is not a number and a written 0 all arrive as 0. Each marks the
    // entry invalid and falls back to nanometres.
    if (baseUnits == 0) {
        invalid = true;
        m_Log.Log(kTraceError, "***** QV Error in [%s] *****\nINVALID Mono base units loaded from [%s].\n",
                  m_UniqueId, m_DBFileName);
        baseUnits = qvuNanometers;
    }
    if (converter) converter->SetHardwareProperty(qvpMonoBaseUnits, Variant(baseUnits));
    double inputEbert = 0.0;
    for (const ConstantRow& row : kConstants) {
        // The word "impossible" as default separates a missing key from one holding a usable
        // number such as 0.
        std::u16string value = text(row.key, u"impossible");
        // For these two constants -100 counts as no value: BASE_GRATING=-100 is traced and becomes
        // 1000, while MIN_LIMIT=-100 is accepted as a limit.
        const bool negativeHundred = (row.first == qvpMonoLinearDispersion ||
                                      row.first == qvpMonoBaseGrating) &&
                                     MonoParseNumber(value) == -100.0;
        if (value == u"impossible" || negativeHundred || !MonoIsNumber(value)) {
            trace(row.error);
            // Replaced before parsing, so STEPS_PER_UNIT=abc is traced and the converter receives
            // 40.
            value = row.fallback;
        }
        const double number = MonoParseNumber(value);
        const Variant converted =
            row.isInteger ? Variant(MonoWholeNumber(number)) : Variant(number);
        if (std::u16string_view(row.key) == u"TURRET") {
            // The table has three places; a larger count is bounded to them.
            m_gratings->SetModelCount(MonoWholeNumber(number));
            continue;
        }
        if (std::u16string_view(row.key) == u"AUTO_CAL") {
            m_autoCalibrate = MonoWholeNumber(number) != 0;
            continue;
        }
        if (std::u16string_view(row.key) == u"INPUT_EBERT_ANGLE") {
            // Kept until the OUTPUT_EBERT_ANGLE row, which adds its own number: 10 and 12 give an
            // included angle of 22. The input row must therefore stay ahead of the output row in
            // kConstants.
            inputEbert = number;
            continue;
        }
        if (std::u16string_view(row.key) == u"OUTPUT_EBERT_ANGLE") {
            if (converter)
                converter->SetHardwareProperty(qvpMonoIncludedAngle, Variant(inputEbert + number));
            continue;
        }
        if (!converter) continue;
        if (row.first != kNone) converter->SetHardwareProperty(row.first, converted);
        if (row.second != kNone) converter->SetHardwareProperty(row.second, converted);
    }
    // With the key missing, the count is -1 and the loop does not run, so no slit is reported as
    // bad. A count above kMonoSlitCount is cut to it.
    const int32_t slits = os::getPrivateProfileInt(section.c_str(), u"NUM_SLITS", -1, path.c_str());
    for (int32_t n = 1; n <= std::min(slits, kMonoSlitCount); ++n) {
        const std::u16string slit = text(os::formatW(u"SLIT%i", n).c_str(), u"");
        // An empty line is never handed to the slit table. Either an empty or a refused slit makes
        // the whole entry invalid, unlike a missing mirror.
        if (slit.empty() || !m_slits->AddSlitFromText(slit)) trace("slit");
    }
    // Mirrors have no count key, so every possible place is tried and the empty ones are only
    // logged.
    for (int32_t n = 1; n <= kMonoMirrorCount; ++n) {
        const std::u16string mirror = text(os::formatW(u"MIRROR%i", n).c_str(), u"");
        if (mirror.empty())
            traceOnly("mirror");
        else
            m_mirrors->AddDatabaseMirror(mirror);
    }
    // Runs once all mirrors have been offered to the table. A missing default location is skipped
    // without a trace.
    for (int32_t n = 1; n <= kMonoMirrorCount; ++n) {
        const std::u16string location = text(os::formatW(u"DFLT_LOC_MIRROR%i", n).c_str(), u"");
        if (!location.empty()) m_mirrors->SetDatabaseDefaultLocation(location);
    }
    // The position in this list is the index in m_testParameters, so reordering the keys would
    // change what its readers get; TEST_RESOLUTION_SPEC, for instance, lands in element 3.
    constexpr const char16_t* kTests[] = {
        u"TEST_LINEARITY_SPEC",    u"TEST_LINEARITY_SLIT_WIDTH",    u"TEST_LINEARITY_INC",
        u"TEST_RESOLUTION_SPEC",   u"TEST_RESOLUTION_SLIT_WIDTH",   u"TEST_RESOLUTION_INC",
        u"TEST_DRIVE_REPEAT_SPEC", u"TEST_DRIVE_REPEAT_SLIT_WIDTH", u"TEST_DRIVE_REPEAT_INC",
        u"TEST_DRIVE_REPEAT_SPEC", u"TEST_DRIVE_REPEAT_SLIT_WIDTH", u"TEST_DRIVE_REPEAT_INC"};
    // A missing test key yields 0.1 and, unlike the constants above, does not mark the entry
    // invalid.
    for (int i = 0; i < 12; ++i) m_testParameters[i] = MonoParseNumber(text(kTests[i], u"0.1"), 0.1);
    m_testOverheadFactor =
        MonoWholeNumber(MonoParseNumber(text(u"TEST_OVERHEAD_FACTOR", u"1"), 1.0));
    m_testTurretRequired = os::getPrivateProfileInt(section.c_str(), u"TEST_TURRET_REQD", 100,
                                                    path.c_str());
    // Assigned on each load that gets this far, so a good entry clears the mark left by an earlier
    // bad one.
    m_monoEntryInvalid = invalid;
    // The user is warned once at the end rather than for each bad value. By now the fallbacks are
    // in place, so the load still returns S_OK.
    if (invalid) {
        const std::u16string message =
            os::formatW(u"Failed in loading monochromator information from [%s] .", path.c_str());
        m_Log.LogWide(kTraceError, u"[%s] %s\n", u"CMonoWork::LoadMonoIniFile", message.c_str());
        WarnOncePerLoad(message);
    }
    return S_OK;
}
