/*
 * Gives each test a fresh module world and the data documents to run the VQBander services on. The
 * fixture sets up the world in a temp folder while its members initialise and ends it in its
 * destructor. A test adds a spectrum or a map, calls a service by name and reads the outcome from
 * the tree. The helpers and the calls share one status object, so a document made here is reached
 * through its returned id. Everything sits in an unnamed namespace, so each including source gets
 * its own copy.
 */
#pragma once
// The assembled program's root and trees with the peak module staged, and a
// fixture spectrum of two peaks on a sloped line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

namespace {

constexpr int kPoints = 160;

// The width w is the full width at half height: at x = p + w/2, u is 0.5 and the exponent is -ln
// 2, which leaves a/2.
double Gauss(double x, double a, double p, double w) {
    const double u = (x - p) / w;
    return a * std::exp(-4 * std::log(2.0) * u * u);
}
// Same width convention as Gauss: at u = 0.5 the denominator is 2, so the value is a/2.
double Loren(double x, double a, double p, double w) {
    const double u = (x - p) / w;
    return a / (1 + 4 * u * u);
}

[[maybe_unused]] std::vector<float> Values(const CVQVar& data) {
    // The block covers the whole value matrix, so a map's lines come back one after another in a
    // single vector.
    BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    if (!block.isFloats()) return {};
    return {block.floats(), block.floats() + block.count()};
}

// The noise level of a curve: twice the mean and spread of its point-to-point
// steps, after the outlying steps are set aside.
[[maybe_unused]] double Noise(const std::vector<float>& v) {
    const int n = static_cast<int>(v.size());
    double sa = 0, s2 = 0;
    for (int i = 1; i < n; ++i) {
        sa += std::fabs(v[i] - v[i - 1]);
        s2 += double(v[i] - v[i - 1]) * (v[i] - v[i - 1]);
    }
    // First pass over all steps: their mean and standard deviation, the latter from the mean
    // square less the squared mean.
    const double a = sa / n, s = std::sqrt(s2 / n - a * a);
    double ka = 0, k2 = 0;
    int k = 0;
    for (int i = 1; i < n; ++i) {
        const float step = std::fabs(v[i] - v[i - 1]);
        // Only large steps are dropped, such as those on a steep peak flank: with a = 1 and s = 2
        // the cut lies at 6.
        if (step <= static_cast<float>(a + 2.5 * s)) {
            ka += step;
            k2 += double(step) * step;
            ++k;
        }
    }
    // The trimmed figures count only if more than half as many steps as points remain, so 160
    // points need at least 81; otherwise the first pass answers.
    if (k > n / 2) return 2 * (ka / k + std::sqrt(k2 / k - (ka / k) * (ka / k)));
    return 2 * (a + s);
}

class Bander : public ::testing::Test {
protected:
    // The user and temp folders exist before the world sets up its services.
    static std::unique_ptr<CVQModuleWorld> MakeWorld(const std::filesystem::path& folder) {
        kestrola::testing::PrepareModuleFolders(folder);
        return kestrola::testing::MakeModuleWorld(KESTROLA_MODULE_TREE, folder);
    }
    // The body runs before the members are destroyed, so world and folder are both still alive
    // here.
    ~Bander() override {
        EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
    }

    CVQVar Data() const { return *gui->m_pCurrVars; }

    // A spectrum of two peaks on a sloped line with a small deterministic ripple.
    int32_t NewSpectrum() {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        {
            BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            for (int i = 0; i < kPoints; ++i) {
                // One unit per point from 200 to 359, which puts the peak centres 250 and 300 of
                // Model at indices 50 and 100.
                const double x = 200 + i;
                xs.floats()[i] = static_cast<float>(x);
                ys.floats()[i] = static_cast<float>(Model(x) + 0.05 * std::sin(i * 2.3));
            }
        }
        return id;
    }
    // At x = 250 this gives 5 + 1 + 100 plus about 0.4 from the Lorentzian's tail, so about 106.4.
    static double Model(double x) {
        return 5 + 0.02 * (x - 200) + Gauss(x, 100, 250, 12) + Loren(x, 60, 300, 8);
    }

    virtual int32_t Call(const char* service, CVQParList* params) {
        return root.CallModule("VQBander", service, params, gui, 0);
    }
    CVQVar Params() const {
        return (*gui->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQBander"))];
    }
    // A data of the given spectra (lines of equal length) over x.
    int32_t NewData(const std::vector<float>& x, const std::vector<std::vector<float>>& lines,
                    int side = 0) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        const CVQVar axes = data["Matrix"]["Axis"];
        const int n = static_cast<int>(x.size());
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
        std::copy(x.begin(), x.end(), xs.floats());
        if (lines.size() > 1) {
            // With a side the lines form a grid: six lines and side 3 give axis 2 three values and
            // axis 3 two. The side must divide the number of lines, or the axes describe fewer
            // spectra than are stored.
            const int columns = side ? side : static_cast<int>(lines.size());
            const int rows = static_cast<int>(lines.size()) / columns;
            BlockAccess a2(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, columns);
            for (int i = 0; i < columns; ++i) a2.floats()[i] = static_cast<float>(i);
            if (rows > 1) {
                BlockAccess a3(axes[3]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, rows);
                for (int i = 0; i < rows; ++i) a3.floats()[i] = static_cast<float>(i);
            }
        }
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                       n * static_cast<int>(lines.size()));
        // Line r starts at r * n, so a line longer than x would run into the next one or past the
        // block.
        for (size_t r = 0; r < lines.size(); ++r)
            std::copy(lines[r].begin(), lines[r].end(), ys.floats() + r * n);
        return id;
    }
    // The painter's per-point bounds of a map: lowest, then highest over all lines.
    void WriteBounds(int32_t id) {
        const CVQVar data = Data()["Datas"][id];
        BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        const int n = xs.count(), lines = ys.count() / n;
        // FindPeaks takes the second half as a map's upper envelope: values 3 and 7 at point i
        // store 3 at i and 7 at n + i. The bounds are a snapshot, so call this after the values
        // are final.
        BlockAccess bounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_NEW_BLOCK, VQ_FLOAT,
                           2 * n);
        for (int i = 0; i < n; ++i) {
            float lo = ys.floats()[i], hi = lo;
            for (int r = 1; r < lines; ++r) {
                lo = std::min(lo, ys.floats()[r * n + i]);
                hi = std::max(hi, ys.floats()[r * n + i]);
            }
            bounds.floats()[i] = lo;
            bounds.floats()[n + i] = hi;
        }
    }

    kestrola::testing::CleanModuleProcess clean;
    // Process id and test name keep test processes running at the same time out of each other's
    // folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-bander-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Members initialise in declaration order: the world needs the folder, and root and gui are
    // taken from the world, so they must stay below it.
    std::unique_ptr<CVQModuleWorld> world = MakeWorld(folder);
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
};

}  // namespace
