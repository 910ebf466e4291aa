// Declarations: every GUI pass the builders declare their widgets anew and
// each declaration is matched with the record that held its place before, so
// windows, sizes and user state survive from pass to pass.
#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/root.h"
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/help/help.h"
#include "app/gui/widger/widger.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"

namespace {

bool InheritsDisabled(int32_t kind) {
    return kind != VQW_KIND_MAIN && kind != VQW_KIND_COMMAND_POPUP &&
           kind != VQW_KIND_CONTEXT_POPUP && kind != VQW_KIND_DIALOG;
}

// The hot highlight is dropped by the application mode unless code 12 keeps it.
uint32_t ApplyAppModeRule(uint32_t flags, int32_t ruleWord, uint32_t appMode) {
    if ((flags & VQWF_SPLIT) || (ruleWord & 1)) return flags;
    const uint32_t bit = (flags & VQWF_TREATMENT) ? VQAM_HOT_OFF_TREATMENTS : VQAM_HOT_OFF_OTHERS;
    return (appMode & bit) ? flags & ~VQWF_HOT : flags;
}

int32_t NameKeyOf(const void* text, uint32_t flags, const char* image) {
    if (!vqdeclare::IsEmptyText(text, flags)) return vqdeclare::TextKey(text, flags);
    return image ? static_cast<int32_t>(GetHash(image)) : 0;
}

// Records are searched in index order below the records-in-use count; -1 when none.
int32_t FirstWithCommandKey(const CVQWidger& widger, int32_t commandKey) {
    const int32_t end = std::min(widger.Table().InUse(), widger.Count());
    for (int32_t i = 0; i < end; ++i)
        if (widger.Wid(i).m_nCommandKey == commandKey) return i;
    return -1;
}

// The frame of a partial pass and its descendants are declared once more.
void ClearDeclaredBelow(CVQWidger& widger, int32_t frame) {
    std::vector<int32_t> pending{frame};
    for (size_t visited = 0; !pending.empty() && visited <= static_cast<size_t>(widger.Count());
         ++visited) {
        const int32_t at = pending.back();
        pending.pop_back();
        widger.Wid(at).m_nState &= ~VQWS_DECLARED;
        for (int32_t child : widger.Table().Children(at)) pending.push_back(child);
    }
}

}  // namespace

namespace vqdeclare {

CVQStatus* DeclareContext(CVQWidger& widger, const VQDeclareState& d) {
    return widger.Context(d.partial ? 9 + std::clamp(d.selector, 0, 2) : 0);
}

RECT WorkArea(const VQDeclareState& d) {
    return d.workArea ? d.workArea() : kestrola::ui::GetWorkArea();
}

int32_t TextKey(const void* text, uint32_t flags) {
    if (!text) return 0;
    if (flags & VQW_WIDE_TEXT)
        return static_cast<int32_t>(GetHashW(static_cast<const char16_t*>(text)));
    return static_cast<int32_t>(GetHash(static_cast<const char*>(text)));
}

bool IsEmptyText(const void* text, uint32_t flags) {
    if (!text) return true;
    if (flags & VQW_WIDE_TEXT) return *static_cast<const char16_t*>(text) == 0;
    return *static_cast<const char*>(text) == 0;
}

std::u16string WideText(const void* text, uint32_t flags) {
    if (!text) return {};
    if (flags & VQW_WIDE_TEXT) return std::u16string(static_cast<const char16_t*>(text));
    return kestrola::os::cp1252ToUtf16(static_cast<const char*>(text));
}

}  // namespace vqdeclare

CVQDeclarations::CVQDeclarations(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQDeclareState>()) {}

CVQDeclarations::~CVQDeclarations() = default;

void CVQDeclarations::BeginDeclarationPass() {
    VQDeclareState& d = *m_pState;
    m_Table.SetCurrent(0);
    m_Table.ClearVars();
    m_Table.ClearSchemeCounter();
    m_Table.SetHighWater(0);
    d.depth = 0;
    d.parent = 0;
    d.groupStack.fill(0);
    d.detaching = false;
    d.skipped = false;
    const int32_t inUse = std::min(m_Table.InUse(), m_Table.Count());
    for (int32_t i = 0; i < inUse; ++i) m_Table.Wid(i).m_nState &= ~VQWS_DECLARED;
}

int32_t CVQDeclarations::AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags,
                                   int32_t valueA, int32_t valueB, const char* image,
                                   const void* tip) {
    VQDeclareState& d = *m_pState;
    m_Table.CountDeclaration();
    d.skipped = false;
    if (d.partial) {
        if (kind == VQW_KIND_FRAME && !(flags & VQWF_COMPACT))
            d.insideTarget = CurrentModuleKey() == d.targetModule &&
                             vqdeclare::WideText(text, flags) == d.targetText;
        if (!d.insideTarget || kind == VQW_KIND_FOLD_IMAGE) {
            d.skipped = true;
            return 0;
        }
    }
    const uint32_t options2 = std::exchange(d.nextOptions2, 0);
    const uint32_t options3 = std::exchange(d.nextOptions3, 0);
    const int32_t layoutWord = std::exchange(d.nextLayoutWord, 0);
    flags = ApplyAppModeRule(flags, d.appModeRule, m_Widger.Build().AppMode());
    flags |= d.persistentFlags | std::exchange(d.oneShotFlags, 0);

    switch (kind) {
        case VQW_KIND_FREE:
            return 0;
        case VQW_KIND_OPEN_GROUP:
            vqdeclare::OpenGroup(m_Table, d);
            return 0;
        case VQW_KIND_CLOSE_GROUP:
            vqdeclare::CloseGroup(m_Widger, d);
            return 0;
        default:
            break;
    }
    if (vqdeclare::DeclareDetachedPage(m_Widger, d, text, flags, valueA, image)) return 0;
    if (kind != VQW_KIND_MAIN && m_Table.IsIndex(d.parent))
        vqdeclare::OfferScriptMenu(m_Widger, d, d.parent, m_Table.Wid(d.parent).m_nChildCount);

    const int32_t parent = kind == VQW_KIND_MAIN || !m_Table.IsIndex(d.parent) ? 0 : d.parent;
    if (InheritsDisabled(kind)) flags |= m_Table.Wid(parent).m_nFlags & VQWF_DISABLED;

    CVQWid record;
    record.m_nKind = kind;
    record.m_nVarIndex = m_Table.VarCount();
    record.m_nFlags = flags;
    record.m_nValueA = valueA;
    record.m_nValueB = valueB;
    record.m_nParent = parent;
    record.m_nOptions = d.nextOptions;
    record.m_nOptions2 = options2;
    record.m_nOptions3 = options3;
    record.m_nLayoutWord = layoutWord;
    const int32_t index = vqdeclare::MatchRecord(m_Widger, d, record, parent);
    vqdeclare::LinkRecord(m_Table, d, record, index);

    record.m_nState &= ~(VQWS_HAS_NODE | VQWS_PARTIAL_BITS);
    if (node) {
        m_Table.BindVar(*node);
        record.m_nState |= VQWS_HAS_NODE;
    }
    if (d.partial) record.m_nState |= static_cast<uint32_t>(d.selector + 1) << 12;
    record.m_nOwnerKey = CurrentModuleKey();
    record.m_nOptions2 = options2;
    record.m_nOptions3 = options3;
    record.m_nLayoutWord = layoutWord;

    const bool resized = vqdeclare::DeclareTexts(m_Widger, d, record, index, text, image, tip);

    if (d.frameSelection > 0 && m_Table.IsIndex(d.frameSelection) &&
        (index == d.frameSelection || index == m_Table.Wid(d.frameSelection).m_nParent)) {
        d.targetText = vqdeclare::WideText(text, flags);
        d.targetModule = record.m_nOwnerKey;
    }

    record.m_nState &= ~VQWS_NAMED;
    record.m_nState |= VQWS_DECLARED | std::exchange(d.nextState, 0);
    const int32_t pendingKey = std::exchange(d.nextNameKey, 0);
    record.m_nNameKey = pendingKey ? pendingKey : NameKeyOf(text, flags, image);

    m_Table.Wid(index) = record;
    m_Table.SetHighWater(std::max(m_Table.HighWater(), index + 1));
    m_Table.SetInUse(std::max(m_Table.InUse(), m_Table.HighWater()));
    if (resized) m_Widger.InvalidateLayout(index);
    CVQStatus* ctx = vqdeclare::DeclareContext(m_Widger, d);
    m_Widger.Rights().ApplyRights(index, ctx);
    if (m_Widger.Build().Skin() > 0) m_Widger.Rights().ApplyWidgetScheme(index, ctx);
    // In help mode a panel's window names the help page of what lies inside it.
    if (m_Widger.Help().HelpMode() == 1) {
        const std::u16string topic = vqdeclare::WideText(text, flags);
        const std::u16string name = image ? vqdeclare::WideText(image, 0) : std::u16string();
        m_Widger.Help().RegisterTopic(m_Table.Wid(index), topic.c_str(), name.c_str(),
                                      static_cast<int32_t>(GetHash("MainTab")), ctx);
        // A picture dropped on the widget in help mode replaces its image in the skin.
        SaveSkinBitmap(m_Table.Wid(index), image);
    }
    d.nextOptions = 0;
    if (kind == VQW_KIND_FRAME && d.recordedWidget > 0 && parent == d.recordedWidget)
        ++d.recordCount;
    return static_cast<int32_t>(m_Table.Wid(index).m_hWnd);
}

int32_t CVQDeclarations::SetCommand(void* object, VQCommandProc method, int32_t param1,
                                    int32_t param2, int32_t commandKey) {
    if (m_pState->skipped || !m_Table.IsIndex(m_Table.Current())) return 0;
    CVQWid& widget = m_Table.Wid(m_Table.Current());
    widget.m_pObject = object;
    widget.m_pMethod = method;
    widget.m_nParam1 = param1;
    widget.m_nParam2 = param2;
    widget.m_nCommandKey = commandKey;
    if (IVQPreviewService* preview = m_Widger.Preview()) preview->AddCall(&widget);
    return 0;
}

int32_t CVQDeclarations::FindCommand(int32_t commandKey, VQCommandProc* method, void** object,
                                     int32_t* param1, int32_t* param2) {
    const int32_t index = FirstWithCommandKey(m_Widger, commandKey);
    const CVQWid* widget = index >= 0 ? &m_Table.Wid(index) : nullptr;
    if (method) *method = widget ? widget->m_pMethod : nullptr;
    if (object) *object = widget ? widget->m_pObject : nullptr;
    if (param1) *param1 = widget ? widget->m_nParam1 : 0;
    if (param2) *param2 = widget ? widget->m_nParam2 : 0;
    return std::max(index, 0);
}

int32_t CVQDeclarations::FindCommand(int32_t commandKey, VQCommandProc* method, void** object,
                                     uint32_t* flags) {
    const int32_t index = FirstWithCommandKey(m_Widger, commandKey);
    const CVQWid* widget = index >= 0 ? &m_Table.Wid(index) : nullptr;
    if (method) *method = widget ? widget->m_pMethod : nullptr;
    if (object) *object = widget ? widget->m_pObject : nullptr;
    if (flags) *flags = widget ? widget->m_nFlags : 0;
    return std::max(index, 0);
}

int32_t CVQDeclarations::CurrentModuleKey() {
    return m_Widger.Root().Host().CurrentOwnerKey();
}

bool CVQDeclarations::InPartialBuild(int32_t* selector) const {
    if (selector) *selector = m_pState->partial ? m_pState->selector : 0;
    return m_pState->partial;
}

void CVQDeclarations::BeginPartialPass(int32_t selector) {
    VQDeclareState& d = *m_pState;
    d.partial = true;
    d.selector = std::clamp(selector, 0, 2);
    d.insideTarget = false;
    d.skipped = false;
    d.partialParent = -1;
    // The target frame is declared again at its own place among its siblings.
    const int32_t frame = d.frameSelection;
    if (frame <= 0 || !m_Table.IsIndex(frame) || !m_Table.IsIndex(m_Table.Wid(frame).m_nParent))
        return;
    const int32_t parent = m_Table.Wid(frame).m_nParent;
    const int32_t position = m_Table.Wid(frame).m_nPosition;
    d.partialParent = parent;
    ClearDeclaredBelow(m_Widger, frame);
    d.partialChildCount = m_Table.Wid(parent).m_nChildCount;
    m_Table.Wid(parent).m_nChildCount = position;
    if (d.lastChild.size() < static_cast<size_t>(m_Table.Count()))
        d.lastChild.resize(static_cast<size_t>(m_Table.Count()), 0);
    if (position > 0)
        d.lastChild[static_cast<size_t>(parent)] = m_Table.ChildAt(parent, position - 1);
    d.depth = 1;
    d.groupStack.fill(0);
    d.groupStack[0] = parent;
    d.groupStack[1] = parent;
    d.parent = parent;
}

void CVQDeclarations::EndPartialPass() {
    VQDeclareState& d = *m_pState;
    if (d.partialParent >= 0 && m_Table.IsIndex(d.partialParent))
        m_Table.Wid(d.partialParent).m_nChildCount =
            std::max(m_Table.Wid(d.partialParent).m_nChildCount, d.partialChildCount);
    d.partialParent = -1;
    d.partial = false;
    d.insideTarget = false;
    d.skipped = false;
}

void CVQDeclarations::SelectFrameTarget(int32_t index) {
    m_pState->frameSelection = m_Table.IsIndex(index) ? index : 0;
}

void CVQDeclarations::SetScriptMenuHook(ScriptMenuHook hook) {
    m_pState->scriptMenu = std::move(hook);
}

void CVQDeclarations::SetWorkAreaSource(std::function<RECT()> source) {
    m_pState->workArea = std::move(source);
}
