// Per-widget settings of the configuration tree, found by the declaring
// module's key and the widget's identity key so they survive layout changes:
// the rights of the current user level and a colour scheme of the widget's own.
#include "app/gui/widger/declare/widget_rights.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"

namespace {

constexpr uint32_t kRestrictedRights = 0x10000000;  // of a rights word: restricted frames hide it
constexpr int32_t kFirstLevelStep = 10024;

bool OutsideRightsControl(const CVQWidger& widger, int32_t index) {
    int32_t at = index;
    for (int32_t level = 0; level <= CVQWidgetTable::kMaxWalk && widger.IsIndex(at); ++level) {
        if (widger.Wid(at).m_nOptions2 & VQWO2_OUTSIDE_RIGHTS) return true;
        if (at == 0) break;
        at = widger.Wid(at).m_nParent;
    }
    return false;
}

bool InRestrictedFrame(const CVQWidger& widger, int32_t index) {
    int32_t at = index;
    for (int32_t level = 0; level <= CVQWidgetTable::kMaxWalk && widger.IsIndex(at); ++level) {
        const CVQWid& widget = widger.Wid(at);
        if (widget.m_nKind == VQW_KIND_FRAME && (widget.m_nFlags & VQWF_RESTRICTED_FRAME))
            return true;
        if (at == 0) break;
        at = widget.m_nParent;
    }
    return false;
}

// What a bound node adds to the recorder key: its path, and the preset of a choice.
uint32_t BindingCode(const CVQWid& widget, const CVQVar& node) {
    uint32_t code = 0;
    for (int32_t i = 0; i < node.m_nCount; ++i)
        code += static_cast<uint32_t>(i + 10) * static_cast<uint32_t>(node.m_aKeys[i]);
    const auto first = static_cast<uint32_t>(widget.m_nValueA);
    const auto second = static_cast<uint32_t>(widget.m_nValueB);
    switch (widget.m_nKind) {
        case VQW_KIND_CHECK:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_COMBO:
        case VQW_KIND_CHECK_ENTRY:
            code += first * 10u;
            break;
        case VQW_KIND_RADIO:
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_DATA_BUTTON:
        case VQW_KIND_RADIO_ENTRY:
            code += second * 10u + first * 1000u;
            break;
        default:
            break;
    }
    return code;
}

}  // namespace

uint32_t VQUserLevelBit(int32_t level, int32_t offset) {
    const uint32_t bit = 4u * static_cast<uint32_t>(level) + static_cast<uint32_t>(offset);
    return 1u << (bit & 31u);
}

CVQWidgetRights::CVQWidgetRights(CVQWidger& widger) : m_Widger(widger), m_Table(widger.Table()) {}

void CVQWidgetRights::ApplyRights(int32_t index, CVQStatus* ctx) {
    if (!m_Table.IsIndex(index)) return;
    CVQWid& widget = m_Table.Wid(index);
    if ((m_Widger.Pass().Options() & VQSF_LOG) && index >= 2 && widget.m_hWnd)
        kestrola::ui::SetWindowLongPtrW(widget.m_hWnd, GWL_ID, RecorderKey(index));
    if (index == 0 || (m_Widger.AppFlags() & VQAF_SUPER_USER) ||
        OutsideRightsControl(m_Widger, index))
        return;
    if (!ctx || !ctx->m_pConfigVars) return;
    const auto rights = static_cast<uint32_t>(static_cast<int32_t>(
        (*ctx->m_pConfigVars)["Setup"]["UserGUI"][widget.m_nOwnerKey][m_Table.IdentityKey(index)]));
    if (rights == 0) return;
    if ((m_Widger.Build().AppMode() & VQAM_RESTRICT_FRAMES) && (rights & kRestrictedRights) &&
        InRestrictedFrame(m_Widger, index)) {
        widget.m_nFlags |= VQWF_NO_LAYOUT;
        return;
    }
    if (rights & VQUserLevelBit(m_nUserLevel, 0)) widget.m_nFlags |= VQWF_HIDDEN;
    if (rights & VQUserLevelBit(m_nUserLevel, 1)) {
        widget.m_nFlags |= VQWF_DISABLED;
        m_Widger.Pass().AddOptions(CVQUpdatePass::kRightsDisabled);
    }
    if (rights & VQUserLevelBit(m_nUserLevel, 2)) widget.m_nFlags |= VQWF_NO_LAYOUT;
}

void CVQWidgetRights::ApplyWidgetScheme(int32_t index, CVQStatus* ctx) {
    if (!m_Table.IsIndex(index) || m_Widger.Build().Skin() <= 0 || !ctx || !ctx->m_pConfigVars)
        return;
    CVQWid& widget = m_Table.Wid(index);
    const CVQVar node = (*ctx->m_pConfigVars)["Setup"]["UserGraph"][m_Widger.Build().Skin() - 1]
                                             [widget.m_nOwnerKey][m_Table.IdentityKey(index)];
    if (!node.Exists()) return;
    if (widget.m_nScheme == 0) widget.m_nScheme = m_Table.NextSchemeNumber();
    CVQDraw scheme;
    for (int32_t i = 0; i < CVQDraw::kWords; ++i) scheme.m_Words[i] = node[i];
    m_Table.SetScheme(widget.m_nScheme, scheme);
}

int32_t CVQWidgetRights::RecorderKey(int32_t index) const {
    if (index <= 0 || !m_Table.IsIndex(index)) return -1;
    const CVQWid& widget = m_Table.Wid(index);
    uint32_t code = static_cast<uint32_t>(widget.m_nPosition);
    uint32_t multiplier = kFirstLevelStep;
    int32_t anchor = widget.m_nParent;
    for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && anchor > 0 &&
                            m_Table.IsIndex(anchor) && m_Table.Wid(anchor).m_nNameKey == 0;
         ++level) {
        code += static_cast<uint32_t>(m_Table.Wid(anchor).m_nPosition) * multiplier;
        multiplier += kFirstLevelStep;
        anchor = m_Table.Wid(anchor).m_nParent;
    }
    if (!m_Table.IsIndex(anchor)) anchor = 0;
    const CVQVar* node = m_Table.BoundNode(index);
    if (node)
        code = BindingCode(widget, *node);
    else if (widget.m_nNameKey != 0)
        code = static_cast<uint32_t>(widget.m_nNameKey);
    if (widget.m_nState & VQWS_NAMED) code = static_cast<uint32_t>(widget.m_nNameKey) + 105u;
    return VQMakeKey(static_cast<int32_t>(code), m_Table.Wid(anchor).m_nNameKey, widget.m_nKind, 0);
}

void CVQWidgetRights::SetUserLevel(int32_t level, bool toDefault) {
    if (!toDefault) {
        m_nUserLevel = level;
        return;
    }
    // Started as "Admin", the default level itself is 0.
    if (m_Widger.AppFlags() & VQAF_ADMIN) m_nDefaultUserLevel = 0;
    m_nUserLevel = m_nDefaultUserLevel;
}
