// CMonoWork: construction, the registry values of the driver, the
// lifecycle around initialisation, the double monochromator's child and the
// configuration properties.
#include "hardware/QVMono/mono_work.h"

#include "hardware/QVMono/mono_dialogs.h"

#include <optional>

#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/os/registry.h"
#include "platform/os/wide_format.h"

namespace {

// Root under HKEY_LOCAL_MACHINE that is read for two purposes: the names of its subkeys decide the
// default slit units, and its szPellwinRootDir value gives the root of the database path.
constexpr const char16_t* kMakerKey = u"SOFTWARE\\Tarvek Ulmen";

// A slit-width default of bandpass belongs to installations of the
// Brivelle line.
bool IsBrivelleInstalled() {
    // The name may stand anywhere in a subkey's name, and the match is case-sensitive. The
    // registry is scanned anew on each call; with no subkeys the answer is false and the slit
    // default falls to millimeters.
    for (const std::u16string& name : os::regSubkeyNames(HKEY_LOCAL_MACHINE, kMakerKey))
        if (name.find(u"Brivelle") != std::u16string::npos) return true;
    return false;
}

// A null parent or a failed open gives back a closed key that tests false. Calls can therefore be
// chained without checking each level: an empty parent simply yields an empty child.
CQVRegKey openSubKey(HKEY parent, const char16_t* name) {
    CQVRegKey key;
    if (!parent || os::regOpenKey(parent, name, key.Put()) != ERROR_SUCCESS) key.Close();
    return key;
}

// Same contract as openSubKey, but an absent key is made. The load paths use it to lay down a
// missing section with its empty values, and the save paths to reach a section whether it exists
// or not.
CQVRegKey createSubKey(HKEY parent, const char16_t* name) {
    CQVRegKey key;
    if (!parent || os::regCreateKey(parent, name, key.Put()) != ERROR_SUCCESS) key.Close();
    return key;
}

// Converts a copy, so the caller's VARIANT keeps its type. A value that cannot become text gives
// an empty string, which looks the same as a stored empty text; SetDeviceConfigProperty rules that
// case out beforehand with holds().
std::u16string textOf(const VARIANT& value) {
    Variant text(value);
    if (FAILED(text.changeType(VT_BSTR))) return {};
    return std::u16string(com::bstrView(text.bstrVal));
}

// A failed conversion reads as 0, so a caller that must tell 0 from an unusable value has to test
// with holds() first.
int32_t integerOf(const VARIANT& value) {
    Variant number(value);
    return SUCCEEDED(number.changeType(VT_I4)) ? number.lVal : 0;
}

double doubleOf(const VARIANT& value) {
    Variant number(value);
    return SUCCEEDED(number.changeType(VT_R8)) ? number.dblVal : 0.0;
}

// Both a failed conversion and a zero flag give false. Any nonzero boolVal counts as true, not
// just -1.
bool boolOf(const VARIANT& value) {
    Variant flag(value);
    return SUCCEEDED(flag.changeType(VT_BOOL)) && flag.boolVal != 0;
}

// The order is that of the ExitPort values: SaveExitPorts indexes this array by kAxial, kLateral
// and kAxialIntermediate, and LoadExitPorts pairs entry i with m_exitPorts[i]. Reordering one side
// would attach detector ids to the wrong ports.
constexpr const char16_t* kExitPortValues[4] = {
    u"szMonoExitPortDetectorUniqueIdAxial", u"szMonoExitPortDetectorUniqueIdLateral",
    u"szMonoExitPortDetectorUniqueIdAxialIntermediate",
    u"szMonoExitPortDetectorUniqueIdLateralIntermediate"};

}  // namespace

// The four tables each receive a reference to this object while it is still being constructed.
// They live until Uninitialize resets them, which is why later methods test for them before use.
CMonoWork::CMonoWork(CQVEventWindow* eventWindow, CQVLogger*) : CQVDevice(eventWindow) {
    SetDescription(u"QV Monochromator");
    SetDeviceClass(qvDevClassMono);
    SetDeviceType(qvDevTypeMono);
    m_gratings = std::make_unique<CGratings>(*this);
    m_slits = std::make_unique<CSlits>(*this);
    m_mirrors = std::make_unique<CMirrors>(*this);
    m_shutters = std::make_unique<CShutters>(*this);
    try {
        // A raised failure here must not leave the constructor, or the object would not come into
        // being. It is kept in m_lastResult instead.
        SetSupportedUnits();
    } catch (const _com_error& error) {
        m_lastResult = error.Error();
    }
    m_ProgId = u"qvmono.monochromator";
    m_DBFileName = kMonoDBFileName;
    m_Name = m_monoName;
    // m_DBFilePath holds the subfolder alone, while m_monoDBFilePath holds the root and the
    // subfolder joined. SetDefaultDBInfo keeps the same split.
    m_DBFilePath = kMonoDBSubFolder;
    m_monoDBFilePath = MakeFullMonoDBFilePath();
    for (double& parameter : m_testParameters) parameter = 0.1;
    InitDecimalSeparator();
}

// The setup window was built with a reference to this object and is held by a shared pointer, so
// it is hidden here, while the members it may read still exist. The event window is let go in the
// body too, before any member or the base is destroyed.
CMonoWork::~CMonoWork() {
    if (m_setupDialog) m_setupDialog->Hide();
    DetachFromEventWindow();
}

// Builds root plus subfolder. Trailing separators of either kind are stripped from the root first,
// so "D:\Lab\/" becomes "D:\Lab", and kMonoDBSubFolder is then appended as it stands with no
// separator added. A root made of separators alone strips to nothing and leaves just the
// subfolder.
std::u16string CMonoWork::MakeFullMonoDBFilePath() {
    std::u16string root =
        os::regGetString(HKEY_LOCAL_MACHINE, kMakerKey, u"szPellwinRootDir").value_or(u"");
    // Without a configured root the databases staged in the install tree
    // are the ones to read.
    if (root.empty()) root = kMonoDefaultRoot;
    while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
    return root + kMonoDBSubFolder;
}

// Joins `second` in front of `first`, drops empty pieces and puts two separators between the rest.
// With '\' as separator, second "C:\data\" and first "\mono.ini" join to a text with three
// backslashes in a row; the pieces are C:, data and mono.ini, and the result is
// "C:\\data\\mono.ini". Separators at the start and the end vanish.
HRESULT CMonoWork::MakeValidFileName(std::u16string* out, char16_t separator, std::u16string_view first,
                                     std::u16string_view second) {
    const std::u16string joined = std::u16string(second) + separator + std::u16string(first);
    std::u16string valid;
    // The last piece sets end to the length of the text, so start becomes length + 1 and the loop
    // ends. An empty piece makes end equal start and is skipped.
    for (size_t start = 0; start <= joined.size();) {
        size_t end = joined.find(separator, start);
        if (end == std::u16string::npos) end = joined.size();
        if (end > start) {
            if (!valid.empty()) valid.append(2, separator);
            valid.append(joined, start, end - start);
        }
        start = end + 1;
    }
    if (out) *out = std::move(valid);
    return 0;
}

// The set remembers each text already shown; insert() reports false in `second` for a repeat,
// which returns without a prompt. Load and SetDBId empty the set, so the same text can appear
// again after either of them.
void CMonoWork::WarnOncePerLoad(const std::u16string& text) {
    if (!m_warnedThisLoad.insert(text).second) return;
    QVErrorPrompt().Ask({text, u"Warning", MB_OK | MB_ICONEXCLAMATION});
}

// Raises E_POINTER once any table is gone. LoadMono and SaveMono call it before they dereference
// the tables, so a load or save after Uninitialize ends in a reported failure and not in a null
// access.
void CMonoWork::RequireTables(const char* function) {
    if (!m_gratings || !m_slits || !m_shutters || !m_mirrors)
        Fail(E_POINTER, "The monochromator's tables are gone (Uninitialize)", function);
}

// ---- units ----

HRESULT CMonoWork::SetSupportedUnits() {
    // Describes two kinds of units, each with its default and its permitted list. The entries are
    // appended to m_SupportedUnits, not replaced, so a second call on the same object would list
    // both kinds twice.
    auto wavelength = std::make_unique<CQVSupportedUnitsEntry>();
    wavelength->unitsType = qvutWavelength;
    wavelength->defaultUnits = qvuNanometers;
    wavelength->units = {qvuMillimeters, qvuMicrons,         qvuNanometers,
                         qvuAngstroms,   qvuPicometers,      qvuSteps,
                         qvuWavenumbers, qvuDeltaWavenumbers, qvuElectronVolts};
    auto slit = std::make_unique<CQVSupportedUnitsEntry>();
    slit->unitsType = qvutSlitWidth;
    slit->defaultUnits = IsBrivelleInstalled() ? qvuBandpass : qvuMillimeters;
    slit->units = {qvuMillimeters, qvuMicrons, qvuBandpass};
    m_SupportedUnits.push_back(std::move(wavelength));
    m_SupportedUnits.push_back(std::move(slit));
    return S_OK;
}

// The base can answer with the number, the name or both; a null pointer leaves one out. The result
// is 0 if the base writes nothing.
qvUnits CMonoWork::DefaultUnits(qvUnitsType type) {
    int32_t units = 0;
    CQVDevice::GetDefaultUnits(type, &units, nullptr);
    return static_cast<qvUnits>(units);
}

std::u16string CMonoWork::DefaultUnitsName(qvUnitsType type) {
    Variant text;
    CQVDevice::GetDefaultUnits(type, nullptr, &text);
    return textOf(text);
}

// The base takes the units first, then the converter, then the stored positions, then the child.
// The old wavelength units are read before the base call because the positions below can only be
// converted from the units they were expressed in.
HRESULT CMonoWork::SetDefaultUnits(qvUnitsType type, qvUnits units) {
    const qvUnits previous = DefaultUnits(qvutWavelength);
    const HRESULT hr = CQVDevice::SetDefaultUnits(type, units);
    if (type == qvutWavelength) {
        // Cleared so that SetDefaultUnitsInUnitsConverter hands the units over again. If the flag
        // is still false afterwards, the converter did not take them, and the positions keep their
        // numbers.
        m_unitsInConverter = false;
        if (m_pConverter) {
            SetDefaultUnitsInUnitsConverter();
            if (!m_unitsInConverter) return S_OK;
            m_pConverter->SetHardwareProperty(qvpLaserLine, Variant(m_laserLine));
            // The known position, and the last target a move to the same
            // place is skipped by, follow the units they are read in (units
            // the base refused leave them as they are).
            const qvUnits now = DefaultUnits(qvutWavelength);
            // Both values are numbers without a unit of their own. Going from nanometers to
            // angstroms, a current wavelength of 500 becomes 5000. If the conversion fails the
            // value is set to kMonoUnset, since 500 left in place would now read as 500 angstroms.
            // Values already unset, or units that did not change, are passed over.
            for (double* value : {&m_currentWavelength, &m_targetWavelength}) {
                if (*value == kMonoUnset || now == previous) continue;
                Variant converted;
                if (SUCCEEDED(m_pConverter->Convert(Variant(*value), previous, now, &converted)) &&
                    SUCCEEDED(converted.changeType(VT_R8)))
                    *value = converted.dblVal;
                else
                    *value = kMonoUnset;
            }
        }
    }
    // The child is given the same units so that both halves read a wavelength alike. Its answer is
    // not used; the caller gets the base's result.
    if (Forwarding()) m_childMono->SetDefaultUnits(type, units);
    return hr;
}

// Units are stored by name under the component's Units key and turned back into codes by the
// converter. A missing component key or Units key answers E_FAIL; a missing single value does not,
// and takes a default.
HRESULT CMonoWork::LoadDefaultWorkingUnits() {
    CQVRegKey component;
    try {
        GetComponentRegistryKey(component.Put());
    } catch (const _com_error&) {
        // Told and posted, then answered rather than raised.
        try {
            Fail(E_FAIL, QVComponentKeyMessage(m_Name).c_str(), "CMonoWork::LoadDefaultWorkingUnits");
        } catch (const _com_error&) {
        }
        return E_FAIL;
    }
    CQVRegKey units = openSubKey(component.Get(), u"Units");
    if (!units) {
        // Empties the database location as well as failing. SetDefaultDBInfo fills empty fields
        // only, so this is what makes it restore the file name and the subfolder.
        m_DBFileName.clear();
        m_DBFilePath.clear();
        m_monoDBFilePath.clear();
        return E_FAIL;
    }
    // Without a converter, or with a name it does not know, the answer is qvuUndefined. The
    // fallbacks below apply when the registry value is absent, not when its text is unknown.
    const auto unitsOf = [this](const std::u16string& name) {
        qvUnits found = qvuUndefined;
        if (m_pConverter) {
            com::BStr text(name);
            if (FAILED(m_pConverter->GetUnitsFromString(text.get(), &found))) found = qvuUndefined;
        }
        return found;
    };
    // Through the driver's own SetDefaultUnits: the converter and the known
    // positions follow the loaded units as they follow any other change.
    if (auto name = QueryRegistryWideText(units.Get(), u"szQVWavelengthUnitsDefault"))
        SetDefaultUnits(qvutWavelength, unitsOf(*name));
    else
        SetDefaultUnits(qvutWavelength, qvuNanometers);
    // The wavelength units are set before the slit units. The slit fallback repeats the choice
    // made in SetSupportedUnits: bandpass on a Brivelle installation, millimeters elsewhere.
    if (auto name = QueryRegistryWideText(units.Get(), u"szQVSlitUnitsDefault"))
        SetDefaultUnits(qvutSlitWidth, unitsOf(*name));
    else
        SetDefaultUnits(qvutSlitWidth, IsBrivelleInstalled() ? qvuBandpass : qvuMillimeters);
    return S_OK;
}

// Counterpart of LoadDefaultWorkingUnits: the Units key is made if absent, and the units are
// written by name because the load looks them up by name.
HRESULT CMonoWork::SaveDefaultWorkingUnits() {
    CQVRegKey component;
    try {
        GetComponentRegistryKey(component.Put());
    } catch (const _com_error&) {
        // Told and posted, then answered rather than raised.
        try {
            Fail(E_FAIL, QVComponentKeyMessage(m_Name).c_str(), "CMonoWork::SaveDefaultWorkingUnits");
        } catch (const _com_error&) {
        }
        return E_FAIL;
    }
    CQVRegKey units = createSubKey(component.Get(), u"Units");
    if (!units) {
        m_DBFileName.clear();
        m_DBFilePath.clear();
        m_monoDBFilePath.clear();
        return E_FAIL;
    }
    // Undefined units are not written, so a text stored earlier stays in the registry.
    if (DefaultUnits(qvutWavelength) != qvuUndefined)
        WriteRegistryWideText(units.Get(), u"szQVWavelengthUnitsDefault",
                              DefaultUnitsName(qvutWavelength));
    if (DefaultUnits(qvutSlitWidth) != qvuUndefined)
        WriteRegistryWideText(units.Get(), u"szQVSlitUnitsDefault", DefaultUnitsName(qvutSlitWidth));
    return S_OK;
}

// The overloads are read whatever the key lookup answered, and the caller gets the lookup's
// result. With a null key the driver's part of ReadOverloadParameters ends at its check of the
// DefaultOverloads key, because createSubKey gives an empty key for a null parent.
HRESULT CMonoWork::LoadDeviceProperties() {
    CQVRegKey component;
    const HRESULT hr = Run("CMonoWork::LoadDeviceProperties",
                           [&] { return GetComponentRegistryKey(component.Put()); });
    ReadOverloadParameters(component.Get());
    return hr;
}

// Fills gaps only: model id 0 becomes 9, and an empty folder or file name takes its constant. The
// full path is the exception, as it is rebuilt on each call and replaces whatever was set through
// the configuration property.
HRESULT CMonoWork::SetDefaultDBInfo() {
    if (m_DBId == 0) m_DBId = 9;
    if (m_DBFilePath.empty()) m_DBFilePath = kMonoDBSubFolder;
    if (m_DBFileName.empty()) m_DBFileName = kMonoDBFileName;
    m_monoDBFilePath = MakeFullMonoDBFilePath();
    return S_OK;
}

// The base stores the new id before the model's ini file is loaded, and m_Name is copied only
// after that load, so it carries the name the load left in m_monoName. The result is that of the
// ini load.
HRESULT CMonoWork::SetDBId(int32_t id) {
    CQVDevice::SetDBId(id);
    // A new model is a load of its own: its bad entry is told even when an
    // earlier one gave the same text.
    m_warnedThisLoad.clear();
    const HRESULT hr = LoadMonoIniFile();
    // The device is named after its model.
    m_Name = m_monoName;
    return hr;
}

// ---- load and save ----

HRESULT CMonoWork::Load() {
    // The order matters. LoadDBInfo comes before SetDefaultDBInfo so that defaults fill only what
    // the configuration lacks, and LoadMono comes before the child is handled because m_hasChild
    // is settled there. A failure raised on the way skips the remaining steps.
    return Run("CMonoWork::Load", [&] {
        m_warnedThisLoad.clear();
        LoadDBInfo();
        SetDefaultDBInfo();
        LoadMonoIniFile();
        CQVDevice::Load();
        // A configuration without stored units empties the database
        // location; the slit database is read from it next.
        if (m_monoDBFilePath.empty() || m_DBFileName.empty()) SetDefaultDBInfo();
        LoadMono();
        // A configuration that names no child lets go of the one an earlier
        // configuration of this object made.
        if (m_hasChild)
            CreateChild();
        else
            m_childMono.reset();
        return S_OK;
    });
}

// Any earlier child is released first. If the creation fails, the code is kept in m_lastResult and
// the object goes on without a child; Load still answers S_OK.
void CMonoWork::CreateChild() {
    m_childMono.reset();
    m_lastResult = com::createInstance(kMonoProgId, &m_childMono);
    if (FAILED(m_lastResult) || !m_childMono) {
        m_childMono.reset();
        return;
    }
    // The child must have its unique id before Load, since that id tells it which configuration is
    // its own.
    com::BStr id(m_childUniqueId);
    m_childMono->put_Uniqueid(id.get());
    m_childMono->Load();
}

// Reads the component key and hands its Config subkey to each table in turn. A missing component
// key raises out of this method, unlike in SaveMono, which creates it.
HRESULT CMonoWork::LoadMono() {
    CQVRegKey component;
    GetComponentRegistryKey(component.Put());
    RequireTables("CMonoWork::LoadMono");
    // A value the configuration lacks takes its default, not what the
    // configuration loaded before left.
    m_laserLine = kMonoUnset;
    if (auto line = QueryRegistryWideText(component.Get(), u"szLaserLine")) {
        // A text that cannot be read as a number gives kMonoUnset, and that is also what the
        // converter is then told.
        m_laserLine = MonoParseNumber(*line, kMonoUnset);
        if (m_pConverter) m_pConverter->SetHardwareProperty(qvpLaserLine, Variant(m_laserLine));
    }
    // Only the low 16 bits decide: a stored 0x0000FFFF or 1 gives 1, while 0x00010000 gives 0. An
    // absent value counts as not fixed.
    m_monoIsFixed =
        (QueryRegistryDword(component.Get(), u"dwMonoIsFixed").value_or(0) & 0xFFFF) != 0 ? 1 : 0;
    // 350 applies twice: when the value is absent, and as the fallback when its text is no number.
    m_fixedWavelength = 350.0;
    if (auto fixed = QueryRegistryWideText(component.Get(), u"szDefaultWavelengthInNm"))
        m_fixedWavelength = MonoParseNumber(*fixed, 350.0);
    CQVRegKey config = createSubKey(component.Get(), u"Config");
    m_gratings->LoadGratings(config.Get());
    m_slits->LoadSlits(config.Get());
    m_mirrors->LoadMirrors(config.Get());
    m_shutters->LoadShutters(config.Get());
    LoadExitPorts(config.Get());
    // LoadDoubleMono clears the pair flags and reads the ids; FindDoubleMono below sets the flags
    // from the ids that are not empty. Swapping the two would leave m_hasChild false, and Load
    // would drop the child.
    LoadDoubleMono(config.Get());
    LoadLastValue(config.Get());
    FindDoubleMono(config.Get());
    ReadOverloadParameters(component.Get());
    // Comes last because it needs the grating table loaded above.
    SetCurrentGratingInUnitsConverter();
    return S_OK;
}

// The child is saved even when this unit's own save failed. A failure of the child takes
// precedence in the answer; otherwise the own result is returned.
HRESULT CMonoWork::Save() {
    HRESULT result = Run("CMonoWork::Save", [&] {
        SaveMono();
        return CQVDevice::Save();
    });
    if (Forwarding()) {
        const HRESULT child = m_childMono->Save();
        if (FAILED(child)) return child;
    }
    return result;
}

HRESULT CMonoWork::SaveMono() {
    RequireTables("CMonoWork::SaveMono");
    CQVRegKey component;
    try {
        GetComponentRegistryKey(component.Put());
    } catch (const _com_error&) {
        // On a first save there is no component key yet, so it is created here rather than
        // reported as missing.
        CreateComponentRegistryKey(component.Put());
    }
    CQVRegKey config = createSubKey(component.Get(), u"Config");
    m_gratings->SaveGratings(config.Get());
    m_slits->SaveSlits(config.Get());
    m_mirrors->SaveMirrors(config.Get());
    m_shutters->SaveShutters(config.Get());
    SaveExitPorts(config.Get());
    SaveDoubleMono(config.Get());
    // Overloads, laser line and fixed wavelength sit directly under the component key, not under
    // Config, which is where LoadMono reads them. The last wavelength is not part of this save;
    // SaveLastValue writes it during Uninitialize.
    WriteOverloadParameters(component.Get());
    WriteRegistryWideText(component.Get(), u"szLaserLine", MonoFormatNumber(m_laserLine));
    WriteRegistryDword(component.Get(), u"dwMonoIsFixed", static_cast<uint32_t>(m_monoIsFixed));
    WriteRegistryWideText(component.Get(), u"szDefaultWavelengthInNm",
                          MonoFormatNumber(m_fixedWavelength));
    return S_OK;
}

namespace {

// The stored state holds an empty text as one zero character.
LSTATUS writeStateText(HKEY key, const char16_t* name, std::u16string_view text) {
    if (!text.empty()) return WriteRegistryWideText(key, name, text);
    // Two zero bytes are one UTF-16 terminator, so the value exists as a REG_SZ of length zero
    // instead of being absent.
    const uint8_t zero[2] = {0, 0};
    return os::regSetValue(key, name, REG_SZ, zero, sizeof zero);
}

}  // namespace

// The ids are cleared first so that none survives from a configuration loaded before. If the
// ExitPorts key is missing it is created with all four values empty.
void CMonoWork::LoadExitPorts(HKEY config) {
    for (std::u16string& id : m_exitPorts) id.clear();
    CQVRegKey ports = openSubKey(config, u"ExitPorts");
    if (!ports) {
        ports = createSubKey(config, u"ExitPorts");
        for (const char16_t* name : kExitPortValues) writeStateText(ports.Get(), name, u"");
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (auto id = QueryRegistryWideText(ports.Get(), kExitPortValues[i]); id && !id->empty())
            m_exitPorts[i] = *id;
}

void CMonoWork::SaveExitPorts(HKEY config) {
    CQVRegKey ports = createSubKey(config, u"ExitPorts");
    writeStateText(ports.Get(), kExitPortValues[kAxial], m_exitPorts[kAxial]);
    writeStateText(ports.Get(), kExitPortValues[kLateral], m_exitPorts[kLateral]);
    // The axial intermediate detector is written for model id 73 only. For other models whatever
    // the registry already holds under that name is left untouched.
    if (m_DBId == 73)
        writeStateText(ports.Get(), kExitPortValues[kAxialIntermediate],
                       m_exitPorts[kAxialIntermediate]);
}

// Resets the pair state and reads the two ids, but leaves the three flags false even when ids are
// found; FindDoubleMono raises them. A missing DoubleMono key is created with both ids empty.
void CMonoWork::LoadDoubleMono(HKEY config) {
    m_isDoubleMono = m_hasChild = m_isChild = false;
    m_childUniqueId.clear();
    m_parentUniqueId.clear();
    CQVRegKey pair = openSubKey(config, u"DoubleMono");
    if (!pair) {
        pair = createSubKey(config, u"DoubleMono");
        writeStateText(pair.Get(), u"szUniqueIdChild", u"");
        writeStateText(pair.Get(), u"szUniqueIdParent", u"");
        return;
    }
    m_childUniqueId = QueryRegistryWideText(pair.Get(), u"szUniqueIdChild").value_or(u"");
    m_parentUniqueId = QueryRegistryWideText(pair.Get(), u"szUniqueIdParent").value_or(u"");
}

// An id is written only when its flag is set, otherwise an empty text replaces it. This dissolves
// a pairing for good: FindDoubleMono ignores empty ids, so the old partner does not return with
// the next load.
void CMonoWork::SaveDoubleMono(HKEY config) {
    CQVRegKey pair = createSubKey(config, u"DoubleMono");
    writeStateText(pair.Get(), u"szUniqueIdChild", m_hasChild ? m_childUniqueId : u"");
    writeStateText(pair.Get(), u"szUniqueIdParent", m_isChild ? m_parentUniqueId : u"");
}

// Only ever sets flags, so it relies on LoadDoubleMono having cleared them. Either id that is not
// empty makes the unit part of a double monochromator; both roles can be set at once.
void CMonoWork::FindDoubleMono(HKEY config) {
    CQVRegKey pair = openSubKey(config, u"DoubleMono");
    if (!pair) return;
    if (auto child = QueryRegistryWideText(pair.Get(), u"szUniqueIdChild"); child && !child->empty()) {
        m_isDoubleMono = m_hasChild = true;
        m_childUniqueId = *child;
    }
    if (auto parent = QueryRegistryWideText(pair.Get(), u"szUniqueIdParent");
        parent && !parent->empty()) {
        m_isDoubleMono = m_isChild = true;
        m_parentUniqueId = *parent;
    }
}

// A missing State key is created with "0" and gives 0.0. If the key exists but the value is absent
// or empty, m_lastSavedWavelength keeps what it had.
void CMonoWork::LoadLastValue(HKEY config) {
    CQVRegKey state = openSubKey(config, u"State");
    if (!state) {
        state = createSubKey(config, u"State");
        WriteRegistryWideText(state.Get(), u"szLastValue", u"0");
        m_lastSavedWavelength = 0.0;
        return;
    }
    if (auto text = QueryRegistryWideText(state.Get(), u"szLastValue"); text && !text->empty())
        m_lastSavedWavelength = MonoParseNumber(*text);
}

void CMonoWork::SaveLastValue() {
    // An unknown position is not written, so the last known one stays stored.
    if (m_currentWavelength == kMonoUnset) return;
    CQVRegKey component;
    try {
        GetComponentRegistryKey(component.Put());
    } catch (const _com_error&) {
        return;
    }
    // The position is stored as a reading for the base grating, in the current default units.
    // Without a converter, or when the conversion fails, the plain current wavelength is stored
    // instead.
    double value = m_currentWavelength;
    if (m_pConverter) {
        Variant base;
        if (SUCCEEDED(m_pConverter->ConvertToBaseGrating(Variant(m_currentWavelength),
                                                         DefaultUnits(qvutWavelength), &base)) &&
            SUCCEEDED(base.changeType(VT_R8)))
            value = base.dblVal;
    }
    CQVRegKey config = createSubKey(component.Get(), u"Config");
    CQVRegKey state = createSubKey(config.Get(), u"State");
    // Two decimals are kept, so 546.074 is stored as 546.07.
    WriteRegistryWideText(state.Get(), u"szLastValue", MonoFormatNumber(value, "%.2f"));
}

// ---- overloads ----

namespace {

// One overridable default: the registry value's name, the converter property it feeds, and whether
// an absent value is first filled in from the converter's present setting.
struct OverloadRow {
    const char16_t* name;
    qvHardwareProperty property;  // 0: none
    bool writtenFromConverter;
};
// Rows with this mark are not sent to the converter. They are still recorded as overload
// parameters, and dwAutoCal also sets m_autoCalibrate.
const auto kNoProperty = static_cast<qvHardwareProperty>(0);
constexpr OverloadRow kOverloads[] = {
    {u"szLinearDispersion", qvpMonoLinearDispersion, false},
    {u"dwBaseUnits", qvpMonoBaseUnits, false},
    {u"dwStepPerBaseUnits", qvpMonoStepsPerUnit, false},
    {u"dwBacklashAmount", qvpMonoBacklashAmount, false},
    {u"dwMinLimit", qvpMonoMinLimit, false},
    {u"dwMaxLimit", qvpMonoMaxLimit, false},
    {u"dwAutoCal", kNoProperty, false},
    {u"szFocalPlaneAngleAxial", qvpMonoTiltAngleAxial, true},
    {u"szFocalPlaneAngleLateral", qvpMonoTiltAngleLateral, true},
    {u"szInputEbertAngle", kNoProperty, false},
    {u"szOutputEbertAngle", qvpMonoIncludedAngle, false},
    {u"szOutputFocalLengthAxial", qvpMonoFocalLengthAxial, true},
    {u"szOutputFocalLengthLateral", qvpMonoFocalLengthLateral, true},
    {u"szMultiChannelWlDirectionAxial", qvpMonoMCDWavelengthDirectionAxial, true},
    {u"szMultiChannelWlDirectionLateral", qvpMonoMCDWavelengthDirectionLateral, true},
};

// An overload value as it is stored: a DWORD with all its 32 bits, or a text
// read as a number whatever the name's prefix says (the advanced dialog
// writes every value it edits as text). A text that is no number (an empty
// one too) is handed back in `damaged` and gives no value.
std::optional<std::pair<Variant, uint32_t>> readOverload(HKEY key, const char16_t* name,
                                                         std::optional<std::u16string>& damaged) {
    // The first query passes no buffer; it only learns whether the value exists and of what type.
    // An absent value returns with `damaged` empty, which tells the caller that there was nothing
    // to complain about.
    uint32_t type = 0, size = 0;
    if (os::regQueryValue(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // The 32 bits are taken as a signed number, so a stored 0xFFFFFFF6 gives -10. Negative limits
    // and amounts survive a round trip this way.
    if (type == REG_DWORD)
        if (auto number = QueryRegistryDword(key, name))
        return std::make_pair(Variant(static_cast<int32_t>(*number)), uint32_t{REG_DWORD});
    // The text "12.5" gives the number 12.5 together with the type REG_SZ, so the entry remains
    // known as a text value. A text such as "abc" goes to `damaged` and the result is empty.
    if (auto text = QueryRegistryWideText(key, name)) {
        if (MonoIsNumber(*text))
            return std::make_pair(Variant(MonoParseNumber(*text)), uint32_t{REG_SZ});
        damaged = std::move(*text);
    }
    return std::nullopt;
}

}  // namespace

// Per row: fill in a missing value, read it, set aside a damaged text, record a good one in the
// base's parameter map, then pass it to the converter. Since the converter is changed here, this
// has to run after the model's own constants are in it, or they would overwrite the user's.
HRESULT CMonoWork::ReadOverloadParameters(HKEY key) {
    CQVDevice::ReadOverloadParameters(key);
    CQVRegKey overloads = createSubKey(key, u"DefaultOverloads");
    if (!overloads) return S_OK;
    for (const OverloadRow& row : kOverloads) {
        // Present in any form (a number too) it is the user's and stays.
        uint32_t storedType = 0, storedSize = 0;
        // The value written here is read back a few lines down like any stored one. From then on
        // it exists in the registry, so later loads take it from there and no longer from the
        // converter.
        if (row.writtenFromConverter && m_pConverter &&
            os::regQueryValue(overloads.Get(), row.name, &storedType, nullptr, &storedSize) !=
                ERROR_SUCCESS) {
            Variant current;
            if (SUCCEEDED(m_pConverter->GetHardwareProperty(row.property, &current)) &&
                SUCCEEDED(current.changeType(VT_R8)))
                WriteRegistryWideText(overloads.Get(), row.name, MonoFormatNumber(current.dblVal));
        }
        std::optional<std::u16string> damaged;
        auto found = readOverload(overloads.Get(), row.name, damaged);
        if (damaged) {
            // The converter keeps the database's constant; the map keeps the
            // text as it stands, so a save writes it back and the advanced
            // settings show it for correction. An empty text is no damage.
            AddOverloadParameter(
                {row.name, static_cast<int32_t>(REG_SZ), Variant(*damaged), false});
        }
        // The log gets the message at every read, while the prompt appears once per load even if
        // the overloads are read several times in it.
        if (damaged && !damaged->empty()) {
            const std::u16string message = os::formatW(
                u"The overloaded default %s holds \"%s\", which is no number; the value of the "
                u"monochromator database is used.",
                row.name, damaged->c_str());
            m_Log.LogWide(1, u"[%s] %s\n", u"CMonoWork::ReadOverloadParameters", message.c_str());
            WarnOncePerLoad(message);
        }
        if (!found) continue;
        Variant value = found->first;
        AddOverloadParameter({row.name, static_cast<int32_t>(found->second), value, false});
        // dwAutoCal is recognized by name because it has no converter property. Any value that
        // converts to a nonzero integer turns automatic calibration on; an absent one leaves
        // m_autoCalibrate as it was.
        if (row.property == kNoProperty) {
            Variant flag(value);
            if (std::u16string_view(row.name) == u"dwAutoCal" && SUCCEEDED(flag.changeType(VT_I4)))
                m_autoCalibrate = flag.lVal != 0;
        }
        else if (m_pConverter)
            m_pConverter->SetHardwareProperty(row.property, value);
    }
    return S_OK;
}

// ---- lifecycle ----

HRESULT CMonoWork::OpenCommunications() {
    // The child is opened only after this unit succeeded, and its answer then becomes the result.
    const HRESULT hr = CQVDevice::OpenCommunications();
    if (SUCCEEDED(hr) && Forwarding()) return m_childMono->OpenCommunications();
    return hr;
}

// The child is closed whatever this unit's release gave, so a failure here does not leave the
// child's connection open. With a child, the child's answer is returned.
HRESULT CMonoWork::CloseCommunications() {
    const HRESULT hr = CQVDevice::ReleaseControllerInterface();
    if (Forwarding()) return m_childMono->CloseCommunications();
    return hr;
}

HRESULT CMonoWork::Initialize(const VARIANT& forceInit, const VARIANT& emulate,
                              const VARIANT& nonThreaded) {
    // As in OpenCommunications, a failure of this unit keeps the child from starting. The child
    // receives the same three options.
    const HRESULT hr = CQVDevice::Initialize(forceInit, emulate, nonThreaded);
    if (SUCCEEDED(hr) && Forwarding())
        return m_childMono->Initialize(forceInit, emulate, nonThreaded);
    return hr;
}

// After this the object still exists but has no tables: the property methods fall back to the
// base, and LoadMono and SaveMono raise through RequireTables.
HRESULT CMonoWork::Uninitialize() {
    // The window goes first because it works on this object, whose tables are about to be
    // released.
    if (m_setupDialog) m_setupDialog->Hide();
    m_setupDialog.reset();
    // Has to precede the teardown, while the converter and the current wavelength can still be
    // used to write the stored position.
    SaveLastValue();
    const HRESULT hr = CQVDevice::Uninitialize();
    m_gratings.reset();
    m_slits.reset();
    m_mirrors.reset();
    m_shutters.reset();
    if (Forwarding()) m_childMono->Uninitialize();
    return hr;
}

// Runs when the base's initialisation reports back. It drops the old knowledge of the position,
// lets the base handle the event, then brings the converter into line with the hardware and moves
// the mirrors. The returned result is the base's, even if a later step fails.
HRESULT CMonoWork::OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                                 bool& handled) {
    // The lock is optional: without m_pObjectLock the handler runs unlocked. It is recursive, so
    // methods called from here may take it again on the same thread.
    std::unique_lock<std::recursive_mutex> lock;
    if (m_pObjectLock) lock = std::unique_lock(*m_pObjectLock);
    // What was known before the initialisation no longer counts. An unset target also matters for
    // the next move: with the old target kept, a move to that same wavelength could be skipped as
    // already done.
    m_positionStale = true;
    m_targetWavelength = kMonoUnset;
    m_turretPosition = kMonoUnsetInt;
    const HRESULT hr = CQVDevice::OnInitialized(message, status, eventInfo, handled);
    // The event can arrive after Uninitialize has released the tables; the steps below dereference
    // them.
    if (!m_gratings) return hr;
    // The load gave the converter a grating before any controller could say
    // where the turret stands: the turret's own grating takes its place.
    m_gratingInConverter = false;
    try {
        SetCurrentGratingInUnitsConverter();
        SetCurrentPositionInUnitsConverter();
        SetDefaultUnitsInUnitsConverter();
        // Manual calibration is for units whose automatic calibration is off, and a fixed
        // monochromator is left out because it has no position to calibrate. It is queued, not
        // run, so this handler finishes first.
        if (!m_autoCalibrate && m_monoIsFixed == 0) QueueManualCalibration();
        // Mirror 1 is read before mirror 0, and only installed mirrors that can be driven are
        // asked. The readings come before the move to the default positions below; the local value
        // itself is not used.
        for (int32_t mirror : {1, 0}) {
            if (m_mirrors->IsInstalled(mirror) &&
                m_mirrors->GetMirrorType(mirror) == MirrorTypeControllable) {
                int32_t position = 0;
                ReadMirrorPosition(mirror, &position);
            }
        }
        MoveMirrorsToDefaultPositions();
    } catch (const _com_error& error) {
        // Reported where it arose; the event still reaches the clients.
        m_lastResult = error.Error();
    }
    return hr;
}

// The work is posted to the current thread's dispatcher and runs after the caller has returned,
// when the object may already be gone. The weak token is captured for this: once it has expired,
// the callback returns before it touches `this`.
void CMonoWork::QueueManualCalibration() {
    std::weak_ptr<int> alive = m_aliveToken;
    com::ThreadDispatcher::current()->post([this, alive] {
        if (alive.expired()) return;
        std::unique_lock<std::recursive_mutex> lock;
        if (m_pObjectLock) lock = std::unique_lock(*m_pObjectLock);
        // Nothing above this callback would handle a raised failure, so it is kept in
        // m_lastResult.
        try {
            RunManualCalibration();
        } catch (const _com_error& error) {
            m_lastResult = error.Error();
        }
    });
}

HRESULT CMonoWork::JoinWithChild(BSTR* out, const std::function<HRESULT(BSTR*)>& own,
                                 HRESULT (IQVMonoReqd::*child)(BSTR*)) {
    if (!out) return E_POINTER;
    BSTR mine = nullptr;
    // A raised failure of the own reading goes to the caller as it is.
    const HRESULT ownResult = own(&mine);
    std::u16string text = SUCCEEDED(ownResult) && mine ? std::u16string(com::bstrView(mine)) : u"???";
    // Both strings are owned here and freed once copied into `text`. Freeing a null BSTR does
    // nothing, so the failure paths need no test.
    com::SysFreeString(mine);
    if (Forwarding()) {
        BSTR theirs = nullptr;
        const HRESULT hr = (m_childMono.get()->*child)(&theirs);
        text += u" + ";
        text += SUCCEEDED(hr) && theirs ? std::u16string(com::bstrView(theirs)) : u"???";
        com::SysFreeString(theirs);
        if (FAILED(hr)) return hr;
    }
    *out = com::allocBstr(text);
    return S_OK;
}

HRESULT CMonoWork::GetFirmwareVersion(BSTR* version) {
    // The base's method is named explicitly in the lambda; an unqualified call would come back
    // here and recurse.
    return JoinWithChild(version, [this](BSTR* own) { return CQVDevice::GetFirmwareVersion(own); },
                         &IQVMonoReqd::get_FirmwareVersion);
}

HRESULT CMonoWork::get_SerialNumber(BSTR* serialNumber) {
    return JoinWithChild(serialNumber, [this](BSTR* own) { return CQVDevice::get_SerialNumber(own); },
                         &IQVMonoReqd::get_SerialNumber);
}

// The plain version text of this unit, without the " + " part for the child, for callers that have
// to interpret it.
HRESULT CMonoWork::GetOwnFirmwareVersion(BSTR* version) {
    return CQVDevice::GetFirmwareVersion(version);
}

// ---- configuration properties ----

namespace {

// Maps a property to a slit index from 0 to 5, or to -1 if it is no property of this kind. The two
// functions below use the same numbering, so one index means the same slit for its installed
// state, its type and its existence.
int32_t slitOfInstalledProperty(qvDeviceConfigProperty property) {
    switch (property) {
        case qvDevConfigMonoSlitInstFEn: return 0;
        case qvDevConfigMonoSlitInstSEn: return 1;
        case qvDevConfigMonoSlitInstFEx: return 2;
        case qvDevConfigMonoSlitInstSEx: return 3;
        case qvDevConfigMonoSlitInstInt1: return 4;
        case qvDevConfigMonoSlitInstInt2: return 5;
        default: return -1;
    }
}

int32_t slitOfTypeProperty(qvDeviceConfigProperty property) {
    switch (property) {
        case qvDevConfigMonoSlitTypeFEn: return 0;
        case qvDevConfigMonoSlitTypeSEn: return 1;
        case qvDevConfigMonoSlitTypeFEx: return 2;
        case qvDevConfigMonoSlitTypeSEx: return 3;
        case qvDevConfigMonoSlitTypeInt1: return 4;
        case qvDevConfigMonoSlitTypeInt2: return 5;
        default: return -1;
    }
}

int32_t slitOfExistProperty(qvDeviceConfigProperty property) {
    switch (property) {
        case qvDevConfigMonoSlitExistFEn: return 0;
        case qvDevConfigMonoSlitExistSEn: return 1;
        case qvDevConfigMonoSlitExistFEx: return 2;
        case qvDevConfigMonoSlitExistSEx: return 3;
        case qvDevConfigMonoSlitExistInt1: return 4;
        case qvDevConfigMonoSlitExistInt2: return 5;
        default: return -1;
    }
}

// Also gives -1 for a property that is no exit port. The result indexes both m_exitPorts and, when
// stored, kExitPortValues.
int32_t exitPortOf(qvDeviceConfigProperty property) {
    switch (static_cast<int32_t>(property)) {
        case 170: return CMonoWork::kAxial;
        case 171: return CMonoWork::kLateral;
        case 212: return CMonoWork::kAxialIntermediate;
        case 213: return CMonoWork::kLateralIntermediate;
        default: return -1;
    }
}

// The type a set of one of the driver's own properties stores (VT_EMPTY for
// the properties the device base handles).
VARTYPE storedTypeOf(qvDeviceConfigProperty property) {
    // The slit existence properties are deliberately absent here: the setter has no branch for
    // them, so a set goes to the base unchecked.
    if (slitOfInstalledProperty(property) >= 0 || slitOfTypeProperty(property) >= 0) return VT_I4;
    if (exitPortOf(property) >= 0) return VT_BSTR;
    // This list has to match the setter's switch. A property handled there but missing here would
    // skip the check, and an unusable value would be stored as 0, false or an empty text.
    switch (static_cast<int32_t>(property)) {
        case qvDevConfigDBId:
        case qvDevConfigMonoGratingDensity:
        case qvDevConfigNumberOfGratings:
        case qvDevConfigMonoMirrorTypeEn:
        case qvDevConfigMonoMirrorTypeEx:
        case qvDevConfigGrating1SWStepOffset:
        case qvDevConfigGrating2SWStepOffset:
        case qvDevConfigGrating3SWStepOffset:
        case qvDevConfigMonoTurretInst:
        case 209:
        case 210:
        case qvDevConfigFWCurrentIndex:
        case qvDevConfigSetHVoltage:
            return VT_I4;
        case qvDevConfigMonoMirrorInstEn:
        case qvDevConfigMonoMirrorInstEx:
        case qvDevConfigMonoShutterInstFEn:
        case qvDevConfigMonoShutterInstSEn:
        case 65:
        case 177:
        case 200:
        case qvDevConfigIndexedFWInst:
            return VT_BOOL;
        case 117:
        case 178:
            return VT_R8;
        case qvDevConfigMonoDBFilePath:
        case qvDevConfigMonoDBFileSpec:
        case qvDevConfigSlitDBFileSpec:
        case 207:
        case 208:
            return VT_BSTR;
        default:
            return VT_EMPTY;
    }
}

// Tries the conversion on a copy and throws the result away. For VT_I4 the text "12" passes and
// "abc" does not.
bool holds(const VARIANT& value, VARTYPE type) {
    Variant copy(value);
    return SUCCEEDED(copy.changeType(type));
}

}  // namespace

// Answers the driver's own properties from its members and tables and leaves the rest to the base.
// The value is built locally first, so the caller's VARIANT changes only once there is an answer.
HRESULT CMonoWork::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    if (!m_gratings) return CQVDevice::GetDeviceConfigProperty(property, pVal);
    Variant value;
    const int32_t installedSlit = slitOfInstalledProperty(property);
    const int32_t typedSlit = slitOfTypeProperty(property);
    const int32_t existingSlit = slitOfExistProperty(property);
    if (installedSlit >= 0)
        value = Variant(m_slits->GetInstalledValue(installedSlit));
    else if (typedSlit >= 0)
        value = Variant(m_slits->GetType(typedSlit));
    else if (existingSlit >= 0)
        value = Variant(m_slits->IsInstalled(existingSlit));
    else if (int32_t port = exitPortOf(property); port >= 0)
        value = Variant(m_exitPorts[port]);
    else {
        switch (static_cast<int32_t>(property)) {
            case qvDevConfigMonoDBFilePath:
                // A load without stored units empties this path, so it is rebuilt before it is
                // handed out.
                if (m_monoDBFilePath.empty()) SetDefaultDBInfo();
                value = Variant(m_monoDBFilePath);
                break;
            case qvDevConfigMonoMirrorInstEn: value = Variant(m_mirrors->IsInstalled(0)); break;
            case qvDevConfigMonoMirrorInstEx: value = Variant(m_mirrors->IsInstalled(1)); break;
            case qvDevConfigNumberOfGratings: value = Variant(m_gratings->GetCount()); break;
            case qvDevConfigMonoMirrorTypeEn: value = Variant(m_mirrors->GetMirrorType(0)); break;
            case qvDevConfigMonoMirrorTypeEx: value = Variant(m_mirrors->GetMirrorType(1)); break;
            case qvDevConfigMonoMirrorExistEn: value = Variant(m_mirrors->IsDeclared(0)); break;
            case qvDevConfigMonoMirrorExistEx: value = Variant(m_mirrors->IsDeclared(1)); break;
            case qvDevConfigMonoDBFileSpec: value = Variant(m_monoDBFileSpec); break;
            case qvDevConfigSlitDBFileSpec: value = Variant(m_slits->GetDBFileSpec()); break;
            case qvDevConfigGrating1SWStepOffset:
            case qvDevConfigGrating2SWStepOffset:
            case qvDevConfigGrating3SWStepOffset:
                // The difference gives index 0, 1 or 2, which requires the three offset properties
                // to have consecutive values.
                value = Variant(m_gratings->GetStepOffset(property - qvDevConfigGrating1SWStepOffset));
                break;
            case 65: value = Variant(m_gratings->GetUseSoftwareOffsets()); break;
            case qvDevConfigMonoTurretInst: value = Variant(m_gratings->GetTurretInstalled()); break;
            case 117: value = Variant(m_laserLine); break;
            case 172: value = Variant(m_monoName); break;
            case 177: value = Variant(m_monoIsFixed); break;
            case 178: value = Variant(m_fixedWavelength); break;
            case 207: value = Variant(m_childUniqueId); break;
            case 208: value = Variant(m_parentUniqueId); break;
            case 209: value = Variant(m_mirrors->GetDefaultLocation(0)); break;
            case 210: value = Variant(m_mirrors->GetDefaultLocation(1)); break;
            case qvDevConfigMonoAutoCal: value = Variant(m_autoCalibrate ? int32_t{1} : int32_t{0}); break;
            case qvDevConfigFWCurrentIndex: value = Variant(m_filterWheelIndex); break;
            case qvDevConfigIndexedFWInst:
                // Refers to the wheel selected by qvDevConfigFWCurrentIndex, so a caller sets that
                // property first and then asks for this one.
                value = Variant(m_filterWheelInstalled[m_filterWheelIndex] != 0);
                break;
            case qvDevConfigEnableBacklash: {
                VARIANT_BOOL enabled = VARIANT_FALSE;
                GetBacklashEnabled(&enabled);
                value = Variant(enabled != VARIANT_FALSE);
                break;
            }
            default:
                // Fourteen consecutive values starting at qvDevConfigMonoTestLinearitySpec belong
                // to the test: +0 to +11 are entries of m_testParameters (+3 reads entry 3), +12
                // is the turret requirement and +13 the overhead factor. Anything else goes to the
                // base.
                if (property >= qvDevConfigMonoTestLinearitySpec &&
                    property < qvDevConfigMonoTestLinearitySpec + 12) {
                    value = Variant(m_testParameters[property - qvDevConfigMonoTestLinearitySpec]);
                    break;
                }
                if (property == qvDevConfigMonoTestLinearitySpec + 12) {
                    value = Variant(m_testTurretRequired);
                    break;
                }
                if (property == qvDevConfigMonoTestLinearitySpec + 13) {
                    value = Variant(m_testOverheadFactor);
                    break;
                }
                return CQVDevice::GetDeviceConfigProperty(property, pVal);
        }
    }
    // The old content is released before the new value is moved in. The caller must therefore pass
    // an initialised VARIANT, as clearing one with random content would free a random pointer.
    com::VariantClear(pVal);
    value.detach(pVal);
    return S_OK;
}

// Checks the value, stores it, then passes some properties on to the child. Most branches change
// only this object's state; the registry follows with the next Save.
HRESULT CMonoWork::SetDeviceConfigProperty(qvDeviceConfigProperty property, const VARIANT& newVal,
                                           const VARIANT& newVal2, const VARIANT& newVal3,
                                           const VARIANT& newVal4) {
    if (!m_gratings)
        return CQVDevice::SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
    // A value the property cannot hold is refused, and what is stored stays
    // (it was stored as 0 or an empty text).
    if (const VARTYPE type = storedTypeOf(property);
        type != VT_EMPTY &&
        (!holds(newVal, type) ||
         (property == qvDevConfigMonoGratingDensity && !holds(newVal2, VT_R8))))
        Fail(DISP_E_TYPEMISMATCH, "The value does not fit the configuration property",
             "CMonoWork::SetDeviceConfigProperty");
    // Set by the branches whose property concerns both halves of a double monochromator.
    bool forward = false;
    const int32_t installedSlit = slitOfInstalledProperty(property);
    const int32_t typedSlit = slitOfTypeProperty(property);
    if (installedSlit >= 0)
        m_slits->SetInstalled(installedSlit, integerOf(newVal));
    else if (typedSlit >= 0)
        m_slits->SetType(typedSlit, integerOf(newVal));
    else if (int32_t port = exitPortOf(property); port >= 0) {
        m_exitPorts[port] = textOf(newVal);
        // The axial intermediate port belongs to this unit alone, so its detector is not passed
        // on. PutDetectorId makes the same exception.
        forward = port != kAxialIntermediate;
    } else {
        switch (static_cast<int32_t>(property)) {
            case qvDevConfigDBId: SetDBId(integerOf(newVal)); break;
            case qvDevConfigMonoDBFilePath: m_monoDBFilePath = textOf(newVal); break;
            case qvDevConfigMonoGratingDensity: {
                const int32_t index = integerOf(newVal);
                // An index outside the table is ignored and the call still answers S_OK. Blaze and
                // description are not covered by the type check above, so values that cannot
                // become text are stored as empty.
                if (m_gratings->IsPosition(index)) {
                    m_gratings->SetDensity(index, doubleOf(newVal2));
                    m_gratings->SetBlaze(index, textOf(newVal3));
                    m_gratings->SetDescription(index, textOf(newVal4));
                }
                break;
            }
            // Installed flags are kept as -1 and 0, the values of VARIANT_TRUE and VARIANT_FALSE.
            case qvDevConfigMonoMirrorInstEn: m_mirrors->SetInstalled(0, boolOf(newVal) ? -1 : 0); break;
            case qvDevConfigMonoMirrorInstEx: m_mirrors->SetInstalled(1, boolOf(newVal) ? -1 : 0); break;
            case qvDevConfigMonoShutterInstFEn: m_shutters->SetInstalled(0, boolOf(newVal) ? -1 : 0); break;
            case qvDevConfigMonoShutterInstSEn: m_shutters->SetInstalled(1, boolOf(newVal) ? -1 : 0); break;
            case qvDevConfigNumberOfGratings: m_gratings->SetCount(integerOf(newVal)); break;
            case qvDevConfigMonoMirrorTypeEn: m_mirrors->SetMirrorType(0, integerOf(newVal)); break;
            case qvDevConfigMonoMirrorTypeEx: m_mirrors->SetMirrorType(1, integerOf(newVal)); break;
            case qvDevConfigMonoDBFileSpec: m_monoDBFileSpec = textOf(newVal); break;
            case qvDevConfigSlitDBFileSpec: m_slits->SetDBFileSpec(textOf(newVal)); break;
            case qvDevConfigGrating1SWStepOffset:
            case qvDevConfigGrating2SWStepOffset:
            case qvDevConfigGrating3SWStepOffset:
                m_gratings->SetStepOffset(property - qvDevConfigGrating1SWStepOffset, integerOf(newVal));
                break;
            case 65:
                m_gratings->SetUseSoftwareOffsets(boolOf(newVal));
                forward = true;
                break;
            case qvDevConfigMonoTurretInst: m_gratings->SetTurretInstalled(integerOf(newVal)); break;
            case 117:
                m_laserLine = doubleOf(newVal);
                forward = true;
                break;
            case 177: m_monoIsFixed = boolOf(newVal) ? 1 : 0; break;
            case 178:
                m_fixedWavelength = doubleOf(newVal);
                forward = true;
                break;
            case 200:
                PutBacklashEnabled(boolOf(newVal) ? VARIANT_TRUE : VARIANT_FALSE);
                break;
            case 207:
                // Only the id and the flags change here. The child object is made by CreateChild
                // at the next Load.
                m_childUniqueId = textOf(newVal);
                m_hasChild = m_isDoubleMono = !m_childUniqueId.empty();
                break;
            case 208:
                m_parentUniqueId = textOf(newVal);
                m_isChild = !m_parentUniqueId.empty();
                // Clearing the parent id does not end the pairing if this unit has a child of its
                // own.
                m_isDoubleMono = m_isChild || m_hasChild;
                break;
            case 209: m_mirrors->SetDefaultLocation(0, integerOf(newVal)); break;
            case 210: m_mirrors->SetDefaultLocation(1, integerOf(newVal)); break;
            case qvDevConfigFWCurrentIndex: {
                const int32_t index = integerOf(newVal);
                // Only 0 to 5 are accepted and anything else leaves the selection as it was,
                // because the index is used unchecked on m_filterWheelInstalled.
                if (index >= 0 && index <= 5) m_filterWheelIndex = index;
                break;
            }
            case qvDevConfigIndexedFWInst:
                m_filterWheelInstalled[m_filterWheelIndex] = boolOf(newVal) ? -1 : 0;
                break;
            case qvDevConfigSetHVoltage:
                m_highVoltage = integerOf(newVal);
                SetHVoltage();
                break;
            default:
                // The test parameters are the model's and read only here.
                return CQVDevice::SetDeviceConfigProperty(property, newVal, newVal2, newVal3,
                                                          newVal4);
        }
    }
    // The child gets the original arguments, not the converted values, and its answer is not used.
    if (forward && Forwarding())
        m_childMono->SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
    return S_OK;
}

// Sends the value stored in m_highVoltage together with this device's number as the channel. The
// inputs are cleared first so that none left from an earlier command goes out with this one, and
// both must be added before the command runs.
HRESULT CMonoWork::SetHVoltage() {
    return Run("CMonoWork::SetHVoltage", [&]() -> HRESULT {
        ClearInputs();
        AddInput(qv_pid_bias_level, Variant(m_highVoltage));
        AddInput(qv_pid_bias_channel, Variant(m_DeviceNumber));
        ExecuteCommand(qv_std_bias_set);
        return S_OK;
    });
}

// A caller without a place for the answer gets none, and no failure.
HRESULT CMonoWork::IsFixedPosition(VARIANT_BOOL* fixed) {
    if (fixed) *fixed = m_monoIsFixed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CMonoWork::GetFixedPosition(double* wavelength) {
    if (wavelength) *wavelength = m_fixedWavelength;
    return S_OK;
}

// Stores the id here and passes it to the child for each port but the axial intermediate one. The
// port indexes m_exitPorts unchecked, so it has to be one of the four values.
HRESULT CMonoWork::PutDetectorId(ExitPort port, std::u16string_view id) {
    m_exitPorts[port] = std::u16string(id);
    if (port != kAxialIntermediate && Forwarding()) {
        com::BStr text(id);
        switch (port) {
            case kAxial: m_childMono->put_AxialDetectorId(text.get()); break;
            case kLateral: m_childMono->put_LateralDetectorId(text.get()); break;
            // Only the lateral intermediate port gets here, since the condition above has already
            // excluded the axial intermediate one.
            default: m_childMono->put_LateralIntermediateDetectorId(text.get()); break;
        }
    }
    return S_OK;
}

HRESULT CMonoWork::GetDetectorId(ExitPort port, std::u16string* id) {
    if (!id) return E_POINTER;
    *id = m_exitPorts[port];
    return S_OK;
}

HRESULT CMonoWork::Configure() {
    // The dialog object is a temporary that lives for this one call, unlike the setup window,
    // which is kept in a member.
    CMonoConfig(*this).Run();
    return S_OK;
}

// Modeless: the call returns at once; a second Setup shows the same window.
HRESULT CMonoWork::Setup() {
    // The window is created on first use and kept until Uninitialize releases it; a Setup after
    // that builds a new one.
    if (!m_setupDialog) m_setupDialog = std::make_shared<CMonoSetup>(*this);
    m_setupDialog->Show();
    return S_OK;
}
