#include "app/data/data_stream_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "app/data/plane_split.h"
#include "app/data/tests/spectral_samples.h"

namespace {

int32_t int32At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                uint32_t(bytes[at + 3]) << 24);
}

std::vector<uint8_t> encodeStream(const std::vector<uint8_t>& in) {
    MemoryStreamFile input(in), output;
    EXPECT_EQ(EncodeDataStream(input, output, CodecRun{}), S_OK);
    return output.bytes();
}

HRESULT decodeStream(const std::vector<uint8_t>& coded, std::vector<uint8_t>& out) {
    MemoryStreamFile input(coded), output;
    const HRESULT hr = DecodeDataStream(input, output, CodecRun{});
    out = output.bytes();
    return hr;
}

std::vector<uint8_t> padded(std::vector<uint8_t> in) {
    in.resize((in.size() + 3) & ~size_t{3}, 0);
    return in;
}

// Joining takes sixteen values at a time and the rest one by one: sizes
// around those steps must give the bytes back in place.
TEST(PlaneSplit, JoinRestoresEveryByteAtEverySize) {
    std::mt19937 rng(5);
    for (size_t count : {0, 4, 60, 64, 68, 124, 128, 132, 4100}) {
        const auto in = testdata::randomBytes(count, rng);
        std::vector<uint8_t> planes(count), joined(count);
        SplitPlanes(in.data(), count, planes.data());
        const size_t plane = count / 4;
        for (size_t i = 0; i < plane; ++i) ASSERT_EQ(planes[plane + i], in[i * 4 + 1]) << count;
        JoinPlanes(planes.data(), count, joined.data());
        EXPECT_EQ(joined, in) << count;
    }
}

TEST(DataStreamCodec, EmptyInputGivesEmptyStream) {
    EXPECT_TRUE(encodeStream({}).empty());
    std::vector<uint8_t> out;
    EXPECT_EQ(decodeStream({}, out), S_OK);
    EXPECT_TRUE(out.empty());
}

TEST(DataStreamCodec, ChunkHeadersFollowTheInputLength) {
    std::mt19937 rng(1);
    const struct {
        std::vector<uint8_t> input;
        int32_t s;
        bool coded;
    } cases[] = {
        {std::vector<uint8_t>(10, 7), 12, false},  // small chunks stay raw
        {std::vector<uint8_t>(256, 0), 256, false},    {std::vector<uint8_t>(300, 0), 300, true},
        {testdata::randomBytes(300, rng), 300, false},  // coding would not pay
        {std::vector<uint8_t>(301, 0), 304, true},
    };
    for (const auto& c : cases) {
        const auto coded = encodeStream(c.input);
        ASSERT_GE(coded.size(), 8u);
        EXPECT_EQ(int32At(coded, 0), c.s);
        const int32_t l = int32At(coded, 4);
        EXPECT_EQ(l < c.s, c.coded) << c.input.size();
        EXPECT_EQ(coded.size(), 8u + l);
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeStream(coded, out), S_OK);
        EXPECT_EQ(out, padded(c.input));
    }
}

TEST(DataStreamCodec, RawChunkHoldsThePlaneSplitBytes) {
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto coded = encodeStream(in);
    const std::vector<uint8_t> expected = {12, 0, 0, 0,  12, 0, 0, 0, 1, 5,
                                           9,  2, 6, 10, 3,  7, 0, 4, 8, 0};
    EXPECT_EQ(coded, expected);
}

// A whole stream of 68 floats 0, 0.5, 1 ... : header S = 272, L = 40, then the
// plane-split, delta-coded chunk in the published LZHUF code (zero window).
TEST(DataStreamCodec, CompressedChunkHasThePublishedBytes) {
    std::vector<uint8_t> in;
    for (int i = 0; i < 68; ++i) {
        const float value = 0.5f * static_cast<float>(i);
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        for (int b = 0; b < 4; ++b) in.push_back(static_cast<uint8_t>(bits >> (8 * b)));
    }
    const std::vector<uint8_t> expected = {
        0x10, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0xC5, 0x1D, 0xE2, 0x80,
        0x26, 0xC0, 0x01, 0x9C, 0xCC, 0x2D, 0x64, 0x60, 0x03, 0x39, 0x20, 0x00,
        0xCA, 0x4C, 0x00, 0x32, 0x15, 0x00, 0x0C, 0x75, 0xAD, 0x98, 0x6E, 0x5E,
        0x32, 0xD3, 0x1B, 0x28, 0x48, 0xCA, 0x82, 0xF1, 0x66, 0x0C, 0x68, 0xBC};
    EXPECT_EQ(encodeStream(in), expected);
    std::vector<uint8_t> out;
    EXPECT_EQ(decodeStream(expected, out), S_OK);
    EXPECT_EQ(out, in);
}

TEST(DataStreamCodec, RoundTripsAtEveryChunkBoundary) {
    const auto spectrum = testdata::spectrumBytes((kCodecChunkSize + 64) / 4, 4);
    std::mt19937 rng(2);
    const auto noise = testdata::randomBytes(kCodecChunkSize + 64, rng);
    const size_t sizes[] = {size_t(kCodecChunkSize - 1), size_t(kCodecChunkSize),
                            size_t(kCodecChunkSize + 1), size_t(kCodecChunkSize + 5)};
    for (const auto* source : {&spectrum, &noise}) {
        for (size_t size : sizes) {
            // Noise is slow to code: its boundary cases differ only in the tail.
            if (source == &noise && (size == sizes[1] || size == sizes[2])) continue;
            const std::vector<uint8_t> in(source->begin(), source->begin() + size);
            const auto coded = encodeStream(in);
            std::vector<uint8_t> out;
            ASSERT_EQ(decodeStream(coded, out), S_OK);
            ASSERT_EQ(out, padded(in)) << size;
        }
    }
}

TEST(DataStreamCodec, ChunksCodedInParallelGiveTheSameStream) {
    const auto in = testdata::spectrumBytes((kCodecChunkSize + 6000) / 4, 12);
    const auto sequential = encodeStream(in);
    CodecRun run;
    run.threads = 4;
    MemoryStreamFile input(in), output;
    ASSERT_EQ(EncodeDataStream(input, output, run), S_OK);
    EXPECT_EQ(output.bytes(), sequential);
}

// Decoding a batch of chunks on several threads writes what one thread
// writes and gives its result, for intact streams and for streams that go
// bad in a later chunk (cut short, a bad header, damaged bodies).
TEST(DataStreamCodec, ChunksDecodedInParallelGiveWhatOneThreadGives) {
    const auto in = testdata::continuousSpectrumBytes((3 * size_t(kCodecChunkSize) + 6000) / 4, 5);
    CodecRun coding;
    coding.threads = 4;
    MemoryStreamFile source(in), codedFile;
    ASSERT_EQ(EncodeDataStream(source, codedFile, coding), S_OK);
    const std::vector<uint8_t> coded = codedFile.bytes();
    // Where the third chunk starts.
    size_t third = 0;
    for (int i = 0; i < 2; ++i) third += 8 + static_cast<size_t>(int32At(coded, third + 4));

    std::vector<std::vector<uint8_t>> streams;
    streams.push_back(coded);
    streams.emplace_back(coded.begin(), coded.begin() + third + 100);  // third chunk cut short
    auto badHeader = coded;
    badHeader[third + 3] = 0x80;  // a negative size
    streams.push_back(badHeader);
    auto damaged = coded;
    std::mt19937 rng(3);
    for (int i = 0; i < 64; ++i) damaged[8 + rng() % (damaged.size() - 8)] ^= uint8_t(rng());
    streams.push_back(damaged);

    for (size_t k = 0; k < streams.size(); ++k) {
        std::vector<uint8_t> expected;
        const HRESULT one = decodeStream(streams[k], expected);
        if (k == 0) {
            EXPECT_EQ(one, S_OK);
            EXPECT_EQ(expected, padded(in));
        }
        if (k == 1 || k == 2) {
            EXPECT_EQ(one, E_FAIL) << k;
            EXPECT_EQ(expected.size(), size_t(2) * kCodecChunkSize) << k;
        }
        for (unsigned threads : {3u, 8u}) {
            CodecRun run;
            run.threads = threads;
            MemoryStreamFile input(streams[k]), output;
            EXPECT_EQ(DecodeDataStream(input, output, run), one) << k << " " << threads;
            EXPECT_TRUE(output.bytes() == expected) << k << " " << threads;
        }
    }
}

TEST(DataStreamCodec, SecondChunkOfEightMegabytesPlusFive) {
    const std::vector<uint8_t> in(kCodecChunkSize + 5, 0);
    const auto coded = encodeStream(in);
    const size_t second = 8 + static_cast<size_t>(int32At(coded, 4));
    EXPECT_EQ(int32At(coded, 0), kCodecChunkSize);
    EXPECT_EQ(int32At(coded, second), 8);
}

TEST(DataStreamCodec, SmoothSpectraCompress) {
    const auto in = testdata::spectrumBytes(1024 * 64, 8);
    EXPECT_LT(encodeStream(in).size(), in.size() * 6 / 10);
}

TEST(DataStreamCodec, StopsAtZeroSizeHeaderWithoutReadingOn) {
    auto coded = encodeStream(testdata::spectrumBytes(500, 1));
    coded.insert(coded.end(), {0, 0, 0, 0});
    coded.insert(coded.end(), {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
    MemoryStreamFile input(coded), output;
    EXPECT_EQ(DecodeDataStream(input, output, CodecRun{}), S_OK);
    EXPECT_EQ(input.Tell(), static_cast<int64_t>(coded.size() - 7));
}

TEST(DataStreamCodec, BadHeadersAreErrors) {
    auto header = [](int32_t s, int32_t l) {
        std::vector<uint8_t> out(8);
        for (int i = 0; i < 4; ++i) {
            out[i] = uint8_t(uint32_t(s) >> (8 * i));
            out[4 + i] = uint8_t(uint32_t(l) >> (8 * i));
        }
        out.resize(out.size() + 64, 0);
        return out;
    };
    const std::vector<uint8_t> cases[] = {
        header(-4, 0),
        header(8, -1),
        header(8, 12),
        header(10, 10),
        header(kCodecChunkSize + 4, 8),  // larger than any chunk the coder writes
        header(0x7FFFFFFC, 0x7FFFFFFC),
        header(1000, 200),  // body cut short
        {1, 0},             // header cut short
    };
    for (const auto& bytes : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeStream(bytes, out), E_FAIL);
    }
}

// Random damage to a coded stream must give an error or some bytes, never a
// crash or a hang.
TEST(DataStreamCodec, FuzzedStreamsNeverCrash) {
    std::vector<uint8_t> in = testdata::spectrumBytes(3000, 6);
    std::mt19937 rng(99);
    const auto tail = testdata::randomBytes(700, rng);
    in.insert(in.end(), tail.begin(), tail.end());
    const auto coded = encodeStream(in);
    for (int round = 0; round < 400; ++round) {
        auto damaged = coded;
        switch (rng() % 3) {
            case 0:
                damaged[rng() % damaged.size()] ^= uint8_t(1 << (rng() % 8));
                break;
            case 1:
                damaged.resize(rng() % damaged.size());
                break;
            default:
                for (int i = 0; i < 16; ++i) damaged[rng() % damaged.size()] = uint8_t(rng());
        }
        std::vector<uint8_t> out;
        const HRESULT hr = decodeStream(damaged, out);
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
        EXPECT_LE(out.size(), size_t(kCodecChunkSize) * 2);
    }
}

TEST(DataStreamCodec, TruncatedStreamIsAnError) {
    const auto coded = encodeStream(testdata::spectrumBytes(4000, 2));
    for (size_t cut : {size_t(3), size_t(9), coded.size() / 2, coded.size() - 1}) {
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeStream({coded.begin(), coded.begin() + cut}, out), E_FAIL) << cut;
    }
}

TEST(DataStreamCodec, StopWordEndsBothDirections) {
    std::atomic<uint32_t> stop{1};
    CodecRun run;
    run.stopWord = &stop;
    MemoryStreamFile input(std::vector<uint8_t>(1000, 1)), output;
    EXPECT_EQ(EncodeDataStream(input, output, run), E_FAIL);
    MemoryStreamFile coded(encodeStream(std::vector<uint8_t>(1000, 1))), decoded;
    EXPECT_EQ(DecodeDataStream(coded, decoded, run), E_FAIL);
}

TEST(DataStreamCodec, ReportsProgressBeforeEveryChunk) {
    std::vector<int32_t> seen;
    CodecRun run;
    run.progress = [&](int32_t done, int32_t total, const char* text) {
        EXPECT_EQ(total, 100);
        EXPECT_STREQ(text, "Data encoding.");
        seen.push_back(done);
    };
    MemoryStreamFile input(std::vector<uint8_t>(kCodecChunkSize + 8, 0)), output;
    EXPECT_EQ(EncodeDataStream(input, output, run), S_OK);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 99, 100}));
}

// Every call owns its coder state: threads coding at once get the same bytes
// as one thread alone.
TEST(DataStreamCodec, ConcurrentCodingGivesIdenticalOutput) {
    const auto in = testdata::spectrumBytes(200000, 3);
    const auto expected = encodeStream(in);
    std::vector<std::vector<uint8_t>> results(6);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] {
            MemoryStreamFile input(in), output;
            EncodeDataStream(input, output, CodecRun{});
            std::vector<uint8_t> back;
            MemoryStreamFile coded(output.bytes()), decoded;
            if (DecodeDataStream(coded, decoded, CodecRun{}) == S_OK) result = output.bytes();
            if (decoded.bytes() != padded(in)) result.clear();
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
