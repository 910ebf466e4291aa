#pragma once
// The module's declaration patterns on the kit's panel writer (the menu
// entry, the manager's commands) and the node paths its builders share.

#include <cstdint>

#include "player.h"
#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

// The main layout's patterns on the kit's panel writer: commands bound to
// the manager's Oper and to its data browser's, and the menu entry pattern.
class CVQDecl : public CVQPanelWriter {
public:
    CVQDecl(IVQWidger* widger, CVQStatus* ctx) : CVQPanelWriter(widger, ctx, PlayerKey()) {}

    // "&CVQManager::Oper,..." bound with its code and argument.
    void Oper(const char* command, int32_t code, int32_t p2) {
        BindTo(&Manager(), ManagerOper, code, p2, command);
    }
    void Beter(const char* command, int32_t code, int32_t p2) {
        BindTo(&Manager().m_Beter, BeterOper, code, p2, command);
    }

    // Menu entry: the entry widget, then a row with its mark cell and a
    // filler, then the label. bind() binds the entry's command (and the
    // mark's); the caller closes the entry's group with Close.
    template <typename Bind>
    void Entry(int32_t kind, const char* text, const CVQVar* node, uint32_t flags, int32_t mask,
               int32_t value, int32_t rowId, Bind bind) {
        Add(kind, text, node, flags, mask, value);
        bind();
        const int32_t markKind = kind == VQW_KIND_MENU_ENTRY    ? VQW_KIND_LABEL
                                 : kind == VQW_KIND_CHECK_ENTRY ? VQW_KIND_CHECK
                                                                : VQW_KIND_RADIO;
        OpenMarkRow(rowId, markKind, node, flags, mask, value, bind);
        Close();
        Label(text, 0x10000);
    }
    template <typename Bind>
    void WholeEntry(int32_t kind, const char* text, const CVQVar* node, uint32_t flags,
                    int32_t mask, int32_t value, int32_t rowId, Bind bind) {
        Entry(kind, text, node, flags, mask, value, rowId, bind);
        Close();
    }
};

// The twelve kinds of the integral read-out, bit k of "Info"/"Integral"/0 for kind k.
inline constexpr const char* kIntegralKinds[12] = {"Area",
                                                   "Area (baselined)",
                                                   "Sum",
                                                   "Sum (baselined)",
                                                   "Mean",
                                                   "Mean (baselined)",
                                                   "Center of mass",
                                                   "Center of mass(baselined)",
                                                   "Max position",
                                                   "Max position(baselined)",
                                                   "From",
                                                   "To"};

// The roots of a call: current data, parameters and configuration.
inline CVQVar Cur(CVQStatus* ctx) {
    return CurrentRoot(ctx);
}
inline CVQVar Par(CVQStatus* ctx) {
    return Params(ctx, PlayerKey());
}
inline CVQVar ParRoot(CVQStatus* ctx) {
    return ParamRoot(ctx);
}
inline CVQVar Cfg(CVQStatus* ctx) {
    return ConfigRoot(ctx);
}
inline CVQVar Own(const CVQVar& root, const char* branch) {
    return root[branch][PlayerKey()];
}

inline int32_t RootCall(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0,
                        void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr,
                        void* p4 = nullptr) {
    return PlayerRoot()->RootCall(code, ctx, i1, i2, p1, p2, p3, p4);
}
inline uint32_t AppFlags(CVQStatus* ctx, uint32_t set = 0, uint32_t clear = 0) {
    return static_cast<uint32_t>(
        RootCall(VQR_APP_FLAGS, ctx, static_cast<int32_t>(set), static_cast<int32_t>(clear)));
}
inline int32_t NameKey(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}
// The area that is active ("ActArea", -1 when missing).
inline CVQVar ActiveArea(CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    return cur["Areas"][cur["ActArea"].Get(-1)];
}

// The area's window is on screen (not only there, on a page not shown).
bool AreaWindowShown(const CVQVar& area);

// The widget service's pass flags as builders see them: bit 0 while the
// current skin's mode has 0x8000 (left expanders), bit 1 while it has
// 0x10000 (sections cannot be hidden: no cut buttons).
inline uint32_t PassFlags(CVQStatus* ctx) {
    const CVQVar custom = Cfg(ctx)["Setup"]["Custom"];
    const int32_t skinMode = custom["SkinMode"][static_cast<int32_t>(custom["Skin"])].Get(0);
    return ((skinMode & 0x8000) ? 1u : 0u) | ((skinMode & 0x10000) ? 2u : 0u);
}
