// The X-ray analyser cube reader.

#include <fstream>

#include "formats/ZMBRQX/rqx_filter.h"
#include "zmb_test_host.h"

namespace {

void WriteCube(const std::filesystem::path& header, const std::string& offsetLine,
               const std::vector<uint16_t>& values) {
    std::ofstream(header) << "(\n(MLX::WIDTH 2)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 3)\n"
                          << offsetLine << "\n(MLX::DATA-LENGTH 2)\n)\n";
    std::filesystem::path raw = header;
    raw.replace_extension(".raw");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
}

TEST(RqxFilter, TwoPixelCubeGivesOneSpectrumPerPixel) {
    ZMBTestHost host;
    for (const char* offsetLine : {"(MLX::OFFSET 0 )", "(MLX::OFFSET 0)"}) {
        SCOPED_TRACE(offsetLine);
        const auto header = ScratchFile("cube.rpl");
        WriteCube(header, offsetLine, {1, 2, 3, 4, 5, 6});
        auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
        ASSERT_EQ(count, 1);
        auto* m = static_cast<IZMBDataMatrix*>(out[0]);
        int32_t n = 0;
        const int32_t* sizes = nullptr;
        m->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), std::vector<int32_t>({1, 2, 3}));
        std::vector<float> v(6);
        for (uint32_t i = 0; i < 6; ++i) m->GetValue(i, &v[i], ZMB_FLOAT);
        EXPECT_EQ(v, std::vector<float>({1, 3, 5, 2, 4, 6}));
        const char* shortName = nullptr;
        m->GetAxis(2, nullptr, nullptr, nullptr, &shortName, nullptr, 0, nullptr);
        EXPECT_STREQ(shortName, "Spectr");
        EXPECT_EQ(filter->Save(ScratchFile("never.rpl").c_str(), out, 1), S_OK);
        EXPECT_FALSE(std::filesystem::exists(ScratchFile("never.rpl")));
    }
}

TEST(RqxFilter, TheDataFileIsFoundWhateverTheCaseOfItsExtension) {
    ZMBTestHost host;
    for (const char* extension : {".RAW", ".Raw"}) {
        SCOPED_TRACE(extension);
        const auto header = ScratchFile("CUBE.RPL");
        WriteCube(header, "(MLX::OFFSET 0 )", {1, 2, 3, 4, 5, 6});
        std::filesystem::path raw = header;
        std::filesystem::rename(std::filesystem::path(header).replace_extension(".raw"),
                                raw.replace_extension(extension));
        auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        ASSERT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), S_OK);
        float v = 0;
        static_cast<IZMBDataMatrix*>(out[0])->GetValue(5, &v, ZMB_FLOAT);
        EXPECT_EQ(v, 6);
        std::filesystem::remove(raw);
    }
}

TEST(RqxFilter, MissingOrShortDataAndBadHeadersAreRefused) {
    ZMBTestHost host;
    auto* filter = host.Make<CZMBRQXFilter>("FileFilter.RQX");
    const auto header = ScratchFile("cube.rpl");
    struct Case {
        const char* what;
        std::vector<uint16_t> values;
        bool removeRaw;
    };
    for (const Case& c : {Case{"short data", {1, 2, 3}, false}, Case{"no data file", {1, 2, 3, 4, 5, 6}, true}}) {
        WriteCube(header, "(MLX::OFFSET 0 )", c.values);
        if (c.removeRaw) std::filesystem::remove(std::filesystem::path(header).replace_extension(".raw"));
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        EXPECT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), E_FAIL) << c.what;
        EXPECT_EQ(count, 0);
    }
    // A malformed width, and a width past 32 bits whose product with the
    // height wraps to the 4 pixels the data file holds.
    for (const char* width : {"x", "4611686018427387905"}) {
        SCOPED_TRACE(width);
        std::ofstream(header) << "(\n(MLX::WIDTH " << width << ")\n(MLX::HEIGHT 4)\n(MLX::DEPTH 1)\n"
                              << "(MLX::OFFSET 0)\n(MLX::DATA-LENGTH 2)\n)\n";
        const uint16_t values[4] = {1, 2, 3, 4};
        std::ofstream(std::filesystem::path(header).replace_extension(".raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(values), sizeof values);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        EXPECT_EQ(filter->Load(header.c_str(), &reserved, &out, &count), E_FAIL);
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
