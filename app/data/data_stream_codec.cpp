#include "app/data/data_stream_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "app/data/lzhuf_coder.h"
#include "app/data/plane_split.h"

namespace {

// Chunks of this size or less are stored raw: the tree set-up costs more.
constexpr size_t kSmallestCodedChunk = 256;

void putInt32(uint8_t* out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t getInt32(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{in[i]} << (8 * i);
    return static_cast<int32_t>(v);
}

void reportProgress(const CodecRun& run, DataStreamFile& input, int64_t size, const char* text) {
    if (!run.progress) return;
    const int64_t total = size < 2 ? 1 : size;
    run.progress(static_cast<int32_t>(input.Tell() * 100 / total), 100, text);
}

}  // namespace

std::vector<uint8_t> EncodeStreamChunk(const uint8_t* input, size_t count) {
    const size_t s = (count + 3) & ~size_t{3};
    std::vector<uint8_t> padded(input, input + count);
    padded.resize(s, 0);
    std::vector<uint8_t> out(8 + s);
    SplitPlanes(padded.data(), s, out.data() + 8);
    size_t length = s;
    if (s > kSmallestCodedChunk) {
        std::vector<uint8_t> coded(s - 1);  // the coded form must be shorter than raw
        size_t codedLength = coded.size();
        if (EncodeChunk(out.data() + 8, s, coded.data(), &codedLength) == kChunkOk &&
            codedLength > 0) {
            length = codedLength;
            std::memcpy(out.data() + 8, coded.data(), length);
        }
    }
    putInt32(out.data(), static_cast<int32_t>(s));
    putInt32(out.data() + 4, static_cast<int32_t>(length));
    out.resize(8 + length);
    return out;
}

HRESULT EncodeDataStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run) {
    const int64_t size = input.GetLength();
    // Chunks are independent: a batch of them is coded on several threads and
    // written in order, which gives the same bytes as coding one at a time.
    const size_t batch = std::clamp<size_t>(run.threads, 1, kMaxCodecThreads);
    std::vector<std::vector<uint8_t>> chunks(batch);
    std::vector<std::vector<uint8_t>> coded(batch);
    for (;;) {
        size_t filled = 0;
        bool ended = false;
        for (; filled < batch; ++filled) {
            if (run.stopped()) return E_FAIL;
            reportProgress(run, input, size, "Data encoding.");
            auto& chunk = chunks[filled];
            chunk.resize(kCodecChunkSize);
            const int64_t count = input.Read(chunk.data(), kCodecChunkSize);
            if (count <= 0) {
                ended = true;
                break;
            }
            chunk.resize(static_cast<size_t>(count));
        }
        if (filled == 1) {
            coded[0] = EncodeStreamChunk(chunks[0].data(), chunks[0].size());
        } else if (filled > 1) {
            std::vector<std::thread> workers;
            for (size_t i = 0; i < filled; ++i) {
                workers.emplace_back(
                    [&, i] { coded[i] = EncodeStreamChunk(chunks[i].data(), chunks[i].size()); });
            }
            for (auto& worker : workers) worker.join();
        }
        for (size_t i = 0; i < filled; ++i) {
            if (!output.Write(coded[i].data(), static_cast<int64_t>(coded[i].size())))
                return E_FAIL;
        }
        if (ended) return S_OK;
    }
}

HRESULT DecodeDataStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run) {
    const int64_t size = input.GetLength();
    std::vector<uint8_t> body;
    std::vector<uint8_t> split;
    std::vector<uint8_t> joined;
    for (;;) {
        if (run.stopped()) return E_FAIL;
        reportProgress(run, input, size, "Data decoding.");
        uint8_t header[8];
        const int64_t got = input.Read(header, 4);
        if (got < 4) return got == 0 ? S_OK : E_FAIL;
        const int32_t s = getInt32(header);
        if (s == 0) return S_OK;
        if (input.Read(header + 4, 4) != 4) return E_FAIL;
        const int32_t l = getInt32(header + 4);
        // The size comes from the file: never allocate more than one chunk for it.
        if (s < 0 || l < 0 || l > s || s % 4 != 0 || s > kCodecChunkSize) return E_FAIL;
        body.resize(static_cast<size_t>(l));
        if (input.Read(body.data(), l) != l) return E_FAIL;
        split.resize(static_cast<size_t>(s));
        if (l < s) {
            size_t length = split.size();
            if (DecodeChunk(body.data(), body.size(), split.data(), &length) != kChunkOk) {
                return E_FAIL;
            }
        } else {
            split.swap(body);
        }
        joined.resize(static_cast<size_t>(s));
        JoinPlanes(split.data(), joined.size(), joined.data());
        if (!output.Write(joined.data(), s)) return E_FAIL;
    }
}
