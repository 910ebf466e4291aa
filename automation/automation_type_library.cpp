// The one declarative description of the control's type library: every
// member of _DVQAutomation with its dispatch id, from which late binding,
// type information and registration are made.

#include <iterator>

#include "automation/automation_interface.h"
#include "platform/com/dispatch_table.h"

namespace VQAUTOMATIONLib {

using kestrola::com::CoClassInfo;
using kestrola::com::InterfaceInfo;
using kestrola::com::MemberInfo;
using kestrola::com::method;
using kestrola::com::methodNoResult;
using kestrola::com::TypeLibraryInfo;

namespace {

using I = DVQAutomation;

// Each row joins a member pointer, the name callers bind by and the dispatch id. A misspelt
// pointer fails to compile, but the text and the number are plain values, so a swapped name or a
// repeated id has to be caught by eye. Rows follow the declaration order of DVQAutomation. For the
// first 59 the id is the row index plus one (GetValue at index 0 has 1, MoveXY at index 58 has
// 59), but the last two break the pattern with -552 and 100, so never compute an id from a
// position.
constexpr MemberInfo kMembers[] = {
    method<&I::GetValue>(u"GetValue", 1),
    method<&I::PutValue>(u"PutValue", 2),
    method<&I::Exec>(u"Exec", 3),
    method<&I::Load>(u"Load", 4),
    method<&I::Acq>(u"Acq", 5),
    method<&I::GetAcqID>(u"GetAcqID", 6),
    method<&I::MoveMotor>(u"MoveMotor", 7),
    method<&I::GetMotorPosition>(u"GetMotorPosition", 8),
    method<&I::GetLastErrorInfo>(u"GetLastErrorInfo", 9),
    method<&I::Pause>(u"Pause", 10),
    method<&I::MessageEx>(u"MessageEx", 11),
    method<&I::Message>(u"Message", 12),
    method<&I::SetScriptPath>(u"SetScriptPath", 13),
    method<&I::GetConfigParam>(u"GetConfigParam", 14),
    method<&I::SetConfigParam>(u"SetConfigParam", 15),
    method<&I::GetMotorAction>(u"GetMotorAction", 16),
    method<&I::SetMotorInfo>(u"SetMotorInfo", 17),
    method<&I::SaveConfig>(u"SaveConfig", 18),
    method<&I::LoadConfig>(u"LoadConfig", 19),
    method<&I::Treat>(u"Treat", 20),
    method<&I::Video>(u"Video", 21),
    method<&I::CreateDataObject>(u"CreateDataObject", 22),
    method<&I::GetActiveData>(u"GetActiveData", 23),
    method<&I::GetValueSimple>(u"GetValueSimple", 24),
    method<&I::ConvertUnit>(u"ConvertUnit", 25),
    method<&I::Save>(u"Save", 26),
    method<&I::GetMotorStatus>(u"GetMotorStatus", 27),
    method<&I::GetDetectorZone>(u"GetDetectorZone", 28),
    method<&I::SetDetectorZone>(u"SetDetectorZone", 29),
    method<&I::SetScale>(u"SetScale", 30),
    method<&I::Map>(u"Map", 31),
    method<&I::PutDataInfo>(u"PutDataInfo", 32),
    method<&I::Send>(u"Send", 33),
    method<&I::SetSingleScriptParam>(u"SetSingleScriptParam", 34),
    method<&I::SetScriptParamOptions>(u"SetScriptParamOptions", 35),
    method<&I::SetMappingParams>(u"SetMappingParams", 36),
    method<&I::Profile>(u"Profile", 37),
    method<&I::AutoFocus>(u"AutoFocus", 38),
    method<&I::SetAutoExposure>(u"SetAutoExposure", 39),
    method<&I::Translate>(u"Translate", 40),
    method<&I::GetTriggerMode>(u"GetTriggerMode", 41),
    method<&I::Paint>(u"Paint", 42),
    method<&I::Template>(u"Template", 43),
    method<&I::Print>(u"Print", 44),
    method<&I::GUI>(u"GUI", 45),
    method<&I::OperVar>(u"OperVar", 46),
    method<&I::PutGUI>(u"PutGUI", 47),
    method<&I::PutArrGUI>(u"PutArrGUI", 48),
    method<&I::AddID>(u"AddID", 49),
    method<&I::LoadAll>(u"LoadAll", 50),
    method<&I::TickCount>(u"TickCount", 51),
    method<&I::MapEx>(u"MapEx", 52),
    method<&I::ManageTemperature>(u"ManageTemperature", 53),
    method<&I::Dialog>(u"Dialog", 54),
    method<&I::OpenCL>(u"OpenCL", 55),
    method<&I::GetMappingParams>(u"GetMappingParams", 56),
    method<&I::SetScaleEx>(u"SetScaleEx", 57),
    method<&I::GetValueSimplePart>(u"GetValueSimplePart", 58),
    method<&I::MoveXY>(u"MoveXY", 59),
    methodNoResult<&I::AboutBox>(u"AboutBox", DISPID_ABOUTBOX),
    method<&I::InitNA>(u"InitNA", DISPID_INITNA),
};

// Built at compile time from kMembers, so the table must stay above this line and remain
// constexpr. The published name has a leading underscore that the C++ type lacks.
constexpr InterfaceInfo kInterface =
    kestrola::com::describe<DVQAutomation>(u"_DVQAutomation", kMembers);
// Written out by hand instead of through describe, since there is no member table to pass: null
// pointer, count 0.
constexpr InterfaceInfo kEvents{u"_DVQAutomationEvents", DVQAutomationEvents::iid, nullptr, 0};
// Keeps the addresses of the two descriptions above, which works because namespace-scope constants
// have static storage. The first is the interface scripts call, the second the event interface.
constexpr CoClassInfo kClass{u"VQAutomation", CLSID_VQAutomation, &kInterface, &kEvents};

}  // namespace

// CVQAutomationCtrl::dispatchInfo returns this same object, so dispatch and type information
// cannot drift apart.
const InterfaceInfo& automationInterfaceInfo() {
    return kInterface;
}
const InterfaceInfo& automationEventsInfo() {
    return kEvents;
}
const CoClassInfo& automationClassInfo() {
    return kClass;
}

const TypeLibraryInfo& automationTypeLibrary() {
    // The arrays are static because the library description is handed their addresses and outlives
    // this call; as ordinary locals they would leave it with dangling pointers.
    static const InterfaceInfo* const interfaces[] = {&kInterface, &kEvents};
    static const CoClassInfo* const classes[] = {&kClass};
    // The counts come from std::size, so a new interface or class needs just its array entry: two
    // interfaces and one class give 2 and 1.
    static const TypeLibraryInfo library{u"VQAUTOMATIONLib",
                                         LIBID_VQAUTOMATIONLib,
                                         1,
                                         0,
                                         interfaces,
                                         std::size(interfaces),
                                         classes,
                                         std::size(classes),
                                         u"VQAutomation ActiveX Control module"};
    return library;
}

}  // namespace VQAUTOMATIONLib
