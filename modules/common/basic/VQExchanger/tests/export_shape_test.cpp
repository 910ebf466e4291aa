// Export details: the extension a name without one gets, and a colour
// picture whose block holds fewer lines than its axes.

#include <filesystem>
#include <fstream>

#include "app/assembly/testing/number_blocks.h"
#include "exchanger_fixture.h"

namespace {

// A colour picture of width x height pixels on rising axes, with `lines`
// lines of pixels in its block; pixel (r, c) is blue 10 + r, green 100 + c,
// red 200.
int32_t NewPicture(IVQRoot* root, CVQStatus* gui, int32_t width, int32_t height,
                   int32_t lines) {
    int32_t id = -1;
    root->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    data["Type"] = "Video";
    {
        BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_RGB, width * lines);
        auto* pixels = static_cast<uint8_t*>(block.data());
        for (int32_t r = 0; r < lines; ++r)
            for (int32_t c = 0; c < width; ++c) {
                uint8_t* p = pixels + 3 * (r * width + c);
                p[0] = static_cast<uint8_t>(10 + r);
                p[1] = static_cast<uint8_t>(100 + c);
                p[2] = 200;
            }
    }
    std::vector<float> x, y;
    for (int32_t i = 0; i < width; ++i) x.push_back(static_cast<float>(i));
    for (int32_t i = 0; i < height; ++i) y.push_back(static_cast<float>(i));
    SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
    SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
    return id;
}

}  // namespace

// A name without an extension is saved as the previous version's native
// kind of the document: a spectrum, a map, a colour picture; a dot in a
// folder's name is no extension.
TEST_F(ExchangerTest, ANameWithoutExtensionGetsTheNativeKindOfItsDocument) {
    std::filesystem::create_directories(File("run.7"));
    struct Case {
        const char* name;
        int32_t rows;  // 0: a colour picture
        const char* written;
    } cases[] = {
        {"spectrum", 1, "spectrum.zmb"},
        {"map", 5, "map.zmc"},
        {"run.7/picture", 0, "run.7/picture.zmv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = c.rows ? NewData(16, c.rows) : NewPicture(root, gui, 6, 4, 4);
        ASSERT_EQ(Exchange(1, &id, File(c.name)), S_OK);
        EXPECT_TRUE(std::filesystem::exists(File(c.written)));
        EXPECT_FALSE(std::filesystem::exists(File(c.name)));
        int32_t back = -1;
        ASSERT_EQ(Exchange(2, &back, File(c.written)), S_OK);
        EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][1]["Values"]).size(),
                  size_t(c.rows ? 16 : 6));
    }
}

// A colour picture whose block ends before its last lines keeps each of
// its colours in its own plane: the lines it holds come back as they were.
TEST_F(ExchangerTest, AColourPictureShortOfLinesKeepsItsColoursApart) {
    const int32_t width = 6, height = 4, lines = 2;
    int32_t id = NewPicture(root, gui, width, height, lines);
    ASSERT_EQ(Exchange(1, &id, File("short.zmv")), S_OK);
    int32_t back = -1;
    ASSERT_EQ(Exchange(2, &back, File("short.zmv")), S_OK);
    BlockAccess block(DataNode(back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    ASSERT_EQ(block.kind(), VQ_RGB);
    ASSERT_EQ(block.count(), width * height);
    const auto* pixels = static_cast<const uint8_t*>(block.data());
    for (int32_t r = 0; r < lines; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const uint8_t* p = pixels + 3 * (r * width + c);
            EXPECT_EQ(p[0], 10 + r) << r << " " << c;
            EXPECT_EQ(p[1], 100 + c) << r << " " << c;
            EXPECT_EQ(p[2], 200) << r << " " << c;
        }
}

// A picture still being acquired goes out up to its last filled row
// ("Temp"/"MaxRow"), grey or colour: the rows after it are written empty,
// not from what the block holds there.
TEST_F(ExchangerTest, APictureBeingAcquiredGoesOutUpToItsLastFilledRow) {
    const int32_t width = 6, height = 8, maxRow = 4;
    for (const int32_t kind : {VQ_GRAY, VQ_RGB}) {
        SCOPED_TRACE(kind);
        int32_t id = NewPicture(root, gui, width, height, height);
        const CVQVar data = DataNode(id);
        if (kind == VQ_GRAY) {
            BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, width * height);
            auto* pixels = static_cast<uint8_t*>(block.data());
            for (int32_t i = 0; i < width * height; ++i) pixels[i] = static_cast<uint8_t>(10 + i / width);
        }
        data["Temp"]["MaxRow"] = maxRow;
        ASSERT_EQ(Exchange(1, &id, File("acquiring.zmv")), S_OK);
        int32_t back = -1;
        ASSERT_EQ(Exchange(2, &back, File("acquiring.zmv")), S_OK);
        BlockAccess block(DataNode(back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.count(), width * height);
        const int32_t size = block.kind() == VQ_GRAY ? 1 : 3;
        const auto* pixels = static_cast<const uint8_t*>(block.data());
        for (int32_t r = 0; r < height; ++r)
            EXPECT_EQ(pixels[r * width * size], r <= maxRow ? 10 + r : 0) << r;
    }
}

// "Options" of an SPC save: 4 turns a descending spectral axis ascending and
// each spectrum with it, and is no option of the file; what remains becomes
// the filter's option word (1 the old format), and 0 leaves it as it is.
TEST_F(ExchangerTest, TheSpcOptionsSplitIntoAscendingAndTheFiltersOwnWord) {
    constexpr int32_t kPoints = 12;
    const struct {
        int32_t options;
        uint8_t version;  // the header's second byte: 0x4B new, 0x4D old
        bool ascending;
    } cases[] = {{0, 0x4B, false}, {4, 0x4B, true}, {1, 0x4D, false}, {5, 0x4D, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        int32_t id = NewData(kPoints, 1);
        std::vector<float> x;
        for (int32_t i = 0; i < kPoints; ++i) x.push_back(900.0f - 3.0f * i - 0.1f * i * i);
        SetFloats(DataNode(id)["Matrix"]["Axis"][1]["Values"], x);
        const std::vector<float> y = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
        const std::filesystem::path file = File("options.spc");
        ASSERT_EQ(Exchange(1, &id, file, nullptr, c.options), S_OK);
        std::ifstream in(file, std::ios::binary);
        char header[2] = {};
        in.read(header, 2);
        EXPECT_EQ(static_cast<uint8_t>(header[1]), c.version);
        if (c.version != 0x4B) continue;  // the old format keeps no X values
        int32_t back = -1;
        ASSERT_EQ(Exchange(2, &back, file), S_OK);
        const std::vector<float> bx = FloatsOf(DataNode(back)["Matrix"]["Axis"][1]["Values"]);
        const std::vector<float> by = FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(bx.size(), size_t{kPoints});
        ASSERT_EQ(by.size(), size_t{kPoints});
        // 4 is not the file's "no X unit" bit: the unit goes out as it is.
        EXPECT_STREQ(DataNode(back)["Matrix"]["Axis"][1]["Unit"].GetString().c_str(), "1/cm");
        for (size_t i = 0; i < kPoints; ++i) {
            const size_t at = c.ascending ? kPoints - 1 - i : i;
            EXPECT_FLOAT_EQ(bx[i], x[at]) << i;
            EXPECT_FLOAT_EQ(by[i], y[at]) << i;
        }
    }
}
