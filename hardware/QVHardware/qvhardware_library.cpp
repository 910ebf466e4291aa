/*
 * Describes the component's interfaces and classes as constant tables and hands them out by
 * reference. Each member table is wrapped by describe() in an InterfaceInfo that one accessor
 * returns, and qvHardwareTypeLibrary() ties these descriptions to the class ids. Registration
 * entries take a second path: accessors pick them out of one array by position, and
 * RegisterQVHardwareClasses() pairs them with the functions that create the objects. A new class
 * therefore needs a registration entry, an accessor, a coclass entry and a registration step.
 */
#include "hardware/QVHardware/qvhardware_library.h"

#include <iterator>

#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/diagnostic_event_info.h"
#include "platform/com/class_factory.h"

using namespace kestrola::com;

namespace {

// An entry pairs a member function, fixed at compile time as a template argument, with the name
// and number under which late-bound callers reach it. Removing the member function breaks the
// build here, while a changed name string or number still compiles and shows up only in the
// callers.
constexpr MemberInfo kFactoryMembers[] = {
    method<&IQVControllerFactory::GetControllerInterface>(u"GetControllerInterface", 1),
    method<&IQVControllerFactory::ReleaseControllerInterface>(u"ReleaseControllerInterface", 2),
};

// The get and put entries of a property carry the same name and number, as COM expects: the
// dispatch id names the property and the kind of call picks the accessor.
// PassThruTerminatingSendChar is 3 in both of its entries, PassThruTerminatingReadChar is 4 in
// both, and the next method goes on with 5.
constexpr MemberInfo kInterfaceMembers[] = {
    method<&IQVControllerInterface::ConnectToController>(u"ConnectToController", 1),
    method<&IQVControllerInterface::ExecuteCommandEx>(u"ExecuteCommandEx", 2),
    propGet<&IQVControllerInterface::get_PassThruTerminatingSendChar>(
        u"PassThruTerminatingSendChar", 3),
    propPut<&IQVControllerInterface::put_PassThruTerminatingSendChar>(
        u"PassThruTerminatingSendChar", 3),
    propGet<&IQVControllerInterface::get_PassThruTerminatingReadChar>(
        u"PassThruTerminatingReadChar", 4),
    propPut<&IQVControllerInterface::put_PassThruTerminatingReadChar>(
        u"PassThruTerminatingReadChar", 4),
    method<&IQVControllerInterface::ExecuteCommandAsync>(u"ExecuteCommandAsync", 5),
    method<&IQVControllerInterface::AddControlledDevice>(u"AddControlledDevice", 6),
    method<&IQVControllerInterface::ControllerConfigure>(u"ControllerConfigure", 7),
};

// Late-bound clients may have stored these numbers, so a new member takes the next free one, 14,
// instead of shifting those before it.
constexpr MemberInfo kDiagnosticMembers[] = {
    method<&IQVSimpleDiagnosticProtocol::InitializeDiagnostics>(u"InitializeDiagnostics", 1),
    method<&IQVSimpleDiagnosticProtocol::GetFirstBoard>(u"GetFirstBoard", 2),
    method<&IQVSimpleDiagnosticProtocol::GetNextBoard>(u"GetNextBoard", 3),
    method<&IQVSimpleDiagnosticProtocol::GetFirstTest>(u"GetFirstTest", 4),
    method<&IQVSimpleDiagnosticProtocol::GetNextTest>(u"GetNextTest", 5),
    method<&IQVSimpleDiagnosticProtocol::StartTest>(u"StartTest", 6),
    method<&IQVSimpleDiagnosticProtocol::Abort>(u"Abort", 7),
    method<&IQVSimpleDiagnosticProtocol::GetFirstVariable>(u"GetFirstVariable", 8),
    method<&IQVSimpleDiagnosticProtocol::GetNextVariable>(u"GetNextVariable", 9),
    method<&IQVSimpleDiagnosticProtocol::SetVariable>(u"SetVariable", 10),
    method<&IQVSimpleDiagnosticProtocol::GetVariable>(u"GetVariable", 11),
    method<&IQVSimpleDiagnosticProtocol::WriteI2C>(u"WriteI2C", 12),
    method<&IQVSimpleDiagnosticProtocol::ReadI2C>(u"ReadI2C", 13),
};

// Thirteen entries use only twelve numbers, because the put and get entries of PADDataSampleCount
// share 9.
constexpr MemberInfo kZRWTestMembers[] = {
    method<&IQVZRWTest::PADSetProgram>(u"PADSetProgram", 1),
    method<&IQVZRWTest::PADGetProgram>(u"PADGetProgram", 2),
    method<&IQVZRWTest::PADEnableChannel>(u"PADEnableChannel", 3),
    method<&IQVZRWTest::PADIsChannelEnabled>(u"PADIsChannelEnabled", 4),
    method<&IQVZRWTest::PADReset>(u"PADReset", 5),
    method<&IQVZRWTest::PADStartAcquisition>(u"PADStartAcquisition", 6),
    method<&IQVZRWTest::PADAcquisitionBusy>(u"PADAcquisitionBusy", 7),
    method<&IQVZRWTest::PADGetData>(u"PADGetData", 8),
    propPut<&IQVZRWTest::put_PADDataSampleCount>(u"PADDataSampleCount", 9),
    propGet<&IQVZRWTest::get_PADDataSampleCount>(u"PADDataSampleCount", 9),
    method<&IQVZRWTest::PADInitialize>(u"PADInitialize", 10),
    method<&IQVZRWTest::PADIsInitialized>(u"PADIsInitialized", 11),
    method<&IQVZRWTest::PADStopAcquisition>(u"PADStopAcquisition", 12),
};

// The event numbers come from named constants instead of literals, so that the table and code
// using the same constants cannot drift apart.
constexpr MemberInfo kEventsMembers[] = {
    methodNoResult<&_IQVSimpleDiagnosticProtocolEvents::TestComplete>(u"TestComplete",
                                                                      kDispidTestComplete),
    methodNoResult<&_IQVSimpleDiagnosticProtocolEvents::TestStatus>(u"TestStatus",
                                                                    kDispidTestStatus),
};

constexpr MemberInfo kEventInfoMembers[] = {
    // Both of its parameters are [out]: neither is a result.
    methodNoResult<&IQVDiagnosticEventInfo::GetStatus>(u"GetStatus", 1),
    method<&IQVDiagnosticEventInfo::SetStatus>(u"SetStatus", 2),
    method<&IQVDiagnosticEventInfo::GetBoardToken>(u"GetBoardToken", 3),
    method<&IQVDiagnosticEventInfo::GetBoardDescription>(u"GetBoardDescription", 4),
    method<&IQVDiagnosticEventInfo::GetTestToken>(u"GetTestToken", 5),
    method<&IQVDiagnosticEventInfo::GetTestDescription>(u"GetTestDescription", 6),
    method<&IQVDiagnosticEventInfo::SetTestInfo>(u"SetTestInfo", 7),
    method<&IQVDiagnosticEventInfo::SetBoardInfo>(u"SetBoardInfo", 8),
};

// The order matters, because the registration accessors below fetch their entries by index. "Both"
// lets COM create an object directly in the caller's apartment, single-threaded or multithreaded,
// so the classes must cope with calls under either model.
constexpr ClassRegistration kRegistrations[] = {
    {CLSID_QVControllerFactory, u"QVHardware.QVControllerFactory.1", kQVControllerFactoryProgId,
     u"QVControllerFactory Class", u"Both", LIBID_QVHARDWARELib},
    {CLSID_QVControllerInterface, u"QVHardware.QVControllerInterface.1",
     kQVControllerInterfaceProgId, u"QVControllerInterface Class", u"Both", LIBID_QVHARDWARELib},
    {CLSID_QVParameterList, u"QVHardware.QVParameterList.1", kQVParameterListProgId,
     u"QVParameterList Class", u"Both", LIBID_QVHARDWARELib},
    {CLSID_QVDiagnosticEventInfo, u"QVHardware.QVDiagnosticEventInfo.1",
     kQVDiagnosticEventInfoProgId, u"QVDiagnosticEventInfo Class", u"Both", LIBID_QVHARDWARELib},
};

}  // namespace

// The description is a constexpr local, so it is complete before any dynamic initialiser runs, and
// its static storage keeps the returned reference valid for the rest of the program. The five
// accessors after it work the same way.
const InterfaceInfo& qvControllerFactoryInfo() {
    static constexpr InterfaceInfo info =
        describe<IQVControllerFactory>(u"IQVControllerFactory", kFactoryMembers);
    return info;
}

const InterfaceInfo& qvControllerInterfaceInfo() {
    static constexpr InterfaceInfo info =
        describe<IQVControllerInterface>(u"IQVControllerInterface", kInterfaceMembers);
    return info;
}

const InterfaceInfo& qvSimpleDiagnosticProtocolInfo() {
    static constexpr InterfaceInfo info =
        describe<IQVSimpleDiagnosticProtocol>(u"IQVSimpleDiagnosticProtocol", kDiagnosticMembers);
    return info;
}

const InterfaceInfo& qvZRWTestInfo() {
    static constexpr InterfaceInfo info = describe<IQVZRWTest>(u"IQVZRWTest", kZRWTestMembers);
    return info;
}

const InterfaceInfo& qvSimpleDiagnosticProtocolEventsInfo() {
    static constexpr InterfaceInfo info = describe<_IQVSimpleDiagnosticProtocolEvents>(
        u"_IQVSimpleDiagnosticProtocolEvents", kEventsMembers);
    return info;
}

const InterfaceInfo& qvDiagnosticEventInfoInfo() {
    static constexpr InterfaceInfo info =
        describe<IQVDiagnosticEventInfo>(u"IQVDiagnosticEventInfo", kEventInfoMembers);
    return info;
}

// Nothing but the index ties an accessor to its class, so an entry inserted before the end of
// kRegistrations means renumbering the accessors behind it. The array is constant data, which lets
// the server's static class table call these accessors while it is being initialised itself.
const ClassRegistration& QVControllerFactoryRegistration() {
    return kRegistrations[0];
}
const ClassRegistration& QVControllerInterfaceRegistration() {
    return kRegistrations[1];
}
const ClassRegistration& QVHardwareParameterListRegistration() {
    return kRegistrations[2];
}
const ClassRegistration& QVDiagnosticEventInfoRegistration() {
    return kRegistrations[3];
}

// The library description holds pointers to the arrays and coclass entries, so they are all
// static: as plain locals they would be gone once the function returned. They are set up on the
// first call, and C++ makes other threads wait until that is done.
const TypeLibraryInfo& qvHardwareTypeLibrary() {
    static const CoClassInfo factory{u"QVControllerFactory", CLSID_QVControllerFactory,
                                     &qvControllerFactoryInfo(), nullptr};
    // The last field names the interface through which the object raises events. The controller
    // interface class is the only one that has one; the other coclasses pass null.
    static const CoClassInfo controllerInterface{
        u"QVControllerInterface", CLSID_QVControllerInterface, &qvControllerInterfaceInfo(),
        &qvSimpleDiagnosticProtocolEventsInfo()};
    static const CoClassInfo parameterList{u"QVParameterList", CLSID_QVParameterList,
                                           &qvParameterListInfo, nullptr};
    static const CoClassInfo eventInfo{u"QVDiagnosticEventInfo", CLSID_QVDiagnosticEventInfo,
                                       &qvDiagnosticEventInfoInfo(), nullptr};
    // qvParameterListInfo is an object and not an accessor function, so its address is taken
    // without a call. IQVSimpleDiagnosticProtocol and IQVZRWTest are listed although no coclass
    // entry names them, which keeps them described in the type library.
    static const InterfaceInfo* const interfaces[] = {
        &qvControllerFactoryInfo(),
        &qvControllerInterfaceInfo(),
        &qvSimpleDiagnosticProtocolInfo(),
        &qvSimpleDiagnosticProtocolEventsInfo(),
        &qvDiagnosticEventInfoInfo(),
        &qvParameterListInfo,
        &qvZRWTestInfo(),
    };
    static const CoClassInfo* const classes[] = {&factory, &controllerInterface, &parameterList,
                                                 &eventInfo};
    // The 1 and 0 are the major and minor version, matching the "1.0" in the name. The counts come
    // from std::size, so an element added to either array is counted without further change.
    static const TypeLibraryInfo library{u"QVHardware 1.0 Type Library",
                                         LIBID_QVHARDWARELib,
                                         1,
                                         0,
                                         interfaces,
                                         std::size(interfaces),
                                         classes,
                                         std::size(classes)};
    return library;
}

// The steps run in sequence and stop at the first failure, whose code is returned. Classes
// registered before that point are not withdrawn here.
HRESULT RegisterQVHardwareClasses() {
    auto& registry = ClassRegistry::instance();
    HRESULT hr = registry.registerClass(QVControllerFactoryRegistration(),
                                        &CQVControllerFactory::CreateSingleton);
    // Only this class passes a second creator, the one for aggregation, where an outer object
    // supplies the controlling IUnknown.
    if (SUCCEEDED(hr))
        hr = registry.registerClass(QVControllerInterfaceRegistration(),
                                    &createObjectAs<CQVControllerInterface>,
                                    &kestrola::com::createAggregatedAs<CQVControllerInterface>);
    if (SUCCEEDED(hr))
        hr = registry.registerClass(QVHardwareParameterListRegistration(),
                                    &createObjectAs<CQVParameterList>);
    if (SUCCEEDED(hr))
        hr = registry.registerClass(QVDiagnosticEventInfoRegistration(),
                                    &createObjectAs<CQVDiagnosticEventInfo>);
    return hr;
}
