#include <gtest/gtest.h>
#include "modules/common/basic/VQParticler/particle_kernels.h"
TEST(ParticlerKernels, Placeholder) { EXPECT_EQ(kColumns, 15); }
