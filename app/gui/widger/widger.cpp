#include "app/gui/widger/widger.h"

#include "app/core/root.h"
#include "app/gui/translation/translation_calls.h"
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/layout/layout_state.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/show/show_state.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace {

std::atomic<CVQWidger*> g_pWidger{nullptr};

}  // namespace

int32_t VQMakeKey(int32_t a, int32_t b, int32_t c, int32_t d) {
    const uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b) +
                         static_cast<uint32_t>(c) + static_cast<uint32_t>(d);
    return static_cast<int32_t>(sum | 0x08000000u);
}

CVQWidger* VQWidger() {
    return g_pWidger.load();
}

CVQWidger::CVQWidger(CVQRoot& root, CVQCallContexts& contexts)
    : m_Root(root),
      m_Contexts(contexts),
      m_pTranslator(std::make_unique<CVQTranslator>(VQTranslatorSetupFor(root))),
      m_pRunner(std::make_unique<CVQCommandRunner>(&root, &contexts, this)),
      m_pDeclare(std::make_unique<DeclareState>()),
      m_pLayout(std::make_unique<LayoutState>()),
      m_pPass(std::make_unique<PassState>()),
      m_pInput(std::make_unique<InputState>()),
      m_pShow(std::make_unique<ShowState>()) {
    m_Widgets.resize(1);
    m_Schemes.resize(1);
    for (int32_t i = 0; i < 12; ++i) Context(i)->m_pBusyWord = &m_nRunState;
    SetCursorSource([] {
        POINT cursor{};
        kestrola::ui::GetCursorPos(&cursor);
        return cursor;
    });
    SetComboFocusByte(&m_pInput->bComboFocus);
    g_pWidger.store(this);
}

CVQWidger::~CVQWidger() {
    m_pRunner->Shutdown();
    CVQWidger* self = this;
    g_pWidger.compare_exchange_strong(self, nullptr);
}

CVQVar* CVQWidger::BoundNode(int32_t index) {
    if (!IsIndex(index)) return nullptr;
    const CVQWid& widget = Wid(index);
    if (!widget.HasNode() || widget.m_nVarIndex < 0 || widget.m_nVarIndex >= m_nVarCount ||
        widget.m_nVarIndex >= static_cast<int32_t>(m_Vars.size()))
        return nullptr;
    return &m_Vars[static_cast<size_t>(widget.m_nVarIndex)];
}

int32_t CVQWidger::WidgetOfWindow(HWND window) const {
    if (!window || !kestrola::ui::IsWindow(window)) return -1;
    const intptr_t index = kestrola::ui::GetWindowLongPtrW(window, GWLP_USERDATA);
    if (index < 0 || index >= Count()) return -1;
    const auto i = static_cast<int32_t>(index);
    return Wid(i).m_hWnd == window ? i : -1;
}

int32_t CVQWidger::ChildAt(int32_t parent, int32_t position) const {
    if (!IsIndex(parent) || position < 0 || position >= Wid(parent).m_nChildCount) return 0;
    int32_t child = Wid(parent).m_nFirstChild;
    for (int32_t i = 0; i < position && IsIndex(child) && child != 0; ++i)
        child = Wid(child).m_nNext;
    return IsIndex(child) ? child : 0;
}

std::vector<int32_t> CVQWidger::Children(int32_t parent) const {
    std::vector<int32_t> children;
    if (!IsIndex(parent)) return children;
    int32_t child = Wid(parent).m_nFirstChild;
    for (int32_t i = 0; i < Wid(parent).m_nChildCount && child > 0 && IsIndex(child); ++i) {
        children.push_back(child);
        child = Wid(child).m_nNext;
    }
    return children;
}

int32_t CVQWidger::AncestorOfKind(int32_t index, std::initializer_list<int32_t> kinds,
                                  bool self) const {
    int32_t at = self ? index : (IsIndex(index) ? Wid(index).m_nParent : -1);
    for (int32_t level = 0; level < kMaxWalk && IsIndex(at); ++level) {
        for (int32_t kind : kinds)
            if (Wid(at).m_nKind == kind) return at;
        if (at == 0) break;
        at = Wid(at).m_nParent;
    }
    return -1;
}

bool CVQWidger::IsInSubtree(int32_t widget, int32_t searched) const {
    if (!IsIndex(widget) || !IsIndex(searched)) return false;
    std::vector<int32_t> stack = Children(widget);
    for (size_t visited = 0; !stack.empty() && visited < m_Widgets.size(); ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (at == searched) return true;
        for (int32_t child : Children(at)) stack.push_back(child);
    }
    return false;
}

uint32_t CVQWidger::AppFlags() {
    return m_Root.Runner().m_AppFlags.load();
}

int32_t CVQWidger::GeneralCall(int32_t code, CVQStatus* ctx, int32_t i1, int32_t i2, void* p1,
                               void* p2, void* p3, void* p4) {
    return m_Root.RootCall(code, ctx ? ctx : Context(0), i1, i2, p1, p2, p3, p4);
}

VQCommandSource CVQWidger::CommandSource(const CVQWid& widget) const {
    VQCommandSource source;
    source.kind = widget.m_nKind;
    source.flags = widget.m_nFlags;
    source.options2 = widget.m_nOptions2;
    source.window = widget.m_hWnd;
    source.method = widget.m_pMethod;
    source.object = widget.m_pObject;
    source.param1 = widget.m_nParam1;
    source.param2 = widget.m_nParam2;
    return source;
}

IVQPreviewService* CVQWidger::Preview() {
    return m_Root.Services().pPreview;
}

void CVQWidger::SetCurrentBackupID(int32_t backupID) {
    if (IVQDocumentService* documents = m_Root.Services().pDocuments)
        documents->SetBackupFilter(backupID);
}
