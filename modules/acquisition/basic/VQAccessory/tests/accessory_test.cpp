// VQAccessory staged in the assembled program: Z is VQPifoc, whose piezo
// output is this module's "Piezo", on a "GPIB-32" stand-in with the focus
// controller; the spectra and the live video come from the stand-in
// sequencer.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/focus_gpib/focus_gpib_control.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/synthetic_data.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_block.h"
#include "sdk/vq_instrument_codes.h"

using kestrola::acquisition_testing::StageWorld;
using Frame = std::vector<uint8_t>;

// A read of Z comes back in whole piezo counts and in motor steps of 0.01.
constexpr double kCount = 1 / 40.95 + 0.01;

namespace {

class AccessoryTest : public ::testing::Test {
protected:
    AccessoryTest() : w("accessory") {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_FOCUS_GPIB_STAND_IN_DIR));
        library = ::dlopen(KESTROLA_FOCUS_GPIB_STAND_IN_DIR "/GPIB-32.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(library, "FocusGpibReset"));
        written = reinterpret_cast<decltype(written)>(::dlsym(library, "FocusGpibWritten"));
        piezo = reinterpret_cast<decltype(piezo)>(::dlsym(library, "FocusGpibPiezo"));
        silent = reinterpret_cast<decltype(silent)>(::dlsym(library, "FocusGpibSilent"));
        holdFrom = reinterpret_cast<decltype(holdFrom)>(::dlsym(library, "FocusGpibHoldFrom"));
        release = reinterpret_cast<decltype(release)>(::dlsym(library, "FocusGpibRelease"));
        waiting = reinterpret_cast<decltype(waiting)>(::dlsym(library, "FocusGpibReadsWaiting"));
        reset(1);
        w.Load("VQPifoc");
        w.Load("VQAccessory");
        // The program's first refresh after load: Z probes the piezo by
        // setting it to mid-travel; the tests start from its log cleared.
        w.Read("Z");
        reset(1);
        Params()["From"] = -10.0;
        Params()["To"] = 10.0;
        Params()["Step"] = 1.0;
    }
    ~AccessoryTest() override {
        if (library) ::dlclose(library);
    }
    CVQVar Params() { return w.ModuleParams("VQAccessory"); }
    std::vector<Frame> Frames() {
        std::vector<uint8_t> all(static_cast<size_t>(written(nullptr, 0)) * 3);
        written(all.data(), static_cast<int32_t>(all.size()));
        std::vector<Frame> frames;
        for (size_t i = 0; i + 3 <= all.size(); i += 3) frames.emplace_back(all.begin() + i, all.begin() + i + 3);
        return frames;
    }
    int32_t Autofocus(double* z, int32_t mode, int32_t type, CVQStatus* ctx = nullptr) {
        CVQParList list("Z", CVQPar(static_cast<void*>(z)), "Mode", CVQPar(mode), "Type", CVQPar(type));
        int32_t result = 0;
        std::thread sender([&] { result = w.Root().CallModule("VQAccessory", "Autofocus", &list, ctx ? ctx : w.Ctx(), 0); });
        sender.join();
        return result;
    }
    // A run of From = To = 0 and Step 0, read by the CCD on a spectrograph
    // whose window at 700 nm is about 656-744 nm.
    void SpectralRunAt700() {
        Params()["From"] = 0.0;
        Params()["To"] = 0.0;
        Params()["Step"] = 0.0;
        w.SetDetectors({"VQCCD"}, 0);
        const CVQVar spectro = w.Instrument();
        spectro["Angle"][0] = -12.0;
        spectro["Focal"][0] = 250.0;
        spectro["Gamma"][0] = 1.5;
        spectro["Center"][0][static_cast<int32_t>(GetHash("VQCCD"))] = 512;
        w.Config()["Hardware"]["Devices"]["VQCCD"]["PixelSize"] = 26.0;
        w.Config()["Hardware"]["Devices"]["VQCCD"]["Zonesd"][0] = 1024;
        w.SetLinear("Spectro", 0.001, 700.0);
    }
    std::vector<float> Curve(const char* node) {
        const CVQVar values = w.Data()["Datas"][static_cast<int32_t>(Params()[node])]["Matrix"]["Axis"][0]["Values"];
        float* block = nullptr;
        const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> copy;
        if (block && n > 0) copy.assign(block, block + n);
        if (block) values.Release(block, VQT_GET_BLOCK);
        return copy;
    }

    StageWorld w;
    void* library = nullptr;
    decltype(&FocusGpibReset) reset = nullptr;
    decltype(&FocusGpibWritten) written = nullptr;
    decltype(&FocusGpibPiezo) piezo = nullptr;
    decltype(&FocusGpibSilent) silent = nullptr;
    decltype(&FocusGpibHoldFrom) holdFrom = nullptr;
    decltype(&FocusGpibRelease) release = nullptr;
    decltype(&FocusGpibReadsWaiting) waiting = nullptr;
};

TEST_F(AccessoryTest, ReflectionAutofocusFindsTheFocusCoarseThenFine) {
    double z = -99;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_NEAR(z, 3.2, 1.0);
    EXPECT_NEAR(w.Read("Z"), z, kCount);
    // Every move frame is 255, hi, lo of trunc(Z x 40.95 + 2048); the last one is the result.
    int moves = 0;
    Frame last;
    for (const Frame& f : Frames()) {
        if (f[0] == 255) {
            ++moves;
            last = f;
            EXPECT_LE(f[1], 0x0F);
        } else {
            EXPECT_EQ(f[0], 2) << "only reads besides the moves";
            EXPECT_EQ(f[1], 0x08);
            EXPECT_EQ(f[2], 0x00);
        }
    }
    EXPECT_GT(moves, 5);
    const auto counts = static_cast<int32_t>(std::trunc(z * 40.95 + 2048));
    EXPECT_EQ(last, (Frame{255, static_cast<uint8_t>(counts >> 8), static_cast<uint8_t>(counts & 0xFF)}));
    EXPECT_EQ(piezo(), counts);
    // The coarse curve and the fine one are two documents.
    const std::vector<float> coarse = Curve("DataID1"), fine = Curve("DataID");
    ASSERT_FALSE(coarse.empty());
    ASSERT_FALSE(fine.empty());
    EXPECT_NE(static_cast<int32_t>(Params()["DataID1"]), static_cast<int32_t>(Params()["DataID"]));
    EXPECT_LT(coarse.size(), 21u) << "the coarse pass skips ahead";
    EXPECT_NE(coarse.size(), fine.size());
    const int32_t id = Params()["DataID"];
    EXPECT_STREQ(w.Data()["Datas"][id]["Type"].GetString().c_str(), "AfProfile");
    EXPECT_NEAR(w.Data()["Cursors"]["AfProfile"]["Values"][4]["Z"][0].Get(0.0), z, 1e-9);
}

// The curve is written through line access: a document's "MaxRow" limits it
// to MaxRow + 1 lines (0 and -1: no limit), so one below -1 keeps every line
// out while the Z positions are still written, and the largest lets every
// line through; a closed document is made anew.
TEST_F(AccessoryTest, TheProfileLinesFollowTheDocumentsMaxRow) {
    for (const int32_t maxRow : {0, 3, -2, INT32_MAX}) {
        SCOPED_TRACE(maxRow);
        int32_t id = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        w.Data()["Datas"][id]["Temp"]["MaxRow"] = maxRow;
        Params()["DataID"] = id;
        Params()["DataID1"] = 999999;  // no such document
        double z = -99;
        ASSERT_EQ(Autofocus(&z, 0, 0), 0);
        EXPECT_EQ(static_cast<int32_t>(Params()["DataID"]), id);
        EXPECT_NE(static_cast<int32_t>(Params()["DataID1"]), 999999) << "a new document";
        const std::vector<float> curve = Curve("DataID");
        ASSERT_FALSE(curve.empty());
        const bool written = std::any_of(curve.begin(), curve.end(), [](float v) { return v != 0; });
        EXPECT_EQ(written, maxRow != -2);
        float* zs = nullptr;
        const CVQVar axis = w.Data()["Datas"][id]["Matrix"]["Axis"][1]["Values"];
        const int32_t n = axis.Call(VQ_FLOAT, &zs, 0, VQT_GET_BLOCK);
        ASSERT_EQ(static_cast<size_t>(n), curve.size());
        EXPECT_NE(zs[0], zs[n - 1]) << "the Z positions";
        axis.Release(zs, VQT_GET_BLOCK);
    }
}

// A scan of one pass leaves its curve in both documents; with the curve
// frame's bit 0x400 set nothing is recorded and the cursor stays.
TEST_F(AccessoryTest, OnePassFillsBothDocumentsAndTheFramesBitRecordsNothing) {
    Params()["From"] = -2.0;
    Params()["To"] = 2.0;
    double z = -99;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    const std::vector<float> first = Curve("DataID1"), last = Curve("DataID");
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first, last);
    EXPECT_NE(static_cast<int32_t>(Params()["DataID1"]), static_cast<int32_t>(Params()["DataID"]));

    Params()["DataID1"] = 0;
    Params()["DataID"] = 0;
    w.Data()["Cursors"]["AfProfile"]["Values"][4]["Z"][0] = 77.0;
    w.Data()["Widgets"]["VQAccessory"]["Profile"] = 0x400;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["DataID1"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["DataID"]), 0);
    EXPECT_EQ(w.Data()["Cursors"]["AfProfile"]["Values"][4]["Z"][0].Get(0.0), 77.0);
}

// The panel's declarations as kinds and texts, group by group.
std::string Declared(StageWorld& w) {
    std::string out;
    for (const auto& widget : kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0).widgets) {
        switch (widget.kind) {
            case VQW_KIND_OPEN_GROUP: out += "("; continue;
            case VQW_KIND_CLOSE_GROUP: out += ")"; continue;
            case VQW_KIND_FRAME: out += "F"; break;
            case VQW_KIND_GRID: out += "G"; break;
            case VQW_KIND_COLLAPSE: out += "+"; break;
            case VQW_KIND_FOLD_IMAGE: out += "x"; break;
            case VQW_KIND_IMAGE: out += "I"; break;
            case VQW_KIND_LABEL: out += "L"; break;
            case VQW_KIND_COMBO: out += "C"; break;
            case VQW_KIND_MENU_ENTRY: out += "M"; break;
            case VQW_KIND_EDIT: out += "E"; break;
            case VQW_KIND_CHECK: out += "K"; break;
            case VQW_KIND_BUTTON: out += "B"; break;
            case VQW_KIND_AREA: out += "A"; break;
            default: out += "?"; break;
        }
        if (!widget.text.empty()) out += "'" + widget.text + "'";
    }
    return out;
}

// The panel declares the header, the body's rows (the spectral options and
// the reflection monitor inside the Z-range grid's group) and the curve's
// frame in the order and nesting of its groups, for the measure shown.
TEST_F(AccessoryTest, TheAutofocusPanelDeclaresItsGroupsInOrder) {
    const std::string header = "F'AutoFocus'(+)(G(Ix))";
    const std::string type = "(G(L'Type'C(M'Reflection'M'Spectral'M'Video')LL'Offset'EL)";
    const std::string z = "G(L'Z limits&&step'EEEL";
    const std::string curve = "F'Profile'(+)(A'AFProfile'))";
    w.Data()["Info"]["Modules"] = 2;
    const struct {
        int32_t type;
        std::string rows;
    } rows[] = {
        {1, "G(L'Range'L'(nm)')EEKLL'Acq. time (s)'EL'Base'K)"},
        {0, ")G(L'Reflection'G(KEL'% 'B'AGC'))"},
        {2, ")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Params()["Type"] = row.type;
        EXPECT_EQ(Declared(w), header + type + z + row.rows + curve);
    }
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Widgets"]["VQAccessory"]["Profile"]), 0x80400)
        << "a fresh curve frame records nothing";
}

// The compact layout has the picture "AFSmall" for a header and the start
// button in the body's first rows; the spectral range's labels and fields
// are greyed (0x100) while bit 0 of "SpMode" is clear.
TEST_F(AccessoryTest, TheCompactLayoutStartsInTheRowsAndTheSpectralRangeGreysWithItsBox) {
    const CVQVar custom = w.Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = 0x40000;
    Params()["Type"] = 1;
    for (const int32_t spMode : {0, 1, 2}) {
        SCOPED_TRACE(spMode);
        Params()["SpMode"] = spMode;
        const uint32_t h = (spMode & 1) ? 0 : 0x100;
        const auto panel = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
        ASSERT_FALSE(panel.widgets.empty());
        EXPECT_EQ(panel.widgets[0].kind, VQW_KIND_FRAME);
        EXPECT_EQ(panel.widgets[0].image, "AFSmall");
        EXPECT_EQ(panel.widgets[0].a, 1);
        EXPECT_EQ(panel.widgets[0].flags, 0) << "no folded state taken over";
        EXPECT_NE(panel.widgets[1].kind, VQW_KIND_COLLAPSE) << "no fold box in the compact header";
        std::string order;
        std::vector<uint32_t> range;
        bool inRange = false;
        for (const auto& widget : panel.widgets) {
            if (widget.kind == VQW_KIND_IMAGE) order += "Run ";
            if (widget.kind == VQW_KIND_LABEL && widget.text == "Offset") order += "Offset ";
            if (widget.kind == VQW_KIND_LABEL && widget.text == "Range") inRange = true;
            if (widget.kind == VQW_KIND_CHECK) inRange = false;
            if (inRange && widget.kind != VQW_KIND_CLOSE_GROUP) range.push_back(static_cast<uint32_t>(widget.flags));
        }
        EXPECT_EQ(order, "Run Offset ");
        EXPECT_EQ(range, (std::vector<uint32_t>{h + 2, h + 2, h | 0x8000000, h | 0x8000000}));
    }
}

// The measure list: bound to "Mode" with the two surface entries first
// while the active video has a topography, to "Type" otherwise; no
// "Reflection" on an accessory choice with Skip bit 4; "Build" while the
// Z stage in use offers the piezo focus as a choice not skipped (any such
// choice, searched from the end). Each entry only stores its index. The
// Z-range fields are greyed for kind 3 (surface mode, or the controller's
// own search) and the reflection monitor shows only for kind 0 on the
// service level: elsewhere "ReadDiode" is switched off.
TEST_F(AccessoryTest, TheMeasureListFollowsTheTopographyTheAccessoryAndTheZStage) {
    const CVQVar config = w.Config();
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][8][0] = 0;
    config["Hardware"]["Selectors"]["StageZ"] = 9;
    config["Common"]["MotorPos"][9][0] = 0;
    const CVQVar accessory = config["Hardware"]["Motors"]["Accessory"][0];
    const CVQVar stageZ = config["Hardware"]["Motors"]["StageZ"][0];
    const int32_t pifoc = static_cast<int32_t>(GetHash("VQPifoc"));
    w.Data()["Info"]["Modules"] = 2;
    const struct {
        bool topography;
        int32_t type, mode, accessorySkip;
        std::vector<int32_t> zValues;  // 1: the piezo focus
        int32_t zSkip;
        std::string entries;
        bool greyed, monitor;
    } cases[] = {
        {false, 0, 9, 0, {}, 0, "Reflection Spectral Video", false, true},
        {false, 2, 9, 0x10, {}, 0, "Spectral Video", true, false},
        {false, 1, 9, 0, {0, 1}, 0, "Reflection Spectral Video Build", false, false},
        {false, 1, 9, 0, {1, 0}, 1, "Reflection Spectral Video", false, false},
        {false, 1, 9, 0, {1, 1}, 2, "Reflection Spectral Video Build", false, false},
        {false, 1, 9, 0, {1, 1}, 3, "Reflection Spectral Video", false, false},
        {true, 9, 0, 0, {}, 0, "Surface (Focura) Surface + Spectral Reflection Spectral Video", true, false},
        {true, 9, 2, 0, {}, 0, "Surface (Focura) Surface + Spectral Reflection Spectral Video", false, true},
        {true, 9, 1, 0x10, {1}, 0, "Surface (Focura) Surface + Spectral Spectral Video Build", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries + " " + std::to_string(c.type) + "/" + std::to_string(c.mode) + "/" +
                     std::to_string(c.zSkip));
        if (c.topography) {
            w.Data()["Datas"][5001] = 0;
            w.Data()["Datas"][5002] = 0;
            w.Data()["ActDataType"]["Video"] = 5001;
            w.Data()["Depends"][5001]["Topo"][0] = 5002;
        } else {
            w.Data()["ActDataType"]["Video"] = 0;
        }
        Params()["Type"] = c.type;
        Params()["Mode"] = c.mode;
        Params()["ReadDiode"] = 1;
        accessory["Skip"] = c.accessorySkip;
        stageZ["Names"].Remove(1);
        stageZ["Values"].Remove(1);
        for (size_t k = 0; k < c.zValues.size(); ++k) {
            const auto i = static_cast<int32_t>(k);
            stageZ["Names"][i] = c.zValues[k] ? "Piezo" : "Motor";
            stageZ["Values"][i] = c.zValues[k] ? pifoc : 1234;
        }
        stageZ["Skip"] = c.zSkip;

        using kestrola::acquisition_testing::RowRecorder;
        const auto panel = kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "AcqTabOpt", 0);
        std::string entries, bound;
        bool inCombo = false, plain = true;
        uint32_t zFlags = 0;
        for (const auto& widget : panel.widgets) {
            if (widget.kind == VQW_KIND_COMBO) {
                inCombo = true;
                bound = static_cast<int32_t>(widget.node) == c.mode ? "Mode" : "Type";
                EXPECT_EQ(widget.flags, 0x8000001u);
            } else if (inCombo && widget.kind == VQW_KIND_CLOSE_GROUP) {
                inCombo = false;
            } else if (inCombo && widget.kind != VQW_KIND_OPEN_GROUP) {
                EXPECT_EQ(widget.kind, VQW_KIND_MENU_ENTRY) << widget.text;
                plain = plain && widget.object && !widget.method;
                entries += (entries.empty() ? "" : " ") + widget.text;
            } else if (widget.kind == VQW_KIND_LABEL && widget.text == "Z limits&&step") {
                zFlags = widget.flags;
            }
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(bound, c.topography ? "Mode" : "Type");
        EXPECT_TRUE(plain) << "an entry bound to a command";
        EXPECT_EQ(zFlags, c.greyed ? 0x200100u : 0x200000u);
        EXPECT_EQ(panel.Find(VQW_KIND_BUTTON, "AGC") != nullptr, c.monitor);
        EXPECT_EQ(static_cast<int32_t>(Params()["ReadDiode"]), c.monitor ? 1 : 0);
    }
    w.Data()["Info"]["Modules"] = 0;
    Params()["Type"] = 0;
    Params()["ReadDiode"] = 1;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["ReadDiode"]), 0) << "the monitor off the service level";
}

// The curve's graph area is set up once, keeping what is already there, and
// marked (4096) on every pass.
TEST_F(AccessoryTest, TheCurvesAreaIsSetUpOnceKeepingWhatItHolds) {
    const CVQVar area = w.Data()["Areas"]["AFProfile"];
    const auto cursor = static_cast<int32_t>(GetHash("AfProfile"));
    const struct {
        int32_t style;  // 0: none
        int32_t cursor;
        int32_t expectedStyle, expectedCursor;
    } cases[] = {{0, 0, 61456, cursor}, {0x20, 77, 0x1020, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        area.Remove(1);
        w.Data()["Cursors"]["AfProfile"].Remove(1);
        if (c.style) area["Style"] = c.style;
        if (c.cursor) area["Cursor"] = c.cursor;
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
        EXPECT_EQ(std::string(area["Type"].GetString().c_str()), "AFProfile");
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), c.expectedStyle);
        EXPECT_EQ(static_cast<int32_t>(area["Cursor"]), c.expectedCursor);
        EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), cursor);
        EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), cursor);
        EXPECT_EQ(static_cast<int32_t>(w.Data()["Cursors"]["AfProfile"]["ActIndex"]), 4);
        area["Style"] = 0x20;
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), 0x1020) << "set up once, marked on each pass";
    }
}

// The curve's frame takes the skin's side for its fold button whatever form
// the header takes: 0x80005 where the skin puts expanders on the left.
TEST_F(AccessoryTest, TheCurveFramesFoldButtonFollowsTheSkin) {
    using kestrola::acquisition_testing::FoldWordsUnderSkin;
    const struct {
        int32_t skinMode;
        uint32_t curve;
    } cases[] = {
        {0, 0x80004},
        {VQ_SKIN_LEFT_EXPANDERS, 0x80005},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, 0x80005},
        {VQ_SKIN_NO_HEADER_PICTURE, 0x80004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        const std::vector<uint32_t> words = FoldWordsUnderSkin(*w.world, w.Ctx(), "AcqTabOpt", 0, c.skinMode);
        ASSERT_EQ(words.size(), 2u) << "the header's and the curve's";
        EXPECT_EQ(words.back(), c.curve);
    }
}

// "Start autofocus" pressed on the GUI thread only asks the sequencer for a
// run; on a call thread it runs only when a run was asked for.
TEST_F(AccessoryTest, TheStartButtonAsksForARunOnTheGuiThreadAndRunsOneAskedForElsewhere) {
    w.Data()["Info"]["Modules"] = 2;
    const auto panel = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
    const auto* start = panel.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_TRUE(start && start->method);
    const CVQVar asked = w.Par()["Params"]["VQAcquisition"]["RunAutof"];
    asked = 0;
    const size_t before = Frames().size();
    EXPECT_EQ(start->method(start->object, start->p1, start->p2, w.Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(asked), 1);
    EXPECT_EQ(Frames().size(), before) << "the GUI thread runs no autofocus";
    asked = 0;
    int32_t result = -1;
    std::thread call([&] { result = start->method(start->object, start->p1, start->p2, w.Ctx()); });
    call.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<int32_t>(asked), 0);
    EXPECT_EQ(Frames().size(), before) << "no run was asked for";
    // Only bit 0 asks for a run; a run leaves the request as it found it.
    const auto press = [&](int32_t request) {
        asked = request;
        std::thread worker([&] { result = start->method(start->object, start->p1, start->p2, w.Ctx()); });
        worker.join();
        EXPECT_EQ(result, 0) << request;
        EXPECT_EQ(static_cast<int32_t>(asked), request);
    };
    press(2);
    EXPECT_EQ(Frames().size(), before) << "bit 0 clear";
    press(3);
    EXPECT_GT(Frames().size(), before) << "a full run of the configured measure";
    EXPECT_NEAR(w.Read("Z"), 3.2, 1.0) << "at the focus";
}

TEST_F(AccessoryTest, AStopSendsZBackToTheEntryZ) {
    double entry = 1.5;
    CVQParList move("Z", CVQPar(static_cast<void*>(&entry)), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQAccessory", "Autofocus", &move), 0);
    // Mode 3 moved Z through the motor service.
    const double entryZ = w.Read("Z");
    EXPECT_NEAR(entryZ, 1.5, kCount);
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx = *w.Ctx();
    ctx.m_pStopWord = &stop;
    ctx.m_nStopMask = 1;
    // The scan is held at its twelfth exchange, the stop comes, the scan goes on.
    holdFrom(written(nullptr, 0) + 12);
    std::thread stopper([&] {
        while (waiting() == 0) std::this_thread::yield();
        stop = 1;
        release();
    });
    double z = -99;
    const int32_t result = Autofocus(&z, 0, 0, &ctx);
    stopper.join();
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(z, entryZ, 1e-9);
    EXPECT_NEAR(w.Read("Z"), entryZ, kCount);
    EXPECT_GT(written(nullptr, 0), 12) << "the scan had begun";
}

// Mode 2 leaves Z at the entry Z and hands the final position to the stage
// behind "StageXY" ("KESTO" with "Mode" 5): the found Z, or the entry Z
// when the scan was stopped.
TEST_F(AccessoryTest, Mode2HandsTheXYStageTheFoundZOrAfterAStopTheEntryZ) {
    kestrola::acquisition_testing::LinkModules(
        std::filesystem::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC",
        w.folder / "tree/MODULES/ACQUISITION/BASIC");
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Names"][0] = "VQStageSim";
    stage["Modules"][0] = "VQStageSim";
    stage["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQStageSim")));
    stage["Steps"][0] = 0;
    w.Config()["Common"]["MotorPos"]["StageXY"]["VQSim"] = 0;
    const CVQVar sim = w.Par()["Locals"]["VQStageSim"];

    double entry = 1.5;
    CVQParList move("Z", CVQPar(static_cast<void*>(&entry)), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQAccessory", "Autofocus", &move), 0);
    const double entryZ = w.Read("Z");
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        std::atomic<uint32_t> stop{0};
        CVQStatus ctx = *w.Ctx();
        ctx.m_pStopWord = &stop;
        ctx.m_nStopMask = 1;
        std::thread stopper;
        if (stopped) {
            holdFrom(written(nullptr, 0) + 12);
            stopper = std::thread([&] {
                while (waiting() == 0) std::this_thread::yield();
                stop = 1;
                release();
            });
        }
        const int32_t sent = sim["KestoSteps"].GetSize();
        double z = -99;
        EXPECT_EQ(Autofocus(&z, 2, 0, &ctx), 0);
        if (stopper.joinable()) stopper.join();
        EXPECT_NEAR(w.Read("Z"), entryZ, kCount);
        if (stopped) EXPECT_NEAR(z, entryZ, 1e-9);
        else EXPECT_NEAR(z, 3.2, 1.0);
        ASSERT_EQ(sim["KestoSteps"].GetSize(), sent + 1) << "one KESTO a run";
        EXPECT_EQ(w.Texts(sim["Calls"]).back(), "KESTO 5");
        EXPECT_NEAR(sim["KestoSteps"][sent].Get(0.0), z, 1e-9);
    }
}

// A range or step that gives no point count, or more points than a count
// holds, is refused with a report and Z goes back to the entry Z.
// A short range is scanned point by point from its first limit: an empty
// range with no step is three points around the start, a range given from
// above runs downwards with the step's sign turned.
TEST_F(AccessoryTest, AShortScanMovesThroughItsPointsFromTheFirstLimit) {
    double entry = 1.5;
    CVQParList move("Z", CVQPar(static_cast<void*>(&entry)), "Mode", CVQPar(3));
    struct Case {
        double from, to, step;
        std::vector<double> points;
    } const cases[] = {{0, 0, 0, {-1, 0, 1}},
                       {10, -10, 2, {10, 8, 6, 4, 2, 0, -2, -4, -6, -8, -10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Params()["From"] = c.from;
        Params()["To"] = c.to;
        Params()["Step"] = c.step;
        ASSERT_EQ(w.Call("VQAccessory", "Autofocus", &move), 0);
        const double start = w.Read("Z");
        reset(1);
        double z = -99;
        ASSERT_EQ(Autofocus(&z, 0, 1), 0);
        std::vector<int32_t> moved;
        for (const Frame& f : Frames())
            if (f[0] == 255) moved.push_back(f[1] << 8 | f[2]);
        ASSERT_GE(moved.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(moved[i], static_cast<int32_t>(std::trunc((start + c.points[i]) * 40.95 + 2048))) << i;
    }
}

TEST_F(AccessoryTest, AScanWithoutAUsableCountIsRefusedAndZGoesBack) {
    double entry = 1.5;
    CVQParList move("Z", CVQPar(static_cast<void*>(&entry)), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQAccessory", "Autofocus", &move), 0);
    struct Case {
        double from, to, step;
    } const cases[] = {{0, 10, 1e-12}, {std::nan(""), 10, 1}, {-1e308, 1e308, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Params()["From"] = c.from;
        Params()["To"] = c.to;
        Params()["Step"] = c.step;
        const size_t errors = w.Errors().size();
        const double entryZ = w.Read("Z");
        double z = -99;
        EXPECT_EQ(Autofocus(&z, 0, 0), E_FAIL);
        EXPECT_NEAR(z, entryZ, kCount);
        EXPECT_NEAR(w.Read("Z"), entryZ, kCount);
        ASSERT_EQ(w.Errors().size(), errors + 1);
        EXPECT_NE(w.Errors().back().find("no usable range or step"), std::string::npos);
    }
}

TEST_F(AccessoryTest, ZServicesAndCommandErrors) {
    double z = 2.0;
    CVQParList list;
    EXPECT_EQ(w.Call("VQAccessory", "Nothing", &list), E_NOTIMPL);
    CVQParList noZ("Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &noZ), E_FAIL);
    EXPECT_EQ(Autofocus(&z, 4, 0), E_FAIL) << "no kept Z";
    EXPECT_EQ(Autofocus(&z, 7, 0), E_FAIL) << "no such mode";
    ASSERT_EQ(Autofocus(&z, 3, 0), 0);
    ASSERT_EQ(Autofocus(nullptr, 1, 0), 0);  // keeps 2.0
    double other = -4.0;
    ASSERT_EQ(Autofocus(&other, 3, 0), 0);
    double read = 0;
    ASSERT_EQ(Autofocus(&read, 5, 0), 0);
    EXPECT_NEAR(read, -4.0, kCount);
    ASSERT_EQ(Autofocus(nullptr, 4, 0), 0);
    EXPECT_NEAR(w.Read("Z"), 2.0, kCount) << "back to the kept Z";
    EXPECT_EQ(Autofocus(nullptr, 4, 0), E_FAIL) << "the kept Z is used once";
    double reflection = 0;
    ASSERT_EQ(Autofocus(&reflection, 6, 0), 0);
    EXPECT_GT(reflection, 10);
    EXPECT_LT(reflection, 70);
}

// Parameters as callers may get them wrong: a Z given as a value rather than
// by address is no Z, a mode passed by a null address reads as 0, and a
// "Piezo" without "Scale", or refused for want of a Z, keeps the scale of the
// move before.
TEST_F(AccessoryTest, CommandParametersOfTheWrongFormAreNoValues) {
    double scale = 50, z = 1;
    CVQParList move("Scale", CVQPar(static_cast<void*>(&scale)), "Z", CVQPar(static_cast<void*>(&z)),
                    "Mode", CVQPar(1));
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
    ASSERT_EQ(piezo(), 2048 + 81);
    const size_t before = Frames().size();
    CVQParList byValue("Z", CVQPar(2.5), "Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &byValue), E_FAIL);
    EXPECT_EQ(Frames().size(), before) << "a failed command sends nothing";
    double otherScale = 10;
    CVQParList noZ("Scale", CVQPar(static_cast<void*>(&otherScale)), "Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &noZ), E_FAIL);
    EXPECT_EQ(Frames().size(), before) << "no Z: nothing sent";

    z = 2;
    CVQParList noScale("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &noScale), 0);
    EXPECT_EQ(piezo(), 2048 + 163) << "still 81.9 counts per unit";

    // A read (mode 0) by a null address: the status of the last move, Z untouched.
    w.clock.advance(std::chrono::milliseconds(600));
    double kept = 7;
    CVQParList nullMode("Z", CVQPar(static_cast<void*>(&kept)), "Mode", CVQPar::ByPointer(VQ_INT, nullptr));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &nullMode), 0);
    EXPECT_EQ(Frames().back(), (Frame{2, 0x08, 0x00}));

    // "Autofocus" with a Z of the wrong form and a null Type: mode 5 reads Z
    // into nothing and fails no one.
    CVQParList badAutofocus("Z", CVQPar(1.0), "Mode", CVQPar(5), "Type", CVQPar::ByPointer(VQ_INT, nullptr));
    EXPECT_EQ(w.Call("VQAccessory", "Autofocus", &badAutofocus), 0);
}

TEST_F(AccessoryTest, PiezoMovesAreFramedAndReadsThrottled) {
    struct Case {
        double z;
        Frame frame;
    };
    // Scale 100: 40.95 counts per unit from the middle, truncated, clamped.
    const std::vector<Case> cases = {{0, {255, 0x08, 0x00}},     {3.2, {255, 0x08, 0x83}},
                                     {-1.0, {255, 0x07, 0xD7}},  {60, {255, 0x0F, 0xFF}},
                                     {-60, {255, 0x00, 0x00}}};
    double scale = 100;
    for (const Case& c : cases) {
        double z = c.z;
        CVQParList move("Scale", CVQPar(static_cast<void*>(&scale)), "Z", CVQPar(static_cast<void*>(&z)), "Mode",
                        CVQPar(1));
        ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
        EXPECT_EQ(Frames().back(), c.frame) << c.z;
    }
    // A read within 500 ms of the last exchange gives the cached status and leaves Z alone.
    const size_t before = Frames().size();
    double z = 123;
    CVQParList read("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(0));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &read), 0);
    EXPECT_EQ(Frames().size(), before);
    EXPECT_EQ(z, 123);
    w.clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &read), 0);
    EXPECT_EQ(Frames().back(), (Frame{2, 0x08, 0x00}));
    EXPECT_NEAR(z, -2048 / 40.95, 1e-9) << "where the clamped move left it";
    // Scale 50: 81.9 counts per unit.
    scale = 50;
    z = 1;
    CVQParList move("Scale", CVQPar(static_cast<void*>(&scale)), "Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
    EXPECT_EQ(piezo(), 2048 + 81);
}

// A move to the Z a move read back lands on the same count: the read-back
// is a whole count divided by the scale, which the truncation must not take
// one count lower. A fraction of a count is still truncated.
TEST_F(AccessoryTest, AMoveToTheZReadBackStaysOnItsCount) {
    for (double scale : {100.0, 50.0, 75.0}) {
        const double perUnit = 4095 / scale;
        int32_t drifted = 0;
        for (int32_t n = 0; n < 4096; ++n) {
            double z = (n - 2048 + 0.5) / perUnit;
            CVQParList move("Scale", CVQPar(static_cast<void*>(&scale)), "Z",
                            CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
            ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
            ASSERT_EQ(piezo(), n) << "half a count above " << n << " at scale " << scale;
            // z now holds the position read back; move there again.
            ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
            if (piezo() != n && drifted++ < 3)
                ADD_FAILURE() << "count " << n << " became " << piezo() << " at scale " << scale;
        }
        EXPECT_EQ(drifted, 0) << "counts that moved at scale " << scale;
    }
}

TEST_F(AccessoryTest, ASilentControllerLeavesItsErrorForTheIdleReport) {
    silent(1);
    double z = 0;
    CVQParList read("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &read), E_FAIL);
    Params()["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("read error"), std::string::npos) << errors.back();
    EXPECT_NE(errors.back().find("Pifoc"), std::string::npos) << errors.back();
    EXPECT_NE(errors.back().find("ID=1 "), std::string::npos) << errors.back();
    EXPECT_EQ(Params()["Reflect"].Get(0.0), -1) << "the read request comes back unchanged";
    // Reported once: the next read, answered, adds nothing.
    silent(0);
    w.clock.advance(std::chrono::milliseconds(600));
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_GT(Params()["Reflect"].Get(0.0), 0);
    EXPECT_EQ(w.Errors().size(), errors.size());
}

// A reply cut short is no reply: a read of fewer than its 4 bytes fails
// with "read error" and Z stays as it was, for every length short of 4.
TEST_F(AccessoryTest, AReplyCutShortIsAReadError) {
    const auto shortReply =
        reinterpret_cast<decltype(&FocusGpibShortReply)>(::dlsym(library, "FocusGpibShortReply"));
    ASSERT_NE(shortReply, nullptr);
    for (int32_t bytes : {1, 2, 3}) {
        shortReply(bytes);
        w.clock.advance(std::chrono::milliseconds(600));
        double z = 7;
        CVQParList read("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(0));
        EXPECT_EQ(w.Call("VQAccessory", "Piezo", &read), E_FAIL) << bytes << " bytes";
        EXPECT_EQ(z, 7) << bytes << " bytes";
        Params()["ReadDiode"] = 1;
        w.Data()["Info"]["Modules"] = 2;
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
        const std::vector<std::string> errors = w.Errors();
        ASSERT_FALSE(errors.empty()) << bytes << " bytes";
        EXPECT_NE(errors.back().find("read error"), std::string::npos) << errors.back();
    }
    shortReply(0);
    w.clock.advance(std::chrono::milliseconds(600));
    double z = 7;
    CVQParList read("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(0));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &read), 0);
    EXPECT_NEAR(z, 0, 1e-9) << "the piezo in the middle";
}

// The controller's photodiode level is its counts times 0.02442 %: 4095
// counts are 99.9999 %, and a level above 100 % (4096 counts and more) is
// read as -1. Each read is a status command.
TEST_F(AccessoryTest, TheReflectionIsTheDiodeCountsInPercentAndNoneAboveAHundred) {
    const auto setPeak = reinterpret_cast<decltype(&FocusGpibSetPeak)>(::dlsym(library, "FocusGpibSetPeak"));
    ASSERT_NE(setPeak, nullptr);
    Params()["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    struct Case {
        int32_t counts;
        double percent;
    };
    for (const Case& c : {Case{0, 0.0}, Case{2048, 2048 * 0.02442}, Case{4095, 99.9999}, Case{4096, -1.0},
                          Case{30000, -1.0}}) {
        const double level = (c.counts + 0.5) * 0.02442;  // the stand-in counts whole steps of it
        setPeak(0, level, level);
        w.clock.advance(std::chrono::milliseconds(600));
        const size_t before = Frames().size();
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
        EXPECT_NEAR(Params()["Reflect"].Get(-2.0), c.percent, 1e-9) << c.counts << " counts";
        ASSERT_EQ(Frames().size(), before + 1) << c.counts << " counts";
        EXPECT_EQ(Frames().back(), (Frame{2, 0x08, 0x00})) << c.counts << " counts";
    }
}

// An instrument that answers "GetDiode" is the reflection source from the
// first read on: it is asked with -1, then once with the level it gave, and
// every read request asks it with -39; its count is scaled to percent and the
// focus controller is not used.
TEST_F(AccessoryTest, AnInstrumentThatAnswersGetDiodeGivesTheReflection) {
    kestrola::acquisition_testing::LinkModules(
        std::filesystem::path(KESTROLA_DEVICE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
        w.folder / "tree" / "MODULES/ACQUISITION/BASIC");
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    const CVQVar instrument = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    instrument["Values"][0] = static_cast<double>(quintar);
    instrument["Modules"][0] = "VQQuintar";
    w.Load("VQQuintar");
    const CVQVar peer = w.ModuleParams("VQQuintar");
    peer["Diode"] = 1000;
    const int32_t frames = written(nullptr, 0);
    Params()["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_NEAR(Params()["Reflect"].Get(0.0), 1000 * 0.02442, 1e-9);
    ASSERT_EQ(peer["DiodeGiven"].GetSize(), 3);
    EXPECT_EQ(static_cast<int32_t>(peer["DiodeGiven"][0]), -1);
    EXPECT_EQ(static_cast<int32_t>(peer["DiodeGiven"][1]), 1 + 40950) << "1 + trunc(40.95 x 1000)";
    EXPECT_EQ(static_cast<int32_t>(peer["DiodeGiven"][2]), -39);
    EXPECT_EQ(written(nullptr, 0), frames) << "the focus controller is not asked";
    w.clock.advance(std::chrono::milliseconds(600));
    peer["Diode"] = 2000;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_NEAR(Params()["Reflect"].Get(0.0), 2000 * 0.02442, 1e-9);
    EXPECT_EQ(peer["DiodeGiven"].GetSize(), 4) << "the source is decided once";
}

// The level handed to the instrument is 1 + trunc(40.95 x level) held to
// the integer range: a large count from the instrument stays a large level
// and is never sent as a negative number, which asks for a reading.
TEST_F(AccessoryTest, ALargeInstrumentLevelIsHeldToTheIntegerRange) {
    kestrola::acquisition_testing::LinkModules(
        std::filesystem::path(KESTROLA_DEVICE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
        w.folder / "tree" / "MODULES/ACQUISITION/BASIC");
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    const CVQVar instrument = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    instrument["Values"][0] = static_cast<double>(quintar);
    instrument["Modules"][0] = "VQQuintar";
    w.Load("VQQuintar");
    const CVQVar peer = w.ModuleParams("VQQuintar");
    peer["Diode"] = 2000000000;
    Params()["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    ASSERT_GE(peer["DiodeGiven"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(peer["DiodeGiven"][1]), std::numeric_limits<int32_t>::max());
}

// Transfers never overlap: one that finds another still running after 5 s
// (on the program's clock) fails as busy and writes nothing.
TEST_F(AccessoryTest, ATransferWaitingTooLongFailsAsBusy) {
    double first = 1.0;
    CVQParList move("Z", CVQPar(static_cast<void*>(&first)), "Mode", CVQPar(1));
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);  // the link is open
    holdFrom(written(nullptr, 0));
    int32_t held = 0;
    std::thread blocked([&] {
        double z = 2.0;
        CVQParList again("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
        held = w.Root().CallModule("VQAccessory", "Piezo", &again, w.Ctx(), 0);
    });
    while (waiting() == 0) std::this_thread::yield();
    const int32_t frames = written(nullptr, 0);
    double z = 3.0;
    CVQParList second("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    const auto before = w.clock.elapsed();
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &second), E_FAIL);
    EXPECT_GE(w.clock.elapsed() - before, std::chrono::milliseconds(5000));
    EXPECT_EQ(written(nullptr, 0), frames) << "nothing written while the other waits";
    release();
    blocked.join();
    EXPECT_EQ(held, 0);
    Params()["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("busy"), std::string::npos) << w.Errors().back();
}

// A "Piezo" read while another transfer runs does not wait for it: it gives
// the last status and leaves Z alone, even after the 500 ms have passed.
TEST_F(AccessoryTest, APiezoReadDuringATransferGivesTheLastStatus) {
    double first = 1.0;
    CVQParList move("Z", CVQPar(static_cast<void*>(&first)), "Mode", CVQPar(1));
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
    holdFrom(written(nullptr, 0));
    int32_t held = -1;
    std::thread blocked([&] {
        double z = 2.0;
        CVQParList again("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
        held = w.Root().CallModule("VQAccessory", "Piezo", &again, w.Ctx(), 0);
    });
    while (waiting() == 0) std::this_thread::yield();
    w.clock.advance(std::chrono::milliseconds(600));
    const int32_t frames = written(nullptr, 0);
    const auto before = w.clock.elapsed();
    double z = 123;
    CVQParList read("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(0));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &read), 0);
    EXPECT_EQ(z, 123);
    EXPECT_EQ(written(nullptr, 0), frames);
    EXPECT_LT(w.clock.elapsed() - before, std::chrono::milliseconds(50)) << "no wait for the running transfer";
    release();
    blocked.join();
    EXPECT_EQ(held, 0);
}

// The idle monitor reads only when asked, while the flag word allows it,
// at most every 500 ms.
TEST_F(AccessoryTest, TheIdleMonitorReadsOnlyWhenAskedAndPaced) {
    auto idle = [&] { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); };
    const int32_t start = written(nullptr, 0);
    w.Data()["Info"]["Modules"] = 2;
    idle();
    EXPECT_EQ(written(nullptr, 0), start) << "ReadDiode 0: the controller is left alone";
    Params()["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 0;
    idle();
    EXPECT_EQ(written(nullptr, 0), start) << "bit 1 of the flag word clear";
    w.Data()["Info"]["Modules"] = 2;
    idle();
    const int32_t read = written(nullptr, 0);
    EXPECT_GT(read, start);
    EXPECT_NEAR(Params()["Reflect"].Get(0.0), 10 + 60 * std::exp(-3.2 * 3.2 / 8), 0.05);
    idle();
    EXPECT_EQ(written(nullptr, 0), read) << "within 500 ms";
    w.clock.advance(std::chrono::milliseconds(600));
    idle();
    EXPECT_GT(written(nullptr, 0), read);
}

// "AGC" reads the reflection and hands the level to the gain follow-up:
// above 80 gain 1, below 7 gain 10, a gain already set is not sent again.
// While an autofocus runs it leaves the controller to the run.
TEST_F(AccessoryTest, TheAgcButtonFollowsTheGainOnTheLevelItReads) {
    w.Data()["Info"]["Modules"] = 2;
    Params()["Type"] = 0;
    const auto panel = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
    const auto* agc = panel.Find(VQW_KIND_BUTTON, "AGC");
    ASSERT_TRUE(agc && agc->method);
    const auto setPeak = reinterpret_cast<decltype(&FocusGpibSetPeak)>(::dlsym(library, "FocusGpibSetPeak"));
    const auto press = [&] {
        const size_t before = Frames().size();
        EXPECT_EQ(agc->method(agc->object, agc->p1, agc->p2, w.Ctx()), 0);
        const std::vector<Frame> all = Frames();
        return std::vector<Frame>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    const Frame status{2, 0x08, 0x00}, gain1{3, 0x00, 0xFF}, gain10{3, 0xFF, 0xFF};
    setPeak(0, 95, 10);  // 95 % at the piezo's middle
    press();             // the gain is 1 from here on, whatever it was
    const struct {
        double top;  // the level at gain 1
        std::vector<Frame> sent;
    } cases[] = {
        {95, {status}},          // gain 1 already
        {5, {status, gain10}},   // below 7
        {5, {status}},           // 50 % at gain 10
        {9.5, {status, gain1}},  // 95 % at gain 10
        {9.5, {status}},         // 9.5 % at gain 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        setPeak(0, c.top, c.top);
        EXPECT_EQ(press(), c.sent);
    }

    // During a run: nothing sent, no wait for the run's transfer.
    holdFrom(written(nullptr, 0));
    double z = 0;
    std::thread run([&] { Autofocus(&z, 0, 0); });
    while (waiting() == 0) std::this_thread::yield();
    const auto before = w.clock.elapsed();
    EXPECT_TRUE(press().empty());
    EXPECT_LT(w.clock.elapsed() - before, std::chrono::milliseconds(50));
    release();
    run.join();
}

// A gain change whose command never reached the controller leaves the gain
// unknown, so the next level that asks for it sends it again, rather than
// taking the controller for switched and never switching it.
TEST_F(AccessoryTest, AGainChangeThatWasNotSentIsSentAgain) {
    w.Data()["Info"]["Modules"] = 2;
    Params()["Type"] = 0;
    const auto panel = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "AcqTabOpt", 0);
    const auto* agc = panel.Find(VQW_KIND_BUTTON, "AGC");
    ASSERT_TRUE(agc && agc->method);
    const auto setPeak = reinterpret_cast<decltype(&FocusGpibSetPeak)>(::dlsym(library, "FocusGpibSetPeak"));
    const auto failWrites =
        reinterpret_cast<decltype(&FocusGpibFailWrites)>(::dlsym(library, "FocusGpibFailWrites"));
    const auto gain = reinterpret_cast<decltype(&FocusGpibGain)>(::dlsym(library, "FocusGpibGain"));
    ASSERT_TRUE(failWrites && gain);
    const auto press = [&] { EXPECT_EQ(agc->method(agc->object, agc->p1, agc->p2, w.Ctx()), 0); };
    setPeak(0, 95, 95);
    press();  // gain 1 from here on
    ASSERT_EQ(gain(), 1);
    setPeak(0, 5, 5);  // below 7: gain 10 is asked for
    failWrites(3);
    press();
    EXPECT_EQ(gain(), 1) << "the command did not arrive";
    failWrites(0);
    press();
    EXPECT_EQ(gain(), 10) << "sent again";
}

// "Build": the controller searches by itself (command 1); the offset is
// added and Z moved there. A level above 80 after a scan switches the gain
// to 1 (command 3, 0x00) once.
TEST_F(AccessoryTest, TheControllersOwnSearchAndTheGainFollowUp) {
    Params()["OffsetAF"] = 0.5;
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 4), 0);
    const std::vector<Frame> frames = Frames();
    size_t searches = 0;
    for (const Frame& f : frames) searches += f == Frame{1, 0x08, 0x00};
    EXPECT_EQ(searches, 1u);
    EXPECT_NEAR(z, std::lround(3.2 * 40.95) / 40.95 + 0.5, 1e-9);
    EXPECT_EQ(piezo(), static_cast<int32_t>(std::trunc(z * 40.95 + 2048)));

    reinterpret_cast<decltype(&FocusGpibSetPeak)>(::dlsym(library, "FocusGpibSetPeak"))(3.2, 95, 10);
    Params()["OffsetAF"] = 0.0;
    Params()["From"] = -2.0;
    Params()["To"] = 2.0;
    ASSERT_EQ(Autofocus(&z, 0, 1), 0);
    size_t gains = 0;
    for (const Frame& f : Frames()) gains += f == Frame{3, 0x00, 0xFF};
    EXPECT_EQ(gains, 1u);
    EXPECT_EQ(reinterpret_cast<decltype(&FocusGpibGain)>(::dlsym(library, "FocusGpibGain"))(), 1);
}

}  // namespace

namespace {

std::vector<std::string> SequencerCalls(StageWorld& w) {
    return w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
}

bool LiveVideo(StageWorld& w) {
    return (w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) != 0;
}

// The video measure runs the live video on the module's worker and stops it
// at the end, whether the scan ran through or was stopped; the shutter,
// closed for it, opens again.
TEST_F(AccessoryTest, VideoRunsStopTheVideoAndReopenTheShutter) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    w.ModuleParams("VQVideo")["RunMode"] = 1;  // simulated frames until it is stopped
    for (const bool stopFirst : {false, true}) {
        ASSERT_EQ(w.Move("LaserShutter", 1), 0);
        std::atomic<uint32_t> stop{stopFirst ? 1u : 0u};
        CVQStatus ctx = *w.Ctx();
        ctx.m_pStopWord = &stop;
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 3, &ctx), 0) << stopFirst;
        EXPECT_GE(StageWorld::Count(SequencerCalls(w), "Video 8"), stopFirst ? 2u : 1u);
        EXPECT_FALSE(LiveVideo(w)) << stopFirst;
        if (!stopFirst) {
            EXPECT_EQ(Curve("DataID").size(), 3u);
        }
        EXPECT_EQ(w.Position("LaserShutter"), 1) << stopFirst;
    }
}

// An accessory position whose "Skip" has bit 2 has no video measure: no live
// video starts, every step measures 0, and the status pane is left as it was
// (a live video's stop writes it, and the video module clears it as it ends).
TEST_F(AccessoryTest, AVideoRunAtAPositionThatSkipsTheVideoStartsNoLiveVideo) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    w.ModuleParams("VQVideo")["RunMode"] = 1;
    const CVQVar config = w.Config();
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][8][0] = 0;
    const CVQVar accessory = config["Hardware"]["Motors"]["Accessory"][0];
    const CVQVar pane = w.Data()["Info"]["Pane"][0];
    for (const int32_t skip : {0, 4, 0x14}) {
        SCOPED_TRACE(skip);
        accessory["Skip"] = skip;
        pane = "kept";
        const size_t videos = StageWorld::Count(SequencerCalls(w), "Video 8");
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 3), 0);
        const bool skipped = (skip & 4) != 0;
        EXPECT_EQ(StageWorld::Count(SequencerCalls(w), "Video 8") > videos, !skipped);
        EXPECT_EQ(std::string(pane.GetString().c_str()) == "kept", skipped);
        EXPECT_FALSE(LiveVideo(w));
        const std::vector<float> curve = Curve("DataID");
        ASSERT_EQ(curve.size(), 3u);
        if (skipped) {
            EXPECT_EQ(curve[1], 0.0f);
        }
    }
}

// The measure of a run: the "Type" argument less one when it is 1 or more;
// otherwise the stored list index, one further on where the accessory
// position's "Skip" bit 4 takes "Reflection" off the list. Each measure
// leaves its own trace: the sequencer's spectra, the live video, the focus
// controller's own search; the reflection reads the diode at every point.
TEST_F(AccessoryTest, TheMeasureIsTheTypeArgumentOrTheStoredIndexPastAHiddenReflection) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    w.ModuleParams("VQVideo")["RunMode"] = 1;
    const CVQVar config = w.Config();
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][8][0] = 0;
    const CVQVar accessory = config["Hardware"]["Motors"]["Accessory"][0];
    enum Kind { kReflection, kSpectral, kVideo, kSearch };
    const struct {
        int32_t type, stored, skip;
        Kind kind;
    } cases[] = {{1, 2, 0x10, kReflection}, {2, 0, 0, kSpectral},      {3, 0, 0x10, kVideo},
                 {4, 0, 0, kSearch},        {0, 0, 0, kReflection},     {0, 0, 0x10, kSpectral},
                 {0, 1, 0, kSpectral},      {0, 1, 0x10, kVideo},       {0, 2, 0x10, kSearch},
                 {-1, 2, 0, kVideo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.stored) + "/" + std::to_string(c.skip));
        Params()["Type"] = c.stored;
        accessory["Skip"] = c.skip;
        const size_t spectra = StageWorld::Count(SequencerCalls(w), "GetData 2048");
        const size_t videos = StageWorld::Count(SequencerCalls(w), "Video 8");
        reset(1);
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, c.type), 0);
        size_t searches = 0, reads = 0;
        for (const Frame& f : Frames()) {
            searches += f == Frame{1, 0x08, 0x00};
            reads += f == Frame{2, 0x08, 0x00};
        }
        EXPECT_EQ(StageWorld::Count(SequencerCalls(w), "GetData 2048") > spectra, c.kind == kSpectral);
        EXPECT_EQ(StageWorld::Count(SequencerCalls(w), "Video 8") > videos, c.kind == kVideo);
        EXPECT_EQ(searches, c.kind == kSearch ? 1u : 0u);
        if (c.kind == kReflection) {
            EXPECT_GE(reads, 3u);
        }
    }
}

// The shutter during the scan: open for the reflection and the spectral
// measures, closed for the video; moved only when it stood otherwise, and
// put back after the run. The scan is held at a Z move while the shutter
// is looked at.
TEST_F(AccessoryTest, TheShutterStandsAsTheMeasureNeedsDuringTheScanAndGoesBackAfter) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    w.ModuleParams("VQVideo")["RunMode"] = 1;
    const struct {
        int32_t type, before, during;
    } cases[] = {{1, 0, 1}, {2, 0, 1}, {3, 1, 0}, {1, 1, 1}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.before));
        ASSERT_EQ(w.Move("LaserShutter", c.before), 0);
        int32_t seen = -1;
        holdFrom(written(nullptr, 0) + 2);
        std::thread looker([&] {
            while (waiting() == 0) std::this_thread::yield();
            seen = static_cast<int32_t>(w.Position("LaserShutter"));
            release();
        });
        double z = 0;
        EXPECT_EQ(Autofocus(&z, 0, c.type), 0);
        looker.join();
        EXPECT_EQ(seen, c.during);
        EXPECT_EQ(w.Position("LaserShutter"), c.before);
    }
}

// The live-video worker is counted with the program while it runs, so that
// the program's end waits for it; it is uncounted once the video stopped.
TEST_F(AccessoryTest, TheLiveVideoWorkerIsCountedWhileItRuns) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    w.ModuleParams("VQVideo")["RunMode"] = 1;
    double z = 0;
    // A first scan starts the workers other modules keep.
    ASSERT_EQ(Autofocus(&z, 0, 3), 0);
    const auto threads = [&] { return w.world->Root().Runner().m_ThreadCount.load(); };
    const int32_t before = threads();
    // The worker's live video call is reported on the worker's own thread,
    // while it runs: the count is read there. The hook stays with the world,
    // so what it writes into outlives the test.
    struct Seen {
        const decltype(w.world->Root().Runner().m_ThreadCount)* threads = nullptr;
        std::atomic<int32_t> count{-1};
    };
    static Seen seen;
    seen.threads = &w.world->Root().Runner().m_ThreadCount;
    seen.count = -1;
    static const int32_t owner = static_cast<int32_t>(GetHash("TheLiveVideoWorkerIsCounted"));
    const auto onCall = [](void* object, intptr_t index, intptr_t, CVQStatus* ctx) -> int32_t {
        auto* s = static_cast<Seen*>(object);
        const CVQVar note = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"]
                                                [static_cast<int32_t>(index)];
        if (std::string(note.GetString().c_str()) == "Video 8")
            s->count = s->threads->load();
        return 0;
    };
    VQRegisterHook(&w.world->Root(), "StandInCall", onCall, &seen, 0, VQH_CALL2, &owner, w.Ctx());
    const int32_t result = Autofocus(&z, 0, 3);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.count.load(), before + 1) << "counted while its video runs";
    EXPECT_EQ(threads(), before) << "and no longer once it has ended";
}

// The video measure reads the active video image in its own pixel kind: a
// checkerboard of 0 and 16 in every byte measures 64 in grey, colour and
// 32-bit pixels alike. No image gives -1, a size or kind it cannot measure
// -2, and pixels the block does not hold E_FAIL, also where the image's
// axes claim a size whose pixel count passes the integers.
TEST_F(AccessoryTest, TheVideoMeasureReadsTheActiveImageInItsPixelKind) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    w.ModuleParams("VQVideo")["RunMode"] = 1;
    // The live video is held back until it is stopped: no frame comes, and
    // each step measures the active image.
    w.Par()["Locals"]["VQAcquisition"]["StandIn"]["VideoHold"] = 1;
    constexpr int32_t kImage = 5001;
    constexpr double kFail = -2147467259.0;
    const struct {
        int32_t kind, width, height, pixels;
        double measured;
    } cases[] = {
        {VQ_GRAY, 160, 160, 160 * 160, 64},  {VQ_RGB, 160, 160, 160 * 160, 64},
        {VQ_PIXEL, 160, 160, 160 * 160, 64}, {VQ_GRAY, 15, 160, 15 * 160, -2},
        {VQ_FLOAT, 160, 160, 160 * 160, -2}, {VQ_GRAY, 160, 160, 100, kFail},
        {VQ_GRAY, 65536, 65537, 65536, kFail}, {0, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const CVQVar image = w.Data()["Datas"][kImage];
        image.Remove(1);
        w.Data()["ActDataType"]["Video"] = kImage;
        if (c.kind != 0) {
            image = 0;
            image["Type"] = "Image";
            const CVQVar axes = image["Matrix"]["Axis"];
            for (int32_t k = 1; k <= 2; ++k) {
                float* axis = nullptr;
                axes[k]["Values"].Call(VQ_FLOAT, &axis, k == 1 ? c.width : c.height, VQT_NEW_BLOCK);
                ASSERT_NE(axis, nullptr);
                for (int32_t i = 0; i < (k == 1 ? c.width : c.height); ++i) axis[i] = static_cast<float>(i);
                axes[k]["Values"].Release(axis, VQT_NEW_BLOCK);
            }
            uint8_t* pixels = nullptr;
            axes[0]["Values"].Call(c.kind, &pixels, c.pixels, VQT_NEW_BLOCK);
            ASSERT_NE(pixels, nullptr);
            const int32_t bytes = VQElementBytes(c.kind);
            for (int32_t i = 0; i < c.pixels; ++i) {
                const bool on = ((i % c.width) + (i / c.width)) % 2 != 0;
                std::fill_n(pixels + static_cast<size_t>(i) * bytes, bytes, on ? 16 : 0);
            }
            axes[0]["Values"].Release(pixels, VQT_NEW_BLOCK);
        }
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 3), 0);
        const std::vector<float> curve = Curve("DataID");
        ASSERT_EQ(curve.size(), 3u);
        EXPECT_FLOAT_EQ(curve[1], static_cast<float>(c.measured));
    }
    const auto reported = [&](const std::string& text) {
        size_t n = 0;
        for (const std::string& line : w.Errors()) n += line.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(reported("Video image is not found"), 3u);
    EXPECT_EQ(reported("Wrong image format"), 6u);
}

// A spectrograph whose window at 700 nm is about 656-744 nm; the laser is at
// 532 nm with a guard band of 5 nm.
TEST_F(AccessoryTest, SpectralRunsPlaceTheWindowClearOfTheLaserAndPutItBack) {
    SpectralRunAt700();
    auto run = [&](int32_t spMode, double from, double to) {
        Params()["SpMode"] = spMode;
        Params()["Unit"]["SpFrom"] = from;
        Params()["Unit"]["SpTo"] = to;
        double z = 0;
        EXPECT_EQ(Autofocus(&z, 0, 2), 0);
        EXPECT_NEAR(w.Position("Spectro"), 700, 1e-6) << from << "-" << to << ": the spectrometer goes back";
        EXPECT_EQ(w.Position("LaserShutter"), 0) << "opened for the scan, closed again";
        const std::vector<float> curve = Curve("DataID");
        EXPECT_EQ(curve.size(), 3u) << "From = To = 0, Step 0: three points";
        return curve.empty() ? 0.0f : curve[1];
    };
    const float whole = run(0, 0, 0);
    EXPECT_GT(whole, 0);
    // Each step acquires one spectrum: a size query, then the acquisition.
    EXPECT_EQ(StageWorld::Count(SequencerCalls(w), "GetData 2048"), 6u);
    // Without the guard band 520-540 is reached by moving the window: a part is measured.
    const float unguarded = run(1, 520, 540);
    EXPECT_GT(unguarded, 0);
    EXPECT_LT(unguarded, whole);
    w.Instrument()["Security"]["Mode"] = 1;
    w.Instrument()["Security"]["Limits"] = 5.0;
    EXPECT_EQ(run(1, 520, 540), whole) << "the band makes the range impossible: the whole spectrum";
    const float guarded = run(1, 530, 600);
    EXPECT_GT(guarded, 0);
    EXPECT_LT(guarded, whole) << "the window moved clear of the band, a part is measured";
}

// A damaged stored value of the "Detector" selector names no detector: the
// spectral run still measures and puts the spectrometer back, and no
// module's parameters get the exposure in its place.
TEST_F(AccessoryTest, ADamagedDetectorValueNamesNoDetector) {
    SpectralRunAt700();
    w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0] = 1e20;
    Params()["SpMode"] = 1;
    Params()["Unit"]["SpFrom"] = 520.0;
    Params()["Unit"]["SpTo"] = 540.0;
    const CVQVar params = w.Par()["Params"];
    const int32_t modules = params.GetSize();
    double z = 0;
    EXPECT_EQ(Autofocus(&z, 0, 2), 0);
    EXPECT_EQ(Curve("DataID").size(), 3u);
    EXPECT_NEAR(w.Position("Spectro"), 700, 1e-6);
    EXPECT_FALSE(params["VQCCD"]["Expo"].Exists());
    EXPECT_EQ(params.GetSize(), modules) << "no parameters of an unnamed module";
}

// The focus spectra's exposure: 0.3 s when none is kept, else the one kept,
// handed to the detector the "Detector" selector names.
TEST_F(AccessoryTest, TheSpectralExposureGoesToTheSelectedDetector) {
    SpectralRunAt700();
    Params()["SpMode"] = 0;
    const CVQVar ccd = w.Par()["Params"]["VQCCD"]["Expo"];
    for (const double kept : {-1.0, 0.05, 2.5}) {
        SCOPED_TRACE(kept);
        if (kept < 0) ASSERT_FALSE(Params()["Expo"].Exists());
        else Params()["Expo"] = kept;
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 2), 0);
        const double want = kept < 0 ? 0.3 : kept;
        EXPECT_DOUBLE_EQ(Params()["Expo"].Get(0.0), want);
        ASSERT_TRUE(ccd.Exists());
        EXPECT_DOUBLE_EQ(ccd.Get(0.0), want);
    }
}

// The spectral measure over the pixels of the chosen range in the current
// window (found by nearest wavelength), or over every pixel: the sum of the
// counts, or with bit 1 their spread, which needs three pixels at least.
TEST_F(AccessoryTest, TheSpectralMeasureSumsOrSpreadsThePixelsOfItsRange) {
    SpectralRunAt700();
    w.Data()["Info"]["IndexUnit"] = 0;
    w.Data()["Info"]["NameUnits"][0] = "nm";
    // The sequencer's spectrum (at the measure's default exposure) and the
    // window's wavelengths at 700 nm, as the measure sees them.
    int32_t n = 0, rows = 0;
    CVQParList sizes("Mode", CVQPar(2048), "SizeX", CVQPar::ByPointer(VQ_INT, &n), "SizeY",
                     CVQPar::ByPointer(VQ_INT, &rows));
    w.Root().CallModule("VQAcquisition", "GetData", &sizes, w.Ctx(), 0);
    ASSERT_GT(n, 10);
    std::vector<float> axis(static_cast<size_t>(n));
    ASSERT_GE(w.Root().ComputeSpectralAxis(axis.data(), n, nullptr, "nm", nullptr, 0, nullptr), 0);
    const auto nearest = [&](double nm) { return w.Root().FindNearest(axis.data(), n, nm); };
    const auto expected = [&](int32_t first, int32_t last, bool spread) {
        if (first > last) std::swap(first, last);
        double sum = 0, squares = 0;
        for (int32_t k = first; k <= last; ++k) {
            const double v = kestrola::acquisition_testing::SyntheticSpectrum(k, n, 0.3);
            sum += v;
            squares += v * v;
        }
        return spread && first + 1 < last ? squares - sum * sum / (last - first + 1) : sum;
    };
    const int32_t mid = n / 2;
    const struct {
        int32_t mode;
        double from, to;
        int32_t first, last;
        bool spread;
    } cases[] = {
        {0, 0, 0, 0, n - 1, false},
        {2, 0, 0, 0, n - 1, true},
        {1, 680, 720, nearest(680), nearest(720), false},  // inside the window: nothing moves
        {3, 720, 680, nearest(680), nearest(720), true},
        {3, axis[mid], axis[mid + 1], mid, mid + 1, false},  // two pixels: the sum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.from) + "-" + std::to_string(c.to));
        Params()["SpMode"] = c.mode;
        Params()["Unit"]["SpFrom"] = c.from;
        Params()["Unit"]["SpTo"] = c.to;
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 2), 0);  // the spectral measure
        const std::vector<float> curve = Curve("DataID");
        ASSERT_EQ(curve.size(), 3u);
        const double want = expected(c.first, c.last, c.spread);
        EXPECT_NEAR(curve[1], want, 1e-5 * std::fabs(want));
        EXPECT_NEAR(w.Position("Spectro"), 700, 1e-6);
    }
}

// A sequencer answering a spectrum size no detector delivers: the size is
// refused before any buffer is made, nothing is acquired, and the run ends as
// a failed scan does, Z back at the entry Z and the shutter as it was.
TEST_F(AccessoryTest, ASpectrumSizeBeyondAnyDetectorEndsTheRunWithoutAnAcquisition) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    double entry = 1.5;
    CVQParList move("Z", CVQPar(static_cast<void*>(&entry)), "Mode", CVQPar(3));
    ASSERT_EQ(w.Call("VQAccessory", "Autofocus", &move), 0);
    const CVQVar size = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Spectrum"];
    struct Case {
        int32_t x, y;
    } const cases[] = {{2147483647, 2147483647}, {4097, 4096}, {VQG_MOST_PIXELS + 1, 0}, {-5, 1}, {1024, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        size[0] = c.x;
        size[1] = c.y;
        const size_t errors = w.Errors().size();
        const size_t spectra = StageWorld::Count(SequencerCalls(w), "GetData 2048");
        const double entryZ = w.Read("Z");
        double z = -99;
        EXPECT_EQ(Autofocus(&z, 0, 2), E_FAIL);
        EXPECT_NEAR(z, entryZ, kCount);
        EXPECT_NEAR(w.Read("Z"), entryZ, kCount);
        EXPECT_EQ(w.Position("LaserShutter"), 0) << "closed again";
        EXPECT_EQ(StageWorld::Count(SequencerCalls(w), "GetData 2048"), spectra + 1) << "the size query alone";
        ASSERT_EQ(w.Errors().size(), errors + 1);
        EXPECT_NE(w.Errors().back().find("The spectrum size " + std::to_string(c.x) + " x " + std::to_string(c.y) +
                                         " is beyond any detector"),
                  std::string::npos)
            << w.Errors().back();
    }
    // A size without rows is one row: the spectrum is measured.
    size[0] = 8;
    size[1] = 0;
    double z = -99;
    EXPECT_EQ(Autofocus(&z, 0, 2), 0);
    EXPECT_EQ(Curve("DataID").size(), 3u);
}

// The acquisition answering another SizeX than its size query: fewer points
// are measured as delivered, more than the buffer holds are not read.
TEST_F(AccessoryTest, TheSpectrumIsMeasuredWithinTheBufferWhateverSizeTheAcquisitionAnswers) {
    Params()["From"] = 0.0;
    Params()["To"] = 0.0;
    Params()["Step"] = 0.0;
    const CVQVar size = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Spectrum"];
    size[0] = 8;
    size[1] = 1;
    auto sum = [](int32_t n) {
        double total = 0;
        for (int32_t i = 0; i < n; ++i) total += kestrola::acquisition_testing::SyntheticSpectrum(i, 8, 0.3);
        return total;
    };
    struct Case {
        int32_t answered, measured;
    } const cases[] = {{8, 8}, {4, 4}, {0, 0}, {1 << 20, 8}, {-3, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        size[2] = c.answered;
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 2), 0);
        const std::vector<float> curve = Curve("DataID");
        ASSERT_EQ(curve.size(), 3u);
        EXPECT_NEAR(curve[1], sum(c.measured), 1e-3 * sum(8));
    }
}

// A topography of the active video image, measured at stage (100, 200)
// and Z 0: X 0, 10, 20 and Y 0, 10, heights 1 2 3 / 3 4 5.
class SurfaceTest : public AccessoryTest {
protected:
    SurfaceTest() {
        const CVQVar datas = w.Data()["Datas"];
        const CVQVar video = datas[kVideo];
        video = 0;
        video["Type"] = "Image";
        w.Data()["ActDataType"]["Video"] = kVideo;
        w.Data()["Depends"][kVideo]["Topo"][0] = kTopo;
        const CVQVar topo = datas[kTopo];
        topo = 0;
        topo["XYZ"][0] = 100.0;
        topo["XYZ"][1] = 200.0;
        topo["XYZ"][2] = 0.0;
        Floats(topo["Matrix"]["Axis"][1]["Values"], {0, 10, 20});
        Floats(topo["Matrix"]["Axis"][2]["Values"], {0, 10});
        Floats(topo["Matrix"]["Axis"][0]["Values"], {1, 2, 3, 3, 4, 5});
        Params()["Mode"] = 0;  // surface
        Params()["OffsetAF"] = 0.3;
        Params()["From"] = 0.0;
        Params()["To"] = 0.0;
        Params()["Step"] = 0.0;
    }
    static void Floats(const CVQVar& node, const std::vector<float>& values) {
        float* block = nullptr;
        node.Call(VQ_FLOAT, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK);
        ASSERT_NE(block, nullptr);
        std::copy(values.begin(), values.end(), block);
        node.Release(block, VQT_NEW_BLOCK);
    }
    void Stage(double x, double y) {
        w.SetLinear("X", 0.001, x);
        w.SetLinear("Y", 0.001, y);
    }
    size_t Reported(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : w.Errors()) n += line.find(text) != std::string::npos;
        return n;
    }
    static constexpr int32_t kVideo = 5001, kTopo = 5002;
};

TEST_F(SurfaceTest, ZIsTakenFromTheMapWithoutAScan) {
    Stage(105, 205);  // halfway in both directions
    const int32_t before = written(nullptr, 0);
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_NEAR(z, 2.5 + 0.3, 1e-6);
    EXPECT_NEAR(w.Read("Z"), 2.8, kCount);
    EXPECT_LE(written(nullptr, 0) - before, 3) << "a move, no scan";
    // One step outside the map is clamped onto its border (Z back where the map was measured).
    double zero = 0;
    ASSERT_EQ(Autofocus(&zero, 3, 0), 0);
    Stage(90, 200);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_NEAR(z, 1 + 0.3, 1e-6);
}

// A surface mode below 0 (a list with nothing chosen) is the surface mode:
// the run measures as it does and takes Z from the map, without a scan.
TEST_F(SurfaceTest, ASurfaceModeBelowZeroTakesZFromTheMap) {
    Params()["Mode"] = -1;
    Stage(105, 205);
    const int32_t before = written(nullptr, 0);
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_NEAR(z, 2.5 + 0.3, 1e-6);
    EXPECT_NEAR(w.Read("Z"), 2.8, kCount);
    EXPECT_LE(written(nullptr, 0) - before, 3) << "a move, no scan";
    EXPECT_TRUE(Curve("DataID").empty()) << "no focus curve";
}

TEST_F(SurfaceTest, UnusableSurfacesAreReportedOnceAndScanned) {
    // Three steps outside the map; then a focus moved since the map was measured.
    Stage(70, 200);
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_EQ(Reported("XY position is out of measured range"), 1u) << "once until the surface is usable again";
    EXPECT_EQ(Curve("DataID").size(), 3u) << "the scan ran";
    Stage(105, 205);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);  // usable again: the state resets
    double moved = 0.6;
    ASSERT_EQ(Autofocus(&moved, 3, 0), 0);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    ASSERT_EQ(Autofocus(&moved, 3, 0), 0);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_EQ(Reported("Z position was modified"), 1u);
    Stage(70, 200);
    ASSERT_EQ(Autofocus(&moved, 3, 0), 0);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_EQ(Reported("Z position was modified"), 1u) << "the same message is not repeated";
}

// A stage far beyond the map (more map steps than an int counts) is out of
// the measured range like one three steps outside.
TEST_F(SurfaceTest, AStageFarBeyondTheMapIsOutOfItsRange) {
    Stage(105, 200);
    w.SetLinear("X", 1e5, 1e13);  // steps of 0.1 mm, so the step count fits
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_EQ(Reported("XY position is out of measured range"), 1u);
    EXPECT_EQ(Curve("DataID").size(), 3u) << "the scan ran";
}

// The height lines are read as the map's lines, through its "LookUp" table:
// here the stored lines are kept in the reverse order.
TEST_F(SurfaceTest, TheHeightLinesFollowTheMapsLookUpTable) {
    const CVQVar heights = w.Data()["Datas"][kTopo]["Matrix"]["Axis"][0];
    Floats(heights["Values"], {3, 4, 5, 1, 2, 3});
    int32_t* table = nullptr;
    heights["LookUp"].Call(VQ_INT, &table, 2, VQT_NEW_BLOCK);
    ASSERT_NE(table, nullptr);
    table[0] = 2;  // logical line 0 is stored line 1
    table[1] = 1;
    heights["LookUp"].Release(table, VQT_NEW_BLOCK);
    Stage(105, 200);
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_NEAR(z, 1.5 + 0.3, 1e-6);
    double zero = 0;
    ASSERT_EQ(Autofocus(&zero, 3, 0), 0);  // Z back where the map was measured
    Stage(105, 210);
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_NEAR(z, 3.5 + 0.3, 1e-6);
}

// Maps that give no surface: a single X value is out of the measured range
// (and scanned); an X axis that is missing or not of floats ends the command.
TEST_F(SurfaceTest, MapsWithoutAUsableXAxisAreOutOfRangeOrFail) {
    const CVQVar xs = w.Data()["Datas"][kTopo]["Matrix"]["Axis"][1]["Values"];
    Stage(105, 205);
    Floats(xs, {0});
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    EXPECT_EQ(Reported("XY position is out of measured range"), 1u);
    EXPECT_EQ(Curve("DataID").size(), 3u) << "the scan ran";
    xs.Remove(1);
    double zero = 0;
    ASSERT_EQ(Autofocus(&zero, 3, 0), 0);  // Z back where the map was measured
    const double entry = w.Read("Z");
    EXPECT_EQ(Autofocus(&z, 0, 0), E_FAIL) << "no X axis";
    int32_t* ints = nullptr;
    xs.Call(VQ_INT, &ints, 3, VQT_NEW_BLOCK);
    ASSERT_NE(ints, nullptr);
    ints[0] = 0, ints[1] = 10, ints[2] = 20;
    xs.Release(ints, VQT_NEW_BLOCK);
    EXPECT_EQ(Autofocus(&z, 0, 0), E_FAIL) << "an X axis of integers is never read as floats";
    EXPECT_NEAR(w.Read("Z"), entry, kCount) << "a failed command leaves Z";
}

// Only the lines the map holds give heights: at most MaxRow + 1 lines, and a
// line the map marks absent is no line of zero heights.
TEST_F(SurfaceTest, TheHeightLinesAreTheLinesTheMapHolds) {
    const CVQVar topo = w.Data()["Datas"][kTopo];
    Floats(topo["Matrix"]["Axis"][2]["Values"], {0, 10, 20});
    Floats(topo["Matrix"]["Axis"][0]["Values"], {1, 2, 3, 3, 4, 5, 7, 8, 9});
    topo["Temp"]["MaxRow"] = 1;
    struct Case {
        double y;
        int32_t mask;  // -1: no mask
        double expected;  // the height found, before the offset
        const char* what;
    };
    const Case cases[] = {
        {215, -1, 3.5, "line 2 is beyond MaxRow: line 1 alone"},
        {225, -1, 0.0, "line 2 cannot be obtained: Z stays where it was"},
        {205, 0b101, 1.5, "line 1 absent: line 0 alone"},
        {205, 0b110, 0.0, "line 0 absent: Z stays where it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CVQVar mask = topo["Matrix"]["Axis"][0]["Mask"];
        mask.Remove(1);
        if (c.mask >= 0) {
            uint8_t* bits = nullptr;
            mask.Call(VQ_BYTES, &bits, 1, VQT_NEW_BLOCK);
            ASSERT_NE(bits, nullptr);
            bits[0] = static_cast<uint8_t>(c.mask);
            mask.Release(bits, VQT_NEW_BLOCK);
        }
        double zero = 0;
        ASSERT_EQ(Autofocus(&zero, 3, 0), 0);  // Z where the map was measured
        Stage(105, c.y);
        double z = 0;
        ASSERT_EQ(Autofocus(&z, 0, 0), 0);
        EXPECT_NEAR(z, c.expected + 0.3, kCount);
    }
}

// Surface + spectral: the spectral scan is centred on the surface height.
TEST_F(SurfaceTest, SurfaceAndSpectralCentresTheScanOnTheMap) {
    SpectralRunAt700();
    Params()["Mode"] = 1;
    Stage(105, 205);
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 0, 0), 0);
    const CVQVar positions =
        w.Data()["Datas"][static_cast<int32_t>(Params()["DataID"])]["Matrix"]["Axis"][1]["Values"];
    const std::vector<float> zs = FloatsOf(positions);
    ASSERT_EQ(zs.size(), 3u);
    EXPECT_NEAR(zs[1], 2.5, kCount) << "the middle of the scan is the map's height";
    EXPECT_NEAR(zs[2] - zs[0], 2.0, 2 * kCount);
    EXPECT_GE(StageWorld::Count(SequencerCalls(w), "GetData 2048"), 6u) << "a spectrum at each step";
}

TEST_F(SurfaceTest, Mode2HandsZToTheStageWithoutMovingTheFocus) {
    kestrola::acquisition_testing::LinkModules(
        std::filesystem::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC",
        w.folder / "tree/MODULES/ACQUISITION/BASIC");
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Names"][0] = "VQStageSim";
    stage["Modules"][0] = "VQStageSim";
    stage["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQStageSim")));
    stage["Steps"][0] = 0;
    w.Config()["Common"]["MotorPos"]["StageXY"]["VQSim"] = 0;
    const CVQVar sim = w.Par()["Locals"]["VQStageSim"];
    Stage(105, 205);
    const double entry = w.Read("Z");
    const int32_t sent = sim["KestoSteps"].GetSize();
    double z = 0;
    ASSERT_EQ(Autofocus(&z, 2, 0), 0);
    EXPECT_NEAR(z, 2.8, 1e-6);
    EXPECT_NEAR(w.Read("Z"), entry, 1e-9);
    ASSERT_EQ(sim["KestoSteps"].GetSize(), sent + 1) << "one KESTO";
    EXPECT_EQ(w.Texts(sim["Calls"]).back(), "KESTO 5");
    EXPECT_NEAR(sim["KestoSteps"][sent].Get(0.0), 2.8, 1e-6) << "the stage gets the map's height plus the offset";
}

}  // namespace

namespace {

// A program whose first focus transfer finds no board: it says so once, and
// the controller stays unusable, without a new text, even when the board is
// there later.
TEST(AccessoryBoardTest, WithoutTheBoardTheFirstTransferSaysSoAndLaterOnesFailAtOnce) {
    StageWorld w("accessory-board");
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                               kestrola::os::utf8ToUtf16(KESTROLA_FOCUS_GPIB_STAND_IN_DIR));
    void* library = ::dlopen(KESTROLA_FOCUS_GPIB_STAND_IN_DIR "/GPIB-32.so", RTLD_NOW);
    ASSERT_NE(library, nullptr);
    const auto reset = reinterpret_cast<decltype(&FocusGpibReset)>(::dlsym(library, "FocusGpibReset"));
    const auto written = reinterpret_cast<decltype(&FocusGpibWritten)>(::dlsym(library, "FocusGpibWritten"));
    reset(0);
    w.Load("VQAccessory");
    const CVQVar params = w.ModuleParams("VQAccessory");
    params["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    auto idleErrors = [&] {
        w.clock.advance(std::chrono::milliseconds(600));
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
        return w.Errors();
    };
    const std::vector<std::string> first = idleErrors();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first.back().find("GPIB0 is not found"), std::string::npos) << first.back();
    EXPECT_EQ(params["Reflect"].Get(0.0), -1) << "the read request comes back unchanged";
    reset(1);
    double z = 1.0;
    CVQParList move("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &move), E_FAIL);
    EXPECT_EQ(idleErrors().size(), 1u) << "no new text";
    EXPECT_EQ(written(nullptr, 0), 0) << "nothing is sent";
    ::dlclose(library);
}

// The board answers but the controller does not: "Device is not found",
// once; the controller stays unusable.
TEST(AccessoryBoardTest, ABoardWithoutTheControllerSaysTheDeviceIsNotFound) {
    StageWorld w("accessory-device");
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                               kestrola::os::utf8ToUtf16(KESTROLA_FOCUS_GPIB_STAND_IN_DIR));
    void* library = ::dlopen(KESTROLA_FOCUS_GPIB_STAND_IN_DIR "/GPIB-32.so", RTLD_NOW);
    ASSERT_NE(library, nullptr);
    const auto reset = reinterpret_cast<decltype(&FocusGpibReset)>(::dlsym(library, "FocusGpibReset"));
    const auto written = reinterpret_cast<decltype(&FocusGpibWritten)>(::dlsym(library, "FocusGpibWritten"));
    reset(2);
    w.Load("VQAccessory");
    double z = 1.0;
    CVQParList move("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &move), E_FAIL);
    const CVQVar params = w.ModuleParams("VQAccessory");
    params["ReadDiode"] = 1;
    w.Data()["Info"]["Modules"] = 2;
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Device is not found"), std::string::npos) << errors[0];
    reset(1);
    w.clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(w.Call("VQAccessory", "Piezo", &move), E_FAIL);
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_EQ(w.Errors().size(), 1u) << "no new text";
    EXPECT_EQ(written(nullptr, 0), 0);
    ::dlclose(library);
}

// The controller is opened with the 10 s time-out (code 13); the first
// command waits 100 ms after the opening, each next one 25 ms after the
// last reply, and each reply is read 5 ms after its command.
TEST(AccessoryBoardTest, TheControllerIsOpenedWithTenSecondsAndPacedAfterEachReply) {
    StageWorld w("accessory-pacing");
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                               kestrola::os::utf8ToUtf16(KESTROLA_FOCUS_GPIB_STAND_IN_DIR));
    void* library = ::dlopen(KESTROLA_FOCUS_GPIB_STAND_IN_DIR "/GPIB-32.so", RTLD_NOW);
    ASSERT_NE(library, nullptr);
    const auto reset = reinterpret_cast<decltype(&FocusGpibReset)>(::dlsym(library, "FocusGpibReset"));
    const auto timeoutCode =
        reinterpret_cast<decltype(&FocusGpibTimeoutCode)>(::dlsym(library, "FocusGpibTimeoutCode"));
    reset(1);
    w.Load("VQAccessory");
    double z = 1.0;
    CVQParList move("Z", CVQPar(static_cast<void*>(&z)), "Mode", CVQPar(1));
    auto before = w.clock.elapsed();
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
    EXPECT_EQ(w.clock.elapsed() - before, std::chrono::milliseconds(105));
    EXPECT_EQ(timeoutCode(), 13);
    z = 2.0;
    before = w.clock.elapsed();
    ASSERT_EQ(w.Call("VQAccessory", "Piezo", &move), 0);
    EXPECT_EQ(w.clock.elapsed() - before, std::chrono::milliseconds(30));
    ::dlclose(library);
}

}  // namespace

namespace {

// Without the acquisition sequencer its requests fail and the runs go on:
// the spectral measure's failures are not checked (its buffer stays zeros,
// the run ends), the video measure reports the image it did not find; Z
// ends within the scan's range, and nothing hangs.
TEST_F(AccessoryTest, WithoutTheSequencerTheMeasuresGoOn) {
    ASSERT_EQ(VQIsModuleLoaded(&w.Root(), "VQAcquisition", w.Ctx()), 0);
    std::filesystem::remove(w.folder / "tree/MODULES/ACQUISITION/BASIC/VQAcquisition.so");
    Params()["From"] = -1.0;
    Params()["To"] = 1.0;
    Params()["Step"] = 1.0;
    const struct {
        int32_t type;
        size_t errors;
    } cases[] = {{2, 0}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const size_t errors = w.Errors().size();
        double z = -99;
        EXPECT_EQ(Autofocus(&z, 0, c.type), 0);
        EXPECT_GE(w.Read("Z"), -1.0 - kCount);
        EXPECT_LE(w.Read("Z"), 1.0 + kCount);
        ASSERT_EQ(w.Errors().size(), errors + c.errors);
        for (size_t i = errors; i < w.Errors().size(); ++i)
            EXPECT_NE(w.Errors()[i].find("Video image is not found"), std::string::npos) << w.Errors()[i];
    }
    EXPECT_EQ(VQIsModuleLoaded(&w.Root(), "VQAcquisition", w.Ctx()), 0);
}

}  // namespace
