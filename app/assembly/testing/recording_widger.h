#pragma once
// A widget service recorder for module tests: every widget a builder
// declares (its text decoded, the node bound to it and the command bound to
// it next, the options and layout words given before it) and every property
// it sets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/text.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace kestrola::testing {

class RecordingWidger : public IVQWidger {
public:
    struct Widget {
        int32_t kind = 0;
        std::string text;
        CVQVar node;
        bool hasNode = false;
        uint32_t flags = 0;
        int32_t a = 0, b = 0;
        std::string image;
        std::string tip;
        void* object = nullptr;
        VQCommandProc method = nullptr;
        int32_t p1 = 0, p2 = 0, key = 0;
        bool bound = false;
        uint32_t options = 0;  // property 2 given before it
        int64_t layout = 0;    // property 15 given before it
    };
    struct Property {
        int32_t code;
        double a, b;
        size_t after = 0;  // how many widgets were declared before it
    };

    // The record of one declaration, its arguments as the widget service passes them.
    static Widget Record(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                         int32_t b, const char* image, const void* tip) {
        Widget w{kind, Text(text, flags), node ? *node : CVQVar(), node != nullptr, flags, a, b};
        w.image = image ? image : "";
        w.tip = Text(tip, flags);
        return w;
    }
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        widgets.push_back(Record(kind, text, node, flags, a, b, image, tip));
        widgets.back().options = m_nPendingOptions;
        widgets.back().layout = m_nPendingLayout;
        m_nPendingOptions = 0;
        m_nPendingLayout = 0;
        return static_cast<int32_t>(widgets.size());
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        if (widgets.empty()) return 0;
        Widget& w = widgets.back();
        w.object = object;
        w.method = method;
        w.p1 = p1;
        w.p2 = p2;
        w.key = key;
        w.bound = true;
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        properties.push_back({code, a, b, widgets.size()});
        if (code == VQWP_NEXT_OPTIONS) m_nPendingOptions = static_cast<uint32_t>(a);
        if (code == VQWP_NEXT_LAYOUT) m_nPendingLayout = static_cast<int64_t>(a);
        return 0;
    }
    static std::string Text(const void* text, uint32_t flags) {
        if (!text) return {};
        if (flags & VQW_WIDE_TEXT) return os::utf16ToUtf8(static_cast<const char16_t*>(text));
        return static_cast<const char*>(text);
    }
    // The first widget whose text or tip is `text`, of the kind when one is given.
    const Widget* Find(const std::string& text, int32_t kind = -1) const {
        for (const Widget& w : widgets)
            if ((kind < 0 || w.kind == kind) && (w.text == text || w.tip == text)) return &w;
        return nullptr;
    }
    // The first widget of the kind whose text is `text`.
    const Widget* Find(int32_t kind, const std::string& text) const {
        for (const Widget& w : widgets)
            if (w.kind == kind && w.text == text) return &w;
        return nullptr;
    }
    // The first widget showing the picture `image`, of the kind when one is given.
    const Widget* WithImage(const std::string& image, int32_t kind = -1) const {
        for (const Widget& w : widgets)
            if ((kind < 0 || w.kind == kind) && w.image == image) return &w;
        return nullptr;
    }
    // The last widget bound to a command under `key`.
    const Widget* BoundTo(int32_t key) const {
        for (auto w = widgets.rbegin(); w != widgets.rend(); ++w)
            if (w->bound && w->key == key) return &*w;
        return nullptr;
    }
    // Every widget of the kind, in declaration order.
    std::vector<const Widget*> Of(int32_t kind) const {
        std::vector<const Widget*> found;
        for (const Widget& w : widgets)
            if (w.kind == kind) found.push_back(&w);
        return found;
    }
    // Groups open and close in pairs and never close more than they opened.
    bool Balanced() const {
        int32_t depth = 0;
        for (const Widget& w : widgets) {
            if (w.kind == VQW_KIND_OPEN_GROUP) ++depth;
            if (w.kind == VQW_KIND_CLOSE_GROUP && --depth < 0) return false;
        }
        return depth == 0;
    }

    std::vector<Widget> widgets;
    std::vector<Property> properties;

private:
    uint32_t m_nPendingOptions = 0;
    int64_t m_nPendingLayout = 0;
};

}  // namespace kestrola::testing
