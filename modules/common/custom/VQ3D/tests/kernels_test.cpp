// The geometry kernels of the 3-D view against the numbers they must give.
#include <gtest/gtest.h>

#include "modules/common/custom/VQ3D/scene_kernels.h"

TEST(View3DKernels, Placeholder) { EXPECT_EQ(ArrayWidth(3), 12); }
