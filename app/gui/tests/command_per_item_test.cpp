#include "app/gui/tests/command_test_support.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kTreatment = VQWF_TREATMENT;

// A preview that takes every treatment command.
class TakingPreview final : public IVQPreviewService {
public:
    int32_t AddCall(const CVQWid*) override { return 0; }
    void Reset(int32_t) override {}
    void Schedule(uint32_t, CVQStatus*) override {}
    bool QueuePreview(uint32_t flags, VQCommandProc, void*, int32_t, int32_t, int32_t*,
                      CVQStatus*) override {
        return (flags & kTreatment) != 0;
    }
    void NoteResult(int32_t result, CVQStatus*) override { results.push_back(result); }
    void ClearPending() override {}
    std::vector<int32_t> results;
};

class PerItemFixture : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        CVQVar data = Data();
        data["Info"]["Mode"] = 4;
        const int32_t areaKey = static_cast<int32_t>(GetHash("Area"));
        data["ActArea"] = areaKey;
        data["ActData"] = 4100;
        data["Datas"][4100] = 0;  // a data node is made before its children
        data["Datas"][4100]["BackID"] = 77;
        CVQVar items = data["Areas"][areaKey]["Datas"];
        const char* names[] = {"First", "Second", "Third"};  // read back by position
        for (int32_t i = 0; i < 3; ++i) items[names[i]]["ID"] = 4200 + i;
    }
};

}  // namespace

TEST_F(PerItemFixture, TreatmentRunsOncePerItemOfTheActiveArea) {
    CVQStatus* ctx = Context(0);
    EXPECT_EQ(runner->RunCommand(kTreatment, &CommandFixture::Record, this, 1, 2, false, ctx), 3);
    const auto calls = Seen();
    ASSERT_EQ(calls.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].currData, 4200 + i);
        EXPECT_EQ(calls[i].loopIndex, i);
    }
    EXPECT_EQ(ctx->m_nCurrData, 0);
    EXPECT_EQ(ctx->m_nLoopIndex, 0);
    EXPECT_EQ(host.backupIDs, (std::vector<int32_t>{77, 0}));
}

TEST_F(PerItemFixture, OverrideOfMinusOneEndsTheLoop) {
    during = [](int32_t, CVQStatus* ctx) {
        if (ctx->m_nLoopIndex == 1) ctx->m_nCurrData = -1;
    };
    runner->RunCommand(kTreatment, &CommandFixture::Record, this, 0, 0, false, Context(0));
    EXPECT_EQ(SeenCount(), 2u);
    EXPECT_EQ(Context(0)->m_nCurrData, 0);
}

TEST_F(PerItemFixture, OtherCommandsAndModesRunOnce) {
    runner->RunCommand(0, &CommandFixture::Record, this, 0, 0, false, Context(0));
    EXPECT_EQ(SeenCount(), 1u);
    Data()["Info"]["Mode"] = 0;
    runner->RunCommand(kTreatment, &CommandFixture::Record, this, 0, 0, false, Context(0));
    EXPECT_EQ(SeenCount(), 2u);
    EXPECT_EQ(Seen()[1].currData, 0);
}

TEST_F(PerItemFixture, PreviewThatTakesTheCommandLeavesItUnrun) {
    TakingPreview preview;
    host.preview = &preview;
    EXPECT_EQ(
        runner->RunCommand(kTreatment, &CommandFixture::Record, this, 1, 2, false, Context(0)), 0);
    EXPECT_EQ(SeenCount(), 0u);
    EXPECT_EQ(runner->RunCommand(0, &CommandFixture::Record, this, 1, 2, false, Context(0)), 3);
    EXPECT_EQ(preview.results, (std::vector<int32_t>{0, 3}));
    host.preview = nullptr;
}
