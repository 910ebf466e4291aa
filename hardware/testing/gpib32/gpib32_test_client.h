#pragma once
// A test's side of the "GPIB-32" stand-in: points the driver-folder setting
// at it, opens the copy the module under test loads and drives it through
// its control exports; and the press of a lock-in's "Save current
// configuration" as the configuration editor's button makes it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/test_widget_service.h"
#include "hardware/testing/gpib32/gpib32_control.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_widger.h"

namespace kestrola::hw::testing {

// The stand-in as the module loads it, and its control exports.
struct GpibStandIn {
    GpibStandIn() {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink",
                                   u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_GPIB32_STAND_IN_DIR));
        handle = ::dlopen(KESTROLA_GPIB32_STAND_IN_DIR "/GPIB-32.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(handle, "GpibStandInReset"));
        add = reinterpret_cast<decltype(add)>(::dlsym(handle, "GpibStandInAddLockIn"));
        signal = reinterpret_cast<decltype(signal)>(::dlsym(handle, "GpibStandInSetSignal"));
        state = reinterpret_cast<decltype(state)>(::dlsym(handle, "GpibStandInSetState"));
        written = reinterpret_cast<decltype(written)>(::dlsym(handle, "GpibStandInWritten"));
        silent = reinterpret_cast<decltype(silent)>(::dlsym(handle, "GpibStandInSetSilent"));
        found = reinterpret_cast<decltype(found)>(::dlsym(handle, "GpibStandInFound"));
        timeoutCode = reinterpret_cast<decltype(timeoutCode)>(::dlsym(handle, "GpibStandInTimeoutCode"));
        reset();
    }
    ~GpibStandIn() {
        if (handle) ::dlclose(handle);
    }
    std::vector<std::string> Commands(int32_t address = 8) {
        std::string all(static_cast<size_t>(written(address, nullptr, 0)) + 1, '\0');
        written(address, all.data(), static_cast<int32_t>(all.size()));
        return Lines(all);
    }
    // The names ibfind was asked for, in order.
    std::vector<std::string> Found() {
        std::string all(static_cast<size_t>(found(nullptr, 0)) + 1, '\0');
        found(all.data(), static_cast<int32_t>(all.size()));
        return Lines(all);
    }
    static std::vector<std::string> Lines(const std::string& all) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }
    int Count(const std::string& command) {
        int n = 0;
        for (const std::string& c : Commands()) n += c == command;
        return n;
    }

    void* handle = nullptr;
    decltype(&GpibStandInReset) reset = nullptr;
    decltype(&GpibStandInAddLockIn) add = nullptr;
    decltype(&GpibStandInSetSignal) signal = nullptr;
    decltype(&GpibStandInSetState) state = nullptr;
    decltype(&GpibStandInWritten) written = nullptr;
    decltype(&GpibStandInSetSilent) silent = nullptr;
    decltype(&GpibStandInFound) found = nullptr;
    decltype(&GpibStandInTimeoutCode) timeoutCode = nullptr;
};

// Keeps the command of the button a builder declares.
class ButtonRecorder final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t, int32_t, int32_t,
                      const char*, const void*) override {
        last = kind == 4 && text ? static_cast<const char*>(text) : "";
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t, int32_t) override {
        if (!last.empty() && method) buttons.push_back({last, object, method, p1});
        return 0;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    struct Button {
        std::string text;
        void* object;
        VQCommandProc method;
        int32_t p1;
    };
    std::string last;
    std::vector<Button> buttons;
};

// Builds the module's device page and runs its one button on a thread of
// its own, as the widget-call thread "CallA" runs it.
inline void PressLockInSave(CVQModuleWorld& world, CVQStatus* ctx, const char* module) {
    ButtonRecorder recorder;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &recorder;
    VQServices services = world.Root().Services();
    services.pWidgets = &widgets;
    world.Root().SetServices(services);
    world.Root().Host().CallHooks("ConfigTree", static_cast<int32_t>(GetHash(module)), 0, ctx, 0, 0, 0);
    services.pWidgets = nullptr;
    world.Root().SetServices(services);
    ASSERT_EQ(recorder.buttons.size(), 1u);
    const ButtonRecorder::Button b = recorder.buttons[0];
    std::thread press([&] { b.method(b.object, b.p1, 0, ctx); });
    press.join();
}

}  // namespace kestrola::hw::testing
