#include <gtest/gtest.h>

#include "sdk/vq_par.h"
#include "sdk/vq_tree.h"

TEST(VQHeaders, RecordSizes) {
    EXPECT_EQ(sizeof(CVQPar), 16u);
    CVQVar path;
    EXPECT_EQ(path.m_nCount, 0);
    EXPECT_EQ(path.m_pTree, VQGetEmptyTree());
}
