// CQVCCDBase: construction, the command exchange, loading and saving the
// settings, the post-initialisation, the configuration properties, the
// settings text and the support files.

#include "hardware/QVCCD/ccd_engine.h"

#include "hardware/QVCCD/ccd_config_dialog.h"
#include "hardware/QVCCD/ccd_setup_dialog.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "hardware/PortLink/crt_text.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {

// A one-dimensional float array, lower bound 1: {0, 1, 0, 0, 0}.
Variant identityCoefficients() {
    // The subscripts a client sees run from 1 to 5, but pvData is a plain C array counted from 0,
    // so values[1] is the element with subscript 2.
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, 5);
    float* values = static_cast<float*>(array->pvData);
    // Only this element is written; the other four rely on SafeArrayCreateVector handing out
    // zeroed memory.
    values[1] = 1.0f;
    return Variant::adoptArray(array, VT_R4);
}

}  // namespace

// The hardware and software sets each get an array of their own, so replacing one later leaves the
// other at its identity default.
CQVCCDBase::CQVCCDBase(CQVEventWindow* eventWindow)
    : CQVDetector(eventWindow),
      m_hardwareCoefficients(identityCoefficients()),
      m_softwareCoefficients(identityCoefficients()) {
    SetDescription(u"Tarvek Ulmen CCD Detector");
    SetDeviceClass(qvDevClassDetector);
    SetDeviceType(qvDevTypeMCD);
    m_SkipUnchanged = 1;
    m_ProgId = kQVCCDProgId;
    // A virtual call made in a constructor stops at the class under construction, so this runs
    // CQVCCDBase's version even when an emulator is being built.
    SetSupportedUnits();
}

// The worker thread runs on this object's members, so it is ended before the results and the
// monochromator are released; resetting them first could pull them away from an acquisition that
// is still running.
CQVCCDBase::~CQVCCDBase() {
    DetachFromEventWindow();
    EndAcquisitionThread();
    // The detector base leaves its reference-gain entries to the engine.
    for (CQVGainEntry* entry : m_ReferenceGains) delete entry;
    // Emptying the list leaves no pointers to the deleted entries for the base destructor, which
    // runs after this body.
    m_ReferenceGains.clear();
    m_results.reset();
    m_normalizedResults.reset();
    m_mono.reset();
}

// ---- command exchange ----

void CQVCCDBase::Exchange(qvStdCmdSet command,
                          std::initializer_list<std::pair<qvParamId, Variant>> inputs,
                          bool withDeviceNumber) {
    // One lock covers the whole sequence, because clients and the acquisition thread share the
    // input and output lists. The device number goes in ahead of the operation's inputs, and the
    // outputs are emptied just before the command so that old answers are not taken for new ones.
    // If the command raises, the guard still releases the lock.
    std::lock_guard lock(m_CommandLock);
    ClearInputs();
    if (withDeviceNumber) AddDeviceNumber();
    for (const auto& [id, value] : inputs) AddInput(id, value);
    ClearOutputs();
    ExecuteCommand(command);
}

Variant CQVCCDBase::ExchangeFor(qvStdCmdSet command, qvParamId output, VARTYPE type,
                                std::initializer_list<std::pair<qvParamId, Variant>> inputs,
                                bool withDeviceNumber) {
    // Held until the output has been read: were it released after Exchange, another thread could
    // run its own command and replace the outputs first. Exchange takes the same lock again, which
    // works only because the mutex is recursive.
    std::lock_guard lock(m_CommandLock);
    Exchange(command, inputs, withDeviceNumber);
    return GetOutputAs(output, type);
}

// ---- life cycle ----

HRESULT CQVCCDBase::Load() {
    try {
        CQVDetector::Load();
    } catch (const _com_error&) {
        ReportError(E_FAIL, "Failed to call base class implementation...", "CQVCCDBase::Load");
    }
    // The result is ignored on purpose of going on: without a usable file the chip size and pixel
    // spacings keep their defaults of 1234 and 260.
    ReadCCDLoadFile();
    CQVRegKey key;
    try {
        GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        return E_FAIL;
    }
    // The name is a fallback for a first run, when nothing has been saved under the component key.
    m_monoId = QueryRegistryWideText(key.Get(), u"szAssociatedMonoID").value_or(u"MONO1");
    // The absence of the value is what means "no target": the member becomes -1 and the flag 0. A
    // stored value is read through its low 16 bits, so 203 comes back as 203, but a stored -1
    // would come back as 65535.
    if (const auto temperature = QueryRegistryDword(key.Get(), u"dwTempSetPoint")) {
        m_targetTemperature = static_cast<int32_t>(*temperature & 0xFFFF);
        m_hasTargetTemperature = 1;
    } else {
        m_targetTemperature = -1;
        m_hasTargetTemperature = 0;
    }
    const auto center = QueryRegistryDword(key.Get(), u"dwCenterPixel");
    // Stored in tenths of a pixel: 5125 is read as 512.5. With no stored value the centre is 0.0,
    // which GetDeviceConfigProperty treats as not set.
    m_centerPixel = center ? static_cast<double>(*center & 0xFFFF) / 10.0 : 0.0;
    ReadLinearizeParams(key.Get());
    key.Close();
    // Has to come after ReadCCDLoadFile, which leaves a backslash at the end of the support files
    // path; this call takes it off again. It may also ask the user a question, and the key is
    // closed by then.
    ValidateAndFixCurrentSettings();
    return S_OK;
}

HRESULT CQVCCDBase::Save() {
    // Each part of the save is run on its own, so one that raises a _com_error does not keep the
    // later ones from being stored. The caller gets S_OK even then; the failure shows only in the
    // error report.
    const auto quietly = [](auto&& step) {
        try {
            step();
        } catch (const _com_error&) {
        }
    };
    quietly([&] { CQVDetector::Save(); });
    quietly([&] {
        CQVRegKey key;
        try {
            GetComponentRegistryKey(key.Put());
        } catch (const _com_error&) {
            // ReportError raises, which ends this step before the write below could use a key that
            // was not opened; the enclosing wrapper then swallows the error.
            ReportError(E_FAIL, QVComponentKeyMessage(m_Name).c_str(), "CQVCCDBase::Save");
        }
        ReportSaveFailure(
            WriteRegistryWideText(key.Get(), u"szConfigFilesPath", m_SupportFilesPath),
            "CQVCCDBase::Save");
    });
    quietly([&] {
        // A negative target means none, and it is saved by deleting the value, since Load
        // recognises "none" only by its absence.
        if (m_targetTemperature >= 0)
            SaveTargetTemperature();
        else
            RemoveTargetTemperature();
    });
    quietly([&] { SaveLinearizeParams(); });
    quietly([&] { SaveCenterPixel(); });
    return S_OK;
}

void CQVCCDBase::DefineDefaultReadout() {
    // The whole chip becomes one area, with origins counted from 1 and all rows binned together.
    // For a chip of 1024 by 256 the area is (1, 1, 1024, 256, 1, 256), which gives one row of 1024
    // points.
    int32_t width = 0, height = 0;
    GetChipSize(&width, &height);
    DefineAcqFormat(1, 1);
    DefineArea(1, 1, 1, width, height, 1, height);
}

HRESULT CQVCCDBase::OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                                  bool& handled) {
    CQVDevice::OnInitialized(message, status, eventInfo, handled);
    // Each step reports its own failure; the rest still runs.
    const auto step = [](auto&& body) {
        try {
            body();
        } catch (const _com_error&) {
        }
    };
    step([&] {
        // The text is not used here, but the string returned belongs to this step and has to be
        // freed; SysFreeString accepts null.
        BSTR version = nullptr;
        GetFirmwareVersion(&version);
        com::SysFreeString(version);
    });
    step([&] { BuildADCList(); });
    step([&] { BuildGainList(); });
    step([&] { BuildReferenceGainList(); });
    step([&] {
        // The stored target is in kelvin, and a negative one means that no set point is sent,
        // leaving the controller's own in force.
        if (m_targetTemperature < 0) return;
        int32_t units = 0;
        GetDefaultUnits(qvutTemperature, &units, nullptr);
        double target = m_targetTemperature;
        bool inDetectorUnits = units == qvuDegreesKelvin;
        ComPtr<IQVConverter> converter;
        // Conversion is needed only when the default temperature unit is not kelvin. With Celsius,
        // 203 K becomes -70.15. The flag is set only after both the conversion and the change to a
        // double succeed, so a half-finished result is never sent.
        if (!inDetectorUnits && SUCCEEDED(GetConverterReference(converter.put())) && converter) {
            Variant converted;
            if (SUCCEEDED(converter->Convert(Variant(target), qvuDegreesKelvin,
                                             static_cast<qvUnits>(units), converted.put())) &&
                SUCCEEDED(converted.changeType(VT_R8))) {
                target = converted.dblVal;
                inDetectorUnits = true;
            }
        }
        // Kelvin sent as another unit would set another temperature.
        if (!inDetectorUnits)
            ReportError(E_FAIL,
                        ("The target temperature of " + std::to_string(m_targetTemperature) +
                         " K does not convert to the detector's units; it is not set")
                            .c_str(),
                        "CQVCCDBase::OnInitialized");
        // Reached only with a value in the detector's units, because the ReportError above raises
        // and the step wrapper ends this step there.
        SetTemperatureSetPoint(target);
    });
    step([&] {
        // Both answers land in the same local and are dropped. The two reads share one step, so an
        // error raised by the first skips the second.
        int32_t value = 0;
        GetCurrentADC(&value);
        GetGain(&value);
    });
    // Comes last and in a step of its own, so a failed list or temperature does not leave the
    // detector without a defined area.
    step([&] { DefineDefaultReadout(); });
    return S_OK;
}

HRESULT CQVCCDBase::OnUpdate(uint32_t message, int32_t updateType, IQVEventInfo* eventInfo,
                             bool& handled) {
    return CQVDevice::OnUpdate(message, updateType, eventInfo, handled);
}

HRESULT CQVCCDBase::Uninitialize() {
    CQVDevice::Uninitialize();
    return S_OK;
}

HRESULT CQVCCDBase::AddSupportedOperatingModes() {
    // A controller that refuses the list leaves the modes gathered so far;
    // the initialisation goes on.
    try {
        CQVDetector::AddSupportedOperatingModes();
    } catch (const _com_error&) {
    }
    return S_OK;
}

HRESULT CQVCCDBase::SetSupportedUnits() {
    // The entry is owned by the list once moved in. Counts are the default, and counts per second
    // is the other unit offered for data.
    auto entry = std::make_unique<CQVSupportedUnitsEntry>();
    entry->unitsType = qvutDataUnits;
    entry->defaultUnits = qvuCounts;
    entry->units = {qvuCounts, qvuCountsPerSecond};
    m_SupportedUnits.push_back(std::move(entry));
    return CQVDetector::SetSupportedUnits();
}

HRESULT CQVCCDBase::Configure() {
    // The model refers to this engine and has to live until the dialog call returns, which its
    // place on the stack ensures.
    CQVCCDConfigModel model(*this);
    QVErrorPrompt().RunComponentDialog(model.Request());
    return S_OK;
}

HRESULT CQVCCDBase::Setup() {
    CQVCCDSetupModel model(*this);
    QVErrorPrompt().RunComponentDialog(model.Request());
    return S_OK;
}

// ---- configuration properties ----

HRESULT CQVCCDBase::SetDeviceConfigProperty(qvDeviceConfigProperty property, const VARIANT& newVal,
                                            const VARIANT& newVal2, const VARIANT& newVal3,
                                            const VARIANT& newVal4) {
    // Works on a copy, so the caller's VARIANT is left as it was. A value that does not convert
    // raises before the assignment it was meant for, and the old setting stays.
    const auto converted = [&](VARTYPE type) {
        Variant value(newVal);
        if (FAILED(value.changeType(type)))
            ReportError(DISP_E_TYPEMISMATCH, "The value does not convert to the property's type",
                        "CQVCCDBase::SetDeviceConfigProperty");
        return value;
    };
    switch (property) {
        case qvDevConfigCCDTargetTemperature:
            // Only recorded here, not sent: OnInitialized sends it to the detector and Save stores
            // it. The flag has to follow the sign of the value, so setting -1 clears the target.
            m_targetTemperature = converted(VT_I4).lVal;
            m_hasTargetTemperature = m_targetTemperature >= 0 ? 1 : 0;
            return S_OK;
        case qvDevConfigSerialNum: {
            const Variant text = converted(VT_BSTR);
            // Copied into the member because the converted string is freed when this case ends.
            m_SerialNum = std::u16string(com::bstrView(text.bstrVal));
            return S_OK;
        }
        case qvDevConfigFitParameters: {
            // A set passed by reference is kept as the array it refers to:
            // the caller's array may be gone after this call.
            Variant held;
            // If the copy fails, a set passed by reference becomes empty rather than keeping a
            // pointer into the caller's memory, while one passed by value is copied as it stands.
            if (FAILED(com::VariantCopyInd(&held, &newVal)))
                held = (newVal.vt & VT_BYREF) ? Variant() : Variant(newVal);
            m_hardwareCoefficients = std::move(held);
            UpdateLinearizerSettings();
            // The second argument is optional: COM marks an omitted one with VT_ERROR. The set
            // goes to the controller only when the argument converts to true; otherwise it changes
            // just the engine's copy and the linearizer.
            Variant send(newVal2);
            if (newVal2.vt != VT_ERROR && SUCCEEDED(send.changeType(VT_BOOL)) && send.boolVal)
                SendFitParameters();
            return S_OK;
        }
        case qvDevConfigDetectorMCDCenterPixel:
            m_centerPixel = converted(VT_R8).dblVal;
            return S_OK;
        default:
            // The base's return value is dropped, so a caller learns of a failure there only if
            // the base raises it.
            CQVDetector::SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
            return S_OK;
    }
}

HRESULT CQVCCDBase::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    // The answer is built in a local first, so if a getter raises, the caller's VARIANT has not
    // been touched.
    Variant value;
    HRESULT result = S_OK;
    switch (property) {
        case qvDevConfigCCDTargetTemperature:
            value = Variant(m_targetTemperature);
            break;
        case qvDevConfigFitParameters:
            value = m_hardwareCoefficients;
            break;
        case qvDevConfigCurrentSettingsAsString:
            value = Variant(GetCurrentSettingsAsString());
            break;
        case qvDevConfigDetectorMCDCenterPixel: {
            // Zero stands for "not set" and is replaced by half the chip width, in whole pixels:
            // 1025 gives 512. The result is kept in the member, so this read changes the engine's
            // state and a later Save stores the 512.
            if (m_centerPixel == 0.0) {
                int32_t width = 0, height = 0;
                GetChipSize(&width, &height);
                m_centerPixel = width / 2;
            }
            value = Variant(m_centerPixel);
            break;
        }
        default:
            CQVDetector::GetDeviceConfigProperty(property, value.put());
            break;
    }
    // Clearing releases what the caller's VARIANT holds, so it has to be an initialised one, not
    // raw memory.
    com::VariantClear(pVal);
    result = com::VariantCopy(pVal, &value);
    return result;
}

std::u16string CQVCCDBase::GetCurrentSettingsAsString() {
    std::u16string text = u"Name:[" + m_Name + u"]\r\n";
    // The line is left out when no list entry has the current token, as before the list is built
    // or while the token is still -1.
    for (const CQVCCDChoice& adc : m_adcList)
        if (adc.token == m_currentADC) {
            text += adc.shortText + u"\r\n";
            break;
        }
    bool image = false;
    // An area gives a single row when its vertical bin equals its height: 256 rows binned by 256
    // is a spectrum, 256 rows binned by 1 an image. One area with several rows is enough to call
    // the whole set an image; no areas at all counts as spectra.
    for (const auto& [number, area] : m_areaCache) image = image || area.ySize != area.yBin;
    text += image ? u"Image\r\n" : u"Spectra\r\n";
    // The map yields areas in ascending number order. The casts to long match %ld, since int32_t
    // need not be long on each platform.
    for (const auto& [number, area] : m_areaCache)
        text += os::formatW(u"Area[%ld] xStart[%ld] yStart[%ld] xSize[%ld] ySize[%ld] xBin[%ld] "
                            u"yBin[%ld]\r\n",
                            static_cast<long>(number), static_cast<long>(area.xOrigin),
                            static_cast<long>(area.yOrigin), static_cast<long>(area.xSize),
                            static_cast<long>(area.ySize), static_cast<long>(area.xBin),
                            static_cast<long>(area.yBin));
    return text + u"\r\n";
}

namespace {

// The component key, created when it cannot be opened; empty when neither
// works.
template <class Device>
CQVRegKey openOrCreateKey(Device& device) {
    CQVRegKey key;
    // Creation happens inside the handler, so an error raised there is not caught here and reaches
    // the caller.
    try {
        device.GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        device.CreateComponentRegistryKey(key.Put());
    }
    return key;
}

}  // namespace

namespace {

// A value in tenths, truncated toward zero, as the 32-bit integer it is
// stored as: the nearest limit beyond the range, 0 (not set) for no number.
int32_t StoredTenths(double value) {
    // Limits are tested before the cast because converting a NaN or an out-of-range double to an
    // integer is undefined in C++. For example, 512.57 becomes 5125.7 and is stored as 5125, and
    // 1e12 is stored as INT32_MAX. NaN needs its own test, as it fails both comparisons.
    const double tenths = value * 10.0;
    if (std::isnan(tenths)) return 0;
    if (tenths >= 2147483647.0) return INT32_MAX;
    if (tenths <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(tenths);
}

}  // namespace

HRESULT CQVCCDBase::SaveTargetTemperature() {
    // Meant for a target of 0 or more, as Save checks first: -1 would be stored as 0xFFFFFFFF and
    // read back by Load as 65535.
    CQVRegKey key = openOrCreateKey(*this);
    if (!key)
        ReportError(E_FAIL, QVComponentKeyMessage(m_Name).c_str(),
                    "CQVCCDBase::SaveTargetTemperature");
    // A value the store did not keep is no saved setting.
    ReportSaveFailure(
        WriteRegistryDword(key.Get(), u"dwTempSetPoint", static_cast<uint32_t>(m_targetTemperature)),
        "CQVCCDBase::SaveTargetTemperature");
    return S_OK;
}

HRESULT CQVCCDBase::RemoveTargetTemperature() {
    // Once the value is gone, the next Load sets the target to -1 and clears its flag.
    CQVRegKey key = openOrCreateKey(*this);
    if (!key)
        ReportError(E_FAIL, QVComponentKeyMessage(m_Name).c_str(),
                    "CQVCCDBase::RemoveTargetTemperature");
    // A value that is not there is removed already; one the store kept is not.
    const LSTATUS removed = os::regDeleteValue(key.Get(), u"dwTempSetPoint");
    if (removed != ERROR_FILE_NOT_FOUND)
        ReportSaveFailure(removed, "CQVCCDBase::RemoveTargetTemperature");
    return S_OK;
}

HRESULT CQVCCDBase::SaveCenterPixel() {
    CQVRegKey key = openOrCreateKey(*this);
    if (!key)
        ReportError(E_FAIL, QVComponentKeyMessage(m_Name).c_str(), "CQVCCDBase::SaveCenterPixel");
    // The counterpart of the division in Load: a centre of 512.5 is written as 5125.
    ReportSaveFailure(WriteRegistryDword(key.Get(), u"dwCenterPixel",
                                         static_cast<uint32_t>(StoredTenths(m_centerPixel))),
                      "CQVCCDBase::SaveCenterPixel");
    return S_OK;
}

// ---- support files ----

namespace {

// The reader's line buffer: a longer line is a damaged file.
constexpr size_t kLoadFileLineLimit = 499;

}  // namespace

HRESULT CQVCCDBase::ReadCCDLoadFile() {
    // No folder, no file: an empty path is not turned into the root.
    if (m_SupportFilesPath.empty()) return E_FAIL;
    // The separator is added to the member itself, not to a copy, and stays there even when the
    // file cannot be opened; ValidateAndFixCurrentSettings removes it.
    if (m_SupportFilesPath.back() != u'\\') m_SupportFilesPath += u'\\';
    const std::filesystem::path file = os::mapPath(m_SupportFilesPath + u"CCDLOAD.INI");
    std::ifstream in(file);
    if (!in) return E_FAIL;
    // Indexed from 1 so that an index equals the value's position in the file; element 0 stays
    // unused, which is why 21 values need 22 places.
    std::array<int32_t, 22> values{};
    int32_t counted = 0;
    bool header = true;
    std::string line;
    // A last line without a line break still counts: nothing is lost.
    while (counted < 21 && std::getline(in, line)) {
        // A file with CR LF line ends keeps the CR where the stream does not translate them;
        // without this step a blank line would not look empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Returns before a member has been changed, so a damaged file leaves the chip size and
        // spacings as they were.
        if (line.size() > kLoadFileLineLimit) return E_FAIL;
        // Skipped lines do not count towards the positions, so comments may stand anywhere. The
        // first line that remains is the header and is dropped as well.
        if (line.empty() || line[0] == ' ' || line[0] == ';') continue;
        if (header) {
            header = false;
            continue;
        }
        // Incremented before use, so the first value goes to index 1. After a header and the
        // values 1, 1340 and 400, counted is 3, the width is values[2] = 1340 and the height
        // values[3] = 400.
        values[static_cast<size_t>(++counted)] = kestrola::hw::crtAtoi(line);
    }
    // Running out of lines is not an error, since reaching the end does not set the bad state; a
    // read that broke off does, and its values are discarded.
    if (in.bad()) return E_FAIL;
    // Only values the file holds replace the defaults.
    if (counted >= 2) m_chipSize[0] = values[2];
    if (counted >= 3) m_chipSize[1] = values[3];
    // The spacings stand far behind the size in the file, so a short file can set the size and
    // leave both spacings at their defaults.
    if (counted >= 15) m_pixelSpacing[0] = values[15];
    if (counted >= 16) m_pixelSpacing[1] = values[16];
    return S_OK;
}

HRESULT CQVCCDBase::ValidateAndFixCurrentSettings() {
    // The type is only logged: an unsupported one is neither corrected nor refused.
    const qvCommType type = m_commParams.commType;
    if (type == qvGPIB || type == qvIP || type == qvUSB)
        m_Log.Log(kQVTraceLevel, "[%s] Valid communications type for Known CCD Controllers",
                  "CQVCCDBase::ValidateAndFixCurrentSettings");
    else
        m_Log.Log(kQVTraceLevel, "[%s] UNSUPPORTED communications type for CCD Controllers[%l]",
                  "CQVCCDBase::ValidateAndFixCurrentSettings", static_cast<int32_t>(type));
    // Takes off the one separator that ReadCCDLoadFile may have added, so the path is kept, shown
    // and saved without it.
    if (!m_SupportFilesPath.empty() && m_SupportFilesPath.back() == u'\\')
        m_SupportFilesPath.pop_back();
    // With an error code, the test answers false for a path that cannot be examined instead of
    // throwing a filesystem exception, which callers catching _com_error would miss.
    std::error_code error;
    if (std::filesystem::is_directory(os::mapPath(m_SupportFilesPath), error)) {
        m_Log.Log(kQVTraceLevel, "[%s] Found Support Files Directory\n",
                  "CQVCCDBase::ValidateAndFixCurrentSettings");
        return S_OK;
    }
    m_Log.Log(kQVTraceLevel, "[%s] Specified path is NOT a directory\n",
              "CQVCCDBase::ValidateAndFixCurrentSettings");
    // Narrowed only for the %s in the message; the test above used the full UTF-16 path, so a
    // character outside code page 1252 affects the wording of the question and nothing else.
    const std::string path = os::utf16ToCp1252(m_SupportFilesPath);
    const std::u16string question = os::cp1252ToUtf16(os::formatA(
        "Support Files Location [%s] not found\nDo you want to search for it?", path.c_str()));
    // With nobody to answer, the default button is "No": nothing opens.
    const uint32_t box = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
    // Configure runs only on an explicit Yes. The result is S_OK whatever the answer, and the path
    // is not tested again afterwards.
    if (QVErrorPrompt().Ask({question, u"", box}) == IDYES) Configure();
    return S_OK;
}
