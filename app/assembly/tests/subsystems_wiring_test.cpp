// The subsystems in a whole application run: built at its set-up on context
// 0, reached through the root the application hands back, retired at shutdown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/assembly/subsystems_wiring.h"
#include "app/core/tests/application_scratch.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

class WiredApplication : public ApplicationScratch {
protected:
    WiredApplication() : ApplicationScratch("kestrola-wired-") {}
    void SetUp() override {
        ApplicationScratch::SetUp();
        VQWireSubsystems(VQWiring());
    }

    IVQRoot* Start() {
        IVQRoot* root = nullptr;
        CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, u"", &root,
                          &context);
        return root;
    }

    // A Gauss preset in list mode: only known once the presets are installed.
    float PeakTop(IVQRoot* root) {
        const CVQVar list = (*context.m_pCurrVars)["Peaks"];
        list["Peak"]["Formula"] = "Gauss()";
        list["Peak"]["a"] = 7.0;
        list["Peak"]["p"] = 1.0;
        list["Peak"]["w"] = 1.0;
        CVQVar path = list;
        const float x = 1.0f;
        float y = 0.0f;
        root->Evaluate(nullptr, &x, nullptr, &y, 1, nullptr, 0, 0, &path, nullptr, 0, VQ_FLOAT,
                       0x10);
        return y;
    }

    CVQStatus context;
};

TEST_F(WiredApplication, StepsAreWiredUnderTheStartUpNames) {
    std::vector<std::string> names;
    for (const auto& step : VQWiring().subsystems) names.push_back(step.first);
    EXPECT_EQ(names, CVQSubsystems::StepNames());
    EXPECT_TRUE(static_cast<bool>(VQWiring().purgeUnusedData));
}

TEST_F(WiredApplication, TheRootHandedBackReachesEverySubsystem) {
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(VQCurrentSubsystems(), nullptr);
    EXPECT_FLOAT_EQ(PeakTop(root), 7.0f);
    int32_t id = -1;
    EXPECT_EQ(
        root->DataOperation(VQD_NEW_ID, 0, &context, nullptr, &id, 0, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_GE(id, VQ_FIRST_DATA_ID);
    EXPECT_TRUE((*context.m_pCurrVars)["Info"]["NameUnits"].Exists());
    const float values[] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(root->FindNearest(values, 3, 2.2), 1);

    VQEndApplication();
    EXPECT_EQ(VQCurrentSubsystems(), nullptr);  // retired with their application
    const auto trace = VQLastApplicationTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "purge unused data"), trace.end());
}

TEST_F(WiredApplication, EachApplicationGetsSubsystemsOfItsOwn) {
    ASSERT_NE(Start(), nullptr);
    CVQSubsystems* first = VQCurrentSubsystems();
    VQEndApplication();
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(VQCurrentSubsystems(), nullptr);
    EXPECT_NE(VQCurrentSubsystems(), first);
    EXPECT_FLOAT_EQ(PeakTop(root), 7.0f);
}

TEST_F(WiredApplication, ReleasedBeforeShutdownTheRootAnswersWithoutThem) {
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    VQReleaseSubsystems();
    EXPECT_EQ(VQCurrentSubsystems(), nullptr);
    EXPECT_EQ(root->DataOperation(VQD_NEW_ID, 0, &context, nullptr, nullptr, 0, nullptr, nullptr,
                                  nullptr),
              E_NOTIMPL);
}

}  // namespace
