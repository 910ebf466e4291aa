#pragma once
// A GUI pass for the control's script dialogs: runs the "Dialog" hooks with
// a recording widget service, keeps every widget with its node and command,
// and presses buttons or types into fields as a person would, on the test's
// thread (which stands for the GUI thread).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/test_widget_service.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

namespace automation_test {

class DialogPass final : public IVQWidger {
public:
    struct Widget {
        int32_t kind = 0;
        std::string text, image;
        uint32_t flags = 0;
        int32_t a = 0, b = 0;
        bool hasNode = false;
        CVQVar node;
        void* object = nullptr;
        VQCommandProc method = nullptr;
        int32_t p1 = 0, p2 = 0;
        bool bound = false;
    };

    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void*) override {
        Widget w;
        w.kind = kind;
        w.text = text ? static_cast<const char*>(text) : "";
        w.image = image ? image : "";
        w.flags = flags;
        w.a = a;
        w.b = b;
        if (node) {
            w.hasNode = true;
            w.node = *node;
        }
        widgets.push_back(w);
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t) override {
        if (widgets.empty()) return 0;
        Widget& w = widgets.back();
        w.object = object;
        w.method = method;
        w.p1 = p1;
        w.p2 = p2;
        w.bound = true;
        return 0;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }

    const Widget* Find(int32_t kind, const std::string& text) const {
        for (const Widget& w : widgets)
            if (w.kind == kind && w.text == text) return &w;
        return nullptr;
    }
    std::vector<const Widget*> All(int32_t kind) const {
        std::vector<const Widget*> out;
        for (const Widget& w : widgets)
            if (w.kind == kind) out.push_back(&w);
        return out;
    }
    // Runs the widget's command as the widget system does when it is pressed.
    int32_t Press(const Widget* w, CVQStatus* ctx) const {
        if (!w || !w->method) return -1;
        return w->method(w->object, w->p1, w->p2, ctx);
    }

    std::vector<Widget> widgets;
};

// One GUI pass over the world's "Dialog" hooks.
inline DialogPass RunPass(CVQModuleWorld& world, CVQStatus* gui) {
    DialogPass pass;
    kestrola::testing::TestWidgetService service;
    service.current = &pass;
    VQServices services = world.Root().Services();
    services.pWidgets = &service;
    world.Root().SetServices(services);
    world.Root().Host().CallHooks("Dialog", 0, 0, gui, 0, 0, 0);
    services.pWidgets = nullptr;
    world.Root().SetServices(services);
    return pass;
}

// Passes until `ready` holds (a generous bound: a script thread that never
// asks fails the test instead of hanging it).
inline DialogPass PassUntil(CVQModuleWorld& world, CVQStatus* gui,
                            const std::function<bool(const DialogPass&)>& ready) {
    for (int i = 0; i < 3000; ++i) {
        DialogPass pass = RunPass(world, gui);
        if (ready(pass)) return pass;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the dialog never appeared";
    return DialogPass();
}

}  // namespace automation_test
