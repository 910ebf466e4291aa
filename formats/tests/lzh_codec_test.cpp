// The LZH sample codec: transforms, round trips and damaged blocks.

#include <cmath>
#include <random>

#include "formats/common/lzh_codec.h"
#include "gtest/gtest.h"

namespace {

std::vector<uint8_t> EncodeBytes(const std::vector<uint8_t>& samples, int16_t coding) {
    std::vector<uint8_t> block;
    EXPECT_EQ(LZHEncode(1, static_cast<int32_t>(samples.size()), coding, 0, 0,
                        [&](void* d, int32_t i, int) { *static_cast<uint8_t*>(d) = samples[i]; },
                        block),
              0);
    return block;
}

std::vector<uint8_t> DecodeBytes(const std::vector<uint8_t>& block, int32_t count, int16_t coding) {
    std::vector<uint8_t> out;
    EXPECT_EQ(LZHDecode(1, count, coding, 0, 0, block.data(), block.size(),
                        [&](const void* s, int) { out.push_back(*static_cast<const uint8_t*>(s)); }),
              0);
    return out;
}

TEST(LzhCodec, ByteBlocksRoundTripWithEitherCoding) {
    std::mt19937 random(7);
    std::vector<uint8_t> mixed(70000);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = i % 3000 < 1500 ? static_cast<uint8_t>(i / 100) : static_cast<uint8_t>(random());
    const std::vector<std::vector<uint8_t>> inputs = {{10, 10, 10}, std::vector<uint8_t>(5000, 0),
                                                      mixed};
    for (const auto& input : inputs)
        for (int16_t coding : {kLzhCoding60, kLzhCoding14}) {
            const auto block = EncodeBytes(input, coding);
            EXPECT_EQ(DecodeBytes(block, static_cast<int32_t>(input.size()), coding), input)
                << input.size() << " " << coding;
        }
    // A run of zeros codes as matches against the zero-filled ring.
    EXPECT_LT(EncodeBytes(std::vector<uint8_t>(5000, 0), kLzhCoding60).size(), 200u);
}

TEST(LzhCodec, FloatsComeBackWithinOneStep) {
    std::vector<float> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 100.0f + 50.0f * std::sin(static_cast<float>(i) * 0.01f);
    const float min = 50, max = 150;
    std::vector<uint8_t> block;
    ASSERT_EQ(LZHEncode(8, 4096, kLzhCoding60, min, max,
                        [&](void* d, int32_t i, int) { *static_cast<float*>(d) = samples[i]; },
                        block),
              0);
    std::vector<float> out;
    ASSERT_EQ(LZHDecode(8, 4096, kLzhCoding60, min, max, block.data(), block.size(),
                        [&](const void* s, int) { out.push_back(*static_cast<const float*>(s)); }),
              0);
    const double step = 1.0 / LZHScale(min, max);
    ASSERT_EQ(out.size(), samples.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], samples[i], step) << i;
    EXPECT_EQ(LZHScale(min, max), 512.0);
    EXPECT_EQ(LZHScale(3, 3), 32768.0);

    // Equal limits: every sample decodes to min.
    block.clear();
    LZHEncode(8, 3, kLzhCoding60, 3, 3, [](void* d, int32_t, int) { *static_cast<float*>(d) = 3; },
              block);
    out.clear();
    LZHDecode(8, 3, kLzhCoding60, 3, 3, block.data(), block.size(),
              [&](const void* s, int) { out.push_back(*static_cast<const float*>(s)); });
    EXPECT_EQ(out, std::vector<float>(3, 3.0f));
}

TEST(LzhCodec, DamagedBlocksAreRefusedOrDecodeFromZeroBits) {
    const auto block = EncodeBytes(std::vector<uint8_t>(1000, 42), kLzhCoding60);
    auto sink = [](const void*, int) {};
    EXPECT_EQ(LZHDecode(1, 0, kLzhCoding60, 0, 0, block.data(), block.size(), sink), -1);
    // A header announcing more than the block holds.
    EXPECT_EQ(LZHDecode(1, 1000, kLzhCoding60, 0, 0, block.data(), block.size() - 1, sink), -1);
    EXPECT_EQ(LZHDecode(1, 1000, kLzhCoding60, 0, 0, block.data(), 3, sink), -1);
    // A shorter announced length decodes the rest from zero bits, still
    // delivering every sample.
    std::vector<uint8_t> cut = block;
    cut[0] = 2;
    cut[1] = cut[2] = cut[3] = 0;
    int delivered = 0;
    EXPECT_EQ(LZHDecode(1, 1000, kLzhCoding60, 0, 0, cut.data(), cut.size(),
                        [&](const void*, int) { ++delivered; }),
              0);
    EXPECT_EQ(delivered, 1000);
}

}  // namespace
