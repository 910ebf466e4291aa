// The two entry tables and how their entries reach the widget system.

#include <chrono>

#include "app/core/script_host/script_host.h"
#include "app/core/script_host/script_host_constants.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kGridFlags = VQWF_NO_MARGINS | VQWF_STRETCH_X;
constexpr uint32_t kTitleButton = VQWF_COMPACT | VQWF_TITLE_LINE;
constexpr uint32_t kStretchedTitleButton = kTitleButton | VQWF_STRETCH_X;
// What a frame's state node keeps of the frame's flags between builds.
constexpr uint32_t kFrameStateBits = VQWF_CHECK_VARIANT_A | VQWF_HIDDEN | VQWF_COLLAPSED;

int32_t KeyOf(const char* text) {
    return static_cast<int32_t>(GetHash(text));
}

int32_t MainKeyPlus(const char* text) {
    return static_cast<int32_t>(GetHash(text) + GetHash("Main"));
}

int32_t AddWidget(IVQWidger* widger, int32_t kind, const char* text, CVQVar* node, uint32_t flags,
                  int32_t value = 0, int32_t second = 0, const char* image = nullptr) {
    return widger->AddWidget(kind, text, node, flags, value, second, image, nullptr);
}

}  // namespace

void CVQScripter::SwapBuffers(int32_t step) {
    if (step == 0) {
        while ((m_Busy & 1) && !Quitting())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard guard(m_Lock);
        std::swap(m_BackIndex, m_FrontIndex);
        m_FrontCount = static_cast<int32_t>(m_Tables[m_FrontIndex].entries.size());
        return;
    }
    std::lock_guard guard(m_Lock);
    if (step == 1) {
        m_Used.assign(static_cast<size_t>(m_FrontCount.load()), 0);
        m_Busy |= 1;
    } else {
        m_Busy &= ~1;
    }
}

int32_t CVQScripter::Exec(int32_t scriptID, int32_t entryID, CVQStatus* ctx) {
    std::lock_guard guard(m_EventLock);
    m_Event = PendingEvent{scriptID, entryID, ctx ? ctx->m_nMessage : 0};
    return 0;
}

int32_t CVQScripter::ExecProc(void* object, int32_t scriptID, int32_t entryID, CVQStatus* ctx) {
    return static_cast<CVQScripter*>(object)->Exec(scriptID, entryID, ctx);
}

void CVQScripter::OnMenuHook(IVQWidger* widger, int32_t containerKey, int32_t position,
                             CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (!widger || !(m_Mode & 1) || containerKey == 0 || m_Nesting != 0 || m_FrontCount == 0)
        return;
    const VQScriptTable& front = m_Tables[m_FrontIndex];
    const size_t count = std::min(front.entries.size(), static_cast<size_t>(m_FrontCount.load()));
    if (m_Used.size() < count) m_Used.resize(count, 0);
    bool placed = false;
    for (size_t i = 0; i < count; ++i) {
        const VQScriptEntry& entry = front.entries[i];
        if (entry.nKind == KR_INSERT) {
            const std::u16string* label = front.Text(entry.nLabel);
            if (!label) continue;
            const std::string name = kestrola::os::utf16ToCp1252(*label);
            placed = position >= entry.nID && KeyOf(name.c_str()) == containerKey;
            continue;
        }
        if (!placed || m_Used[i]) continue;
        m_Used[i] = 1;
        ++m_Nesting;
        DeclareOne(widger, front, entry, ctx);
        --m_Nesting;
    }
}

void CVQScripter::DeclareOne(IVQWidger* widger, const VQScriptTable& table,
                             const VQScriptEntry& entry, CVQStatus* ctx) {
    const std::u16string* labelText = table.Text(entry.nLabel);
    const std::u16string* nodeName = table.Text(entry.nNode);
    std::string label = labelText ? kestrola::os::utf16ToCp1252(*labelText) : std::string();
    const char* text = labelText ? label.c_str() : nullptr;
    int32_t value = entry.nValue;
    int32_t second = 0;
    uint32_t flags = static_cast<uint32_t>(entry.nFlags);
    std::string image;
    CVQVar nodePath;
    CVQVar* node = nullptr;
    if (nodeName) {
        nodePath = ResolveNode(*nodeName, ctx);
        node = &nodePath;
    }
    switch (entry.nKind) {
        case KR_EDIT:
        case KR_EDITSP:
            if (value != KR_INT && value != KR_REAL && value != KR_CSTR && value != KR_WSTR)
                value = KR_CSTR;
            break;
        case KR_CHECK:
            if (value == 0) value = 1;
            break;
        case KR_RADIO:
            second = value;
            value = -1;
            break;
        case KR_TOGGLE:
        case KR_IMAGE:
            image = label;
            text = nullptr;
            break;
        case KR_SLIDER:
            value *= 1000;
            second = 100 * 1000;
            flags += VQWF_NATURAL_HEIGHT;
            break;
        default:
            break;
    }
    std::atomic<int32_t>& bitmaps = m_Hooks.pScriptBitmaps ? *m_Hooks.pScriptBitmaps : m_OwnBitmaps;
    bitmaps = entry.nScriptID;
    VQScriptEntry adjusted = entry;
    adjusted.nValue = value;
    switch (entry.nKind) {
        case KR_SIZES:
            widger->SetProperty(VQWP_SIZE, entry.nFlags, entry.nValue);
            break;
        case KR_COMBO:
            DeclareCombo(widger, label, node, flags, value, second);
            break;
        case KR_AREA:
            DeclareArea(widger, label, nodeName, flags, ctx);
            break;
        case KR_EDITSP:
            DeclareEditSpinner(widger, adjusted, node);
            break;
        case KR_FRAME:
            DeclareFrame(widger, label, entry, ctx);
            break;
        default:
            widger->AddWidget(entry.nKind, text, node, flags, value, second,
                              image.empty() ? nullptr : image.c_str(), nullptr);
            break;
    }
    bitmaps = 0;
    if (entry.nID != 0) Bind(widger, entry, MainKeyPlus("PROC(Exec,m_ScrIDs[k][i],m_IDs[k][i])"));
}

void CVQScripter::Bind(IVQWidger* widger, const VQScriptEntry& entry, int32_t commandKey) {
    widger->SetCommand(this, &CVQScripter::ExecProc, entry.nScriptID, entry.nID, commandKey);
}

void CVQScripter::DeclareCombo(IVQWidger* widger, const std::string& label, CVQVar* node,
                               uint32_t flags, int32_t value, int32_t second) {
    AddWidget(widger, KR_COMBO, nullptr, node, flags, value, second);
    AddWidget(widger, VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0);
    size_t from = 0;
    while (from <= label.size()) {
        const size_t slash = label.find('/', from);
        const size_t end = slash == std::string::npos ? label.size() : slash;
        const std::string item = label.substr(from, std::min<size_t>(end - from, kComboItemChars));
        AddWidget(widger, KR_STATIC, item.c_str(), nullptr, 0);
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    AddWidget(widger, VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0);
}

void CVQScripter::DeclareArea(IVQWidger* widger, const std::string& label,
                              const std::u16string* nodeName, uint32_t flags, CVQStatus* ctx) {
    const CVQVar areas = (ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar())["Areas"];
    CVQVar area = areas[label.c_str()];
    if (nodeName) {
        const CVQVar source = areas[static_cast<int32_t>(GetHashW(nodeName->c_str()))];
        if (!area.Exists() && source.Exists()) {
            area.CopyFrom(source);
            area["Temp"].Remove(1);
        }
    }
    AddWidget(widger, KR_AREA, label.c_str(), &area, flags);
}

void CVQScripter::DeclareEditSpinner(IVQWidger* widger, const VQScriptEntry& entry, CVQVar* node) {
    const int32_t key =
        MainKeyPlus("&CVQScripter::Exec,GetParam_(m_ScrIDs[k][i]),GetParam_(m_IDs[k][i])");
    const uint32_t flags = static_cast<uint32_t>(entry.nFlags);
    widger->SetProperty(VQWP_NEXT_OPTION_WORDS, 0x400, 0);
    widger->SetProperty(VQWP_NEXT_LAYOUT, static_cast<int32_t>(GetHash("Main") + 839), 0);
    AddWidget(widger, VQW_KIND_GRID, nullptr, nullptr, kGridFlags, 100);
    AddWidget(widger, VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0);
    // The field and its spinner are bound whatever the entry's id; only the
    // binding of the entry as a whole (DeclareOne) wants an id.
    AddWidget(widger, KR_EDIT, nullptr, node, flags + VQWF_NATURAL_HEIGHT, entry.nValue);
    Bind(widger, entry, key);
    AddWidget(widger, KR_SPINNER, nullptr, node, flags & ~VQWF_STRETCH_X, 0);
    Bind(widger, entry, key);
    AddWidget(widger, VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0);
}

void CVQScripter::DeclareFrame(IVQWidger* widger, const std::string& label,
                               const VQScriptEntry& entry, CVQStatus* ctx) {
    const int32_t labelKey = KeyOf(label.c_str());
    if (m_Hooks.setFrameKey) m_Hooks.setFrameKey(labelKey);
    const uint32_t display = m_Hooks.displayFlags ? m_Hooks.displayFlags() : 0;
    const CVQVar data = ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
    CVQVar state = data["Widgets"]["Main"][labelKey];
    const uint32_t flags = static_cast<uint32_t>(entry.nFlags);
    if ((state.GetKind() & VQ_KIND_MASK) == VQ_EMPTY)
        state = static_cast<int32_t>(flags + VQWF_COLLAPSED);  // a new frame starts collapsed
    const uint32_t stateBits = static_cast<uint32_t>(static_cast<int32_t>(state)) & kFrameStateBits;
    AddWidget(widger, KR_FRAME, label.c_str(), &state,
              ((flags & ~VQWF_COLLAPSED) + VQWF_HELP_TOPIC) | stateBits, entry.nValue, 0);
    AddWidget(widger, VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0);
    const bool compact = (flags & VQWF_COMPACT) != 0;
    const bool skin1 = (display & 1) != 0;
    const bool skin2 = (display & 2) != 0;
    if (compact) {
        AddWidget(widger, VQW_KIND_COLLAPSE, nullptr, &state,
                  skin1 ? kStretchedTitleButton : kTitleButton, 0, 0, "Plus");
        AddWidget(widger, VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0);
        return;
    }
    bool innerGrid = false;
    if (!skin1) {
        AddWidget(widger, VQW_KIND_COLLAPSE, nullptr, &state, kTitleButton, 0, 0, "Plus");
    } else if (!skin2) {
        widger->SetProperty(VQWP_NEXT_LAYOUT, static_cast<int32_t>(GetHash("Main") + 848), 0);
        AddWidget(widger, VQW_KIND_GRID, nullptr, nullptr, kGridFlags | VQWF_TITLE_LINE, 100);
        AddWidget(widger, VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0);
        innerGrid = true;
        AddWidget(widger, VQW_KIND_COLLAPSE, nullptr, &state, VQWF_COMPACT, 0, 0, "Plus");
    } else {
        AddWidget(widger, VQW_KIND_COLLAPSE, nullptr, &state, kStretchedTitleButton, 0, 0, "Plus");
    }
    if (!skin2)
        AddWidget(widger, VQW_KIND_FOLD_IMAGE, nullptr, nullptr,
                  skin1 ? VQWF_COMPACT : kStretchedTitleButton, 0, 0, "Cutb");
    if (innerGrid) AddWidget(widger, VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0);
    AddWidget(widger, VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0);
}
