#pragma once
// Helpers of the message tests: the program's own trees and contexts
// with a root and its message service, and a widget service that records
// what a GUI build declares.

#include <array>
#include <string>
#include <vector>

#include "app/core/call_context.h"
#include "app/core/messages/message_service.h"
#include "app/core/tests/test_contexts.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/text.h"
#include "sdk/vq_widger.h"

struct VQRecordedWidget {
    int32_t kind = 0;
    std::u16string text;
    uint32_t flags = 0;
    int32_t valueA = 0;
    int32_t valueB = 0;
    // Bound by SetCommand after this declaration.
    void* object = nullptr;
    VQCommandProc method = nullptr;
    int32_t param1 = 0;
    int32_t commandKey = 0;
    // SetProperty calls that followed it (pending ones before the next are
    // recorded on the widget they precede).
    std::vector<std::array<double, 3>> properties;
    std::vector<std::array<double, 3>> pending;
};

class CVQRecordingWidger final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t valueA,
                      int32_t valueB, const char*, const void*) override {
        VQRecordedWidget widget;
        widget.kind = kind;
        if (text) {
            widget.text = (flags & VQW_WIDE_TEXT)
                              ? std::u16string(static_cast<const char16_t*>(text))
                              : kestrola::os::cp1252ToUtf16(static_cast<const char*>(text));
        }
        widget.flags = flags;
        widget.valueA = valueA;
        widget.valueB = valueB;
        widget.pending = std::move(m_Pending);
        m_Pending.clear();
        widgets.push_back(std::move(widget));
        return window;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t param1, int32_t,
                       int32_t commandKey) override {
        if (widgets.empty()) return 0;
        widgets.back().object = object;
        widgets.back().method = method;
        widgets.back().param1 = param1;
        widgets.back().commandKey = commandKey;
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        // Codes 13 (next options) wait for the next declaration.
        if (code == 13 || widgets.empty())
            m_Pending.push_back({static_cast<double>(code), a, b});
        else
            widgets.back().properties.push_back({static_cast<double>(code), a, b});
        return 0;
    }

    std::vector<const VQRecordedWidget*> OfKind(int32_t kind) const {
        std::vector<const VQRecordedWidget*> found;
        for (const auto& widget : widgets)
            if (widget.kind == kind) found.push_back(&widget);
        return found;
    }
    // Runs the command of the button with that answer; false when there is none.
    bool Press(int32_t answer) const {
        for (const auto* button : OfKind(4)) {
            if (button->param1 == answer && button->method) {
                button->method(button->object, button->param1, 0, nullptr);
                return true;
            }
        }
        return false;
    }

    std::vector<VQRecordedWidget> widgets;
    int32_t window = 0;  // what AddWidget answers

private:
    std::vector<std::array<double, 3>> m_Pending;
};

// Seven trees, the twelve contexts, the root and its message service.
struct VQMessageWorld : VQTestContexts<CVQTree> {
    CVQRoot root;
    CVQMessageService messages{root};

    VQMessageWorld() {
        ResetTreeStateForTests();
        root.SetContexts(&contexts);
        VQServices services;
        services.pMessages = &messages;
        root.SetServices(services);
        messages.RegisterCalls();
    }
    ~VQMessageWorld() { ResetTreeStateForTests(); }

    CVQStatus* Gui() { return contexts.Context(CVQCallContexts::kGuiContext); }
    CVQStatus* Worker() { return contexts.Context(2); }
    CVQVar Temp() { return (*Gui()->m_pCurrVars)["Info"]["Temp"]; }
};

inline std::string TextOf(const CVQVar& node) {
    return node.GetString().c_str();
}
inline std::u16string WideTextOf(const CVQVar& node) {
    return node.GetWString().c_str();
}
