/*
 * Declares the binary contract between the browser object and its COM clients, together with the
 * tables that describe it at run time. The identifiers come first, then the abstract interface,
 * whose order of declaration fixes the order of its function table. The member table repeats each
 * method with its name and dispatch id, and the info records at the end link the interfaces, the
 * class and the library by pointer. A change to a method therefore touches the declaration, its
 * row in the table and the class that implements it.
 */
#pragma once
// The configuration browser's COM contract (type library
// QVCONFIGBROWSERCOMPONENTLib 1.0): the dual interface
// IQVConfigBrowerInterface, its event interface without methods and the class
// QVConfigBrowerInterface. The method at position n has the dispatch id n.
//
// Rules of the boundary: every method answers S_OK (the end of an
// enumeration and every miss are empty outputs), except DeleteDeviceById
// (S_FALSE when no key was deleted), PackageSupportInfo (E_FAIL when no
// archive was made), WriteToFile (E_FAIL when the file was not written) and
// LoadFromFile (E_FAIL when the file was not read). Texts cross as BSTR; what comes back through an out
// parameter is new and the caller frees it.

#include "platform/com/dispatch_table.h"

namespace QVCONFIGBROWSERCOMPONENTLib {

namespace com = kestrola::com;
using com::BSTR;
using com::CLSID;
using com::IDispatch;
using com::IID;
using com::makeGuid;
using com::VARIANT;

inline constexpr com::GUID LIBID_QVCONFIGBROWSERCOMPONENTLib =
    makeGuid("{6996861C-23A5-43B3-B89A-F65CA06E4D13}");
inline constexpr CLSID CLSID_QVConfigBrowerInterface =
    makeGuid("{3A457ACC-F1FB-4D7D-9AB4-EE427CE33385}");
// Defined once here and used for the event interface's iid, its info record and the object's
// connection point, which must agree or a client asking for the events finds no match.
inline constexpr IID DIID__IQVConfigBrowerInterfaceEvents =
    makeGuid("{06C073A5-AD0F-4A9C-A048-E2789C3594C9}");
// The ProgID with the version number at its end; the one below is the same text without the final
// ".1".
inline constexpr char16_t kBrowserProgId[] = u"QVConfigBrowserComponent.QVConfigBrowerInterface.1";
// Clients look the class up by this text, so its spelling is as much a part of the contract as the
// identifiers are.
inline constexpr char16_t kBrowserIndependentProgId[] =
    u"QVConfigBrowserComponent.QVConfigBrowerInterface";

// The order of these methods is the layout of the function table that compiled clients call
// through: inserting, removing or reordering one shifts every later slot. GetNextAvailableID, for
// example, is the thirtieth method here and carries id 30 in browserMembers. An out pointer for a
// text or a number must not be null; the implementation answers E_POINTER to that.
struct IQVConfigBrowerInterface : IDispatch {
    static constexpr IID iid = makeGuid("{FCAC56F8-B378-42AB-8C6C-A41596864D4D}");
    using Base = IDispatch;

    // Answers S_OK whatever the load found, so the result code tells nothing about the tree that
    // came of it.
    virtual HRESULT Load() = 0;
    // The pattern of the pairs below: ask for the first row, then for the next one until the
    // outputs are empty. The position is kept in the object and not handed to the client, so two
    // walks of the same kind on one object would disturb each other.
    virtual HRESULT GetFirstConfig(BSTR* name, BSTR* configID) = 0;
    virtual HRESULT GetNextConfig(BSTR* name, BSTR* configID) = 0;
    virtual HRESULT GetFirstDeviceByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextDeviceByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetFirstDevice(BSTR* name, BSTR* devID) = 0;
    virtual HRESULT GetNextDevice(BSTR* name, BSTR* devID) = 0;
    virtual HRESULT GetFirstDetector(BSTR* name, BSTR* detectorID) = 0;
    virtual HRESULT GetNextDetector(BSTR* name, BSTR* detectorID) = 0;
    virtual HRESULT GetFirstCCD(BSTR* name, BSTR* ccdID) = 0;
    virtual HRESULT GetNextCCD(BSTR* name, BSTR* ccdID) = 0;
    virtual HRESULT GetFirstSCD(BSTR* name, BSTR* ccdID) = 0;
    virtual HRESULT GetNextSCD(BSTR* name, BSTR* ccdID) = 0;
    virtual HRESULT GetFirstAccessory(int32_t accType, BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetNextAccessory(int32_t accType, BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetFirstFilterWheel(BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetNextFilterWheel(BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetFirstPolarizer(BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetNextPolarizer(BSTR* name, BSTR* accID) = 0;
    // Here the value pointer may be null when only the name is wanted. A null valueName answers
    // E_POINTER, yet the value is still handed over, so the caller has to clear the VARIANT in
    // either case.
    virtual HRESULT GetFirstDevValue(BSTR devID, BSTR* valueName, VARIANT* value) = 0;
    virtual HRESULT GetNextDevValue(BSTR devID, BSTR* valueName, VARIANT* value) = 0;
    // One text is the whole row, so an empty name is the end mark.
    virtual HRESULT GetFirstDevNode(BSTR devID, BSTR* nodeName) = 0;
    virtual HRESULT GetNextDevNode(BSTR devID, BSTR* nodeName) = 0;
    virtual HRESULT GetFirstNodeValue(BSTR nodeName, BSTR* valueName, VARIANT* value) = 0;
    virtual HRESULT GetNextNodeValue(BSTR nodeName, BSTR* valueName, VARIANT* value) = 0;
    virtual HRESULT GetFirstDevNodeChild(BSTR nodeName, BSTR* childNodeName) = 0;
    virtual HRESULT GetNextDevNodeChild(BSTR nodeName, BSTR* childNodeName) = 0;
    virtual HRESULT WriteToFile(BSTR fullFileName) = 0;
    // Replaces the tree in memory with the one in the file. A document element without children
    // still answers S_OK and leaves an empty tree.
    virtual HRESULT LoadFromFile(BSTR fullFileName) = 0;
    // newDevID comes back as a null BSTR when the browser has no id to give, and the answer is
    // still S_OK, so test the text and not the result code.
    virtual HRESULT GetNextAvailableID(int32_t qvDevClass, int32_t qvDevType, BSTR* newDevID) = 0;
    virtual HRESULT GetFirstMono(BSTR* name, BSTR* monoID) = 0;
    virtual HRESULT GetNextMono(BSTR* name, BSTR* monoID) = 0;
    // Load is at position 1 and this method at 33; moving the two together would shift the slots
    // between them.
    virtual HRESULT Unload() = 0;
    virtual HRESULT GetFirstTemperatureControl(BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetNextTemperatureControl(BSTR* name, BSTR* accID) = 0;
    // The first call searches the install tree again and reads the libraries it lists for their
    // version text, so it costs far more than the next calls, which only step through the result.
    virtual HRESULT GetFirstComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) = 0;
    virtual HRESULT GetNextComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) = 0;
    // The rows come from a fixed list of files, sorted by name. A file that is not there still
    // gives a row, with empty date and version.
    virtual HRESULT GetFirstRelatedComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) = 0;
    virtual HRESULT GetNextRelatedComponent(BSTR* name, BSTR* creationDate, BSTR* versionNumber) = 0;
    // The gather calls answer S_OK even when nothing could be collected, so a client cannot tell
    // an empty gather from a full one by the result code.
    virtual HRESULT GatherOriginInfo() = 0;
    virtual HRESULT GatherCCDInfo() = 0;
    virtual HRESULT GatherDatabaseInfo() = 0;
    // Walks both component lists to their end to write Components.xml, so a client's own component
    // walk has to start again afterwards.
    virtual HRESULT GatherVersionInfo() = 0;
    virtual HRESULT GatherRegistryInfo() = 0;
    virtual HRESULT GatherLogInfo() = 0;
    // Of the support calls, the six gather methods and this one, it is the only one whose failure
    // reaches the client.
    virtual HRESULT PackageSupportInfo(BSTR fullFileName) = 0;
    virtual HRESULT GetFirstLightSource(BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetNextLightSource(BSTR* name, BSTR* accID) = 0;
    virtual HRESULT GetDevIdFromDevName(BSTR devName, BSTR* devID) = 0;
    virtual HRESULT DisplayCurrentConfiguration() = 0;
    // S_FALSE is a success code, so SUCCEEDED holds for both answers; compare with S_OK to learn
    // whether a key was deleted.
    virtual HRESULT DeleteDeviceById(BSTR devID) = 0;
    virtual HRESULT GetDevIdByConfig(BSTR configID, int32_t cdc, int32_t devClass, BSTR* devID) = 0;
    virtual HRESULT GetFirstTCSPCdata(BSTR* name, BSTR* TcspcDataID) = 0;
    virtual HRESULT GetNextTCSPCdata(BSTR* name, BSTR* TcspcDataID) = 0;
    virtual HRESULT GetFirstTCSPC(BSTR* name, BSTR* tcspcID) = 0;
    virtual HRESULT GetNextTCSPC(BSTR* name, BSTR* tcspcID) = 0;
    virtual HRESULT GetFirstStirrer(BSTR* name, BSTR* stirrerID) = 0;
    virtual HRESULT GetNextStirrer(BSTR* name, BSTR* stirrerID) = 0;
    virtual HRESULT GetFirstSampleChanger(BSTR* name, BSTR* scID) = 0;
    virtual HRESULT GetNextSampleChanger(BSTR* name, BSTR* scID) = 0;
    virtual HRESULT GetFirstFocusMount(BSTR* name, BSTR* focusID) = 0;
    virtual HRESULT GetNextFocusMount(BSTR* name, BSTR* focusID) = 0;
    virtual HRESULT GetFirstHVController(BSTR* name, BSTR* HVcontrollerID) = 0;
    virtual HRESULT GetNextHVController(BSTR* name, BSTR* HVcontrollerID) = 0;
    // The by-configuration pairs take a configuration id where the plain pairs have no input, as
    // GetFirstMono shows against GetFirstMonoByConfig. A null id and an empty one reach the
    // browser as different inputs.
    virtual HRESULT GetFirstMonoByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextMonoByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetFirstSCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextSCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetFirstCCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextCCDByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetFirstAccessoryByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextAccessoryByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetFirstSampleChangerByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextSampleChangerByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    // Gives the name alone; the ids that the by-configuration calls ask for come from
    // GetFirstConfig and GetNextConfig.
    virtual HRESULT GetDefaultConfig(BSTR* name) = 0;
    virtual HRESULT GetDataExperimentPathsByConfig(BSTR configID, BSTR* pathData, BSTR* pathExp) = 0;
    virtual HRESULT GetDefaultApplicationType(int32_t* appType) = 0;
    virtual HRESULT GetFirstTemperatureControllerByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextTemperatureControllerByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetFirstXYStageByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    virtual HRESULT GetNextXYStageByConfig(BSTR configID, BSTR* devName, BSTR* devID) = 0;
    // This pair fills the last two slots, 82 and 83; an addition goes after it with id 84.
    virtual HRESULT GetFirstLaser(BSTR* name, BSTR* laserID) = 0;
    virtual HRESULT GetNextLaser(BSTR* name, BSTR* laserID) = 0;
};

// Has no methods of its own, so no event can be fired through it. It gives the object's connection
// point an id that clients can ask for.
struct _IQVConfigBrowerInterfaceEvents : IDispatch {
    static constexpr IID iid = DIID__IQVConfigBrowerInterfaceEvents;
    using Base = IDispatch;
};

// One row per method, in the order of the interface. The compiler checks the member pointer, but
// the text and the number are typed by hand and have to be compared with the declaration. The
// choice between method and methodNoResult cannot be read off the signature: GetDevIdByConfig and
// GetDevIdFromDevName both end in a BSTR* devID, yet the first uses method and the second
// methodNoResult.
inline constexpr com::MemberInfo browserMembers[] = {
    com::methodNoResult<&IQVConfigBrowerInterface::Load>(u"Load", 1),
    com::method<&IQVConfigBrowerInterface::GetFirstConfig>(u"GetFirstConfig", 2),
    com::method<&IQVConfigBrowerInterface::GetNextConfig>(u"GetNextConfig", 3),
    com::method<&IQVConfigBrowerInterface::GetFirstDeviceByConfig>(u"GetFirstDeviceByConfig", 4),
    com::method<&IQVConfigBrowerInterface::GetNextDeviceByConfig>(u"GetNextDeviceByConfig", 5),
    com::method<&IQVConfigBrowerInterface::GetFirstDevice>(u"GetFirstDevice", 6),
    com::method<&IQVConfigBrowerInterface::GetNextDevice>(u"GetNextDevice", 7),
    com::method<&IQVConfigBrowerInterface::GetFirstDetector>(u"GetFirstDetector", 8),
    com::method<&IQVConfigBrowerInterface::GetNextDetector>(u"GetNextDetector", 9),
    com::method<&IQVConfigBrowerInterface::GetFirstCCD>(u"GetFirstCCD", 10),
    com::method<&IQVConfigBrowerInterface::GetNextCCD>(u"GetNextCCD", 11),
    com::method<&IQVConfigBrowerInterface::GetFirstSCD>(u"GetFirstSCD", 12),
    com::method<&IQVConfigBrowerInterface::GetNextSCD>(u"GetNextSCD", 13),
    com::method<&IQVConfigBrowerInterface::GetFirstAccessory>(u"GetFirstAccessory", 14),
    com::method<&IQVConfigBrowerInterface::GetNextAccessory>(u"GetNextAccessory", 15),
    com::method<&IQVConfigBrowerInterface::GetFirstFilterWheel>(u"GetFirstFilterWheel", 16),
    com::method<&IQVConfigBrowerInterface::GetNextFilterWheel>(u"GetNextFilterWheel", 17),
    com::method<&IQVConfigBrowerInterface::GetFirstPolarizer>(u"GetFirstPolarizer", 18),
    com::method<&IQVConfigBrowerInterface::GetNextPolarizer>(u"GetNextPolarizer", 19),
    com::method<&IQVConfigBrowerInterface::GetFirstDevValue>(u"GetFirstDevValue", 20),
    com::method<&IQVConfigBrowerInterface::GetNextDevValue>(u"GetNextDevValue", 21),
    com::methodNoResult<&IQVConfigBrowerInterface::GetFirstDevNode>(u"GetFirstDevNode", 22),
    com::methodNoResult<&IQVConfigBrowerInterface::GetNextDevNode>(u"GetNextDevNode", 23),
    com::method<&IQVConfigBrowerInterface::GetFirstNodeValue>(u"GetFirstNodeValue", 24),
    com::method<&IQVConfigBrowerInterface::GetNextNodeValue>(u"GetNextNodeValue", 25),
    com::methodNoResult<&IQVConfigBrowerInterface::GetFirstDevNodeChild>(u"GetFirstDevNodeChild", 26),
    com::methodNoResult<&IQVConfigBrowerInterface::GetNextDevNodeChild>(u"GetNextDevNodeChild", 27),
    com::methodNoResult<&IQVConfigBrowerInterface::WriteToFile>(u"WriteToFile", 28),
    com::methodNoResult<&IQVConfigBrowerInterface::LoadFromFile>(u"LoadFromFile", 29),
    com::method<&IQVConfigBrowerInterface::GetNextAvailableID>(u"GetNextAvailableID", 30),
    com::method<&IQVConfigBrowerInterface::GetFirstMono>(u"GetFirstMono", 31),
    com::method<&IQVConfigBrowerInterface::GetNextMono>(u"GetNextMono", 32),
    com::methodNoResult<&IQVConfigBrowerInterface::Unload>(u"Unload", 33),
    com::method<&IQVConfigBrowerInterface::GetFirstTemperatureControl>(u"GetFirstTemperatureControl", 34),
    com::method<&IQVConfigBrowerInterface::GetNextTemperatureControl>(u"GetNextTemperatureControl", 35),
    com::method<&IQVConfigBrowerInterface::GetFirstComponent>(u"GetFirstComponent", 36),
    com::method<&IQVConfigBrowerInterface::GetNextComponent>(u"GetNextComponent", 37),
    com::method<&IQVConfigBrowerInterface::GetFirstRelatedComponent>(u"GetFirstRelatedComponent", 38),
    com::method<&IQVConfigBrowerInterface::GetNextRelatedComponent>(u"GetNextRelatedComponent", 39),
    com::methodNoResult<&IQVConfigBrowerInterface::GatherOriginInfo>(u"GatherOriginInfo", 40),
    com::methodNoResult<&IQVConfigBrowerInterface::GatherCCDInfo>(u"GatherCCDInfo", 41),
    com::methodNoResult<&IQVConfigBrowerInterface::GatherDatabaseInfo>(u"GatherDatabaseInfo", 42),
    com::methodNoResult<&IQVConfigBrowerInterface::GatherVersionInfo>(u"GatherVersionInfo", 43),
    com::methodNoResult<&IQVConfigBrowerInterface::GatherRegistryInfo>(u"GatherRegistryInfo", 44),
    com::methodNoResult<&IQVConfigBrowerInterface::GatherLogInfo>(u"GatherLogInfo", 45),
    com::methodNoResult<&IQVConfigBrowerInterface::PackageSupportInfo>(u"PackageSupportInfo", 46),
    com::method<&IQVConfigBrowerInterface::GetFirstLightSource>(u"GetFirstLightSource", 47),
    com::method<&IQVConfigBrowerInterface::GetNextLightSource>(u"GetNextLightSource", 48),
    com::methodNoResult<&IQVConfigBrowerInterface::GetDevIdFromDevName>(u"GetDevIdFromDevName", 49),
    com::methodNoResult<&IQVConfigBrowerInterface::DisplayCurrentConfiguration>(u"DisplayCurrentConfiguration", 50),
    com::methodNoResult<&IQVConfigBrowerInterface::DeleteDeviceById>(u"DeleteDeviceById", 51),
    com::method<&IQVConfigBrowerInterface::GetDevIdByConfig>(u"GetDevIdByConfig", 52),
    com::method<&IQVConfigBrowerInterface::GetFirstTCSPCdata>(u"GetFirstTCSPCdata", 53),
    com::method<&IQVConfigBrowerInterface::GetNextTCSPCdata>(u"GetNextTCSPCdata", 54),
    com::method<&IQVConfigBrowerInterface::GetFirstTCSPC>(u"GetFirstTCSPC", 55),
    com::method<&IQVConfigBrowerInterface::GetNextTCSPC>(u"GetNextTCSPC", 56),
    com::method<&IQVConfigBrowerInterface::GetFirstStirrer>(u"GetFirstStirrer", 57),
    com::method<&IQVConfigBrowerInterface::GetNextStirrer>(u"GetNextStirrer", 58),
    com::method<&IQVConfigBrowerInterface::GetFirstSampleChanger>(u"GetFirstSampleChanger", 59),
    com::method<&IQVConfigBrowerInterface::GetNextSampleChanger>(u"GetNextSampleChanger", 60),
    com::method<&IQVConfigBrowerInterface::GetFirstFocusMount>(u"GetFirstFocusMount", 61),
    com::method<&IQVConfigBrowerInterface::GetNextFocusMount>(u"GetNextFocusMount", 62),
    com::method<&IQVConfigBrowerInterface::GetFirstHVController>(u"GetFirstHVController", 63),
    com::method<&IQVConfigBrowerInterface::GetNextHVController>(u"GetNextHVController", 64),
    com::method<&IQVConfigBrowerInterface::GetFirstMonoByConfig>(u"GetFirstMonoByConfig", 65),
    com::method<&IQVConfigBrowerInterface::GetNextMonoByConfig>(u"GetNextMonoByConfig", 66),
    com::method<&IQVConfigBrowerInterface::GetFirstSCDByConfig>(u"GetFirstSCDByConfig", 67),
    com::method<&IQVConfigBrowerInterface::GetNextSCDByConfig>(u"GetNextSCDByConfig", 68),
    com::method<&IQVConfigBrowerInterface::GetFirstCCDByConfig>(u"GetFirstCCDByConfig", 69),
    com::method<&IQVConfigBrowerInterface::GetNextCCDByConfig>(u"GetNextCCDByConfig", 70),
    com::method<&IQVConfigBrowerInterface::GetFirstAccessoryByConfig>(u"GetFirstAccessoryByConfig", 71),
    com::method<&IQVConfigBrowerInterface::GetNextAccessoryByConfig>(u"GetNextAccessoryByConfig", 72),
    com::method<&IQVConfigBrowerInterface::GetFirstSampleChangerByConfig>(u"GetFirstSampleChangerByConfig", 73),
    com::method<&IQVConfigBrowerInterface::GetNextSampleChangerByConfig>(u"GetNextSampleChangerByConfig", 74),
    com::methodNoResult<&IQVConfigBrowerInterface::GetDefaultConfig>(u"GetDefaultConfig", 75),
    com::methodNoResult<&IQVConfigBrowerInterface::GetDataExperimentPathsByConfig>(u"GetDataExperimentPathsByConfig", 76),
    com::methodNoResult<&IQVConfigBrowerInterface::GetDefaultApplicationType>(u"GetDefaultApplicationType", 77),
    com::method<&IQVConfigBrowerInterface::GetFirstTemperatureControllerByConfig>(u"GetFirstTemperatureControllerByConfig", 78),
    com::method<&IQVConfigBrowerInterface::GetNextTemperatureControllerByConfig>(u"GetNextTemperatureControllerByConfig", 79),
    com::method<&IQVConfigBrowerInterface::GetFirstXYStageByConfig>(u"GetFirstXYStageByConfig", 80),
    com::method<&IQVConfigBrowerInterface::GetNextXYStageByConfig>(u"GetNextXYStageByConfig", 81),
    com::method<&IQVConfigBrowerInterface::GetFirstLaser>(u"GetFirstLaser", 82),
    com::method<&IQVConfigBrowerInterface::GetNextLaser>(u"GetNextLaser", 83),
};
inline constexpr com::InterfaceInfo browserInfo =
    com::describe<IQVConfigBrowerInterface>(u"IQVConfigBrowerInterface", browserMembers);
inline constexpr com::InterfaceInfo browserEventsInfo{
    u"_IQVConfigBrowerInterfaceEvents", DIID__IQVConfigBrowerInterfaceEvents, nullptr, 0};
// Holds the addresses of both interface records, which works in a constant because inline
// variables have static storage and one address in the whole program.
inline constexpr com::CoClassInfo browserClass{u"QVConfigBrowerInterface",
                                               CLSID_QVConfigBrowerInterface, &browserInfo,
                                               &browserEventsInfo};
// The lengths of this array and the next, 2 and 1, are repeated as plain numbers in browserLibrary
// and must be changed along with them.
inline constexpr const com::InterfaceInfo* browserInterfaces[] = {&browserInfo, &browserEventsInfo};
inline constexpr const com::CoClassInfo* browserClasses[] = {&browserClass};
inline constexpr com::TypeLibraryInfo browserLibrary{
    u"QVConfigBrowserComponent 1.0 Type Library", LIBID_QVCONFIGBROWSERCOMPONENTLib, 1, 0,
    browserInterfaces, 2, browserClasses, 1};

}  // namespace QVCONFIGBROWSERCOMPONENTLib
