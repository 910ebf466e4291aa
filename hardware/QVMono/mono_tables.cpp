/*
 * Holds the grating, slit, shutter and mirror tables in memory and carries them between the
 * members and the sub-keys of a configuration key. A load gives an absent value its default or
 * leaves the current one, depending on the value, and traces warnings as it goes; a save creates
 * the keys and writes the members back. Slits take a second step: the slit type selects a section
 * of an ini database, whose constants go to the owner's converter. The tables reach the log,
 * device name, converter and database folder through the owner reference, so the owner must
 * outlive them. Positions are zero-based in memory and one-based in sub-key names and database
 * texts.
 */
#include "hardware/QVMono/mono_tables.h"

#include "hardware/QVMono/mono_work.h"

#include <algorithm>
#include <cmath>

#include "hardware/devicebase/qv_registry_values.h"
#include "platform/com/variant.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kTraceWarning = 2200;

// Index 0 gives "1" and index 2 gives "3". Loading, saving and deleting sub-keys all go through
// here, so a change of the format would cut the tables off from configurations already stored.
std::u16string indexName(int32_t index) {
    return kestrola::os::formatW(u"%i", index + 1);
}

// Opens a sub-key; a closed key when it is missing.
CQVRegKey openKey(HKEY parent, const char16_t* name) {
    CQVRegKey key;
    // A null parent is handled like a failed open, and the key is closed on either path, so
    // callers need only test the returned key.
    if (!parent || kestrola::os::regOpenKey(parent, name, key.Put()) != ERROR_SUCCESS) key.Close();
    return key;
}

// Same contract as openKey, but an absent sub-key is made, which lets a save work on a
// configuration that has none yet.
CQVRegKey createKey(HKEY parent, const char16_t* name) {
    CQVRegKey key;
    if (!parent || kestrola::os::regCreateKey(parent, name, key.Put()) != ERROR_SUCCESS) key.Close();
    return key;
}

// The text of a comma pair "a,b": both parts, or false without a comma.
bool splitPair(std::u16string_view text, std::u16string_view* first, std::u16string_view* second) {
    // Only the first comma splits: "12,3" gives "12" and "3", while "1,2,3" gives "1" and "2,3".
    // Both parts are views into the caller's text and must not outlive it. Without a comma the
    // outputs are left unset.
    const size_t comma = text.find(u',');
    if (comma == std::u16string_view::npos) return false;
    *first = text.substr(0, comma);
    *second = text.substr(comma + 1);
    return true;
}

// A database's one-based number as an index; the lowest integer stays
// where it is rather than overflowing.
int32_t zeroBased(std::u16string_view text) {
    const int32_t number = MonoParseInteger(text);
    // "3" gives 2. "0" gives -1, and INT32_MIN stays negative too, so the callers' range checks
    // reject both.
    return number == INT32_MIN ? number : number - 1;
}

}  // namespace

// ---- gratings ----

CGratings::CGratings(IMonoTableOwner& owner) : m_Owner(owner) {
    m_Owner.TableLog().Log(kQVTraceLevel, "CGratings constructed");
}

void CGratings::SetCount(int32_t count) {
    // The clamp keeps the count within the fixed arrays, which the load and save loops rely on
    // when they index up to m_Count without a further check.
    count = std::clamp(count, 1, kMonoMaxGratings);
    // The highest number since the last save: every grating dropped on the
    // way loses its sub-key, however the number went down and up again.
    m_PreviousCount = std::max(m_PreviousCount, m_Count);
    // Going 3, 1, 2 keeps a previous count of 3, so the next save deletes sub-key "3". Going back
    // up to 3 resets it to 0, since every sub-key is then in use again and is rewritten.
    if (m_PreviousCount <= count) m_PreviousCount = 0;
    m_Count = count;
}

// The bound here and in the other accessors is the size of the table, not m_Count. With a count of
// 1, position 2 can still be set and read, but it is saved only once the count reaches 3.
double CGratings::GetDensity(int32_t position) const {
    return InTable(position) ? m_Densities[position] : 0.0;
}
void CGratings::SetDensity(int32_t position, double density) {
    if (InTable(position)) m_Densities[position] = density;
}
std::u16string CGratings::GetBlaze(int32_t position) const {
    return InTable(position) ? m_Blazes[position] : std::u16string();
}
void CGratings::SetBlaze(int32_t position, std::u16string text) {
    if (InTable(position)) m_Blazes[position] = std::move(text);
}
std::u16string CGratings::GetDescription(int32_t position) const {
    return InTable(position) ? m_Descriptions[position] : std::u16string();
}
void CGratings::SetDescription(int32_t position, std::u16string text) {
    if (InTable(position)) m_Descriptions[position] = std::move(text);
}
int32_t CGratings::GetStepOffset(int32_t position) const {
    return InTable(position) ? m_StepOffsets[position] : 0;
}
void CGratings::SetStepOffset(int32_t position, int32_t offset) {
    if (InTable(position)) m_StepOffsets[position] = offset;
}

// The number of gratings is not read here: the loop runs to m_Count, so the count must be set
// before the load. Without a "Gratings" key every member stays as it is; with one, absent values
// of a grating are overwritten by defaults. The result is S_OK either way.
HRESULT CGratings::LoadGratings(HKEY config) {
    CQVRegKey gratings = openKey(config, u"Gratings");
    if (!gratings) return S_OK;
    CQVLogger& log = m_Owner.TableLog();
    const std::u16string name = m_Owner.TableDeviceName();
    // An absent turret value keeps the current member, unlike the software offset flag below,
    // which falls back to 0.
    if (auto installed = QueryRegistryDword(gratings.Get(), u"dwTurretInst")) {
        m_TurretInstalled = static_cast<int32_t>(*installed);
    } else {
        log.Log(kTraceWarning, "*** Warning *** %s: Registry value for turretInst not found", name);
        log.Log(kTraceWarning, "Registry value for turretInst not found for [%s].\n", name);
    }
    if (auto use = QueryRegistryDword(gratings.Get(), u"dwUseSoftwareOffsets")) {
        // Any nonzero value is reduced to 1, as SetUseSoftwareOffsets does.
        m_UseSoftwareOffsets = *use ? 1 : 0;
    } else {
        m_UseSoftwareOffsets = 0;
        log.Log(kTraceWarning,
                "*** Warning *** %s: Registry value for m_useSoftwareOffsets not found.  "
                "Assuming FALSE",
                name);
    }
    for (int32_t i = 0; i < m_Count; ++i) {
        CQVRegKey grating = openKey(gratings.Get(), indexName(i).c_str());
        // A grating without a sub-key yields no text for any value, so the fallback branches below
        // also serve a grating that was never stored.
        const auto text = [&](const char16_t* value) {
            return grating ? QueryRegistryWideText(grating.Get(), value) : std::nullopt;
        };
        if (auto density = text(u"szDensity")) {
            // A text that is no finite number counts as no density.
            const double value = MonoParseNumber(*density, 1200.0);
            m_Densities[i] = std::isfinite(value) ? value : 1200.0;
        } else {
            m_Densities[i] = 1200.0;
            log.Log(kTraceWarning, "***** QV Error *****\nGrating Density_%i not found\n", i);
            log.Log(kTraceWarning, "*** Warning *** %s: Grating Density_%i not found", name, i);
        }
        if (auto blaze = text(u"szBlaze")) {
            m_Blazes[i] = std::move(*blaze);
        } else {
            m_Blazes[i] = u"Unknown";
            log.Log(kTraceWarning, "***** QV Error *****\nGrating Blaze_%i not found.\n", i);
        }
        if (auto description = text(u"szDescription")) {
            m_Descriptions[i] = std::move(*description);
        } else {
            m_Descriptions[i] = u"Default grating";
            log.Log(kTraceWarning, "Grating Description_%i not found.\n", i);
        }
        if (auto offset = text(u"szSoftwareStepOffset")) {
            m_StepOffsets[i] = MonoParseInteger(*offset);
        } else {
            m_StepOffsets[i] = 0;
            log.Log(kTraceWarning, "Grating SoftwareOffset_%i not found.\n", i);
            log.Log(kTraceWarning, "*** Warning *** %s: Grating SoftwareOffset_%i not found\n",
                    name, i);
        }
    }
    return S_OK;
}

// Writes the gratings below m_Count, then removes the sub-keys of dropped ones. Densities and step
// offsets are stored as text, which is the form LoadGratings parses.
HRESULT CGratings::SaveGratings(HKEY config) {
    CQVRegKey gratings = createKey(config, u"Gratings");
    // Leaving here keeps m_PreviousCount, so the pending deletions are still carried out by a
    // later save that gets its key.
    if (!gratings) return S_OK;
    WriteRegistryDword(gratings.Get(), u"dwTurretInst", static_cast<uint32_t>(m_TurretInstalled));
    WriteRegistryDword(gratings.Get(), u"dwUseSoftwareOffsets",
                       static_cast<uint32_t>(m_UseSoftwareOffsets));
    for (int32_t i = 0; i < m_Count; ++i) {
        CQVRegKey grating = createKey(gratings.Get(), indexName(i).c_str());
        if (!grating) continue;
        WriteRegistryWideText(grating.Get(), u"szDensity", MonoFormatNumber(m_Densities[i]));
        WriteRegistryWideText(grating.Get(), u"szBlaze", m_Blazes[i]);
        WriteRegistryWideText(grating.Get(), u"szDescription", m_Descriptions[i]);
        WriteRegistryWideText(grating.Get(), u"szSoftwareStepOffset",
                              kestrola::os::formatW(u"%i", m_StepOffsets[i]));
    }
    // With a count of 1 and a previous count of 3, indexes 1 and 2 are deleted, that is sub-keys
    // "2" and "3". The previous count is then cleared so that later saves do not delete again.
    if (m_PreviousCount > m_Count) {
        for (int32_t i = m_Count; i < std::min(m_PreviousCount, kMonoMaxGratings); ++i)
            kestrola::os::regDeleteTree(gratings.Get(), indexName(i).c_str());
        m_PreviousCount = 0;
    }
    return S_OK;
}

// ---- slits ----

namespace {

// The value names differ per location although each location also has its own sub-key: location 2
// is read from sub-key "3" under "dwSlitFrontExitInst".
struct SlitValueNames {
    const char16_t* installed;
    const char16_t* type;
};
// The rows are indexed by slit location, so their order must match the location numbers.
constexpr SlitValueNames kSlitValues[kMonoSlitCount] = {
    {u"dwSlitFrontEntrInst", u"dwSlitFrontEntrType"},
    {u"dwSlitSideEntrInst", u"dwSlitSideEntrType"},
    {u"dwSlitFrontExitInst", u"dwSlitFrontExitType"},
    {u"dwSlitSideExitInst", u"dwSlitSideExitType"},
    {u"dwSlitIntermediate1Inst", u"dwSlitIntermediate1Type"},
    {u"dwSlitIntermediate2Inst", u"dwSlitIntermediate2Type"},
};

// A database text cut at its comment: the part before the first ';' unless
// the ';' opens the text.
std::u16string stripComment(std::u16string text) {
    const size_t semicolon = text.find(u';');
    // "100;steps" becomes "100". A leading ';' leaves the text whole instead of empty, and
    // LoadSlitIniFile then rejects it as no number.
    if (semicolon != std::u16string::npos && semicolon > 0) text.resize(semicolon);
    return text;
}

}  // namespace

CSlits::CSlits(IMonoTableOwner& owner) : m_Owner(owner) {}

int32_t CSlits::IsInstalled(int32_t location) const {
    // Reduces any nonzero value to 1; GetInstalledValue gives the number itself, which is also
    // what SaveSlits writes.
    return IsLocation(location) && m_Installed[location] != 0 ? 1 : 0;
}
int32_t CSlits::GetInstalledValue(int32_t location) const {
    return IsLocation(location) ? m_Installed[location] : 0;
}
void CSlits::SetInstalled(int32_t location, int32_t installed) {
    if (IsLocation(location)) m_Installed[location] = installed;
}
int32_t CSlits::GetType(int32_t location) const {
    return IsLocation(location) ? m_Types[location] : 0;
}
void CSlits::SetType(int32_t location, int32_t type) {
    if (IsLocation(location)) m_Types[location] = type;
}
bool CSlits::IsManualSlit(int32_t location) const {
    return !IsLocation(location) || m_Manual[location];
}
void CSlits::SetCalibrationType(int32_t location, int32_t calType) {
    // Only calibration type 0 makes a slit manual. Before the first call no location of the table
    // is manual.
    if (IsLocation(location)) m_Manual[location] = calType == 0;
}
double CSlits::GetManualWidth(int32_t location) const {
    return IsLocation(location) ? m_ManualWidths[location] : 0.0;
}
void CSlits::SetManualWidth(int32_t location, double width) {
    if (IsLocation(location)) m_ManualWidths[location] = width;
}
double CSlits::GetManualSpeed(int32_t location) const {
    return IsLocation(location) ? m_ManualSpeeds[location] : 0.0;
}
void CSlits::SetManualSpeed(int32_t location, double speed) {
    if (IsLocation(location)) m_ManualSpeeds[location] = speed;
}
double CSlits::GetLastPosition(int32_t location) const {
    // No range check is needed: SetLastPosition stores nothing for a location outside the table,
    // so the lookup fails and kMonoUnset is returned.
    auto found = m_LastPositions.find(location);
    return found == m_LastPositions.end() ? kMonoUnset : found->second;
}
void CSlits::SetLastPosition(int32_t location, double width) {
    if (IsLocation(location)) m_LastPositions[location] = width;
}

// "12,3" installs location 2 with type 12. The type is neither checked against the maximum nor
// passed to the converter here; LoadSlitIniFile does the latter.
bool CSlits::AddSlitFromText(std::u16string_view text) {
    std::u16string_view typeText, locationText;
    if (!splitPair(text, &typeText, &locationText)) return false;
    const int32_t location = zeroBased(locationText);
    if (!IsLocation(location)) return false;
    m_Installed[location] = 1;
    m_Types[location] = MonoParseInteger(typeText);
    return true;
}

// Reads the database name first, because each LoadSlitIniFile call builds its path from
// m_FileName. Then it takes the installed value and type of each location and loads that type's
// constants.
HRESULT CSlits::LoadSlits(HKEY config) {
    CQVRegKey slits = openKey(config, u"Slits");
    if (!slits) {
        // A configuration never saved still gets its slit types' limits, so
        // that a move is bounded by them rather than by none.
        for (int32_t location = 0; location < kMonoSlitCount; ++location)
            LoadSlitIniFile(m_Types[location], location);
        return S_OK;
    }
    CQVLogger& log = m_Owner.TableLog();
    const std::u16string name = m_Owner.TableDeviceName();
    if (auto total = QueryRegistryDword(slits.Get(), u"dwTotalSlits")) {
        // The total is kept as stored, even when it is out of range. It does not limit this load,
        // which visits all six locations, but it does limit SaveSlits.
        m_Total = static_cast<int32_t>(*total);
    } else {
        m_Total = kMonoSlitCount;
        log.Log(kTraceWarning, "*** Warning *** %s: Registry value for totalSlits not found", name);
    }
    if (m_Total < 1) log.Log(kTraceWarning, "*** Warning *** %s: totalSlits<=0", name);
    m_FileName = QueryRegistryWideText(slits.Get(), u"szAllSlitsIniFileName").value_or(u"");
    if (m_FileName.empty()) {
        m_FileName = kSlitDBFileName;
        log.Log(kTraceWarning, "*** Warning *** %s: Registry value for szAllSlitsIniFileName not found",
                name);
    }
    // This early call matters for its side effect: it sets m_MaxType from the database before the
    // loop checks the first stored type. If the database allows types up to 60, a stored 55 at
    // location 0 would otherwise be measured against the earlier limit, such as the initial 50,
    // and be dropped.
    LoadSlitIniFile(m_Types[0], 0);
    for (int32_t location = 0; location < kMonoSlitCount; ++location) {
        CQVRegKey slit = openKey(slits.Get(), indexName(location).c_str());
        // No sub-key is read as a sub-key without values: the installed value
        // stays, the type is the default one.
        const auto installed =
            slit ? QueryRegistryDword(slit.Get(), kSlitValues[location].installed) : std::nullopt;
        const auto type = slit ? QueryRegistryDword(slit.Get(), kSlitValues[location].type) : std::nullopt;
        if (installed)
            m_Installed[location] = static_cast<int32_t>(*installed);
        else
            log.Log(kTraceWarning, "*** Warning *** %s: Slit_%i Install_%i not found", name, location,
                    location);
        if (type) {
            // A type outside 0 to m_MaxType is ignored and the current type stays, whereas an
            // absent one becomes 12.
            if (IsValidSlitType(static_cast<int32_t>(*type))) m_Types[location] = static_cast<int32_t>(*type);
        } else {
            m_Types[location] = 12;
            log.Log(kTraceWarning, "*** Warning *** %s: Slit_%i Type not found", name, location);
        }
        // Runs after the type is settled, so the converter gets the constants of the type that is
        // really kept.
        LoadSlitIniFile(m_Types[location], location);
    }
    return S_OK;
}

HRESULT CSlits::SaveSlits(HKEY config) {
    CQVRegKey slits = createKey(config, u"Slits");
    if (!slits) return S_OK;
    WriteRegistryDword(slits.Get(), u"dwTotalSlits", static_cast<uint32_t>(m_Total));
    // Total 4 writes sub-keys "1" to "4"; a negative total writes none and one above six writes
    // all six. The total value itself is written unbounded, as it was loaded.
    const int32_t count = std::clamp(m_Total, 0, kMonoSlitCount);
    for (int32_t location = 0; location < count; ++location) {
        CQVRegKey slit = createKey(slits.Get(), indexName(location).c_str());
        if (!slit) continue;
        WriteRegistryDword(slit.Get(), kSlitValues[location].installed,
                           static_cast<uint32_t>(m_Installed[location]));
        WriteRegistryDword(slit.Get(), kSlitValues[location].type,
                           static_cast<uint32_t>(m_Types[location]));
    }
    return S_OK;
}

// The section is named by the type number, so type 12 reads "[12]". A type without a section is no
// error: every constant takes its default, the entry is marked invalid and S_OK is returned. The
// type is not stored in m_Types; that is up to the caller.
HRESULT CSlits::LoadSlitIniFile(int32_t slitType, int32_t location) {
    if (!IsLocation(location)) return E_INVALIDARG;
    // Joined as the monochromator database's path is, so that the path the
    // driver keeps and tells names the file the same way.
    std::u16string path;
    CMonoWork::MakeValidFileName(&path, u'\\', m_FileName, m_Owner.DatabaseFolder());
    SetDBFileSpec(path);
    // Every call refreshes the limit used by IsValidSlitType, with 50 when the database does not
    // give one.
    m_MaxType = kestrola::os::getPrivateProfileInt(u"SLITDBINFO", u"MAX_INDEX", 50, path.c_str());
    const std::u16string section = kestrola::os::formatW(u"%i", slitType);
    CQVLogger& log = m_Owner.TableLog();
    const std::u16string name = m_Owner.TableDeviceName();
    IQVConverter* converter = m_Owner.TableConverter();
    const SlitLocation slit = static_cast<SlitLocation>(location);
    bool usedDefault = false;

    int32_t units =
        kestrola::os::getPrivateProfileInt(section.c_str(), u"units", 0, path.c_str());
    // An absent entry comes back as 0, the same as a written 0, so 0 serves as the mark for
    // invalid units and is replaced by 1.
    if (units == 0) {
        m_Owner.MarkEntryInvalid();
        usedDefault = true;
        units = 1;
        log.Log(kTraceWarning, "***** QV Error in [%s] *****\nINVALID slit base units loaded from %s.\n",
                name, path);
    }
    // The converter may be null. Only the hand-over is then skipped; the values are still read and
    // checked, so marking the entry invalid does not depend on a converter.
    if (converter) converter->SetHardwarePropertySlits(qvpSlitBaseUnits, slit, Variant(units));

    // The fallback is text rather than a number, so a default passes through the same parsing as a
    // database value: an absent "backlash_steps" becomes "0.1" and then 0.1.
    struct Row {
        const char16_t* key;
        const char16_t* fallback;
        qvHardwareProperty property;
        const char* what;
    };
    constexpr Row kRows[] = {
        {u"spu", u"100", qvpSlitStepsPerUnit, "Steps Per Units"},
        {u"backlash_steps", u"0.1", qvpSlitBackLashAmount, "backlash"},
        {u"max_slit", u"10", qvpSlitMaxLimit, "max limit"},
        {u"min_slit", u"0", qvpSlitMinLimit, "min limit"},
    };
    for (const Row& row : kRows) {
        char16_t buffer[260] = {};
        // "not found" is passed as the default and marks an absent key. The same literal is
        // compared twice below, so all three must change together. The size argument must equal
        // the buffer length.
        kestrola::os::getPrivateProfileString(section.c_str(), row.key, u"not found", buffer, 260,
                                              path.c_str());
        std::u16string text = buffer;
        if (text != u"not found") text = stripComment(std::move(text));
        // A value that is no number (a letter, a text that starts with its
        // comment) is as invalid as a missing one: its default is used.
        if (text == u"not found" || !MonoIsNumber(text)) {
            text = row.fallback;
            m_Owner.MarkEntryInvalid();
            usedDefault = true;
            log.Log(kTraceWarning, "***** QV Error in [%s] *****\nINVALID slit %s loaded from %s.\n",
                    name, row.what, path);
        }
        if (converter)
            converter->SetHardwarePropertySlits(row.property, slit,
                                                Variant(MonoParseNumber(text)));
    }
    // An absent "cal_type" reads as 2, so the slit is not manual. It does not count as an invalid
    // entry, unlike the values above.
    SetCalibrationType(location, kestrola::os::getPrivateProfileInt(section.c_str(), u"cal_type",
                                                                    2, path.c_str()));
    // One message covers all bad values of this call. Its text holds only the path, so several
    // locations failing on the same database also share a single box until the next load.
    if (usedDefault)
        m_Owner.WarnOncePerLoad(
            kestrola::os::formatW(u"Failed in loading slit information from %s.", path.c_str()));
    return S_OK;
}

// ---- shutters ----

int32_t CShutters::IsInstalled(int32_t shutter) const {
    return shutter >= 0 && shutter < kMonoShutterCount && m_Installed[shutter] != 0 ? 1 : 0;
}

void CShutters::SetInstalled(int32_t shutter, int32_t installed) {
    if (shutter >= 0 && shutter < kMonoShutterCount) m_Installed[shutter] = installed;
}

// There is no early return for an absent "Shutters" key, so the checks of the total and their
// traces still run.
HRESULT CShutters::LoadShutters(HKEY config) {
    CQVRegKey shutters = openKey(config, u"Shutters");
    CQVLogger& log = m_Owner.TableLog();
    const std::u16string name = m_Owner.TableDeviceName();
    if (auto total = QueryRegistryDword(shutters.Get(), u"dwTotalShutters"))
        m_Total = static_cast<int32_t>(*total);
    else
        log.Log(kTraceWarning, "*** Warning *** %s: Registry value for totalShutters not found",
                name);
    if (m_Total < 1) log.Log(kTraceWarning, "*** Warning *** %s: totalShutters<=0", name);
    // Unlike the slits, the total limits the load: with total 1 only shutter 0 is read and shutter
    // 1 keeps its value. A total of 0 or less reads none.
    const int32_t count = std::clamp(m_Total, 0, kMonoShutterCount);
    for (int32_t i = 0; i < count; ++i) {
        CQVRegKey shutter = openKey(shutters.Get(), indexName(i).c_str());
        // A shutter without a sub-key keeps its installed value; one whose sub-key lacks the value
        // is set to 0 below.
        if (!shutter) continue;
        if (auto installed = QueryRegistryDword(shutter.Get(), u"dwShutterInst")) {
            m_Installed[i] = static_cast<int32_t>(*installed);
        } else {
            m_Installed[i] = 0;
            log.Log(kTraceWarning, "Shutter total number not found.");
            log.Log(kTraceWarning, "Shutter install not found");
        }
    }
    return S_OK;
}

// Writes the total as it stands but only the shutters it covers. The sub-key of a shutter beyond
// the total is neither written nor deleted.
HRESULT CShutters::SaveShutters(HKEY config) {
    CQVRegKey shutters = createKey(config, u"Shutters");
    if (!shutters) return S_OK;
    WriteRegistryDword(shutters.Get(), u"dwTotalShutters", static_cast<uint32_t>(m_Total));
    const int32_t count = std::clamp(m_Total, 0, kMonoShutterCount);
    for (int32_t i = 0; i < count; ++i) {
        CQVRegKey shutter = createKey(shutters.Get(), indexName(i).c_str());
        if (shutter)
            WriteRegistryDword(shutter.Get(), u"dwShutterInst", static_cast<uint32_t>(m_Installed[i]));
    }
    return S_OK;
}

// ---- mirrors ----

namespace {

// Mirrors have no numbered sub-keys. Their values lie side by side in the "Mirrors" key, so only
// the names tell entrance from exit.
struct MirrorValueNames {
    const char16_t* installed;
    const char16_t* type;
    const char16_t* defaultLocation;
};
constexpr MirrorValueNames kMirrorValues[kMonoMirrorCount] = {
    {u"dwMirrorEntrInst", u"dwMirrorEntrType", u"dwMirrorEntrDefaultLoc"},
    {u"dwMirrorExitInst", u"dwMirrorExitType", u"dwMirrorExitDefaultLoc"},
};

}  // namespace

CMirrors::CMirrors(IMonoTableOwner& owner) : m_Owner(owner) {
    m_Owner.TableLog().Log(kQVTraceLevel, "CMirrors constructed");
}

void CMirrors::SetMirrorType(int32_t mirror, int32_t type) {
    if (!IsMirror(mirror)) return;
    m_Types[mirror] = type;
    // Any other type leaves the position alone, so changing a mirror from fixed to controllable
    // does not move it away from the side.
    if (type == MirrorTypeFixedLateral) m_Positions[mirror] = Side;
}

int32_t CMirrors::GetMirrorPosition(int32_t mirror) const {
    // The lookup leaves the map unchanged, where operator[] would insert 0 and make an unknown
    // position look known.
    auto found = m_Positions.find(mirror);
    return found == m_Positions.end() ? -1 : found->second;
}

// "1,2" declares mirror 1 with type 1. The type is written directly, not through SetMirrorType, so
// the position does not follow until InitMirrorPositions runs. The installed flag is not touched;
// being declared is kept apart from being installed.
void CMirrors::AddDatabaseMirror(std::u16string_view text) {
    std::u16string_view typeText, numberText;
    if (!splitPair(text, &typeText, &numberText)) return;
    const int32_t mirror = zeroBased(numberText);
    if (!IsMirror(mirror)) return;
    m_Declared[mirror] = 1;
    m_Types[mirror] = MonoParseInteger(typeText);
}

// The mirror number comes first here, the reverse of AddDatabaseMirror. Both numbers are
// one-based: "2,4" gives mirror 1 the location 3, the side. The mirror is range-checked by
// SetDefaultLocation, the location is not.
void CMirrors::SetDatabaseDefaultLocation(std::u16string_view text) {
    std::u16string_view numberText, locationText;
    if (!splitPair(text, &numberText, &locationText)) return;
    SetDefaultLocation(zeroBased(numberText), zeroBased(locationText));
}

// Overwrites both positions, including known ones, from the installed flags and types, so those
// must be set first. A fixed lateral mirror that is not installed counts as front.
void CMirrors::InitMirrorPositions() {
    for (int32_t mirror = 0; mirror < kMonoMirrorCount; ++mirror)
        m_Positions[mirror] =
            m_Installed[mirror] && m_Types[mirror] == MirrorTypeFixedLateral ? Side : Front;
}

// Works in three passes: installed flags and types, then the positions derived from them, then the
// default locations. The total is only kept for the next save; both mirrors are read whatever it
// says.
HRESULT CMirrors::LoadMirrors(HKEY config) {
    CQVRegKey mirrors = openKey(config, u"Mirrors");
    if (!mirrors) return S_OK;
    CQVLogger& log = m_Owner.TableLog();
    const std::u16string name = m_Owner.TableDeviceName();
    // Each missing value takes its default and is traced.
    const auto missing = [&](const char* what, int32_t mirror) {
        log.Log(kTraceWarning, what);
        log.Log(kTraceWarning, "*** Warning *** %s: Mirror_%i not found", name, mirror);
    };
    if (auto total = QueryRegistryDword(mirrors.Get(), u"dwTotalMirrors")) {
        m_Total = static_cast<int32_t>(*total);
        if (m_Total < 1) log.Log(kTraceWarning, "*** Warning *** %s: m_totalMirrors<=0", name);
    } else {
        m_Total = kMonoMirrorCount;
        log.Log(kTraceWarning, "Registry value for totalMirrors not found.\n");
        log.Log(kTraceWarning, "*** Warning ***%s: Registry value for totalMirrors not found", name);
    }
    for (int32_t mirror = 0; mirror < kMonoMirrorCount; ++mirror) {
        const MirrorValueNames& names = kMirrorValues[mirror];
        const auto installed = QueryRegistryDword(mirrors.Get(), names.installed);
        if (!installed) missing("Mirror install not found.\n", mirror);
        // An absent value means installed, unlike slits, which keep their value, and shutters,
        // which become 0.
        m_Installed[mirror] = static_cast<int32_t>(installed.value_or(1));
        const auto type = QueryRegistryDword(mirrors.Get(), names.type);
        if (!type) missing("Mirror Type not found.\n", mirror);
        // Only a stored 1 gives a fixed lateral mirror; any other number, or none, gives a
        // controllable one.
        SetMirrorType(mirror, type && *type == 1 ? MirrorTypeFixedLateral : MirrorTypeControllable);
    }
    // Must follow the loop, since it corrects what SetMirrorType did: a mirror with installed 0
    // and type 1 was put at the side there and goes back to the front here.
    InitMirrorPositions();
    for (int32_t mirror = 0; mirror < kMonoMirrorCount; ++mirror) {
        const auto location = QueryRegistryDword(mirrors.Get(), kMirrorValues[mirror].defaultLocation);
        if (!location) missing("Mirror Default Location not found.\n", mirror);
        // Only 3 means the side. Any other stored number, such as 7, becomes the front, so no
        // unknown location enters the table from the registry.
        SetDefaultLocation(mirror, location && *location == 3 ? Side : Front);
    }
    return S_OK;
}

HRESULT CMirrors::SaveMirrors(HKEY config) {
    CQVRegKey mirrors = createKey(config, u"Mirrors");
    if (!mirrors) return S_OK;
    WriteRegistryDword(mirrors.Get(), u"dwTotalMirrors", static_cast<uint32_t>(m_Total));
    for (int32_t mirror = 0; mirror < kMonoMirrorCount; ++mirror) {
        const MirrorValueNames& names = kMirrorValues[mirror];
        // Brings the flag to 1 in memory as well as in the registry: an installed value of 5 reads
        // as 1 after a save. Slits and shutters are written with the number they hold.
        if (m_Installed[mirror]) m_Installed[mirror] = 1;
        WriteRegistryDword(mirrors.Get(), names.installed, static_cast<uint32_t>(m_Installed[mirror]));
        WriteRegistryDword(mirrors.Get(), names.type, static_cast<uint32_t>(m_Types[mirror]));
        WriteRegistryDword(mirrors.Get(), names.defaultLocation,
                           static_cast<uint32_t>(m_DefaultLocations[mirror]));
    }
    return S_OK;
}
