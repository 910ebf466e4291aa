#pragma once
// A GUI pass for the control's script dialogs: runs the "Dialog" hooks with
// a recording widget service, keeps every widget with its node and command,
// and presses buttons or types into fields as a person would, on the test's
// thread (which stands for the GUI thread).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

namespace automation_test {

class DialogPass final : public kestrola::testing::RecordingWidger {
public:
    // Runs the widget's command as the widget system does when it is pressed.
    int32_t Press(const Widget* w, CVQStatus* ctx) const {
        if (!w || !w->method) return -1;
        return w->method(w->object, w->p1, w->p2, ctx);
    }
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
