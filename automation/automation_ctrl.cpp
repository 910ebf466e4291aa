// The control's binding to the program, the start-up check, InitNA, and the
// members that only hand their work on or answer without a program.

#include "automation/automation_ctrl.h"

#include "automation/automation_values.h"
#include "automation/host_bridge.h"
#include "platform/com/process_services.h"
#include "platform/os/clock.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

CVQAutomationCtrl::CVQAutomationCtrl() : m_pState(makeObject<CVQControlState>()) {
    if (!m_pState) throw std::bad_alloc();
}

HRESULT CVQAutomationCtrl::GetSharedState(IUnknown** state) {
    if (!state) return E_POINTER;
    *state = static_cast<IVQControlState*>(m_pState.get());
    (*state)->AddRef();
    return S_OK;
}

HRESULT CVQAutomationCtrl::UseSharedState(IUnknown* state) {
    if (!state) return E_INVALIDARG;
    IVQControlState* given = nullptr;
    if (FAILED(queryInterface(state, &given)) || !given) return E_INVALIDARG;
    // Only this library's state objects answer their interface.
    ComPtr<CVQControlState> joined(static_cast<CVQControlState*>(given));
    given->Release();
    std::lock_guard guard(m_BindLock);
    // Once bound, a call may hold this instance's state (a live video's
    // item word, an open port): it stays.
    if (m_bBound.load(std::memory_order_relaxed)) return E_UNEXPECTED;
    m_pState = std::move(joined);
    return S_OK;
}

bool CVQAutomationCtrl::EnsureRoot() {
    if (m_bBound.load(std::memory_order_acquire)) return true;
    VQLibraryBinding library;
    if (LibraryBinding(&library)) return true;
    IVQRoot* root = nullptr;
    CVQStatus status;
    if (!StartEmbeddedProgram(&root, &status)) return false;
    Bind(root, status);
    return true;
}

void CVQAutomationCtrl::Bind(IVQRoot* root, const CVQStatus& given) {
    CVQStatus status = given;
    // The program's call context 5 takes the place of the given record.
    CVQStatus* table = nullptr;
    root->RootCall(VQR_GET_CONTEXT, &status, 0, 0, &table, nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(m_BindLock);
        m_pRoot.store(root, std::memory_order_release);
        m_Status = status;
        m_bBound.store(true, std::memory_order_release);
    }
    SetLibraryBinding(root, status);
    // A custom dialog saved with the settings moves into the current data.
    const int32_t key = AutomationModuleKey();
    if (!status.m_pConfigVars || !status.m_pCurrVars) return;
    const CVQVar saved = (*status.m_pConfigVars)["Setup"][key]["CUSTOM_DIALOG"];
    if (saved.Exists()) {
        (*status.m_pCurrVars)["Locals"][key]["CUSTOM_DIALOG"].CopyFrom(saved);
        saved.Remove(1);
    }
}

IVQRoot* CVQAutomationCtrl::Root() {
    if (m_bBound.load(std::memory_order_acquire)) return m_pRoot.load(std::memory_order_acquire);
    VQLibraryBinding library;
    return LibraryBinding(&library) ? library.root : nullptr;
}

CVQStatus* CVQAutomationCtrl::Status() {
    if (m_bBound.load(std::memory_order_acquire)) return &m_Status;
    std::lock_guard guard(m_BindLock);
    if (!m_bBound.load(std::memory_order_relaxed)) {
        // An instance without a binding of its own takes the library's.
        VQLibraryBinding library;
        if (!LibraryBinding(&library)) return nullptr;
        m_pRoot.store(library.root, std::memory_order_release);
        m_Status = library.status;
        m_bBound.store(true, std::memory_order_release);
    }
    return &m_Status;
}

bool CVQAutomationCtrl::Binding(IVQRoot** root, CVQStatus** status) {
    *status = Status();
    *root = m_pRoot.load(std::memory_order_acquire);
    return *status && *root && (*status)->m_pCurrVars && (*status)->m_pParamVars &&
           (*status)->m_pConfigVars;
}

CVQVar CVQAutomationCtrl::CurrentData() {
    CVQStatus* s = Status();
    return s && s->m_pCurrVars ? *s->m_pCurrVars : CVQVar();
}
CVQVar CVQAutomationCtrl::Parameters() {
    CVQStatus* s = Status();
    return s && s->m_pParamVars ? *s->m_pParamVars : CVQVar();
}
CVQVar CVQAutomationCtrl::Configuration() {
    CVQStatus* s = Status();
    return s && s->m_pConfigVars ? *s->m_pConfigVars : CVQVar();
}

bool CVQAutomationCtrl::Announce(const char* title, const std::string& detail, int32_t data,
                                 const char* phase) {
    IVQRoot* root = Root();
    if (!root) return true;
    int32_t answer = 0;
    root->RootCall(VQR_OPERATION_EVENT, Status(), VQEV_AUDIT_WITH_REASON, data, &answer,
                   const_cast<char*>(title),
                   const_cast<char*>(detail.c_str()), const_cast<char*>(phase));
    return answer != -1;
}

CVQOperation::CVQOperation(CVQAutomationCtrl& control, const char* title, std::string detail,
                           int32_t data)
    : m_Control(control), m_pTitle(title), m_Detail(std::move(detail)), m_nData(data) {
    m_bRefused = !m_Control.Announce(m_pTitle, m_Detail, m_nData, "Start");
}

CVQOperation::~CVQOperation() {
    if (m_bRefused) return;
    CVQStatus* s = m_Control.Status();
    m_Control.Announce(m_pTitle, m_Detail, m_nData, s && s->IsStopped() ? "Stop" : "OK");
}

HRESULT CVQAutomationCtrl::InitNA(int64_t pNARoot, int64_t pStatus, int32_t* result) {
    auto* root = reinterpret_cast<IVQRoot*>(static_cast<intptr_t>(pNARoot));
    auto* status = reinterpret_cast<CVQStatus*>(static_cast<intptr_t>(pStatus));
    // Only the live root and one of its call contexts are taken: any other
    // number would be used as an object.
    ProcessServices& services = processServices();
    if (!services.isVouchedAddress(root, kVouchedRoot) ||
        !services.isVouchedAddress(status, kVouchedCallContext)) {
        *result = -1;
        return S_OK;
    }
    Bind(root, *status);
    *result = 0;
    return S_OK;
}

// The root shows the box on its GUI thread and answers when it is closed.
HRESULT CVQAutomationCtrl::AboutBox() {
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    root->ShowMessage("VQAutomation Control, Version 1.0", status, "About VQAutomation Control",
                      MB_OK, 0, 0, 0, 0);
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetScriptPath(BSTR, int32_t* result) {
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::TickCount(int32_t* result) {
    *result = static_cast<int32_t>(kestrola::os::tickCount());
    return S_OK;
}

HRESULT CVQAutomationCtrl::PutGUI(VARIANT, VARIANT, int32_t, int32_t* result) {
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::PutArrGUI(VARIANT, VARIANT*, int32_t, int32_t* result) {
    *result = 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::GUI(int32_t Mode, BSTR Name, BSTR Param, int32_t ID, VARIANT* Value,
                               int32_t State, int32_t Format, int32_t* result) {
    *result = -1;
    if (!EnsureRoot()) return S_OK;
    std::string name = Narrow(Name);
    std::u16string param(Param ? bstrView(Param) : std::u16string_view());
    int32_t pair[2] = {State, Format};
    *result = Root()->RootCall(VQR_SCRIPT_QUEUE, Status(), Mode, ID, name.data(), param.data(),
                               Value, pair);
    return S_OK;
}

HRESULT CVQAutomationCtrl::OperVar(int32_t Mode, BSTR Index, VARIANT* Value, int32_t Param,
                                   int32_t* result) {
    *result = -1;
    if (!EnsureRoot()) return S_OK;
    std::u16string index(Index ? bstrView(Index) : std::u16string_view());
    *result = Root()->RootCall(VQR_SCRIPT_DATA, Status(), Mode, Param, index.data(), Value, nullptr,
                               nullptr);
    return S_OK;
}

// The older map entry builds nothing: callers always receive E_FAIL, and
// no area is left listing an item that is gone.
HRESULT CVQAutomationCtrl::Map(int32_t, VARIANT*, VARIANT*, int32_t, VARIANT, VARIANT, VARIANT,
                               VARIANT, float, float, int32_t* result) {
    EnsureRoot();
    *result = E_FAIL;
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
