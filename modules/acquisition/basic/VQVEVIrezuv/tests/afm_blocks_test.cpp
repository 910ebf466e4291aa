// The link's readers of the data tree's blocks: axis values are read as the
// kind they are stored in; a block of another kind is never written as floats.

#include <gtest/gtest.h>

#include <vector>

#include "afm_world.h"
#include "app/assembly/testing/number_blocks.h"
#include "modules/acquisition/basic/VQVEVIrezuv/afm_blocks.h"

using kestrola::afm_testing::AfmWorld;

namespace {

TEST(AfmBlocks, AxisValuesAreReadAsTheKindTheyHold) {
    AfmWorld w;
    const std::vector<int32_t> values = {520, 521, 523, 526};
    for (const int32_t kind : {VQ_FLOAT, VQ_DOUBLE, VQ_INT}) {
        SCOPED_TRACE(kind);
        const CVQVar node = w.Data()["Temp"]["AxisKinds"];
        kestrola::testing::SetNumbers(node, kind, values);
        EXPECT_EQ(kestrola::afm::ReadFloats(node), std::vector<float>(values.begin(), values.end()));
        // Only a float block is opened for writing floats into it.
        const int32_t stamp = node.GetStamp();
        {
            const kestrola::afm::FloatBlock edit(node, VQT_EDIT_BLOCK);
            EXPECT_EQ(edit.data() != nullptr, kind == VQ_FLOAT);
            EXPECT_EQ(edit.size(), kind == VQ_FLOAT ? 4 : 0);
        }
        if (kind != VQ_FLOAT) {
            EXPECT_EQ(node.GetStamp(), stamp);
        }
        node.Remove(1);
    }
}

}  // namespace
