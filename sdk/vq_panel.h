#pragma once
// The panel writer every module declares its panels, menus and bars with: one
// call per widget on the widget service of a builder hook. Identities and
// command keys carry the module's own name key: the identity of a row is the
// module key plus a constant of the module's, the key of a bound command is
// the name key of its command text plus the module key (keys add as the
// 32-bit words they are, wrapping), and a widget that only stores into its
// node is bound to no command under the module key alone.
//
// A module whose panels need more (a pattern of its own) derives from the
// writer and adds those patterns; the plumbing stays here.

#include <cstdint>

#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

// A slider limit or position in the thousandths the widget service takes:
// values past the 32-bit range stop at its ends, and NaN gives 0.
inline int32_t VQSliderMilli(double value) {
    return VQClampToInt32(value * 1000);
}

class CVQPanelWriter {
public:
    // object is what bound commands and store-only widgets are bound to.
    CVQPanelWriter(IVQWidger* widger, CVQStatus* ctx, int32_t moduleKey, void* object = nullptr)
        : m_pWidger(widger), m_pCtx(ctx), m_nModuleKey(moduleKey), m_pObject(object) {}

    IVQWidger* Widger() const { return m_pWidger; }
    CVQStatus* Ctx() const { return m_pCtx; }
    int32_t ModuleKey() const { return m_nModuleKey; }
    void* Object() const { return m_pObject; }

    // A widget; text and tip are narrow.
    int32_t Add(int32_t kind, const void* text = nullptr, const CVQVar* node = nullptr,
                uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* image = nullptr,
                const void* tip = nullptr) {
        return m_pWidger->AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, b, image, tip);
    }
    // A widget whose text and tip are wide.
    int32_t AddWide(int32_t kind, const char16_t* text, const CVQVar* node = nullptr,
                    uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* image = nullptr,
                    const char16_t* tip = nullptr) {
        return Add(kind, text, node, flags | VQW_WIDE_TEXT, a, b, image, tip);
    }
    void Open() { Add(VQW_KIND_OPEN_GROUP); }
    void Close() { Add(VQW_KIND_CLOSE_GROUP); }
    // A label (or, with the kind, another widget without a node).
    void Label(const char* caption, uint32_t flags = 0) {
        Add(VQW_KIND_LABEL, caption, nullptr, flags);
    }
    void Separator(uint32_t style = 1, const char* caption = nullptr) {
        Add(VQW_KIND_SEPARATOR, caption, nullptr, style);
    }

    // Properties of the next widget or of the one declared last.
    int32_t Property(int32_t code, double a = 0, double b = 0) {
        return m_pWidger->SetProperty(code, a, b);
    }
    // The identity (layout word) of the next widget: module key + constant.
    void Identity(int32_t constant) {
        Property(VQWP_NEXT_LAYOUT, static_cast<int32_t>(static_cast<uint32_t>(m_nModuleKey) +
                                                        static_cast<uint32_t>(constant)));
    }
    // The second option word of the next widget.
    void NextFlags(uint32_t flags) {
        Property(VQWP_NEXT_OPTION_WORDS, static_cast<int32_t>(flags));
    }
    // The window style word of the next widget.
    void NextOptions(uint32_t style) { Property(VQWP_NEXT_OPTIONS, static_cast<int32_t>(style)); }
    void Size(double a, double b = 0) { Property(VQWP_SIZE, a, b); }
    // Stores the name key of name in the widget service's current-frame
    // word, before the frame of that name is declared.
    void SetCurrentFrame(const char* name) {
        Property(VQWP_CURRENT_FRAME, static_cast<int32_t>(GetHash(name)));
    }
    // A row or column group with its identity, opened.
    void Grid(int32_t identity, uint32_t flags, int32_t a, int32_t b = 0) {
        Identity(identity);
        Add(VQW_KIND_GRID, nullptr, nullptr, flags, a, b);
        Open();
    }

    // The key of a bound command: name key of the command text + module key.
    int32_t CommandKey(const char* command) const {
        return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(m_nModuleKey));
    }
    // Binds method(object, p1, p2, ctx) to the widget declared last.
    void Bind(VQCommandProc method, int32_t p1, int32_t p2, const char* command) {
        BindTo(m_pObject, method, p1, p2, command);
    }
    void BindTo(void* object, VQCommandProc method, int32_t p1, int32_t p2, const char* command) {
        m_pWidger->SetCommand(object, method, p1, p2, CommandKey(command));
    }
    // The widget declared last only stores into its node.
    void NoCommand() { m_pWidger->SetCommand(m_pObject, nullptr, 0, 0, m_nModuleKey); }

    // Runs the builder hooks of other modules registered under name here.
    void Hooks(const char* name, int32_t subKey = 0);

    // The node "Widgets"/<module key>/<name> of the current root, where a
    // section keeps its collapsed state.
    CVQVar WidgetState(const char* name) const;

    // The section header every panel opens with: a frame bound to the widget
    // state node (default defaults) keeping the collapsed state, its expander
    // and, in the full form, its header picture; then the content group,
    // which the caller closes with Close(). skinMode is the current skin's
    // mode word (SkinMode); 0 declares the plain form. innerRowKey, when not
    // 0, is the identity of the row the skin's header form declares.
    // leftNextFlags, when not 0, are the next-widget flags (code 13) given
    // again after the expander where the skin puts expanders on the left, so
    // that the header widget after it carries them as the frame does.
    // keptBits: the bits of the stored state the frame takes over (its
    // folded and hidden bits, and the restricted-frame bit where the panel
    // keeps one).
    static constexpr uint32_t kSectionKeptBits = 0x10010400;
    void Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                 bool full, int32_t skinMode = 0, int32_t innerRowKey = 0,
                 uint32_t leftNextFlags = 0, uint32_t keptBits = kSectionKeptBits);
    // As Section, with widgets of the caller's declared in a header row
    // (identity headerRowKey) before the expander.
    template <typename HeaderWidgets>
    void SectionWithHeaderRow(const char* caption, int32_t defaults, int32_t columns,
                              int32_t skinMode, int32_t headerRowKey, int32_t innerRowKey,
                              HeaderWidgets headerWidgets) {
        const CVQVar state = SectionFrame(caption, nullptr, defaults, columns);
        // The fold box is the frame's own, in its title row, so that a folded
        // frame can be unfolded: the header row folds away with the content.
        FoldBox(state, defaults, skinMode);
        Grid(headerRowKey, 0x40000005, 100);
        headerWidgets();
        HeaderTail(state, defaults, true, skinMode, innerRowKey, false);
        Close();
        Close();
        Open();
    }

    // The mark row of a menu entry: opens the entry's child group and in it
    // the row (identity) with the entry's mark cell, a blank label for
    // VQW_KIND_LABEL, else a check or radio over node (flags, a, b) bound by
    // bindMark(), then a spacer. The row stays open: the caller declares the
    // caption where its menu has it and closes the groups.
    template <typename BindMark>
    void OpenMarkRow(int32_t identity, int32_t markKind, const CVQVar* node, uint32_t flags,
                     int32_t a, int32_t b, BindMark bindMark, uint32_t rowFlags = 0) {
        Open();
        Grid(identity, 0x40000002 | rowFlags, 100);
        if (markKind == VQW_KIND_LABEL) {
            Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
        } else {
            Add(markKind, nullptr, node, flags | 0x200000, a, b);
            bindMark();
        }
        Separator(2);
    }

    // The current skin's mode word; 0 without a skin.
    static int32_t SkinMode(const CVQStatus* ctx);

private:
    CVQVar SectionFrame(const char* caption, const char* node, int32_t defaults, int32_t columns,
                        uint32_t keptBits = kSectionKeptBits);
    // The expander of a section header, in the skin's place for it.
    void FoldBox(const CVQVar& state, int32_t defaults, int32_t skinMode);
    void HeaderTail(const CVQVar& state, int32_t defaults, bool full, int32_t skinMode,
                    int32_t innerRowKey, bool withFoldBox = true);

    IVQWidger* m_pWidger;
    CVQStatus* m_pCtx;
    int32_t m_nModuleKey;
    void* m_pObject;
};

// The skin mode bits the section header reads.
inline constexpr int32_t VQ_SKIN_LEFT_EXPANDERS = 0x8000;
inline constexpr int32_t VQ_SKIN_NO_HEADER_PICTURE = 0x10000;
