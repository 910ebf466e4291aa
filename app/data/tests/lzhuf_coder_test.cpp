#include "app/data/lzhuf_coder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/data/tests/spectral_samples.h"

namespace {

std::vector<uint8_t> encode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(in.size() + 1024);
    size_t length = out.size();
    EXPECT_EQ(EncodeChunk(in.data(), in.size(), out.data(), &length), kChunkOk);
    out.resize(length);
    return out;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& coded, size_t count,
                            int expect = kChunkOk) {
    std::vector<uint8_t> out(count);
    size_t length = count;
    EXPECT_EQ(DecodeChunk(coded.data(), coded.size(), out.data(), &length), expect);
    return out;
}

TEST(LzhufCoder, RoundTripsRandomSmoothAndConstantData) {
    std::mt19937 rng(7);
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {42},
        std::vector<uint8_t>(5000, 0),
        std::vector<uint8_t>(5000, 0xAB),
        testdata::randomBytes(70000, rng),
        testdata::spectrumBytes(20000, 3),
        testdata::periodicBytes(100000),
    };
    for (const auto& in : inputs) {
        const auto coded = encode(in);
        EXPECT_EQ(decode(coded, in.size()), in) << "size " << in.size();
    }
}

TEST(LzhufCoder, ZerosCompressWell) {
    const std::vector<uint8_t> zeros(300, 0);
    EXPECT_LT(encode(zeros).size(), 60u);
}

TEST(LzhufCoder, RefusesOutputThatDoesNotFit) {
    std::mt19937 rng(3);
    const auto in = testdata::randomBytes(1000, rng);
    std::vector<uint8_t> out(in.size());
    size_t length = in.size() - 1;
    EXPECT_EQ(EncodeChunk(in.data(), in.size(), out.data(), &length), kChunkBadCount);
}

// Skewed symbol statistics drive the adaptive tree past 16 levels; such codes
// were once cut to 16 bits and the stream could not be decoded.
TEST(LzhufCoder, CodesDeeperThanSixteenLevelsRoundTrip) {
    std::vector<uint8_t> in;
    uint64_t a = 1, b = 1;
    for (int sym = 0; sym < 24; ++sym) {
        for (uint64_t k = 0; k < a && in.size() < 400000; ++k) {
            in.push_back(static_cast<uint8_t>(sym * 7));
            in.push_back(static_cast<uint8_t>(sym * 7 + 100));  // defeat matches a little
        }
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    std::mt19937 rng(11);
    std::shuffle(in.begin(), in.end(), rng);
    std::vector<uint8_t> delta(in.size());
    // The coder delta-codes its input; undo that so the symbols above are what it sees.
    uint8_t acc = 0;
    for (size_t i = 0; i < in.size(); ++i) delta[i] = acc = static_cast<uint8_t>(acc + in[i]);
    EXPECT_EQ(decode(encode(delta), delta.size()), delta);
}

TEST(LzhufCoder, TruncatedBlockIsReportedAndStillFillsTheOutput) {
    const auto in = testdata::spectrumBytes(8000, 5);
    auto coded = encode(in);
    coded.resize(coded.size() / 2);
    const auto out = decode(coded, in.size(), kChunkOverrun);
    EXPECT_EQ(out.size(), in.size());
}

TEST(LzhufCoder, RandomCorruptionNeverCrashes) {
    const auto in = testdata::spectrumBytes(4000, 9);
    const auto coded = encode(in);
    std::mt19937 rng(123);
    for (int round = 0; round < 300; ++round) {
        auto damaged = coded;
        const int hits = 1 + static_cast<int>(rng() % 8);
        for (int h = 0; h < hits; ++h) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
        if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
        std::vector<uint8_t> out(in.size());
        size_t length = out.size();
        const int rc = DecodeChunk(damaged.data(), damaged.size(), out.data(), &length);
        EXPECT_TRUE(rc == kChunkOk || rc == kChunkOverrun);
    }
}

TEST(LzhufCoder, NullArgumentsAreBadCounts) {
    size_t length = 10;
    uint8_t buffer[10];
    EXPECT_EQ(EncodeChunk(nullptr, 5, buffer, &length), kChunkBadCount);
    EXPECT_EQ(DecodeChunk(buffer, 5, nullptr, &length), kChunkBadCount);
    EXPECT_EQ(EncodeChunk(buffer, 5, buffer, nullptr), kChunkBadCount);
}

}  // namespace
