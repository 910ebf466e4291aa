#include <gtest/gtest.h>

#include <type_traits>

#include "sdk/vq_drawer.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_method.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

TEST(VQRootHeaders, InterfacesCarryNoStateOfTheirOwn) {
    EXPECT_EQ(sizeof(IVQRoot), sizeof(void*));
    EXPECT_EQ(sizeof(IVQWidger), sizeof(void*));
    EXPECT_FALSE(std::has_virtual_destructor_v<IVQDrawer>);
}

TEST(VQRootHeaders, KeysSurviveTheTextArgument) {
    const uint32_t key = GetHash("VQMapping");
    EXPECT_EQ(VQTextAsKey(VQKeyAsText(key)), key);
}

TEST(VQRootHeaders, StopWordIsReadThroughTheMask) {
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx;
    ctx.m_pStopWord = &stop;
    EXPECT_FALSE(ctx.IsStopped());
    stop = 2;
    EXPECT_FALSE(ctx.IsStopped());
    stop = 3;
    EXPECT_TRUE(ctx.IsStopped());
    CVQStatus none;
    EXPECT_FALSE(none.IsStopped());
}

TEST(VQRootHeaders, QuietContexts) {
    CVQStatus ctx;
    for (uint32_t flags : {0x1u, 0x4u, 0x8u}) {
        ctx.m_nFlags = flags;
        EXPECT_TRUE(ctx.IsQuiet()) << flags;
    }
    ctx.m_nFlags = 0x2;
    EXPECT_FALSE(ctx.IsQuiet());
}

TEST(VQRootHeaders, GeneralCallRecordTakesTheLowSixteenBits) {
    VQGeneralCall call;
    call.nCode = 0x30000 | VQR_OPERATION_EVENT;
    EXPECT_EQ(call.Operation(), 78);
}
