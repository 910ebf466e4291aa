// The link's readers of the data tree's blocks: axis values are read as the
// kind they are stored in, and so are the lines of a data item; a block of
// another kind is never written as floats.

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
        // The lines of a data item holding values of that kind: read as the
        // kind they hold; only a float block is opened for writing floats.
        const CVQVar data = w.Data()["Temp"]["LineKinds"];
        kestrola::testing::SetNumbers(data["Matrix"]["Axis"][1]["Values"], VQ_FLOAT,
                                      std::vector<int32_t>{1, 2});
        kestrola::testing::SetNumbers(data["Matrix"]["Axis"][0]["Values"], kind, values);
        {
            kestrola::afm::DataLines lines(data, false);
            ASSERT_TRUE(lines.IsOpen());
            EXPECT_EQ(lines.Rows(), 2);
            const float* second = lines.Line(1);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(std::vector<float>(second, second + 2), (std::vector<float>{523, 526}));
            EXPECT_EQ(lines.Line(2), nullptr);
        }
        const CVQVar written = data["Matrix"]["Axis"][0]["Values"];
        const int32_t stamp = written.GetStamp();
        {
            kestrola::afm::DataLines lines(data, true);
            EXPECT_EQ(lines.IsOpen(), kind == VQ_FLOAT);
        }
        if (kind != VQ_FLOAT) {
            EXPECT_EQ(written.GetStamp(), stamp);
        }
        data.Remove(1);
        node.Remove(1);
    }
}

}  // namespace
