#pragma once
// The small vocabulary every builder of the module declares with: widgets,
// groups, identity words, next-widget words, key-only and bound commands, the
// menu entry pattern and the hooks of other modules at fixed places.

#include <cstdint>

#include "player.h"
#include "sdk/name_key.h"

class CVQDecl {
public:
    CVQDecl(IVQWidger* widger, CVQStatus* ctx) : w(*widger), m_pCtx(ctx) {}

    int32_t Add(int32_t kind, const char* text = nullptr, const CVQVar* node = nullptr,
                uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* name = nullptr,
                const char* tip = nullptr) {
        return w.AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, b, name, tip);
    }
    // A widget with a wide text (and tip).
    int32_t AddW(int32_t kind, const char16_t* text, const CVQVar* node, uint32_t flags,
                 int32_t a = 0, int32_t b = 0, const char* name = nullptr,
                 const char16_t* tip = nullptr) {
        return w.AddWidget(kind, text, const_cast<CVQVar*>(node), flags | VQW_WIDE_TEXT, a, b, name,
                           tip);
    }
    void Open() { Add(VQW_KIND_OPEN_GROUP); }
    void Close() { Add(VQW_KIND_CLOSE_GROUP); }

    // Identity word own key + n for the next widget.
    void Id(int32_t n) {
        Property(VQWP_NEXT_LAYOUT, static_cast<int32_t>(static_cast<uint32_t>(PlayerKey()) +
                                                        static_cast<uint32_t>(n)));
    }
    // Second option word of the next widget.
    void NextFlags(uint32_t flags) {
        Property(VQWP_NEXT_OPTION_WORDS, static_cast<int32_t>(flags));
    }
    // Window style bits of the next widget.
    void Style(uint32_t style) { Property(VQWP_NEXT_OPTIONS, static_cast<int32_t>(style)); }
    void Size(double a, double b) { w.SetProperty(VQWP_SIZE, a, b); }
    int32_t Property(int32_t code, int32_t a, int32_t b = 0) { return w.SetProperty(code, a, b); }

    // The widget carries the module's key and runs nothing.
    void KeyOnly() { w.SetCommand(nullptr, nullptr, 0, 0, PlayerKey()); }
    // "&CVQManager::Oper,..." bound with its code and argument.
    void Oper(const char* command, int32_t code, int32_t p2) {
        w.SetCommand(&Manager(), ManagerOper, code, p2, Key(command));
    }
    void Beter(const char* command, int32_t code, int32_t p2) {
        w.SetCommand(&Manager().m_Beter, BeterOper, code, p2, Key(command));
    }
    static int32_t Key(const char* command) {
        // Keys add as the 32-bit words they are, wrapping.
        return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(PlayerKey()));
    }

    // The hooks of other modules at this place.
    void Hooks(const char* name, int32_t subKey = 0) {
        PlayerRoot()->RootCall(VQR_CALL_HOOKS, m_pCtx, subKey, 0, const_cast<char*>(name), nullptr,
                               nullptr, nullptr);
    }

    // Menu entry: the entry widget, then a row with its mark cell and a
    // filler, then the label. The caller binds the entry's command between
    // Entry and EntryRow, and closes the entry's group with Close.
    struct Mark {
        int32_t kind = VQW_KIND_LABEL;  // or VQW_KIND_CHECK / VQW_KIND_RADIO
        const CVQVar* node = nullptr;
        uint32_t flags = 0;
        int32_t mask = 0;
        int32_t value = 0;
    };
    template <typename Bind>
    void Entry(int32_t kind, const char* text, const CVQVar* node, uint32_t flags, int32_t mask,
               int32_t value, int32_t rowId, Bind bind) {
        Add(kind, text, node, flags, mask, value);
        bind();
        Open();
        Id(rowId);
        Add(VQW_KIND_GRID, nullptr, nullptr, 1073741826, 100);
        Open();
        if (kind == VQW_KIND_MENU_ENTRY) {
            Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
        } else {
            Add(kind == VQW_KIND_CHECK_ENTRY ? VQW_KIND_CHECK : VQW_KIND_RADIO, nullptr, node,
                flags | 0x200000, mask, value);
            bind();
        }
        Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        Close();
        Add(VQW_KIND_LABEL, text, nullptr, 0x10000);
    }
    template <typename Bind>
    void WholeEntry(int32_t kind, const char* text, const CVQVar* node, uint32_t flags,
                    int32_t mask, int32_t value, int32_t rowId, Bind bind) {
        Entry(kind, text, node, flags, mask, value, rowId, bind);
        Close();
    }

    CVQStatus* Ctx() const { return m_pCtx; }
    IVQWidger& w;

private:
    CVQStatus* m_pCtx;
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
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}
inline CVQVar Par(CVQStatus* ctx) {
    return ctx && ctx->m_pParamVars ? (*ctx->m_pParamVars)["Params"][PlayerKey()] : CVQVar();
}
inline CVQVar ParRoot(CVQStatus* ctx) {
    return ctx && ctx->m_pParamVars ? *ctx->m_pParamVars : CVQVar();
}
inline CVQVar Cfg(CVQStatus* ctx) {
    return ctx && ctx->m_pConfigVars ? *ctx->m_pConfigVars : CVQVar();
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

// The area's window is there (the widget system keeps its handle in the area).
bool AreaWindowShown(const CVQVar& area);

// The widget service's pass flags as builders see them: bit 0 while the
// current skin's mode has 0x8000 (left expanders).
inline uint32_t PassFlags(CVQStatus* ctx) {
    const CVQVar custom = Cfg(ctx)["Setup"]["Custom"];
    return (custom["SkinMode"][static_cast<int32_t>(custom["Skin"])].Get(0) & 0x8000) ? 1u : 0u;
}
