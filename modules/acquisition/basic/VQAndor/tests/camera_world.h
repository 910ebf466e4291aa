#pragma once
// The camera modules in the assembled program on the camera SDK stand-in:
// the driver folder setting points at the stand-in's folder, its cameras run
// their exposures on the world's test clock, and its call log shows what the
// modules sent.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/test_widget_service.h"
#include "hardware/testing/camera_sdk/camera_sdk_control.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_widget_kinds.h"

namespace kestrola::camera_testing {

// Nothing here puts an earlier value back; a CameraWorld writes its own folder each time it is
// built.
inline void SetDriverFolder(const std::string& folder) {
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                               kestrola::os::utf8ToUtf16(folder));
}

// The dynamic loader gives the same image for a file that is already open, so a module that loads
// this file shares its state with the functions looked up here.
struct Sdk {
    Sdk() {
        handle = ::dlopen(KESTROLA_CAMERA_SDK_DIR "/libatmcd32d.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(handle, "CamSdkReset"));
        clock = reinterpret_cast<decltype(clock)>(::dlsym(handle, "CamSdkSetClock"));
        add = reinterpret_cast<decltype(add)>(::dlsym(handle, "CamSdkAddCamera"));
        fail = reinterpret_cast<decltype(fail)>(::dlsym(handle, "CamSdkFail"));
        neverIdle = reinterpret_cast<decltype(neverIdle)>(::dlsym(handle, "CamSdkSetNeverIdle"));
        channels = reinterpret_cast<decltype(channels)>(::dlsym(handle, "CamSdkSetChannels"));
        count = reinterpret_cast<decltype(count)>(::dlsym(handle, "CamSdkLogCount"));
        entry = reinterpret_cast<decltype(entry)>(::dlsym(handle, "CamSdkLogEntry"));
        clear = reinterpret_cast<decltype(clear)>(::dlsym(handle, "CamSdkClearLog"));
        hold = reinterpret_cast<decltype(hold)>(::dlsym(handle, "CamSdkHold"));
        awaitHeld = reinterpret_cast<decltype(awaitHeld)>(::dlsym(handle, "CamSdkAwaitHeld"));
        release = reinterpret_cast<decltype(release)>(::dlsym(handle, "CamSdkRelease"));
        // The library's state belongs to the process and can outlast one test when something else
        // keeps it open, hence a reset at both ends.
        reset();
    }
    ~Sdk() {
        // This must come before dlclose, since the pointer leads into the library being released.
        reset();
        ::dlclose(handle);
    }
    // Copies the log out as strings, oldest index first, so that a test can go on comparing after
    // the log is cleared.
    std::vector<std::string> Log() {
        std::vector<std::string> calls;
        // The count is read once: calls logged while the loop runs are left for the next Log().
        const int32_t n = count();
        for (int32_t i = 0; i < n; ++i) {
            char text[256] = {};
            entry(i, text, sizeof text);
            calls.emplace_back(text);
        }
        return calls;
    }
    // Calls whose text starts with prefix.
    int32_t Count(const std::string& prefix) {
        // rfind with position 0 can match at the start only, so "Set" counts "SetX(1)" but not
        // "GetSet(1)". An empty prefix counts all entries.
        int32_t n = 0;
        for (const std::string& call : Log())
            if (call.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Compares the whole text, arguments included: for a logged "Open(0)", Has("Open") is false
    // while Count("Open") is 1.
    bool Has(const std::string& call) {
        for (const std::string& c : Log())
            if (c == call) return true;
        return false;
    }
    void* handle = nullptr;
    // decltype takes the signatures from the control header without calling or linking the
    // functions, so a changed signature shows up where a test uses the pointer.
    decltype(&CamSdkReset) reset = nullptr;
    decltype(&CamSdkSetClock) clock = nullptr;
    decltype(&CamSdkAddCamera) add = nullptr;
    decltype(&CamSdkFail) fail = nullptr;
    decltype(&CamSdkSetNeverIdle) neverIdle = nullptr;
    decltype(&CamSdkSetChannels) channels = nullptr;
    decltype(&CamSdkLogCount) count = nullptr;
    decltype(&CamSdkLogEntry) entry = nullptr;
    decltype(&CamSdkClearLog) clear = nullptr;
    decltype(&CamSdkHold) hold = nullptr;
    decltype(&CamSdkAwaitHeld) awaitHeld = nullptr;
    decltype(&CamSdkRelease) release = nullptr;
};

inline constexpr int32_t kKesto = 1 << 22;

class CameraWorld {
public:
    explicit CameraWorld(const char* module = "VQAndor", const std::string& folder = KESTROLA_CAMERA_SDK_DIR)
        : name(module), w(std::string("camera-") + module) {
        SetDriverFolder(folder);
        // The library keeps working with the address of this world's clock, so a CameraWorld has
        // to stay where it was built while cameras run.
        sdk.clock(&w.clock);
        w.SetDetectors({name}, 0);
    }
    // Here and in the methods below, a null module means the one named in the constructor; another
    // name addresses a second module in the same world.
    CVQVar Config(const char* module = nullptr) { return w.Config()["Hardware"]["Devices"][module ? module : name.c_str()]; }
    CVQVar Params(const char* module = nullptr) { return w.Par()["Params"][module ? module : name.c_str()]; }
    void Load(const char* module = nullptr) { w.Load(module ? module : name.c_str()); }
    // A full-chip zone without binning on a 1024-wide camera.
    void Zone(int32_t x1 = 1, int32_t x2 = 1024, int32_t bx = 1) {
        // Only the horizontal range and its binning can be chosen; the other three entries stay 1,
        // 128 and 1.
        const int32_t values[6] = {x1, x2, 1, 128, bx, 1};
        for (int32_t i = 0; i < 6; ++i) Params()["Zonesd"][i] = values[i];
    }

    // Without a list the module still gets a real, empty one, which lives just for the duration of
    // the call.
    int32_t Request(const char* command, CVQParList* list = nullptr, const char* module = nullptr) {
        CVQParList empty;
        return w.Call(module ? module : name.c_str(), command, list ? list : &empty);
    }
    int32_t GetSizes(const char* module = nullptr) { return Request("GetSizes", nullptr, module); }
    int32_t GetData(int32_t* data, int32_t size, int32_t mode = 0, int32_t ext = 0, CVQStatus* ctx = nullptr,
                    const char* module = nullptr) {
        // The list carries this variable's address, so it has to outlive the call; the value the
        // module writes there is dropped.
        int32_t format = 0;
        CVQParList list("pData", CVQPar(static_cast<void*>(data)), "Size", CVQPar(size), "AcqMode", CVQPar(mode),
                        "AcqExtMode", CVQPar(ext), "Format", CVQPar::ByPointer(VQ_INT, &format));
        // Without ctx the call takes the common path through Request. A caller's own status goes
        // straight to the root, so the test can look at that status afterwards.
        if (!ctx) return Request("GetData", &list, module);
        return w.world->Root().CallModule(module ? module : name.c_str(), "GetData", &list, ctx, 0);
    }
    // "Delay" is passed by address, and a caller who does not want it gets a local to write into,
    // so the module sees a valid pointer either way.
    int32_t Kesto(int32_t mode, int32_t size, double expo, double* delay = nullptr) {
        double lost = 0.0;
        CVQParList list("Mode", CVQPar(mode), "Size", CVQPar(size), "Expo", CVQPar(expo), "Delay",
                        CVQPar::ByPointer(VQ_DOUBLE, delay ? delay : &lost));
        return Request("KESTO", &list);
    }
    int32_t Mode(const char* command, int32_t mode, const char* module = nullptr) {
        CVQParList list("Mode", CVQPar(mode));
        return Request(command, &list, module);
    }
    // The shown names of the "Detector" selector's choices.
    std::vector<std::string> DetectorNames() {
        return w.Texts(w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Names"]);
    }
    // The widgets one hook of the loaded modules declares.
    acquisition_testing::CommandRecorder Declare(const char* hook, const char* module = nullptr) {
        acquisition_testing::CommandRecorder recorder;
        kestrola::testing::TestWidgetService widgets;
        widgets.current = &recorder;
        VQServices services = w.world->Root().Services();
        services.pWidgets = &widgets;
        w.world->Root().SetServices(services);
        const auto key = static_cast<int32_t>(GetHash(module ? module : name.c_str()));
        w.world->Root().Host().CallHooks(hook, key, 0, w.Ctx(), reinterpret_cast<intptr_t>(&recorder), 0, 0);
        // The service is a local of this method, so the root must let go of it before the return.
        // The root is left with no widget service afterwards.
        services.pWidgets = nullptr;
        w.world->Root().SetServices(services);
        return recorder;
    }

    std::string name;
    // Declared before w and so destroyed after it: the library stays open while the world and its
    // modules shut down.
    Sdk sdk;
    acquisition_testing::PointDetectorWorld w;
};

// Waits (without a time limit on any clock) until the log holds the call.
inline void AwaitCall(Sdk& sdk, const std::string& prefix, int32_t times = 1) {
    while (sdk.Count(prefix) < times) std::this_thread::yield();
}

}  // namespace kestrola::camera_testing
