// The control library VQAutomation: serves the control and its property
// page by ProgID, registers the type library, and exports GetKRInterface
// for hosts that take a control without a container, and the host window
// the embedded program is to run in.

#include "automation/automation_ctrl.h"
#include "automation/host_bridge.h"
#include "automation/property_page.h"
#include "platform/com/inproc_server.h"

namespace {

using VQAUTOMATIONLib::CVQAutomationCtrl;
using VQAUTOMATIONLib::CVQAutomationPropPage;

// Recompose on resize, cannot link inside, inside-out, activate when
// visible, set client site first; toolbox picture: bitmap 1.
constexpr kestrola::com::ControlRegistration kControlMarks{0x20191, 1, u"1.0"};

const kestrola::com::ServerClass kClasses[] = {
    {{VQAUTOMATIONLib::CLSID_VQAutomation, VQAUTOMATIONLib::kControlProgId,
      u"VQAUTOMATION.VQAutomationCtrl", u"VQAutomation Control", u"Apartment",
      VQAUTOMATIONLib::LIBID_VQAUTOMATIONLib, &kControlMarks},
     &kestrola::com::createObjectAs<CVQAutomationCtrl>},
    {{VQAUTOMATIONLib::CLSID_VQAutomationPropPage, VQAUTOMATIONLib::kPropPageProgId, nullptr,
      u"VQAutomation Property Page", u"Apartment", kestrola::com::GUID{}},
     &kestrola::com::createObjectAs<CVQAutomationPropPage>},
};

}  // namespace

KESTROLA_INPROC_CONTROL_SERVER(kClasses, &VQAUTOMATIONLib::automationTypeLibrary())

// A control instance without a container; the caller owns its one reference.
KESTROLA_COM_EXPORT HRESULT GetKRInterface(kestrola::com::IDispatch** ppDispatch) {
    if (!ppDispatch) return E_POINTER;
    *ppDispatch = nullptr;
    auto control = kestrola::com::makeObject<CVQAutomationCtrl>();
    if (!control) return E_OUTOFMEMORY;
    control->SetExportedInstance(true);
    *ppDispatch = static_cast<kestrola::com::IDispatch*>(control.detach());
    return 0;
}

// The host's window (an X window id) the program is to run in, given before
// the first call of a control starts it: its main window then lives inside
// that window. 0 (the default) runs it without windows.
KESTROLA_COM_EXPORT void VQSetHostWindow(uint64_t window) {
    VQAUTOMATIONLib::SetHostWindow(window);
}
