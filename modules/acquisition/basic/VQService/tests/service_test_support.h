#pragma once
// The staged VQService in the assembled program (real root, configuration
// files, motor service, painter hooks) beside the stand-in sequencer, with a
// recording widget service for its builders and a recording drawer for its
// paint and mouse hooks.

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "sdk/vq_int_range.h"
#include "app/assembly/testing/test_widget_service.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/folders.h"
#include "platform/os/secret_hash.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace service_testing {

using kestrola::acquisition_testing::PointDetectorWorld;

inline int32_t Key(const char* name) { return static_cast<int32_t>(GetHash(name)); }

// Every declaration of one builder pass, with the command bound to it.
using kestrola::testing::RecordingWidger;

// A drawer over a 640 x 480 plot whose value-to-pixel map is value x 10 and
// that notes every box and label.
class RecordingDrawer final : public IVQDrawer {
public:
    struct Box {
        double x1, y1, x2, y2;
        uint32_t flags;
    };
    RecordingDrawer() {
        m_rcPlot = {0, 0, 640, 480};
        m_nItem = 1;
        m_nStyle = 0x1000001;
    }
    int32_t ValueToPixel(double value, int32_t) override { return VQClampToInt32(value * 10); }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel / 10.0; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, x2, y2, flags});
    }
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t, int32_t, uint32_t, void**) override {
        colours.push_back(colour);
        return 0;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override {}
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    int32_t DrawShape(int32_t, int32_t, double, double y1, double, double) override {
        return hitRow >= 0 && static_cast<int32_t>(y1) == hitRow;
    }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double, RECT*) override {
        labels.push_back(text ? text : "");
        labelPlaces.push_back({x, y, flags});
    }
    void TextExtent(const char*, SIZE*, uint32_t) override {}

    // The points of the path of one pen (the n-th "move to" and its lines).
    std::vector<std::pair<double, double>> Path(int n) const {
        std::vector<std::pair<double, double>> points;
        int moves = -1;
        for (const Box& b : boxes) {
            const uint32_t kind = b.flags & VQDB_KIND_MASK;
            if (kind == VQDB_MOVE) ++moves;
            if (moves == n && (kind == VQDB_MOVE || kind == VQDB_LINE_TO)) points.push_back({b.x1, b.y1});
        }
        return points;
    }
    std::vector<Box> boxes;
    std::vector<std::string> labels;
    // Where each label went, in the order of `labels`.
    struct LabelPlace {
        int32_t x, y;
        uint32_t flags;
        bool operator==(const LabelPlace&) const = default;
    };
    std::vector<LabelPlace> labelPlaces;
    std::vector<int32_t> colours;
    int32_t hitRow = -1;
};

class ServiceTest : public ::testing::Test {
protected:
    explicit ServiceTest(const char* name = "service") : w(name) {
        ShareUserFolderWithModules();
        VQServices services = w.world->Root().Services();
        services.pWidgets = &widgets;
        w.world->Root().SetServices(services);
    }

    ~ServiceTest() override {
        if (m_OldDataHome.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_OldDataHome.c_str(), 1);
    }
    // A module keeps its own copy of the folder map, which finds the user's
    // data folder through XDG_DATA_HOME as the program does; the test's copy
    // is pointed at the same folder.
    void ShareUserFolderWithModules() {
        if (const char* old = ::getenv("XDG_DATA_HOME")) m_OldDataHome = old;
        const std::filesystem::path home = w.folder / "data";
        std::filesystem::create_directories(home / "kestrola");
        ::chmod((home / "kestrola").c_str(), 0700);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        kestrola::os::setUserDataFolderForTests(home / "kestrola");
    }

    void Load() { w.Load("VQService"); }
    // A test entry of the loaded module (its own copy of the dialog layer).
    template <typename T>
    T Module(const char* symbol) {
        void* handle = ::dlopen((w.folder / "tree/MODULES/ACQUISITION/BASIC/VQService.so").c_str(),
                                RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr);
        T proc = handle ? reinterpret_cast<T>(::dlsym(handle, symbol)) : nullptr;
        if (handle) ::dlclose(handle);
        return proc;
    }
    CVQStatus* Ctx() { return w.Ctx(); }
    CVQVar Own(const char* selector) { return w.Config()["Hardware"]["Motors"][selector][Key("VQService")]; }
    // The record in use of a selector, as the module and the motor service find it.
    CVQVar SelectedRecordOf(const char* name) {
        const CVQVar cfg = w.Config();
        const int32_t s = cfg["Hardware"]["Selectors"][name].Get(-1);
        const int32_t i = cfg["Common"]["MotorPos"][s][0];
        return cfg["Hardware"]["Motors"][name][i];
    }
    CVQVar OwnDevice() { return w.Config()["Hardware"]["Devices"][Key("VQService")]; }
    CVQVar OwnParams() { return w.Par()["Params"][Key("VQService")]; }

    RecordingWidger Build(const char* hook) {
        RecordingWidger widger;
        widgets.current = &widger;
        w.Root().RootCall(VQR_CALL_HOOKS, Ctx(), 0, 0, const_cast<char*>(hook), nullptr, nullptr, nullptr);
        widgets.current = nullptr;
        EXPECT_TRUE(widger.Balanced()) << hook;
        return widger;
    }
    // The flag words of the fold buttons a hook declares under a skin
    // (number 1) of mode skinMode, in declaration order.
    std::vector<uint32_t> FoldWords(const char* hook, int32_t skinMode) {
        const CVQVar custom = w.Config()["Setup"]["Custom"];
        custom["Skin"] = 1;
        custom["SkinMode"][1] = skinMode;
        std::vector<uint32_t> words;
        for (const auto& widget : Build(hook).widgets)
            if (widget.kind == VQW_KIND_COLLAPSE) words.push_back(widget.flags);
        return words;
    }
    int32_t Run(const RecordingWidger::Widget* widget) {
        EXPECT_NE(widget, nullptr);
        if (!widget || !widget->method) return E_NOTIMPL;
        return widget->method(widget->object, widget->p1, widget->p2, Ctx());
    }
    int32_t Idle() { return w.world->Root().Host().CallHooks("Idle", 0, 0, Ctx(), 0, 0, 0); }
    int32_t Hook(const char* name, int32_t subKey, CVQVar* data, IVQDrawer* drawer) {
        return w.world->Root().Host().CallHooks(name, subKey, 0, Ctx(), reinterpret_cast<intptr_t>(data),
                                         reinterpret_cast<intptr_t>(drawer), 0);
    }

    // The five access codes, hashed as the settings hold them.
    void SetAccessCodes() {
        const CVQVar codes = w.Config()["Setup"][Key("VQService")]["AccessCodes"];
        const char* plain[] = {nullptr, "svc-one", "admin-two", "remote-load", "remote-save", "remote-lim"};
        for (int n = 1; n <= 5; ++n)
            codes[n] = kestrola::os::hashSecret(std::string_view(plain[n]), kestrola::os::SecretCost::Least).c_str();
    }
    void Type(const char* code) { OwnParams()["Temp"]["Password"] = code; }

    std::filesystem::path AcqFolder() {
        char16_t buffer[260] = {};
        w.Root().RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, Ctx(), 0, 0, buffer, nullptr, nullptr, nullptr);
        return kestrola::os::mapPath(std::u16string(buffer), kestrola::os::PathAccess::write);
    }
    static std::string ReadFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    kestrola::testing::TestWidgetService widgets;
    PointDetectorWorld w;

private:
    std::string m_OldDataHome;
};

}  // namespace service_testing
