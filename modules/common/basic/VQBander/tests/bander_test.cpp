// The peak module through VQEntryPoint with the assembled program's root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"

namespace {

constexpr int kPoints = 160;

double Gauss(double x, double a, double p, double w) {
    const double u = (x - p) / w;
    return a * std::exp(-4 * std::log(2.0) * u * u);
}
double Loren(double x, double a, double p, double w) {
    const double u = (x - p) / w;
    return a / (1 + 4 * u * u);
}

struct CleanProcess {
    CleanProcess() {
        ResetTreeStateForTests();
        CVQParser::ResetProcessState();
    }
};

class Bander : public ::testing::Test {
protected:
    Bander() {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        kestrola::os::clearIniCacheForTests();
        root.SetContexts(&contexts);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_MODULE_TREE);
        root.Runner().SetFolders(stage, stage);
    }
    ~Bander() override {
        subsystems.reset();
        CVQParser::ResetProcessState();
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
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
                const double x = 200 + i;
                xs.floats()[i] = static_cast<float>(x);
                ys.floats()[i] = static_cast<float>(Model(x) + 0.05 * std::sin(i * 2.3));
            }
        }
        return id;
    }
    static double Model(double x) {
        return 5 + 0.02 * (x - 200) + Gauss(x, 100, 250, 12) + Loren(x, 60, 300, 8);
    }

    int32_t Call(const char* service, CVQParList* params) {
        return root.CallModule("VQBander", service, params, gui, 0);
    }

    CleanProcess clean;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-bander-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::array<CVQTree, CVQCallContexts::kTrees> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    std::unique_ptr<CVQSubsystems> subsystems;
    CVQStatus* gui = contexts.Context(CVQCallContexts::kGuiContext);
};

TEST_F(Bander, FitRecoversGaussAndLorentzPeaksOnABaseline) {
    const int32_t id = NewSpectrum();
    const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
    table[0]["Formula"] = "Gauss()";
    table[0]["p"] = 247.0;
    table[0]["Origin"]["p"] = 247.0;
    table[1]["Formula"] = "Loren()";
    table[1]["p"] = 303.0;
    table[1]["Origin"]["p"] = 303.0;

    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                   CVQPar(int32_t{200}));
    ASSERT_EQ(Call("Fit", &fit), 0);
    EXPECT_NEAR(static_cast<double>(table[0]["p"]), 250.0, 0.05);
    EXPECT_NEAR(static_cast<double>(table[0]["a"]), 100.0, 0.5);
    EXPECT_NEAR(static_cast<double>(table[0]["w"]), 12.0, 0.1);
    EXPECT_NEAR(static_cast<double>(table[1]["p"]), 300.0, 0.05);
    EXPECT_NEAR(static_cast<double>(table[1]["a"]), 60.0, 0.5);
    EXPECT_NEAR(static_cast<double>(table[1]["w"]), 8.0, 0.1);
    EXPECT_FALSE(Data()["Datas"][id]["Base"]["Points"].Exists());

    // Areas, error and chi-square against a computation of our own.
    CVQParList area("DataID", CVQPar(id));
    ASSERT_EQ(Call("GetArea", &area), 0);
    const double p0 = table[0]["p"], a0 = table[0]["a"], w0 = table[0]["w"];
    double expected = 0;
    for (int i = 0; i + 1 < kPoints; ++i)
        expected += (Gauss(200 + i, a0, p0, w0) + Gauss(201 + i, a0, p0, w0)) / 2;
    EXPECT_NEAR(static_cast<double>(table[0]["ar"]), expected, 1e-3 * expected);
    const double error = Data()["Datas"][id]["Peaks"]["Error"];
    EXPECT_GT(error, 0.0);
    EXPECT_LT(error, 0.1);  // the ripple's size
    EXPECT_GT(static_cast<double>(Data()["Datas"][id]["Peaks"]["Chi2"]), 0.0);
}

TEST_F(Bander, UnknownServiceAnswersNotImplemented) {
    CVQParList none("DataID", CVQPar(int32_t{1}));
    EXPECT_EQ(Call("NoSuchThing", &none), E_NOTIMPL);
}

TEST_F(Bander, ApproxPlacesAndInitialisesAPeak) {
    const int32_t id = NewSpectrum();
    CVQParList approx("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(251.0),
                      "Mode", CVQPar(int32_t{0}));
    Data()["Params"];
    EXPECT_EQ(Call("Approx", &approx), 0);
    const CVQVar rec = Data()["Datas"][id]["Peaks"]["Table"][0];
    EXPECT_NEAR(static_cast<double>(rec["p"]), 251.0, 1e-9);
    EXPECT_GT(static_cast<double>(rec["a"]), 90.0);
    EXPECT_GT(static_cast<double>(rec["w"]), 8.0);
    EXPECT_LT(static_cast<double>(rec["w"]), 16.0);
    CVQParList far("DataID", CVQPar(id), "Index", CVQPar(int32_t{176}), "Pos", CVQPar(251.0));
    EXPECT_EQ(Call("Approx", &far), 0);
    EXPECT_FALSE(Data()["Datas"][id]["Peaks"]["Table"][176].Exists());
}

}  // namespace
