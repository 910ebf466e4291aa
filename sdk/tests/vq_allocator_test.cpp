#include <gtest/gtest.h>

#include "sdk/vq_allocator.h"

// The passes of one fit ask for the same or a smaller work area each time:
// they get one block, which grows only when a pass needs more.
TEST(VQAllocator, ASmallerRequestGetsTheBlockHeldAndALargerOneGrowsIt) {
    CVQAllocator work;
    EXPECT_EQ(work.Size(), 0u);
    IVQAllocator& provider = work;
    void* first = provider.Allocate(64 * sizeof(double));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(work.Size(), 64 * sizeof(double));
    static_cast<double*>(first)[63] = 2.5;
    EXPECT_EQ(provider.Allocate(16 * sizeof(double)), first);
    EXPECT_EQ(provider.Allocate(64 * sizeof(double)), first);
    EXPECT_EQ(work.Size(), 64 * sizeof(double));
    void* grown = provider.Allocate(200 * sizeof(double));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(work.Size(), 200 * sizeof(double));
    EXPECT_EQ(static_cast<double*>(grown)[63], 2.5);  // what it held is kept
}
