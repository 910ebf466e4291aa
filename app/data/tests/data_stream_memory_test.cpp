// Coding a stream when memory runs out: a chunk with no room for its coded
// form is stored raw, one with no room at all fails the stream with E_FAIL,
// on the calling thread and on a batch's worker threads alike (where an
// escaping exception would end the program); a decoding batch with no room
// for its workers decodes on the calling thread.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/data/data_stream_codec.h"
#include "platform/os/testing/failing_allocation.h"

namespace {

int32_t chunkWordAt(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                uint32_t(bytes[at + 3]) << 24);
}

TEST(DataStreamMemory, AChunkWithoutRoomIsStoredRawOrFailsTheStream) {
    constexpr size_t kLast = 1000;  // the last chunk's length, a multiple of 4
    const struct {
        const char* what;
        unsigned threads;
        size_t length;
        size_t failing;  // the allocation that fails
        HRESULT result;
    } cases[] = {
        {"no room to code, one thread", 1, kLast, kLast - 1, S_OK},
        {"no room for the chunk, one thread", 1, kLast, 8 + kLast, E_FAIL},
        {"no room to code, on a worker", 2, kCodecChunkSize + kLast, kLast - 1, S_OK},
        {"no room for the chunk, on a worker", 2, kCodecChunkSize + kLast, 8 + kLast, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> in(c.length, 0);
        CodecRun run;
        run.threads = c.threads;
        MemoryStreamFile input(in), output;
        HRESULT hr = S_OK;
        kestrola::testing::FailAllocation(c.failing);
        EXPECT_NO_THROW(hr = EncodeDataStream(input, output, run));
        ASSERT_TRUE(kestrola::testing::AllocationFailed());
        EXPECT_EQ(hr, c.result);
        if (c.result != S_OK) continue;
        // The last chunk is raw: its body is as long as its plane-split length.
        const std::vector<uint8_t>& coded = output.bytes();
        ASSERT_GE(coded.size(), 8 + kLast);
        const size_t last = coded.size() - 8 - kLast;
        EXPECT_EQ(chunkWordAt(coded, last), static_cast<int32_t>(kLast));
        EXPECT_EQ(chunkWordAt(coded, last + 4), static_cast<int32_t>(kLast));
        MemoryStreamFile codedFile(coded), decoded;
        EXPECT_EQ(DecodeDataStream(codedFile, decoded, CodecRun{}), S_OK);
        EXPECT_TRUE(decoded.bytes() == in);
    }
}

TEST(DataStreamMemory, ABatchWithoutRoomForItsWorkersDecodesOnTheCallingThread) {
    std::vector<uint8_t> in, coded;
    for (uint8_t k = 1; k <= 3; ++k) {
        const std::vector<uint8_t> piece(1000, k);
        const std::vector<uint8_t> chunk = EncodeStreamChunk(piece.data(), piece.size());
        in.insert(in.end(), piece.begin(), piece.end());
        coded.insert(coded.end(), chunk.begin(), chunk.end());
    }
    CodecRun run;
    run.threads = 3;
    MemoryStreamFile input(coded), output;
    // The slots of the two workers.
    kestrola::testing::FailAllocation(2 * sizeof(std::thread));
    const HRESULT hr = DecodeDataStream(input, output, run);
    ASSERT_TRUE(kestrola::testing::AllocationFailed());
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(output.bytes() == in);
}

}  // namespace
