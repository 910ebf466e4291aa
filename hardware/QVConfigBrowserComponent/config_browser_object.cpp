/*
 * Implements the COM class as a thin layer over m_Browser, which does the searching and keeps the
 * position of the walks. A call turns its BSTR inputs into the engine's text or path form, asks
 * the engine, and mostly passes the result to one of a few helpers that check the out pointers and
 * allocate the texts the caller will own. Many of the device methods differ only in the filter
 * they name. Besides these, the class publishes an event connection point, and a function at the
 * end supplies the record for its registration.
 */
#include "hardware/QVConfigBrowserComponent/config_browser_object.h"

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace QVCONFIGBROWSERCOMPONENTLib {

namespace {

using Filter = kestrola::browser::CQVBrowser::DeviceFilter;
using ByConfig = kestrola::browser::CQVBrowser::ConfigFilter;

// A BSTR argument as the engine takes it: null stays null.
const char16_t* text(BSTR value) {
    // The pointer is borrowed from the client's argument and holds only for the length of the
    // call. Null is kept apart from an empty text, although COM by convention treats the two BSTRs
    // as equal.
    return value ? value : nullptr;
}

// Used for the two calls that name an XML file, so that the client's path becomes one for this
// platform. PackageSupportInfo hands its file name on without this mapping.
std::filesystem::path pathOf(BSTR value) {
    return kestrola::os::mapPath(com::bstrView(value));
}

// Sets a single text output. What the output held before is overwritten and not freed, as COM
// expects of an out parameter.
HRESULT put(BSTR* out, const std::u16string& value) {
    if (!out) return E_POINTER;
    *out = com::allocBstr(value);
    return S_OK;
}

// A value's name and the value the browser found with `lookup`; the value is
// handed over even when no place for the name is given.
template <class Lookup>
HRESULT nameAndValue(BSTR* name, VARIANT* value, Lookup lookup) {
    // Holds the value until it is detached; when the caller gives no place for the value, it goes
    // away with this object at return.
    com::Variant result;
    // The lookup runs before put sees the name pointer, so even with a null name the engine has
    // been asked and a walk has moved on.
    const HRESULT hr = put(name, lookup(&result));
    if (value) result.detach(value);
    return hr;
}

HRESULT answer(const kestrola::browser::NameAndId& found, BSTR* name, BSTR* id) {
    // Both pointers are checked before the first allocation, so a refusal leaves nothing for the
    // caller to free. The row arrives as a finished argument: the engine has been asked by then,
    // whatever the pointers are.
    if (!name || !id) return E_POINTER;
    *name = com::allocBstr(found.name);
    *id = com::allocBstr(found.id);
    return S_OK;
}

HRESULT answer(const kestrola::browser::ComponentRow& row, BSTR* name, BSTR* date, BSTR* version) {
    // The three outputs have one type, so the compiler would not notice a swap. The order is name,
    // date, version, as in ComponentRow, while ComponentEntry holds the version before the date.
    if (!name || !date || !version) return E_POINTER;
    *name = com::allocBstr(row.name);
    *date = com::allocBstr(row.date);
    *version = com::allocBstr(row.version);
    return S_OK;
}

}  // namespace

CQVConfigBrowerInterface::CQVConfigBrowerInterface()
    : m_Events(identity(), DIID__IQVConfigBrowerInterfaceEvents) {
    // m_Points takes the address of a member, so the object has to stay where it was built.
    m_Points.add(&m_Events);
}

CQVConfigBrowerInterface::~CQVConfigBrowerInterface() {
    // Lets go of the clients' sinks while the members are still whole; the member destructors run
    // only after this body.
    m_Events.unadviseAll();
}

HRESULT CQVConfigBrowerInterface::Load() {
    m_Browser.Load();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GetFirstConfig(BSTR* name, BSTR* configID) {
    return answer(m_Browser.GetFirstConfig(), name, configID);
}

HRESULT CQVConfigBrowerInterface::GetNextConfig(BSTR* name, BSTR* configID) {
    // At the end of the walk the row holds two empty texts, which go out with S_OK like any other
    // row.
    return answer(m_Browser.GetNextConfig(), name, configID);
}

HRESULT CQVConfigBrowerInterface::GetFirstDeviceByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetFirstDeviceByConfig(text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextDeviceByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    // The id goes along again because this layer keeps no note of the one given to the first call.
    return answer(m_Browser.GetNextDeviceByConfig(text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstDevice(BSTR* name, BSTR* devID) {
    return answer(m_Browser.GetFirstDevice(), name, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextDevice(BSTR* name, BSTR* devID) {
    return answer(m_Browser.GetNextDevice(), name, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstDetector(BSTR* name, BSTR* detectorID) {
    // The walks over one kind of device go through GetFirstFiltered and GetNextFiltered. Both
    // methods of a pair have to name the same filter, or the next call would ask for another kind
    // of device than the first.
    return answer(m_Browser.GetFirstFiltered(Filter::detector), name, detectorID);
}

HRESULT CQVConfigBrowerInterface::GetNextDetector(BSTR* name, BSTR* detectorID) {
    return answer(m_Browser.GetNextFiltered(Filter::detector), name, detectorID);
}

HRESULT CQVConfigBrowerInterface::GetFirstCCD(BSTR* name, BSTR* ccdID) {
    return answer(m_Browser.GetFirstFiltered(Filter::ccd), name, ccdID);
}

HRESULT CQVConfigBrowerInterface::GetNextCCD(BSTR* name, BSTR* ccdID) {
    return answer(m_Browser.GetNextFiltered(Filter::ccd), name, ccdID);
}

HRESULT CQVConfigBrowerInterface::GetFirstSCD(BSTR* name, BSTR* ccdID) {
    return answer(m_Browser.GetFirstFiltered(Filter::scd), name, ccdID);
}

HRESULT CQVConfigBrowerInterface::GetNextSCD(BSTR* name, BSTR* ccdID) {
    return answer(m_Browser.GetNextFiltered(Filter::scd), name, ccdID);
}

HRESULT CQVConfigBrowerInterface::GetFirstAccessory(int32_t accType, BSTR* name, BSTR* accID) {
    // The kind of accessory is a number from the client, handed on without a check here, where the
    // other device walks use a fixed filter.
    return answer(m_Browser.GetFirstAccessory(accType), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetNextAccessory(int32_t accType, BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetNextAccessory(accType), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetFirstFilterWheel(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetFirstFiltered(Filter::filterWheel), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetNextFilterWheel(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetNextFiltered(Filter::filterWheel), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetFirstPolarizer(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetFirstFiltered(Filter::polarizer), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetNextPolarizer(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetNextFiltered(Filter::polarizer), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetFirstDevValue(BSTR devID, BSTR* valueName, VARIANT* value) {
    return nameAndValue(valueName, value, [&](com::Variant* found) {
        // The captures by reference hold because nameAndValue runs the lambda at once and does not
        // keep it.
        return m_Browser.GetFirstDevValue(text(devID), found);
    });
}

HRESULT CQVConfigBrowerInterface::GetNextDevValue(BSTR devID, BSTR* valueName, VARIANT* value) {
    return nameAndValue(valueName, value, [&](com::Variant* found) {
        return m_Browser.GetNextDevValue(text(devID), found);
    });
}

HRESULT CQVConfigBrowerInterface::GetFirstDevNode(BSTR devID, BSTR* nodeName) {
    return put(nodeName, m_Browser.GetFirstDevNode(text(devID)));
}

HRESULT CQVConfigBrowerInterface::GetNextDevNode(BSTR devID, BSTR* nodeName) {
    return put(nodeName, m_Browser.GetNextDevNode(text(devID)));
}

HRESULT CQVConfigBrowerInterface::GetFirstNodeValue(BSTR nodeName, BSTR* valueName, VARIANT* value) {
    return nameAndValue(valueName, value, [&](com::Variant* found) {
        return m_Browser.GetFirstNodeValue(text(nodeName), found);
    });
}

HRESULT CQVConfigBrowerInterface::GetNextNodeValue(BSTR nodeName, BSTR* valueName, VARIANT* value) {
    return nameAndValue(valueName, value, [&](com::Variant* found) {
        return m_Browser.GetNextNodeValue(text(nodeName), found);
    });
}

HRESULT CQVConfigBrowerInterface::GetFirstDevNodeChild(BSTR nodeName, BSTR* childNodeName) {
    return put(childNodeName, m_Browser.GetFirstDevNodeChild(text(nodeName)));
}

HRESULT CQVConfigBrowerInterface::GetNextDevNodeChild(BSTR nodeName, BSTR* childNodeName) {
    return put(childNodeName, m_Browser.GetNextDevNodeChild(text(nodeName)));
}

// An export that was not written, or an import that was not read (the tree
// loaded before stays), answers E_FAIL: a client is never told it succeeded.
HRESULT CQVConfigBrowerInterface::WriteToFile(BSTR fullFileName) {
    return m_Browser.WriteToFile(pathOf(fullFileName)) ? S_OK : E_FAIL;
}

HRESULT CQVConfigBrowerInterface::LoadFromFile(BSTR fullFileName) {
    // On S_OK the tree is a new one, so walks begun on the old tree have to start again with their
    // first call.
    return m_Browser.LoadFromFile(pathOf(fullFileName)) ? S_OK : E_FAIL;
}

HRESULT CQVConfigBrowerInterface::GetNextAvailableID(int32_t qvDevClass, int32_t qvDevType, BSTR* newDevID) {
    // Checked before the engine is asked, unlike in the helpers, which are given a result that is
    // already there.
    if (!newDevID) return E_POINTER;
    const std::optional<std::u16string> id = m_Browser.GetNextAvailableID(qvDevClass, qvDevType);
    *newDevID = id ? com::allocBstr(*id) : nullptr;
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GetFirstMono(BSTR* name, BSTR* monoID) {
    return answer(m_Browser.GetFirstFiltered(Filter::mono), name, monoID);
}

HRESULT CQVConfigBrowerInterface::GetNextMono(BSTR* name, BSTR* monoID) {
    return answer(m_Browser.GetNextFiltered(Filter::mono), name, monoID);
}

HRESULT CQVConfigBrowerInterface::Unload() {
    m_Browser.Unload();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GetFirstTemperatureControl(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetFirstFiltered(Filter::temperatureControl), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetNextTemperatureControl(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetNextFiltered(Filter::temperatureControl), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetFirstComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) {
    // The first row has the smallest name, since the engine's list is a map ordered by name.
    // Without an installation root the row is empty.
    return answer(m_Browser.GetFirstComponent(), name, creationDate, versionNumber);
}

HRESULT CQVConfigBrowerInterface::GetNextComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) {
    // Only steps through the map that the first call filled. Asked before any first call, it gives
    // empty texts, because the engine has no cursor yet.
    return answer(m_Browser.GetNextComponent(), name, creationDate, versionNumber);
}

HRESULT CQVConfigBrowerInterface::GetFirstRelatedComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) {
    return answer(m_Browser.GetFirstRelatedComponent(), name, creationDate, versionNumber);
}

HRESULT CQVConfigBrowerInterface::GetNextRelatedComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) {
    return answer(m_Browser.GetNextRelatedComponent(), name, creationDate, versionNumber);
}

HRESULT CQVConfigBrowerInterface::GatherOriginInfo() {
    m_Browser.GatherOriginInfo();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GatherCCDInfo() {
    m_Browser.GatherCCDInfo();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GatherDatabaseInfo() {
    m_Browser.GatherDatabaseInfo();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GatherVersionInfo() {
    // When the staging folder cannot be prepared or the file cannot be saved, the client is not
    // told; a failed save is noted in the engine's log alone.
    m_Browser.GatherVersionInfo();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GatherRegistryInfo() {
    m_Browser.GatherRegistryInfo();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GatherLogInfo() {
    m_Browser.GatherLogInfo();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::PackageSupportInfo(BSTR fullFileName) {
    // The engine answers the other way round here: a result that counts as true is the failure.
    // Read as a plain success flag, the test would report each archive that was made as E_FAIL.
    return m_Browser.PackageSupportInfo(std::u16string(com::bstrView(fullFileName))) ? E_FAIL : S_OK;
}

HRESULT CQVConfigBrowerInterface::GetFirstLightSource(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetFirstFiltered(Filter::lightSource), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetNextLightSource(BSTR* name, BSTR* accID) {
    return answer(m_Browser.GetNextFiltered(Filter::lightSource), name, accID);
}

HRESULT CQVConfigBrowerInterface::GetDevIdFromDevName(BSTR devName, BSTR* devID) {
    return put(devID, m_Browser.GetDevIdFromDevName(text(devName)));
}

HRESULT CQVConfigBrowerInterface::DisplayCurrentConfiguration() {
    m_Browser.DisplayCurrentConfiguration();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::DeleteDeviceById(BSTR devID) {
    // S_FALSE keeps a miss apart from an error: nothing was deleted, but the call itself went
    // through.
    return m_Browser.DeleteDeviceById(text(devID)) ? S_OK : S_FALSE;
}

HRESULT CQVConfigBrowerInterface::GetDevIdByConfig(BSTR configID, int32_t cdc, int32_t devClass, BSTR* devID) {
    return put(devID, m_Browser.GetDevIdByConfig(text(configID), cdc, devClass));
}

HRESULT CQVConfigBrowerInterface::GetFirstTCSPCdata(BSTR* name, BSTR* TcspcDataID) {
    // tcspcData here and tcspc in the next pair are two filters; mixing them up would still
    // compile and list the wrong rows.
    return answer(m_Browser.GetFirstFiltered(Filter::tcspcData), name, TcspcDataID);
}

HRESULT CQVConfigBrowerInterface::GetNextTCSPCdata(BSTR* name, BSTR* TcspcDataID) {
    return answer(m_Browser.GetNextFiltered(Filter::tcspcData), name, TcspcDataID);
}

HRESULT CQVConfigBrowerInterface::GetFirstTCSPC(BSTR* name, BSTR* tcspcID) {
    return answer(m_Browser.GetFirstFiltered(Filter::tcspc), name, tcspcID);
}

HRESULT CQVConfigBrowerInterface::GetNextTCSPC(BSTR* name, BSTR* tcspcID) {
    return answer(m_Browser.GetNextFiltered(Filter::tcspc), name, tcspcID);
}

HRESULT CQVConfigBrowerInterface::GetFirstStirrer(BSTR* name, BSTR* stirrerID) {
    return answer(m_Browser.GetFirstFiltered(Filter::stirrer), name, stirrerID);
}

HRESULT CQVConfigBrowerInterface::GetNextStirrer(BSTR* name, BSTR* stirrerID) {
    return answer(m_Browser.GetNextFiltered(Filter::stirrer), name, stirrerID);
}

HRESULT CQVConfigBrowerInterface::GetFirstSampleChanger(BSTR* name, BSTR* scID) {
    return answer(m_Browser.GetFirstFiltered(Filter::sampleChanger), name, scID);
}

HRESULT CQVConfigBrowerInterface::GetNextSampleChanger(BSTR* name, BSTR* scID) {
    return answer(m_Browser.GetNextFiltered(Filter::sampleChanger), name, scID);
}

HRESULT CQVConfigBrowerInterface::GetFirstFocusMount(BSTR* name, BSTR* focusID) {
    return answer(m_Browser.GetFirstFiltered(Filter::focusMount), name, focusID);
}

HRESULT CQVConfigBrowerInterface::GetNextFocusMount(BSTR* name, BSTR* focusID) {
    return answer(m_Browser.GetNextFiltered(Filter::focusMount), name, focusID);
}

HRESULT CQVConfigBrowerInterface::GetFirstHVController(BSTR* name, BSTR* HVcontrollerID) {
    return answer(m_Browser.GetFirstFiltered(Filter::hvController), name, HVcontrollerID);
}

HRESULT CQVConfigBrowerInterface::GetNextHVController(BSTR* name, BSTR* HVcontrollerID) {
    return answer(m_Browser.GetNextFiltered(Filter::hvController), name, HVcontrollerID);
}

HRESULT CQVConfigBrowerInterface::GetFirstMonoByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    // The by-configuration walks use ByConfig, a type of its own beside Filter, though both have
    // entries such as mono, ccd and scd. The filter selects the kind of device and the id selects
    // the configuration.
    return answer(m_Browser.GetFirstByConfig(ByConfig::mono, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextMonoByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::mono, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstSCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetFirstByConfig(ByConfig::scd, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextSCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::scd, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstCCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetFirstByConfig(ByConfig::ccd, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextCCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::ccd, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstAccessoryByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetFirstByConfig(ByConfig::accessory, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextAccessoryByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::accessory, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstSampleChangerByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetFirstByConfig(ByConfig::sampleChanger, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextSampleChangerByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::sampleChanger, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetDefaultConfig(BSTR* name) {
    return put(name, m_Browser.GetDefaultConfig());
}

HRESULT CQVConfigBrowerInterface::GetDataExperimentPathsByConfig(BSTR configID, BSTR* pathData, BSTR* pathExp) {
    // The engine fills these through their addresses. They start empty, so a path it leaves unset
    // reaches the client as an empty text.
    std::u16string data, experiment;
    m_Browser.GetDataExperimentPathsByConfig(text(configID), &data, &experiment);
    const HRESULT hr = put(pathData, data);
    // The second text is allocated only when the first one went out; otherwise the first failure
    // is the answer.
    return FAILED(hr) ? hr : put(pathExp, experiment);
}

HRESULT CQVConfigBrowerInterface::GetDefaultApplicationType(int32_t* appType) {
    if (!appType) return E_POINTER;
    *appType = m_Browser.GetDefaultApplicationType();
    return S_OK;
}

HRESULT CQVConfigBrowerInterface::GetFirstTemperatureControllerByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    // The entry here is temperatureController, while the walk without a configuration uses
    // temperatureControl from the other filter type.
    return answer(m_Browser.GetFirstByConfig(ByConfig::temperatureController, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextTemperatureControllerByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::temperatureController, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstXYStageByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    // In this class xyStage exists only as a by-configuration walk; there is no plain pair for it.
    return answer(m_Browser.GetFirstByConfig(ByConfig::xyStage, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetNextXYStageByConfig(BSTR configID, BSTR* devName, BSTR* devID) {
    return answer(m_Browser.GetNextByConfig(ByConfig::xyStage, text(configID)), devName, devID);
}

HRESULT CQVConfigBrowerInterface::GetFirstLaser(BSTR* name, BSTR* laserID) {
    return answer(m_Browser.GetFirstFiltered(Filter::laser), name, laserID);
}

HRESULT CQVConfigBrowerInterface::GetNextLaser(BSTR* name, BSTR* laserID) {
    return answer(m_Browser.GetNextFiltered(Filter::laser), name, laserID);
}

HRESULT CQVConfigBrowerInterface::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    return m_Points.enumerate(points);
}

HRESULT CQVConfigBrowerInterface::FindConnectionPoint(com::REFIID iid,
                                                      com::IConnectionPoint** point) {
    // An id other than the event interface's has no match to find, as the constructor added no
    // other point.
    return m_Points.find(iid, point);
}

HRESULT CQVConfigBrowerInterface::InterfaceSupportsErrorInfo(com::REFIID iid) {
    // S_OK tells clients that a failed call of that interface may leave an IErrorInfo with
    // details. For every other id, the event interface's included, the answer is S_FALSE.
    return iid == IQVConfigBrowerInterface::iid ? S_OK : S_FALSE;
}

// The threading model "Both" lets a client create the object directly in a single-threaded or a
// multithreaded apartment, with no proxy between them.
const com::ClassRegistration& browserRegistration() {
    // Built at the first call and kept to the end of the program, so the returned reference stays
    // valid. The language makes this construction happen once, even when several threads arrive
    // together.
    static const com::ClassRegistration registration{
        CLSID_QVConfigBrowerInterface, kBrowserProgId, kBrowserIndependentProgId,
        u"QVConfigBrowerInterface Class", u"Both", LIBID_QVCONFIGBROWSERCOMPONENTLib};
    return registration;
}

}  // namespace QVCONFIGBROWSERCOMPONENTLib
