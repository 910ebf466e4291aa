#pragma once
// A widget service recorder for module tests: builds one of a module's
// builder hooks, keeps every widget it declares with the command bound to
// it, and runs a widget's command on a thread of its own, as the call
// thread does.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace kestrola::acquisition_testing {

// The window a host widget (kind 27, a module's own window inside its
// panel) answers with in the builds that follow: 0, no window, unless a test
// shows one there.
inline uint32_t g_nHostWindowForBuilds = 0;

// The widgets a builder declared, each record with the command bound to it,
// and a widget found by its kind and its text or image.
template <class Record>
class RecordedWidgets : public IVQWidger {
public:
    using Widget = Record;

    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        if (!widgets.empty()) {
            widgets.back().object = object;
            widgets.back().method = method;
            widgets.back().p1 = p1;
            widgets.back().p2 = p2;
            if constexpr (requires { widgets.back().key; }) widgets.back().key = key;
        }
        return 0;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    const Widget* Find(int32_t kind, const std::string& textOrImage) const {
        for (const Widget& w : widgets)
            if (w.kind == kind && (w.text == textOrImage || w.image == textOrImage)) return &w;
        return nullptr;
    }
    std::vector<Widget> widgets;
};

// A widget as a builder declared it: everything it gave, the node bound to
// it, and the command (and key) bound to it next.
using DeclaredWidget = kestrola::testing::RecordingWidger::Widget;

// The widget a builder declares with the command bound to it.
struct CommandWidget {
    int32_t kind;
    std::string text, image;
    int32_t flags, a;
    void* object = nullptr;
    VQCommandProc method = nullptr;
    int32_t p1 = 0, p2 = 0;
    std::string tip;  // a narrow tip text
};

// Records the widgets a builder declares and the commands bound to them.
class CommandRecorder final : public RecordedWidgets<CommandWidget> {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t,
                      const char* image, const void* tip) override {
        widgets.push_back({kind, text ? static_cast<const char*>(text) : "", image ? image : "",
                           static_cast<int32_t>(flags), a});
        if (tip) widgets.back().tip = static_cast<const char*>(tip);
        return kind == VQW_KIND_HOST ? static_cast<int32_t>(g_nHostWindowForBuilds) : 0;
    }
};

// A panel's declaration, one line a widget in order: "kind flags value1
// text-or-image", with " +n" for a row whose identity the builder gave
// (n: identity less the module key). Group opens and closes read "(" and
// ")", and a size given to the widget before it "size a" (its record keeps
// both values).
class RowRecorder final : public RecordedWidgets<DeclaredWidget> {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        widgets.push_back(
            kestrola::testing::RecordingWidger::Record(kind, text, node, flags, a, b, image, tip));
        identities.push_back(m_nNextIdentity);
        m_nNextIdentity = 0;
        return kind == VQW_KIND_HOST ? static_cast<int32_t>(g_nHostWindowForBuilds) : 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        if (code == VQWP_NEXT_LAYOUT) m_nNextIdentity = static_cast<int64_t>(a);
        if (code == VQWP_SIZE) {
            DeclaredWidget size;
            size.kind = kSize;
            size.a = static_cast<int32_t>(a);
            size.b = static_cast<int32_t>(b);
            widgets.push_back(size);
            identities.push_back(0);
        }
        return 0;
    }
    std::vector<std::string> Lines(int32_t moduleKey) const {
        std::vector<std::string> lines;
        for (size_t i = 0; i < widgets.size(); ++i) {
            const DeclaredWidget& w = widgets[i];
            if (w.kind == VQW_KIND_OPEN_GROUP || w.kind == VQW_KIND_CLOSE_GROUP) {
                lines.push_back(w.kind == VQW_KIND_OPEN_GROUP ? "(" : ")");
                continue;
            }
            if (w.kind == kSize) {
                lines.push_back("size " + std::to_string(w.a));
                continue;
            }
            char flags[16];
            std::snprintf(flags, sizeof flags, "%#x", w.flags);
            std::string line = std::to_string(w.kind) + " " + flags + " " + std::to_string(w.a);
            const std::string& name = w.text.empty() ? w.image : w.text;
            if (!name.empty()) line += " " + name;
            if (identities[i])
                line += " +" + std::to_string(static_cast<uint32_t>(identities[i]) -
                                              static_cast<uint32_t>(moduleKey));
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<int64_t> identities;

private:
    static constexpr int32_t kSize = -1;
    int64_t m_nNextIdentity = 0;
};

// The header lines RowRecorder reads for a frame under each skin mode: the
// expander and the cut button, no cut button without a header picture, and
// for a skin of left expanders a row of their own under the identity +`row`.
struct FrameHeaderCase {
    int32_t skinMode;
    std::vector<std::string> header;
};
inline std::vector<FrameHeaderCase> FrameHeaderCases(int32_t row) {
    return {{0, {"18 0x80004 0 Plus", "44 0x80005 0 Cutb"}},
            {VQ_SKIN_NO_HEADER_PICTURE, {"18 0x80004 0 Plus"}},
            {VQ_SKIN_LEFT_EXPANDERS,
             {"6 0x40000005 100 +" + std::to_string(row), "(", "18 0x80000 0 Plus",
              "44 0x80000 0 Cutb", ")"}},
            {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, {"18 0x80005 0 Plus"}}};
}

// The widgets one builder hook declares (hook name, sub key), in the
// recorder's records.
template <class Recorder = CommandRecorder>
Recorder BuildHook(CVQModuleWorld& world, CVQStatus* ctx, const char* hook, int32_t subKey) {
    Recorder recorder;
    // Workers of the world (a motor job's progress, a run) may still wake the
    // service they read from the root after the build: it lives as long as
    // the process, and only this thread builds through it.
    static kestrola::testing::TestWidgetService widgets;
    widgets.current = &recorder;
    VQServices services = world.Root().Services();
    services.pWidgets = &widgets;
    world.Root().SetServices(services);
    world.Root().Host().CallHooks(hook, subKey, 0, ctx, 0, 0, 0);
    services.pWidgets = nullptr;
    world.Root().SetServices(services);
    widgets.current = nullptr;
    return recorder;
}

// The shape of what a builder declared, for the order and nesting of its
// groups and frame headers: ( and ) the groups, F'title' a frame, G a grid,
// I an image button, L a label, +word an expander and xword a fold picture
// (their words in hexadecimal), . any other widget.
template <class Recorder>
std::string DeclaredShape(const Recorder& recorder) {
    std::string out;
    for (const auto& widget : recorder.widgets) {
        char word[16];
        std::snprintf(word, sizeof word, "%x", static_cast<uint32_t>(widget.flags));
        switch (widget.kind) {
            case VQW_KIND_OPEN_GROUP: out += "("; break;
            case VQW_KIND_CLOSE_GROUP: out += ")"; break;
            case VQW_KIND_FRAME: out += "F'" + widget.text + "'"; break;
            case VQW_KIND_GRID: out += "G"; break;
            case VQW_KIND_IMAGE: out += "I"; break;
            case VQW_KIND_LABEL: out += "L"; break;
            case VQW_KIND_COLLAPSE: out += std::string("+") + word; break;
            case VQW_KIND_FOLD_IMAGE: out += std::string("x") + word; break;
            default: out += "."; break;
        }
    }
    return out;
}

// The labels a builder declared after the check box of that text, in order
// (none without the box).
template <class Recorder>
std::vector<std::string> LabelsAfterCheck(const Recorder& recorder, const std::string& check) {
    std::vector<std::string> labels;
    bool after = false;
    for (const auto& widget : recorder.widgets) {
        if (widget.kind == VQW_KIND_CHECK && widget.text == check) after = true;
        if (after && widget.kind == VQW_KIND_LABEL) labels.push_back(widget.text);
    }
    return labels;
}

// The layout bits of the skins a header is checked under: none, left
// expanders, left expanders without header pictures, no header pictures.
inline constexpr int32_t kSkinModes[] = {0, VQ_SKIN_LEFT_EXPANDERS,
                                         VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE,
                                         VQ_SKIN_NO_HEADER_PICTURE};

// The declared shape of a hook under a skin (number 1) of mode `skinMode`,
// cut to `length` characters (0: all of it).
inline std::string ShapeUnderSkin(CVQModuleWorld& world, CVQStatus* ctx, const char* hook, int32_t subKey,
                                  int32_t skinMode, size_t length = 0) {
    const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = skinMode;
    const std::string shape = DeclaredShape(BuildHook(world, ctx, hook, subKey));
    return length ? shape.substr(0, length) : shape;
}

// The flag words of every fold button a hook declares under a skin (number
// 1) of mode `skinMode`, in declaration order.
inline std::vector<uint32_t> FoldWordsUnderSkin(CVQModuleWorld& world, CVQStatus* ctx, const char* hook,
                                                int32_t subKey, int32_t skinMode) {
    const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = skinMode;
    std::vector<uint32_t> words;
    for (const auto& widget : BuildHook(world, ctx, hook, subKey).widgets)
        if (widget.kind == VQW_KIND_COLLAPSE) words.push_back(static_cast<uint32_t>(widget.flags));
    return words;
}

// How many fold buttons a hook declares when every one takes the skin's side
// (0x80004 under the plain skin, 0x80005 under one with expanders on the
// left, the same count under both); -1 when one does not.
inline int FoldButtonsFollowingTheSkin(CVQModuleWorld& world, CVQStatus* ctx, const char* hook,
                                       int32_t subKey) {
    const std::vector<uint32_t> plain = FoldWordsUnderSkin(world, ctx, hook, subKey, 0);
    const std::vector<uint32_t> left =
        FoldWordsUnderSkin(world, ctx, hook, subKey, VQ_SKIN_LEFT_EXPANDERS);
    if (plain != std::vector<uint32_t>(plain.size(), 0x80004u) ||
        left != std::vector<uint32_t>(plain.size(), 0x80005u))
        return -1;
    return static_cast<int>(plain.size());
}

// How many frames declare their fold buttons in the two-toggle form, given
// the fold words of a pass under the plain skin and under one with expanders
// on the left: 0x80004 alone under the first, 0x80004 followed by a second
// 0x80005 under the other; -1 when one does not.
inline int SecondTogglesFollowingTheSkin(const std::vector<uint32_t>& plain,
                                         const std::vector<uint32_t>& left) {
    if (plain != std::vector<uint32_t>(plain.size(), 0x80004u) || left.size() != 2 * plain.size())
        return -1;
    for (size_t i = 0; i < left.size(); i += 2)
        if (left[i] != 0x80004u || left[i + 1] != 0x80005u) return -1;
    return static_cast<int>(plain.size());
}

// The opening of a hook's first frame under a skin of mode `skinMode`: the
// frame and its header group, as DeclaredShape writes them ("F'PI'(+80004)").
inline std::string FrameOpeningUnderSkin(CVQModuleWorld& world, CVQStatus* ctx, const char* hook,
                                         int32_t subKey, int32_t skinMode) {
    const std::string shape = ShapeUnderSkin(world, ctx, hook, subKey, skinMode);
    const size_t frame = shape.find("F'");
    if (frame == std::string::npos) return {};
    const size_t end = shape.find(')', frame);
    return shape.substr(frame, end == std::string::npos ? std::string::npos : end + 1 - frame);
}

// The openings of a builder's first frame under the plain skin and under one
// with expanders on the left, in that order.
inline std::vector<std::string> FoldFormsUnderSkins(CVQModuleWorld& world, CVQStatus* ctx, const char* hook,
                                                    int32_t subKey) {
    return {FrameOpeningUnderSkin(world, ctx, hook, subKey, 0),
            FrameOpeningUnderSkin(world, ctx, hook, subKey, VQ_SKIN_LEFT_EXPANDERS)};
}

// Runs a widget's command on a thread of its own; -1 without one.
inline int32_t Press(const CommandRecorder::Widget* widget, CVQStatus* ctx) {
    int32_t result = -1;
    if (!widget || !widget->method) return result;
    std::thread press([&] { result = widget->method(widget->object, widget->p1, widget->p2, ctx); });
    press.join();
    return result;
}

}  // namespace kestrola::acquisition_testing
