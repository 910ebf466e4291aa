#pragma once
// VQKTV in the assembled program with the stand-in sequencer, the "cbw32"
// stand-in (boards, input voltages, scans paced on the world's test clock)
// and the stand-in of the scanning-illumination module behind "StageXY".

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "hardware/testing/cbw32/cbw32_control.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace kestrola::ktv_testing {

struct Cbw32 {
    explicit Cbw32(bool present) {
        // Only the registry value depends on present; the library is opened from its real folder
        // either way, so the control functions work in the case without a driver too.
        const std::string folder = present ? KESTROLA_CBW32_STAND_IN_DIR : "/nonexistent/cbw32";
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(folder));
        handle = ::dlopen(KESTROLA_CBW32_STAND_IN_DIR "/cbw32.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(handle, "CbStandInReset"));
        boards = reinterpret_cast<decltype(boards)>(::dlsym(handle, "CbStandInSetBoards"));
        volts = reinterpret_cast<decltype(volts)>(::dlsym(handle, "CbStandInSetVoltage"));
        clock = reinterpret_cast<decltype(clock)>(::dlsym(handle, "CbStandInSetClock"));
        last = reinterpret_cast<decltype(last)>(::dlsym(handle, "CbStandInLastScan"));
        ramp = reinterpret_cast<decltype(ramp)>(::dlsym(handle, "CbStandInSetRamp"));
        // Clears what an earlier world left in the library, before the owner sets its clock and
        // boards.
        reset();
    }
    ~Cbw32() {
        // Must come before dlclose, since the function lives in the library being released.
        reset();
        if (handle) ::dlclose(handle);
    }
    CbStandInScan Last() {
        // Zeroed first, so fields the library leaves unwritten read as zero.
        CbStandInScan scan{};
        last(&scan);
        return scan;
    }
    void* handle = nullptr;
    decltype(&CbStandInReset) reset = nullptr;
    decltype(&CbStandInSetBoards) boards = nullptr;
    decltype(&CbStandInSetVoltage) volts = nullptr;
    decltype(&CbStandInSetClock) clock = nullptr;
    decltype(&CbStandInLastScan) last = nullptr;
    decltype(&CbStandInSetRamp) ramp = nullptr;
};

class KtvWorld {
public:
    explicit KtvWorld(bool board = true) : cb(board), w("ktv") {
        // The library gets the address of the clock, not a reading, so time moved on in the world
        // can be seen by the scans.
        cb.clock(&w.clock);
        // Set even when board is false; that case differs by the driver folder alone.
        cb.boards(1);
        acquisition_testing::LinkModules(std::filesystem::path(KESTROLA_TANDREL_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC",
                                 w.folder / "tree/MODULES/ACQUISITION/BASIC");
        w.SetDetectors({"VQSimCamera", "VQKTV"}, 0);
        for (const char* axis : {"X", "Y", "Z"}) w.SetLinear(axis, 0.001, 1.0);
        const CVQVar stage = Motor("StageXY");
        stage["Mode"] = VQMM_SIMULATED;
        const char* modules[] = {"VQSimStage", "VQTandrelStandIn"};
        const char* keys[] = {"VQSimStage", "VQTandrel"};
        for (int32_t i = 0; i < 2; ++i) {
            stage["Names"][i] = modules[i];
            stage["Modules"][i] = modules[i];
            // The hash passes through int32_t before it becomes a double, so one with the top bit
            // set is stored negative: 0x80000001 becomes -2147483647.
            stage["Values"][i] = static_cast<double>(static_cast<int32_t>(GetHash(keys[i])));
            stage["Steps"][i] = i;
        }
        w.Config()["Common"]["MotorPos"]["StageXY"]["VQSim"] = 0;
    }
    CVQVar Config() { return w.Config()["Hardware"]["Devices"]["VQKTV"]; }
    CVQVar Usage() { return Config()["Usage"]; }
    CVQVar Params() { return w.Par()["Params"]["VQKTV"]; }
    CVQVar Motor(const char* name) { return w.Config()["Hardware"]["Motors"][name]["VQSim"]; }
    void Load() { w.Load("VQKTV"); }

    // The module writes through the address in the list. A result of -1.0 can mean that nothing
    // was written, so pass status to tell that from a reading.
    double Read(int32_t* status = nullptr) {
        double value = -1.0;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        const int32_t r = w.Call("VQKTV", "GetPMTData", &list);
        if (status) *status = r;
        return value;
    }
    // The call's status is dropped here; -1.0 is what remains if z is not written.
    double Extra(int32_t channel) {
        double z = -1.0;
        CVQParList list("Channel", CVQPar(channel), "z", CVQPar(static_cast<void*>(&z)));
        w.Call("VQKTV", "GetExtra", &list);
        return z;
    }
    int32_t Attach(int32_t mode) {
        CVQParList list("Mode", CVQPar(mode));
        return w.Call("VQKTV", "AttachModule", &list);
    }
    std::vector<std::string> TandrelCalls() {
        return w.Texts(w.Par()["Locals"]["VQTandrelStandIn"]["Calls"]);
    }

    // Declared before w, so the driver folder is set before the world is built and the library
    // stays loaded until the world is gone.
    Cbw32 cb;
    acquisition_testing::PointDetectorWorld w;
};

// Keeps what a builder declares: kinds, texts and the commands bound.
class PanelRecorder final : public kestrola::testing::RecordingWidger {
public:
    // The edit that shows this text.
    const Widget* Edit(const std::string& text) const {
        // The first match wins. The pointer refers into widgets, so it lasts only while this
        // recorder lives and no widget is added.
        for (const Widget& w : widgets)
            if (w.kind == VQW_KIND_EDIT && std::string(w.node.GetString().c_str()) == text) return &w;
        return nullptr;
    }
    // A widget shows the text, or the picture of that name when it has no text.
    bool Has(const std::string& text) const {
        for (const Widget& w : widgets)
            if ((w.text.empty() ? w.image : w.text) == text) return true;
        return false;
    }
    // The text colour set on the widget, -1 for none.
    double Colour(const Widget& w) const {
        // Turns the address into a 1-based position to compare with after: the third widget has
        // index 2 and gives 3. The argument must therefore be an element of this recorder's
        // widgets, not a copy such as those in commands.
        const size_t at = static_cast<size_t>(&w - widgets.data()) + 1;
        double colour = -1;
        for (const Property& p : properties)
            if (p.code == VQWP_COLOURS && p.after == at) colour = p.a;
        // With several matching properties the last one counts, as the loop runs to the end.
        return colour;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        RecordingWidger::SetCommand(object, method, p1, p2, key);
        // The command belongs to the widget declared last. The entry is a copy taken at this
        // moment, and a null method or a command before the first widget adds none.
        if (method && !widgets.empty()) commands.push_back(widgets.back());
        return 0;
    }
    // The widgets bound to a command, in the order bound.
    std::vector<Widget> commands;
};

// Declares one hook of the module into a recorder.
inline PanelRecorder Declare(acquisition_testing::PointDetectorWorld& w, const char* hook, int32_t subKey) {
    PanelRecorder recorder;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &recorder;
    VQServices services = w.world->Root().Services();
    services.pWidgets = &widgets;
    w.world->Root().SetServices(services);
    w.world->Root().Host().CallHooks(hook, subKey, 0, w.Ctx(), reinterpret_cast<intptr_t>(&recorder), 0, 0);
    // The service is a local of this function, so the root must drop its pointer before the
    // return.
    services.pWidgets = nullptr;
    w.world->Root().SetServices(services);
    return recorder;
}

}  // namespace kestrola::ktv_testing
