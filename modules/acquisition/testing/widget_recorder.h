#pragma once
// A widget service recorder for module tests: builds one of a module's
// builder hooks, keeps every widget it declares with the command bound to
// it, and runs a widget's command on a thread of its own, as the call
// thread does.

#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/test_widget_service.h"
#include "sdk/vq_widger.h"

namespace kestrola::acquisition_testing {

// Records the widgets a builder declares and the commands bound to them.
class CommandRecorder final : public IVQWidger {
public:
    struct Widget {
        int32_t kind;
        std::string text, image;
        int32_t flags, a;
        void* object = nullptr;
        VQCommandProc method = nullptr;
        int32_t p1 = 0, p2 = 0;
        std::string tip;  // a narrow tip text
    };
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t,
                      const char* image, const void* tip) override {
        widgets.push_back({kind, text ? static_cast<const char*>(text) : "", image ? image : "",
                           static_cast<int32_t>(flags), a});
        if (tip) widgets.back().tip = static_cast<const char*>(tip);
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2, int32_t) override {
        if (!widgets.empty()) {
            widgets.back().object = object;
            widgets.back().method = method;
            widgets.back().p1 = p1;
            widgets.back().p2 = p2;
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

// The widgets one builder hook declares (hook name, sub key).
inline CommandRecorder BuildHook(CVQModuleWorld& world, CVQStatus* ctx, const char* hook, int32_t subKey) {
    CommandRecorder recorder;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &recorder;
    VQServices services = world.Root().Services();
    services.pWidgets = &widgets;
    world.Root().SetServices(services);
    world.Root().Host().CallHooks(hook, subKey, 0, ctx, 0, 0, 0);
    services.pWidgets = nullptr;
    world.Root().SetServices(services);
    return recorder;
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
