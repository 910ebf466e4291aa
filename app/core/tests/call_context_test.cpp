#include <gtest/gtest.h>

#include "app/core/call_context.h"
#include "app/core/tests/test_contexts.h"
#include "app/core/tests/root_test_tree.h"

namespace {

struct ContextsFixture : ::testing::Test, VQTestContexts<CVQTestTree> {

    IVQTree* DataTree(int32_t index) { return contexts.Context(index)->m_pCurrVars->m_pTree; }
};

}  // namespace

TEST_F(ContextsFixture, StartUpLayout) {
    const int32_t treeOf[12] = {0, 1, 0, 0, 0, 0, 0, 0, 3, 4, 5, 6};
    const uint32_t flagsOf[12] = {0, 1, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    for (int32_t i = 0; i < 12; ++i) {
        CVQStatus* ctx = contexts.Context(i);
        EXPECT_EQ(DataTree(i), &trees[treeOf[i]]) << i;
        EXPECT_EQ(ctx->m_pParamVars, ctx->m_pCurrVars) << i;
        EXPECT_EQ(ctx->m_pConfigVars->m_pTree, &trees[2]) << i;
        EXPECT_EQ(ctx->m_nFlags, flagsOf[i]) << i;
        EXPECT_EQ(ctx->m_nStopMask, 1u);
        EXPECT_EQ(ctx->m_pEmptyTree, &empty);
        EXPECT_EQ(ctx->m_pBusyWord, contexts.Context(0)->m_pBusyWord);
        EXPECT_EQ(ctx->m_pCounter, contexts.Context(0)->m_pCounter);
        EXPECT_NE(ctx->m_pStopWord, contexts.Context((i + 1) % 12)->m_pStopWord);
        EXPECT_EQ(contexts.IndexOf(ctx), i);
    }
    CVQStatus outside;
    EXPECT_EQ(contexts.IndexOf(&outside), -1);
}

TEST_F(ContextsFixture, StopAllLeavesTheGuiContextRunning) {
    contexts.Stop(-1, nullptr);
    EXPECT_FALSE(contexts.Context(0)->IsStopped());
    for (int32_t i = 1; i < 12; ++i) EXPECT_TRUE(contexts.Context(i)->IsStopped()) << i;
}

TEST_F(ContextsFixture, StopByThreadBitsAndByContext) {
    struct Case {
        int32_t code;
        int32_t stopped;
    };
    for (const Case& c : {Case{0x10, 2}, Case{0x20, 3}, Case{0x30, 4}, Case{0x70, 8}}) {
        CVQCallContexts fresh(
            {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty);
        fresh.Stop(c.code, nullptr);
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_EQ(fresh.Context(i)->IsStopped(), i == c.stopped) << c.code << " " << i;
    }
    contexts.Stop(0, contexts.Context(0));
    EXPECT_TRUE(contexts.Context(0)->IsStopped());
}

TEST_F(ContextsFixture, LiveContextKeepsAnEarlierStopOthersStartClear) {
    contexts.Stop(-1, nullptr);
    contexts.BeginCommand(contexts.Context(1), 100, 3);
    contexts.BeginCommand(contexts.Context(2), 100, 3);
    EXPECT_TRUE(contexts.Context(1)->IsStopped());
    EXPECT_FALSE(contexts.Context(2)->IsStopped());
    EXPECT_EQ(contexts.Context(2)->m_nRunID, 300);
}

TEST_F(ContextsFixture, RunIdWrapsLikeA32BitProduct) {
    contexts.BeginCommand(contexts.Context(3), 0x80000000u, 3);
    EXPECT_EQ(static_cast<uint32_t>(contexts.Context(3)->m_nRunID), 0x80000000u);
}

TEST_F(ContextsFixture, CopyOfAContextStopsWithIt) {
    CVQStatus copy = *contexts.Context(4);
    copy.m_nCurrData = 4100;
    contexts.Stop(0x30, nullptr);
    EXPECT_TRUE(copy.IsStopped());
}
