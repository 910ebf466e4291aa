#pragma once
// The data-block codec over whole streams: the input is cut into chunks of at
// most 8 MiB, each written as its plane-split length S, its body length L and
// the body (coded when L < S, raw plane-split bytes when L = S). A chunk whose
// S is 0 ends the stream. Chunks are independent of each other.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/data/data_stream_file.h"
#include "platform/os/win_constants.h"

inline constexpr int32_t kCodecChunkSize = 0x800000;
inline constexpr unsigned kMaxCodecThreads = 8;

// What a stream operation needs of its call context: the stop word with its
// mask and a progress report (percent done, out of 100, with its text).
struct CodecRun {
    const std::atomic<uint32_t>* stopWord = nullptr;
    uint32_t stopMask = 0xFFFFFFFFu;
    std::function<void(int32_t done, int32_t total, const char* text)> progress;
    // Chunks coded or decoded at once, each on its own thread (1 to 8); each
    // costs two chunk buffers.
    unsigned threads = 1;

    bool stopped() const {
        return stopWord && (stopWord->load(std::memory_order_relaxed) & stopMask) != 0;
    }
};

// S_OK once the input is used up; E_FAIL when stopped, a write failed or
// there was no memory for a chunk.
HRESULT EncodeDataStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run);

// S_OK at the end of the chunks; E_FAIL on a bad chunk header, a chunk larger
// than 8 MiB, a body cut short or damaged, a failed write, or a stop.
HRESULT DecodeDataStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run);

// One chunk of the stream form: header and body for `count` input bytes;
// empty for more than one chunk's bytes or no memory for the chunk (one with
// no room to be coded is stored raw). Pure, thread-safe and throws nothing, so chunks may be
// coded in parallel and concatenated.
std::vector<uint8_t> EncodeStreamChunk(const uint8_t* input, size_t count);
