#include "app/data/lzhuf_coder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/data/plane_split.h"
#include "app/data/tests/scanning_code_tree.h"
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

// The stream format is shared with files written elsewhere: a coder that only
// agrees with itself is not enough. These bytes come from the published LZHUF
// encoder (LZSS with an adaptive Huffman code, 1988) with
// this coder's three differences: the window starts as zeros, not blanks; the
// input is delta-coded as it is read; no length precedes the code.
std::vector<uint8_t> twoCopiesOfEightyBytes() {
    std::vector<uint8_t> half;
    uint32_t x = 12345;
    for (int i = 0; i < 80; ++i) {
        x = x * 1103515245u + 12345u;
        half.push_back(static_cast<uint8_t>(x >> 16));
    }
    std::vector<uint8_t> in = half;
    in.insert(in.end(), half.begin(), half.end());
    return in;
}

TEST(LzhufCoder, CodesKnownInputsToThePublishedBytes) {
    const struct {
        const char* what;
        std::vector<uint8_t> input;
        std::vector<uint8_t> coded;
    } cases[] = {
        // Symbol 65 through the untouched tree: nine bits 111001101.
        {"one literal", {0x41}, {0xE6, 0x80}},
        // Deltas 0x41, 0x41: the second literal's code after the tree adapted.
        {"adapted literal", {0x41, 0x82}, {0xE6, 0xE2, 0x80}},
        // Eight zeros match the zero window 60 back: length symbol 261, then
        // position 59 as prefix 000 and the six bits 111011.
        {"match in the zero window", std::vector<uint8_t>(8, 0), {0x91, 0x1D, 0x80}},
        // Deltas 5, 0 x 7: one literal, then zeros matched in the window.
        {"delta coding", std::vector<uint8_t>(8, 5), {0xC8, 0xC8, 0x0F, 0x00}},
        // The second copy matches the first 79 bytes back: positions above 63
        // take the longer prefix codes.
        {"distant match",
         twoCopiesOfEightyBytes(),
         {0x68, 0xDA, 0x7B, 0x7A, 0x20, 0x23, 0x5F, 0xCE, 0x48, 0x66, 0x5D, 0x4F, 0xF7,
          0x8F, 0xE6, 0xA0, 0x7A, 0x72, 0xAF, 0xE3, 0xB9, 0xF7, 0xBD, 0x31, 0x11, 0xEA,
          0x4B, 0x99, 0xA6, 0x53, 0xEA, 0xE3, 0xB5, 0xD3, 0xEF, 0xA1, 0xEE, 0xD1, 0x1E,
          0x6F, 0x7B, 0x76, 0xBD, 0xDA, 0x00, 0x4D, 0x4F, 0x5D, 0x8D, 0x1C, 0x27, 0xB3,
          0xAC, 0xD1, 0xD6, 0x96, 0x3A, 0x3D, 0x64, 0xCF, 0x0E, 0x16, 0x2B, 0xAD, 0xA3,
          0x72, 0x15, 0x3B, 0x5D, 0x52, 0x02, 0xEE, 0x5F, 0xFE, 0x32, 0xEA, 0x87, 0xD1,
          0xC4, 0x55, 0xF0, 0x70, 0xC3, 0xE1, 0xF7, 0x8D, 0x04, 0x7B, 0x19, 0x1E}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.input), c.coded) << c.what;
        EXPECT_EQ(decode(c.coded, c.input.size()), c.input) << c.what;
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

// Any input, coded or not, decodes to exactly what the one-bit-at-a-time
// decoder gives, with the same verdict on running past the end: real blocks
// of both kinds of spectra, blocks cut at every few bytes (the word reads
// meet the end at every offset), and noise that drives the tree anywhere.
TEST(LzhufCoder, DecodesAnyInputLikeTheBitwiseDecoder) {
    std::mt19937 rng(2024);
    std::vector<std::pair<std::vector<uint8_t>, size_t>> cases;
    for (const auto& in : {testdata::spectrumBytes(30000, 4),
                           testdata::continuousSpectrumBytes(30000, 4), testdata::periodicBytes(50000)}) {
        const auto coded = encode(in);
        cases.emplace_back(coded, in.size());
        for (size_t cut = 0; cut < 40; cut += 3) {
            cases.emplace_back(std::vector<uint8_t>(coded.begin(), coded.begin() + cut), 200);
        }
        cases.emplace_back(std::vector<uint8_t>(coded.begin(), coded.end() - 5), in.size());
    }
    for (size_t size : {1, 7, 8, 9, 100, 4096, 60000})
        cases.emplace_back(testdata::randomBytes(size, rng), size * 3);
    for (const auto& [coded, count] : cases) {
        std::vector<uint8_t> expected;
        const bool overran = testdata::referenceDecode(coded, count, expected);
        EXPECT_EQ(decode(coded, count, overran ? kChunkOverrun : kChunkOk), expected)
            << coded.size() << " bytes into " << count;
    }
}

// Repeats of every short period, at the start of a block and after other
// bytes, decode to the input and to the bitwise decoder's bytes: matches
// that reach back less than a copy block take their own path.
TEST(LzhufCoder, RepeatsOfEveryShortPeriodDecodeLikeTheBitwiseDecoder) {
    std::mt19937 rng(17);
    for (size_t period = 1; period <= 20; ++period) {
        for (const size_t lead : {size_t{0}, size_t{5}, size_t{300}}) {
            auto in = testdata::randomBytes(lead + period, rng);
            while (in.size() < lead + 3000) in.push_back(in[in.size() - period]);
            const auto coded = encode(in);
            std::vector<uint8_t> expected;
            EXPECT_FALSE(testdata::referenceDecode(coded, in.size(), expected));
            EXPECT_EQ(expected, in);
            EXPECT_EQ(decode(coded, in.size()), in) << "period " << period << " after " << lead;
        }
    }
}

// Blocks of the kinds files hold (plane-split continuous spectra, whose low
// planes are noise and keep a leaf's count level with the next leaf's, counts,
// skewed bytes whose codes reach far below the decoder's table), whole, with
// bytes flipped and cut short, decode to the bitwise decoder's bytes with its
// verdict. The fingerprint of all the outputs and verdicts was taken from the
// decoder before its count was unrolled, so a change in both shows too.
TEST(LzhufCoder, DamagedAndCutBlocksDecodeLikeTheBitwiseDecoder) {
    std::mt19937 rng(89);
    auto split = [](const std::vector<uint8_t>& in) {
        std::vector<uint8_t> out(in.size());
        SplitPlanes(in.data(), in.size(), out.data());
        return out;
    };
    std::vector<uint8_t> skewed(120000);
    for (auto& b : skewed) {
        int c = 0;
        while (c < 255 && rng() % 4 != 0) ++c;
        b = static_cast<uint8_t>(c);
    }
    const std::vector<std::vector<uint8_t>> inputs = {
        split(testdata::continuousSpectrumBytes(90000, 31)), split(testdata::spectrumBytes(40000, 32)),
        skewed, testdata::randomBytes(50000, rng), testdata::periodicBytes(60000)};
    uint64_t fingerprint = 14695981039346656037u;
    auto fold = [&](uint64_t value) {
        for (int b = 0; b < 8; ++b) fingerprint = (fingerprint ^ ((value >> (8 * b)) & 0xFF)) * 1099511628211u;
    };
    int cases = 0;
    for (const auto& in : inputs) {
        const auto coded = encode(in);
        for (int variant = 0; variant < 12; ++variant) {
            auto damaged = coded;
            if (variant >= 2) {
                const int hits = 1 + static_cast<int>(rng() % 6);
                for (int h = 0; h < hits; ++h) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
            }
            if (variant == 1 || variant >= 8) damaged.resize(rng() % damaged.size());
            std::vector<uint8_t> expected;
            const bool overran = testdata::referenceDecode(damaged, in.size(), expected);
            const auto out = decode(damaged, in.size(), overran ? kChunkOverrun : kChunkOk);
            ASSERT_EQ(out, expected) << "input " << in.size() << " variant " << variant;
            fold(overran);
            for (const uint8_t b : out) fold(b);
            ++cases;
        }
    }
    EXPECT_EQ(cases, 60);
    EXPECT_EQ(fingerprint, 1713639410858258659u);
}

// A large block of plane-split continuous spectra (4 MiB, hundreds of tree
// rebuilds) decodes to its input whole, and damaged to the bytes and verdict
// the decoder gave before its exchanges of two leaves were written out on
// their own (the fingerprint was taken from that decoder).
TEST(LzhufCoder, ALargeContinuousSpectraBlockDecodesAsItAlwaysDid) {
    const auto spectra = testdata::continuousSpectrumBytes(size_t(1) << 20, 89);
    std::vector<uint8_t> in(spectra.size());
    SplitPlanes(spectra.data(), spectra.size(), in.data());
    const auto coded = encode(in);
    EXPECT_EQ(decode(coded, in.size()), in);
    std::mt19937 rng(8989);
    uint64_t fingerprint = 14695981039346656037u;
    for (int variant = 0; variant < 3; ++variant) {
        auto damaged = coded;
        for (int h = 0; h < 4; ++h) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
        if (variant == 2) damaged.resize(damaged.size() / 2);
        std::vector<uint8_t> out(in.size());
        size_t length = out.size();
        const int verdict = DecodeChunk(damaged.data(), damaged.size(), out.data(), &length);
        if (variant == 2) {
            EXPECT_EQ(verdict, kChunkOverrun);
        }
        fingerprint = (fingerprint ^ static_cast<uint8_t>(verdict)) * 1099511628211u;
        for (const uint8_t b : out) fingerprint = (fingerprint ^ b) * 1099511628211u;
    }
    EXPECT_EQ(fingerprint, 1200215893694775897u);
}

TEST(LzhufCoder, NullArgumentsAreBadCounts) {
    size_t length = 10;
    uint8_t buffer[10];
    EXPECT_EQ(EncodeChunk(nullptr, 5, buffer, &length), kChunkBadCount);
    EXPECT_EQ(DecodeChunk(buffer, 5, nullptr, &length), kChunkBadCount);
    EXPECT_EQ(EncodeChunk(buffer, 5, buffer, nullptr), kChunkBadCount);
}

}  // namespace
