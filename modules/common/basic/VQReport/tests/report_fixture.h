/*
 * Builds a fresh world for each test, lets the test fill its value tree, then draws report pages
 * from that tree. SetUp must succeed first, because the accessors and builders reach the tree
 * through the world pointer it sets. NewSpectrum and AddFrame only write nodes; nothing is painted
 * until a page or frame is drawn. Tests share the tree and the Reporter() instance with the
 * module, so TearDown resets the latter.
 */
#pragma once
// A root with the graph areas, their drawing service and the painter, the
// report module attached through VQEntryPoint, and builders of a spectrum
// with a history, its area and report frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/testing/painted_world.h"
#include "modules/common/basic/VQReport/reporter.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "sdk/name_key.h"

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx);

namespace reporttest {

namespace ui = kestrola::ui;

// Where pictures for a person to look at go.
inline std::filesystem::path OutputFolder() {
    // Lies outside the fixture's temporary folder, so the pictures survive TearDown.
    const std::filesystem::path folder = std::filesystem::path(KESTROLA_REPORT_OUTPUT) / "pictures";
    std::filesystem::create_directories(folder);
    return folder;
}

// Returns only what the command writes to standard output. The exit status is dropped, and a pipe
// that cannot be opened gives an empty string, so callers cannot tell failure from silence.
inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A white picture to draw into.
using Picture = VQMemoryPage;

// Data IDs are keys, so above the positions (below 4096).
constexpr int32_t kDataId = 0x10000;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ensureApplication();
        ResetTreeStateForTests();
        // Clears what an earlier run with the same process ID and test name may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "INTERFACE" / "REPORT");
        world = &painted.emplace().World();
        root = &world->Root();
        // The folder's path has no trailing separator, so one is added here.
        const std::u16string program = kestrola::os::utf8ToUtf16(folder.string()) + u"/";
        root->Runner().SetFolders(program, program);
        // The key is the same hash Module() looks up. A failed assertion here keeps the test body
        // from running.
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQReport")), nullptr, Ctx()), 0);
    }
    void TearDown() override {
        // Runs while the world still exists; after painted.reset() both world and root dangle.
        Reporter().ResetForTests();
        painted.reset();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    CVQStatus* Ctx() { return world->Context(0); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Module() {
        return (*Ctx()->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQReport"))];
    }
    CVQVar Report(const char* kind = "Spectrum") { return Module()[kind]; }
    CVQVar Frames(const char* kind = "Spectrum") { return Report(kind)["Frames"]; }

    // A spectrum with a history of the given number of records, shown in the
    // active area "Spectrum".
    int32_t NewSpectrum(int32_t records = 0, int32_t id = kDataId) {
        const CVQVar d = Data()["Datas"][id];
        // An existing node is kept, so a second call with the same ID and fewer records leaves the
        // surplus history rows in place.
        if (!d.Exists()) d = 0;
        d["Type"] = "Spectrum";
        d["Title"] = u"Silicon wafer";
        std::vector<float> x(64), y(64);
        for (int i = 0; i < 64; ++i) {
            x[i] = 100.0f + 5.0f * i;
            // A peak of 60 at i = 30, where x is 250. At i = 27 and i = 33 the quotient is 9 / 9 =
            // 1, giving 10 + 50 / 2 = 35.
            y[i] = 10.0f + 50.0f / (1.0f + (i - 30) * (i - 30) / 9.0f);
        }
        SetValues(d["Matrix"]["Axis"][1]["Values"], x);
        SetValues(d["Matrix"]["Axis"][0]["Values"], y);
        d["Matrix"]["Axis"][1]["Type"] = "Spectr";
        d["Matrix"]["Axis"][1]["Unit"] = "1/cm";
        d["Matrix"]["Axis"][0]["Type"] = "Intens";
        d["Matrix"]["Axis"][0]["Unit"] = "Cnt";
        for (int32_t r = 0; r < records; ++r) {
            const CVQVar record = d["Tables"]["History"][r];
            char name[32];
            std::snprintf(name, sizeof name, "Step %02i", r);
            record["Name"] = name;
            record["Value"] = "12.05.2026 10:00";
            record["Params"] = r;
        }
        const CVQVar area = Data()["Areas"]["Spectrum"];
        area["Type"] = "Spectrum";
        area["Style"] = 1;
        area["Datas"][id] = 0;
        area["Datas"][id]["ID"] = id;
        area["Datas"][id]["Color"] = 0x802020;
        // Zero here, while the ActData next to Areas takes the data ID.
        area["ActData"] = 0;
        Data()["ActArea"] = static_cast<int32_t>(GetHash("Spectrum"));
        Data()["ActData"] = id;
        return id;
    }
    static void SetValues(const CVQVar& node, const std::vector<float>& values) {
        // The new block is sized from the vector, so the copy fills it exactly.
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), block.floats());
    }
    CVQVar AddFrame(int32_t type, double x1, double y1, double x2, double y2, int32_t page = 0,
                    const char* kind = "Spectrum") {
        const CVQVar frames = Frames(kind);
        // The size serves as the next index: with frames 0 and 1 present, the new one is 2. This
        // relies on the indices having no gaps.
        const CVQVar frame = frames[frames.GetSize()];
        frame["Type"] = type;
        // Coordinates are fractions of the page: a Y1 of 0.2 on a page 600 high falls near row
        // 120.
        frame["X1"] = x1;
        frame["Y1"] = y1;
        frame["X2"] = x2;
        frame["Y2"] = y2;
        frame["Page"] = page;
        return frame;
    }
    // The page drawn on screen into a w x h picture.
    void DrawScreen(Picture& picture, int32_t w, int32_t h) {
        // The request keeps a pointer to this local, so the byte must outlive the draw call; its
        // result is then discarded.
        uint8_t more = 0;
        PageRequest request{&Reporter(), w, h, 0, -1, 0, &more, -1, 0, 0, Ctx(), 1.0};
        DrawReportPage(picture.dc, 0, request);
    }

    // The process ID and test name keep test processes running side by side out of each other's
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-report-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Owns the world; the two pointers below only borrow from it.
    std::optional<CVQPaintedWorld> painted;
    CVQAreaWorld* world = nullptr;
    CVQRoot* root = nullptr;
};

}  // namespace reporttest
