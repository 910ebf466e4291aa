#include <gtest/gtest.h>

#include "app/gui/commands/command_job.h"
#include "sdk/vq_status.h"

namespace {

int32_t Method(void*, int32_t a, int32_t b, CVQStatus*) {
    return a - b;
}

}  // namespace

TEST(CommandJob, SixRecordsCarryTheCommandThereAndBack) {
    CVQStatus ctx;
    int32_t object = 0;
    const VQCommandJob job{0x80000031u, &Method, &object, -7, 9, &ctx};
    CVQPar records[VQCommandJob::kRecords];
    job.ToRecords(records);
    EXPECT_EQ(records[0].m_nKind, VQ_INT);
    EXPECT_EQ(records[3].m_nValue, -7);

    VQCommandJob back;
    ASSERT_TRUE(VQCommandJob::FromRecords(records, VQCommandJob::kRecords, back));
    EXPECT_EQ(back.flags, job.flags);
    EXPECT_EQ(back.method, &Method);
    EXPECT_EQ(back.method(back.object, back.param1, back.param2, back.ctx), -16);
    EXPECT_EQ(back.object, &object);
    EXPECT_EQ(back.ctx, &ctx);
}

TEST(CommandJob, OtherRecordsAreNoJob) {
    CVQPar records[VQCommandJob::kRecords];
    VQCommandJob{}.ToRecords(records);
    VQCommandJob back;
    EXPECT_FALSE(VQCommandJob::FromRecords(records, 5, back));
    EXPECT_FALSE(VQCommandJob::FromRecords(nullptr, 6, back));
    records[5].m_nKey = 0;
    EXPECT_FALSE(VQCommandJob::FromRecords(records, 6, back));
}
