#pragma once
// Identity of the component QVHardware: its type library QVHARDWARELib 1.0,
// the member tables of its interfaces, and the class ids, ProgIDs and
// registration entries of its four classes (threading model "Both", the
// component's LIBID).

#include <type_traits>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_table.h"

// The component's interfaces travel through late binding as dispatch objects
// (found by argument-dependent lookup; never called).
std::true_type isTypeLibraryType(IQVParameterList*);
std::true_type isTypeLibraryType(IQVControllerInterface*);
std::true_type isTypeLibraryType(IQVDiagnosticEventInfo*);

inline constexpr kestrola::com::GUID LIBID_QVHARDWARELib =
    kestrola::com::makeGuid("{119F396D-E617-4556-8124-5DFEB43F4FED}");
inline constexpr kestrola::com::CLSID CLSID_QVControllerFactory =
    kestrola::com::makeGuid("{C9543148-C9B2-4010-911A-E17FD536721E}");
inline constexpr kestrola::com::CLSID CLSID_QVControllerInterface =
    kestrola::com::makeGuid("{DBF0E445-56D5-49F8-9FDA-53AA6C55F175}");
inline constexpr kestrola::com::CLSID CLSID_QVDiagnosticEventInfo =
    kestrola::com::makeGuid("{91CFE4EB-0C58-4680-9796-B5FD1D923576}");

const kestrola::com::InterfaceInfo& qvControllerFactoryInfo();
const kestrola::com::InterfaceInfo& qvControllerInterfaceInfo();
const kestrola::com::InterfaceInfo& qvSimpleDiagnosticProtocolInfo();
const kestrola::com::InterfaceInfo& qvSimpleDiagnosticProtocolEventsInfo();
const kestrola::com::InterfaceInfo& qvDiagnosticEventInfoInfo();
const kestrola::com::InterfaceInfo& qvZRWTestInfo();

const kestrola::com::ClassRegistration& QVControllerFactoryRegistration();
const kestrola::com::ClassRegistration& QVControllerInterfaceRegistration();
const kestrola::com::ClassRegistration& QVHardwareParameterListRegistration();

// The type library: the interfaces above with IQVParameterList, and the four
// coclasses.
const kestrola::com::TypeLibraryInfo& qvHardwareTypeLibrary();

// Registers the component's classes in this process's class registry (for a
// program or test that links the component instead of loading it).
HRESULT RegisterQVHardwareClasses();
