/*
 * Declares the COM face of the configuration browser, in which callers drive one engine held by
 * value through calls that return HRESULTs. Listings come in First/Next pairs: First starts a
 * listing and Next carries it on. Since no signature carries a position or an enumerator, the
 * place reached must be kept behind the call, as state of the object. The Gather methods prepare
 * support material and PackageSupportInfo packs it, so they belong before it. Text results leave
 * as BSTRs, which by COM convention the caller frees.
 */
#pragma once
// The class QVConfigBrowerInterface (ProgID
// "QVConfigBrowserComponent.QVConfigBrowerInterface"): one CQVBrowser engine
// per object, created and destroyed with it; every method forwards to the
// engine and turns its texts into BSTRs. Threading model "Both" and no lock:
// one object serves one thread at a time, separate objects are independent.
// The class may be aggregated.

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/config_browser_interface.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"

namespace QVCONFIGBROWSERCOMPONENTLib {

// The dispatch and class-info bases take this class as a template argument, so they can reach its
// static functions without a virtual call. The vtable order of the methods comes from
// IQVConfigBrowerInterface, not from the order here, and override makes the compiler reject a
// signature that drifts from the interface.
class CQVConfigBrowerInterface final
    : public com::Object<com::DispatchImpl<IQVConfigBrowerInterface, CQVConfigBrowerInterface>,
                         com::IConnectionPointContainer, com::ISupportErrorInfo,
                         com::ProvideClassInfoImpl<CQVConfigBrowerInterface>> {
public:
    CQVConfigBrowerInterface();
    ~CQVConfigBrowerInterface() override;

    // Static because the description belongs to the class and is the same for each object; the
    // name and return type have to stay as the base template expects them.
    static const com::InterfaceInfo& dispatchInfo() { return browserInfo; }
    static const com::CoClassInfo& classInfo() { return browserClass; }

    HRESULT Load() override;
    HRESULT GetFirstConfig(BSTR* name, BSTR* configID) override;
    HRESULT GetNextConfig(BSTR* name, BSTR* configID) override;
    HRESULT GetFirstDeviceByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    // The configuration ID is passed again on each Next call, so a caller keeps it for the whole
    // listing rather than only for the First call.
    HRESULT GetNextDeviceByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstDevice(BSTR* name, BSTR* devID) override;
    HRESULT GetNextDevice(BSTR* name, BSTR* devID) override;
    HRESULT GetFirstDetector(BSTR* name, BSTR* detectorID) override;
    HRESULT GetNextDetector(BSTR* name, BSTR* detectorID) override;
    HRESULT GetFirstCCD(BSTR* name, BSTR* ccdID) override;
    HRESULT GetNextCCD(BSTR* name, BSTR* ccdID) override;
    HRESULT GetFirstSCD(BSTR* name, BSTR* ccdID) override;
    HRESULT GetNextSCD(BSTR* name, BSTR* ccdID) override;
    // accType selects the kind of accessory and, like an ID, is given to both halves of the pair.
    HRESULT GetFirstAccessory(int32_t accType, BSTR* name, BSTR* accID) override;
    HRESULT GetNextAccessory(int32_t accType, BSTR* name, BSTR* accID) override;
    HRESULT GetFirstFilterWheel(BSTR* name, BSTR* accID) override;
    HRESULT GetNextFilterWheel(BSTR* name, BSTR* accID) override;
    HRESULT GetFirstPolarizer(BSTR* name, BSTR* accID) override;
    HRESULT GetNextPolarizer(BSTR* name, BSTR* accID) override;
    // The value comes back as a VARIANT, so its type has to be read from the VARIANT itself; the
    // caller releases it with VariantClear, and the name as a BSTR.
    HRESULT GetFirstDevValue(BSTR devID, BSTR* valueName, VARIANT* value) override;
    HRESULT GetNextDevValue(BSTR devID, BSTR* valueName, VARIANT* value) override;
    HRESULT GetFirstDevNode(BSTR devID, BSTR* nodeName) override;
    HRESULT GetNextDevNode(BSTR devID, BSTR* nodeName) override;
    HRESULT GetFirstNodeValue(BSTR nodeName, BSTR* valueName, VARIANT* value) override;
    HRESULT GetNextNodeValue(BSTR nodeName, BSTR* valueName, VARIANT* value) override;
    // Takes a node name and gives back a child's name, which can be passed in again to go a level
    // deeper. Next receives just the parent's name, so a recursive walk does well to collect one
    // level's names before descending.
    HRESULT GetFirstDevNodeChild(BSTR nodeName, BSTR* childNodeName) override;
    HRESULT GetNextDevNodeChild(BSTR nodeName, BSTR* childNodeName) override;
    HRESULT WriteToFile(BSTR fullFileName) override;
    HRESULT LoadFromFile(BSTR fullFileName) override;
    HRESULT GetNextAvailableID(int32_t qvDevClass, int32_t qvDevType, BSTR* newDevID) override;
    HRESULT GetFirstMono(BSTR* name, BSTR* monoID) override;
    HRESULT GetNextMono(BSTR* name, BSTR* monoID) override;
    HRESULT Unload() override;
    HRESULT GetFirstTemperatureControl(BSTR* name, BSTR* accID) override;
    HRESULT GetNextTemperatureControl(BSTR* name, BSTR* accID) override;
    // The date comes before the version here, while the dialog's rows run name, version, date. All
    // three are BSTRs, so a swap would compile unnoticed.
    HRESULT GetFirstComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) override;
    HRESULT GetNextComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) override;
    HRESULT GetFirstRelatedComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) override;
    HRESULT GetNextRelatedComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) override;
    HRESULT GatherOriginInfo() override;
    HRESULT GatherCCDInfo() override;
    HRESULT GatherDatabaseInfo() override;
    HRESULT GatherVersionInfo() override;
    // The engine call behind this returns void, so a file that could not be written does not show
    // up in a result; a failed Registry.reg is reported through the error prompt instead.
    HRESULT GatherRegistryInfo() override;
    HRESULT GatherLogInfo() override;
    // CInstalledComponentsDlg::ZipInfo hands the engine method of this name a folder and then
    // reports qvsupportinfo.zip inside it, so the argument acts as a target folder whatever its
    // name suggests.
    HRESULT PackageSupportInfo(BSTR fullFileName) override;
    HRESULT GetFirstLightSource(BSTR* name, BSTR* accID) override;
    HRESULT GetNextLightSource(BSTR* name, BSTR* accID) override;
    HRESULT GetDevIdFromDevName(BSTR devName, BSTR* devID) override;
    // The engine runs its own Load first and Unload last, so a listing begun before this call
    // should be started afresh, after another Load.
    HRESULT DisplayCurrentConfiguration() override;
    HRESULT DeleteDeviceById(BSTR devID) override;
    // cdc and devClass are neighbours of the same type, so the compiler will not catch them in the
    // wrong order.
    HRESULT GetDevIdByConfig(BSTR configID, int32_t cdc, int32_t devClass, BSTR* devID) override;
    HRESULT GetFirstTCSPCdata(BSTR* name, BSTR* TcspcDataID) override;
    HRESULT GetNextTCSPCdata(BSTR* name, BSTR* TcspcDataID) override;
    HRESULT GetFirstTCSPC(BSTR* name, BSTR* tcspcID) override;
    HRESULT GetNextTCSPC(BSTR* name, BSTR* tcspcID) override;
    HRESULT GetFirstStirrer(BSTR* name, BSTR* stirrerID) override;
    HRESULT GetNextStirrer(BSTR* name, BSTR* stirrerID) override;
    HRESULT GetFirstSampleChanger(BSTR* name, BSTR* scID) override;
    HRESULT GetNextSampleChanger(BSTR* name, BSTR* scID) override;
    HRESULT GetFirstFocusMount(BSTR* name, BSTR* focusID) override;
    HRESULT GetNextFocusMount(BSTR* name, BSTR* focusID) override;
    HRESULT GetFirstHVController(BSTR* name, BSTR* HVcontrollerID) override;
    HRESULT GetNextHVController(BSTR* name, BSTR* HVcontrollerID) override;
    HRESULT GetFirstMonoByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextMonoByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstSCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextSCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstCCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextCCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstAccessoryByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextAccessoryByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstSampleChangerByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextSampleChangerByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetDefaultConfig(BSTR* name) override;
    HRESULT GetDataExperimentPathsByConfig(BSTR configID, BSTR* pathData, BSTR* pathExp) override;
    HRESULT GetDefaultApplicationType(int32_t* appType) override;
    HRESULT GetFirstTemperatureControllerByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextTemperatureControllerByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstXYStageByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetNextXYStageByConfig(BSTR configID, BSTR* devName, BSTR* devID) override;
    HRESULT GetFirstLaser(BSTR* name, BSTR* laserID) override;
    HRESULT GetNextLaser(BSTR* name, BSTR* laserID) override;

    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) override;
    // By COM convention the answer is S_OK or S_FALSE. Both count as success, so a caller must
    // compare with S_OK and not use SUCCEEDED.
    HRESULT InterfaceSupportsErrorInfo(com::REFIID iid) override;

    // Gives direct access to the engine inside this object: the reference is valid only as long as
    // the object lives, and calls through it act on the same state as the COM methods.
    kestrola::browser::CQVBrowser& Engine() { return m_Browser; }

private:
    kestrola::browser::CQVBrowser m_Browser;
    // Members are destroyed in reverse order, so m_Points goes before m_Events and the list cannot
    // outlive the point declared ahead of it.
    com::ConnectionPoint m_Events;
    com::ConnectionPoints m_Points;
};

// The server's class table calls this while its globals are being initialised, so it must work
// without an object and must not depend on globals of other source files being ready.
const com::ClassRegistration& browserRegistration();

}  // namespace QVCONFIGBROWSERCOMPONENTLib
