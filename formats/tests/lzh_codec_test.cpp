// The LZH sample codec: transforms, round trips and damaged blocks.

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "formats/common/lzh_codec.h"
#include "gtest/gtest.h"

namespace {

std::vector<uint8_t> EncodeBytes(const std::vector<uint8_t>& samples, int16_t coding) {
    std::vector<uint8_t> block;
    EXPECT_EQ(LZHEncode(
                  1, static_cast<int32_t>(samples.size()), coding, 0, 0,
                  [&](void* d, int32_t i, int) { *static_cast<uint8_t*>(d) = samples[i]; }, block),
              0);
    return block;
}

std::vector<uint8_t> DecodeBytes(const std::vector<uint8_t>& block, int32_t count, int16_t coding) {
    std::vector<uint8_t> out;
    EXPECT_EQ(
        LZHDecode(1, count, coding, 0, 0, block.data(), block.size(),
                  [&](const void* s, int) { out.push_back(*static_cast<const uint8_t*>(s)); }),
        0);
    return out;
}

// The decoder as first written, one bit and one linear search at a time:
// every stored block was coded with this model, so the fast decoder must
// give exactly its bytes, for any input.
std::vector<uint8_t> ReferenceDecode(int lookAhead, const uint8_t* data, size_t length,
                                     size_t total) {
    const int nChar = 256 - 2 + lookAhead, t = 2 * nChar - 1, root = t - 1;
    std::vector<unsigned> freq(static_cast<size_t>(t) + 1);
    std::vector<int> son(static_cast<size_t>(t)), parent(static_cast<size_t>(t + nChar));
    for (int i = 0; i < nChar; ++i) {
        freq[i] = 1;
        son[i] = i + t;
        parent[i + t] = i;
    }
    for (int i = 0, j = nChar; j <= root; i += 2, ++j) {
        freq[j] = freq[i] + freq[i + 1];
        son[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    freq[t] = 0xFFFF;
    parent[root] = 0;
    auto rebuild = [&] {
        int j = 0;
        for (int i = 0; i < t; ++i)
            if (son[i] >= t) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        for (int i = 0, k = nChar; k < t; i += 2, ++k) {
            const unsigned f = freq[i] + freq[i + 1];
            int at = k - 1;
            while (f < freq[at]) --at;
            ++at;
            for (int m = k; m > at; --m) {
                freq[m] = freq[m - 1];
                son[m] = son[m - 1];
            }
            freq[at] = f;
            son[at] = i;
        }
        for (int i = 0; i < t; ++i) {
            parent[son[i]] = i;
            if (son[i] < t) parent[son[i] + 1] = i;
        }
    };
    auto update = [&](int c) {
        if (freq[root] == 0x8000) rebuild();
        c = parent[c + t];
        do {
            const unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                const int i = son[c];
                parent[i] = l;
                if (i < t) parent[i + 1] = l;
                const int j = son[l];
                son[l] = i;
                parent[j] = c;
                if (j < t) parent[j + 1] = c;
                son[c] = j;
                c = l;
            }
            c = parent[c];
        } while (c != 0);
    };
    size_t taken = 0;
    auto bit = [&] {
        const size_t byte = taken / 8;
        const int value = byte < length ? (data[byte] >> (7 - taken % 8)) & 1 : 0;
        ++taken;
        return value;
    };
    std::vector<uint8_t> ring(4096, 0), out;
    int r = 4096 - lookAhead;
    while (out.size() < total) {
        int c = son[root];
        while (c < t) c = son[c + bit()];
        c -= t;
        update(c);
        if (c < 256) {
            ring[r] = static_cast<uint8_t>(c);
            r = (r + 1) & 4095;
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        int i = 0;
        for (int k = 0; k < 8; ++k) i = (i << 1) | bit();
        const int l = i < 32 ? 3 : i < 80 ? 4 : i < 144 ? 5 : i < 192 ? 6 : i < 240 ? 7 : 8;
        const int upper = i < 32    ? i >> 5
                          : i < 80  ? ((i - 32) >> 4) + 1
                          : i < 144 ? ((i - 80) >> 3) + 4
                          : i < 192 ? ((i - 144) >> 2) + 12
                          : i < 240 ? ((i - 192) >> 1) + 24
                                    : i - 240 + 48;
        for (int extra = l - 2; extra > 0; --extra) i = (i << 1) | bit();
        const int from = r - ((upper << 6) | (i & 0x3F)) - 1;
        for (int k = 0; k < c - 255 + 2 && out.size() < total; ++k) {
            const uint8_t b = ring[(from + k) & 4095];
            ring[r] = b;
            r = (r + 1) & 4095;
            out.push_back(b);
        }
    }
    return out;
}

TEST(LzhCodec, ByteBlocksRoundTripWithEitherCoding) {
    std::mt19937 random(7);
    std::vector<uint8_t> mixed(70000);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = i % 3000 < 1500 ? static_cast<uint8_t>(i / 100) : static_cast<uint8_t>(random());
    const std::vector<std::vector<uint8_t>> inputs = {
        {10, 10, 10}, std::vector<uint8_t>(5000, 0), mixed};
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
    ASSERT_EQ(LZHEncode(
                  8, 4096, kLzhCoding60, min, max,
                  [&](void* d, int32_t i, int) { *static_cast<float*>(d) = samples[i]; }, block),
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

    // Limits stored high first keep the scale of their distance: the block
    // of 50 to 150 read with 150 to 50 is every value moved by 100.
    EXPECT_EQ(LZHScale(max, min), 512.0);
    out.clear();
    ASSERT_EQ(LZHDecode(8, 4096, kLzhCoding60, max, min, block.data(), block.size(),
                        [&](const void* s, int) { out.push_back(*static_cast<const float*>(s)); }),
              0);
    ASSERT_EQ(out.size(), samples.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], samples[i] + 100.0f, step) << i;

    // Equal limits: every sample decodes to min.
    block.clear();
    LZHEncode(
        8, 3, kLzhCoding60, 3, 3, [](void* d, int32_t, int) { *static_cast<float*>(d) = 3; },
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
    // delivering every sample, as long as that length could hold them.
    std::vector<uint8_t> cut = block;
    cut[0] = 19;  // (19 + 2) x 48 bytes at most
    cut[1] = cut[2] = cut[3] = 0;
    cut.resize(std::max<size_t>(cut.size(), 4 + 19));
    int delivered = 0;
    EXPECT_EQ(LZHDecode(1, 1000, kLzhCoding60, 0, 0, cut.data(), cut.size(),
                        [&](const void*, int) { ++delivered; }),
              0);
    EXPECT_EQ(delivered, 1000);
}

TEST(LzhCodec, ACountTheBlockCannotHoldIsRefusedBeforeDecoding) {
    // Two coded bytes hold at most (2 + 2) x 48 bytes.
    const std::vector<uint8_t> two = {2, 0, 0, 0, 0, 0};
    int delivered = 0;
    auto sink = [&](const void*, int) { ++delivered; };
    const struct {
        int16_t type;
        int32_t count;
        int expected;
    } cases[] = {{1, 192, 0}, {1, 193, -1},      {8, 96, 0},
                 {8, 97, -1}, {8, 20000000, -1}, {5, INT32_MAX, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(LZHDecode(c.type, c.count, kLzhCoding60, 0, 1, two.data(), two.size(), sink),
                  c.expected)
            << c.type << " " << c.count;
        std::vector<uint8_t> room(c.expected == 0 ? static_cast<size_t>(c.count) * 4 : 1);
        EXPECT_EQ(
            LZHDecodeInto(c.type, c.count, kLzhCoding60, 0, 1, two.data(), two.size(), room.data()),
            c.expected)
            << c.type << " " << c.count;
    }
    EXPECT_EQ(delivered, 192 + 96);
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory for the samples that cannot be had fails the decode with -1 (the
// address space is capped in the child process the death test runs in).
TEST(LzhCodecDeathTest, SamplesThatFindNoMemoryFailTheDecode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 50 MB of coded bytes may hold 2,000,000,000 samples.
    std::vector<uint8_t> block(4 + 50'000'000, 0);
    const uint32_t length = static_cast<uint32_t>(block.size() - 4);
    std::memcpy(block.data(), &length, 4);
    const auto decodeCapped = [&](bool into) {
        // What the child maps now, and half a gigabyte more.
        unsigned long long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t most = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (512ull << 20);
        const rlimit cap{most, most};
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
        uint8_t one = 0;
        const int status =
            into ? LZHDecodeInto(1, 2'000'000'000, kLzhCoding60, 0, 0, block.data(), block.size(),
                                 &one)
                 : LZHDecode(1, 2'000'000'000, kLzhCoding60, 0, 0, block.data(), block.size(),
                             [](const void*, int) {});
        std::_Exit(status == -1 ? 1 : 2);
    };
    EXPECT_EXIT(decodeCapped(true), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(decodeCapped(false), testing::ExitedWithCode(1), "");
}
#endif

// A sample the 16-bit transform has no value for fails the encode and
// leaves the stream as it was: one that is no number, or an infinite one
// against an infinite limit (its distance from the limit is no number).
TEST(LzhCodec, ASampleWithoutASixteenBitValueFailsTheEncodeAndLeavesTheStream) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float min, max, sample;
    } cases[] = {
        {0, 4, std::nanf("")}, {-inf, 4, -inf},       {-inf, -inf, -inf},
        {inf, inf, inf},       {std::nanf(""), 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.sample);
        std::vector<uint8_t> block = {9, 9};
        const float samples[] = {1.0f, c.sample, 2.0f};
        EXPECT_EQ(
            LZHEncode(
                8, 3, kLzhCoding60, c.min, c.max,
                [&](void* d, int32_t i, int) { *static_cast<float*>(d) = samples[i]; }, block),
            -1);
        EXPECT_EQ(block, (std::vector<uint8_t>{9, 9}));
    }
}

}  // namespace

namespace {

// Blocks of both codings (noisy, smooth and constant samples, cut short)
// and noise that drives the code anywhere, deep paths and rebuilds
// included: the decoded samples are the running sums of what the reference
// decodes.
TEST(LzhCodec, DecodesAnyBlockLikeTheBitwiseDecoder) {
    std::mt19937 random(11);
    // Drifting: the differences the coder sees crowd round a centre that
    // moves every 3,000 samples, so nodes near the root trade places often.
    std::vector<uint8_t> noisy(120000), smooth(120000), drifting(200000);
    uint8_t sum = 0;
    for (size_t i = 0; i < noisy.size(); ++i) {
        noisy[i] = static_cast<uint8_t>(128 + 40 * std::sin(i * 0.002) + random() % 9);
        smooth[i] = static_cast<uint8_t>(i / 700);
    }
    for (size_t i = 0; i < drifting.size(); ++i) {
        const unsigned centre = (i / 3000) * 37 % 256;
        drifting[i] = sum = static_cast<uint8_t>(sum + centre + random() % (1 + i / 3000 % 5 * 6));
    }
    struct Case {
        std::vector<uint8_t> block;
        int32_t count;
        int16_t coding;
    };
    std::vector<Case> cases;
    for (int16_t coding : {kLzhCoding60, kLzhCoding14}) {
        for (const auto& samples : {noisy, smooth, drifting, std::vector<uint8_t>(9000, 7)}) {
            const auto block = EncodeBytes(samples, coding);
            cases.push_back({block, static_cast<int32_t>(samples.size()), coding});
            // Cut to a third, but not below what the count needs.
            const size_t least = samples.size() / 48;
            const size_t keep = std::min(block.size() - 4, std::max((block.size() - 4) / 3, least));
            std::vector<uint8_t> cut(block.begin(),
                                     block.begin() + 4 + static_cast<std::ptrdiff_t>(keep));
            const uint32_t length = static_cast<uint32_t>(cut.size() - 4);
            std::memcpy(cut.data(), &length, 4);
            cases.push_back({cut, static_cast<int32_t>(samples.size()), coding});
        }
        for (size_t size : {1, 9, 700, 50000}) {
            std::vector<uint8_t> block(size + 4);
            for (auto& b : block) b = static_cast<uint8_t>(random());
            const uint32_t length = static_cast<uint32_t>(size);
            std::memcpy(block.data(), &length, 4);
            cases.push_back({block, static_cast<int32_t>(size * 5), coding});
        }
    }
    for (const auto& c : cases) {
        const int lookAhead = c.coding == kLzhCoding60 ? 60 : 14;
        const auto bytes = ReferenceDecode(lookAhead, c.block.data() + 4, c.block.size() - 4,
                                           static_cast<size_t>(c.count));
        std::vector<uint8_t> expected(bytes.size());
        uint8_t previous = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            expected[i] = previous = static_cast<uint8_t>(previous + bytes[i]);
        std::vector<uint8_t> decoded(static_cast<size_t>(c.count));
        ASSERT_EQ(LZHDecodeInto(1, c.count, c.coding, 0, 0, c.block.data(), c.block.size(),
                                decoded.data()),
                  0);
        EXPECT_EQ(decoded, expected)
            << c.block.size() << " bytes into " << c.count << ", coding " << c.coding;
    }
}

}  // namespace

namespace {

// The coded bytes of a block, before the sample transform.
std::vector<uint8_t> CodedBytes(const std::vector<uint8_t>& block, int lookAhead, size_t total) {
    return ReferenceDecode(lookAhead, block.data() + 4, block.size() - 4, total);
}

}  // namespace

// What the transform hands the coder: byte differences, 16-bit quantised
// values low byte first, the limits' values within 16 bits; the look-ahead
// is not in the block, so a block decodes only with its own coding.
TEST(LzhCodec, TheTransformCodesDifferencesAndSixteenBitValues) {
    EXPECT_EQ(CodedBytes(EncodeBytes({10, 10, 10}, kLzhCoding60), 60, 3),
              (std::vector<uint8_t>{10, 0, 0}));
    EXPECT_EQ(CodedBytes(EncodeBytes({10, 4, 3}, kLzhCoding14), 14, 3),
              (std::vector<uint8_t>{10, 250, 255}));

    const std::vector<float> samples = {-1.0f, 1.0f, 0.0f};
    std::vector<uint8_t> block;
    ASSERT_EQ(LZHEncode(
                  8, 3, kLzhCoding60, -1.0f, 1.0f,
                  [&](void* d, int32_t i, int) { *static_cast<float*>(d) = samples[i]; }, block),
              0);
    EXPECT_EQ(LZHScale(-1.0f, 1.0f), 16384.0);
    // q = truncate((v - min) x 16384 + 0.49): 0, 32768 and 16384.
    EXPECT_EQ(CodedBytes(block, 60, 6), (std::vector<uint8_t>{0, 0, 0, 0x80, 0, 0x40}));
    std::vector<float> out;
    ASSERT_EQ(LZHDecode(8, 3, kLzhCoding60, -1.0f, 1.0f, block.data(), block.size(),
                        [&](const void* s, int) { out.push_back(*static_cast<const float*>(s)); }),
              0);
    EXPECT_EQ(out, samples);

    std::vector<uint8_t> repeated(3000);
    for (size_t i = 0; i < repeated.size(); ++i) repeated[i] = static_cast<uint8_t>(i % 40 * 7);
    const auto short14 = EncodeBytes(repeated, kLzhCoding14);
    EXPECT_EQ(DecodeBytes(short14, 3000, kLzhCoding14), repeated);
    EXPECT_NE(DecodeBytes(short14, 3000, kLzhCoding60), repeated);
}

// A coding other than 4101 and 4102 keeps the look-ahead the call before
// set, for the decoder as for the encoder.
TEST(LzhCodec, AnUnknownCodingKeepsTheLookAheadOfThePreviousCall) {
    std::vector<uint8_t> repeated(3000);
    for (size_t i = 0; i < repeated.size(); ++i) repeated[i] = static_cast<uint8_t>(i % 40 * 7);
    const auto block14 = EncodeBytes(repeated, kLzhCoding14);
    const auto block60 = EncodeBytes(repeated, kLzhCoding60);
    ASSERT_NE(block14, block60);
    EXPECT_EQ(DecodeBytes(block14, 3000, kLzhCoding14), repeated);
    EXPECT_EQ(DecodeBytes(block14, 3000, 0), repeated);
    EXPECT_EQ(EncodeBytes(repeated, 7), block14);
    EXPECT_EQ(DecodeBytes(block60, 3000, kLzhCoding60), repeated);
    EXPECT_EQ(DecodeBytes(block60, 3000, -1), repeated);
    EXPECT_EQ(EncodeBytes(repeated, 4100), block60);
}
