#include "app/data/data_stream_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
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
    if (count > size_t{kCodecChunkSize}) return {};
    const size_t s = (count + 3) & ~size_t{3};
    std::vector<uint8_t> out;
    std::unique_ptr<uint8_t[]> padded;
    try {
        out.resize(8 + s);
        if (s != count) padded = std::make_unique<uint8_t[]>(s);  // zeros after the input
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (padded) {
        std::memcpy(padded.get(), input, count);
        input = padded.get();
    }
    SplitPlanes(input, s, out.data() + 8);
    size_t length = s;
    if (s > kSmallestCodedChunk) {
        // The coded form must be shorter than raw. Without room for it the
        // chunk is stored raw, as without the coder's working state.
        std::unique_ptr<uint8_t[]> coded(new (std::nothrow) uint8_t[s - 1]);
        size_t codedLength = s - 1;
        if (coded && EncodeChunk(out.data() + 8, s, coded.get(), &codedLength) == kChunkOk &&
            codedLength > 0) {
            length = codedLength;
            std::memcpy(out.data() + 8, coded.get(), length);
        }
    }
    putInt32(out.data(), static_cast<int32_t>(s));
    putInt32(out.data() + 4, static_cast<int32_t>(length));
    out.resize(8 + length);
    return out;
}

namespace {

// Codes the first `filled` chunks of a batch, each on a thread of its own
// where one can be started, else on this one.
void encodeBatch(const std::vector<std::vector<uint8_t>>& chunks, size_t filled,
                 std::vector<std::vector<uint8_t>>& coded) {
    auto code = [&](size_t i) { coded[i] = EncodeStreamChunk(chunks[i].data(), chunks[i].size()); };
    if (filled == 1) {
        code(0);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(filled);
    for (size_t i = 0; i < filled; ++i) {
        try {
            workers.emplace_back(code, i);
        } catch (const std::exception&) {
            code(i);
        }
    }
    for (auto& worker : workers) worker.join();
}

HRESULT encodeStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run) {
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
        if (filled > 0) encodeBatch(chunks, filled, coded);
        for (size_t i = 0; i < filled; ++i) {
            // An empty chunk had no memory to be coded in.
            if (coded[i].empty() ||
                !output.Write(coded[i].data(), static_cast<int64_t>(coded[i].size())))
                return E_FAIL;
        }
        if (ended) return S_OK;
    }
}

}  // namespace

HRESULT EncodeDataStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run) {
    // No thread is left running when memory for a chunk runs out here.
    try {
        return encodeStream(input, output, run);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
}

namespace {

// A byte buffer that grows without clearing: every byte a chunk uses is
// written before it is read, so clearing 8 MiB twice per chunk is waste.
class ChunkBuffer {
public:
    bool resize(size_t count) { return resize(count, count); }
    // As resize(count), with room for `capacity` bytes, so that a later
    // resize up to it keeps the buffer (and what it holds).
    bool resize(size_t count, size_t capacity) {
        capacity = std::max(count, capacity);
        if (count > capacity_) {
            bytes_.reset(new (std::nothrow) uint8_t[capacity]);
            capacity_ = bytes_ ? capacity : 0;
            if (!bytes_) {
                size_ = 0;
                return false;
            }
        }
        size_ = count;
        return true;
    }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    void swap(ChunkBuffer& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One chunk read from a coded stream; once decoded, body holds its s bytes
// in stream order.
struct CodedChunk {
    int32_t s = 0;
    ChunkBuffer body;
    ChunkBuffer work;
    bool decoded = false;
};

// 1: a chunk was read; 0: the end of the chunks; -1: a bad header, a body
// cut short or no memory for it.
int ReadStreamChunk(DataStreamFile& input, CodedChunk& chunk) {
    uint8_t header[8];
    const int64_t got = input.Read(header, 4);
    if (got < 4) return got == 0 ? 0 : -1;
    const int32_t s = getInt32(header);
    if (s == 0) return 0;
    if (input.Read(header + 4, 4) != 4) return -1;
    const int32_t l = getInt32(header + 4);
    // The size comes from the file: never allocate more than one chunk for it.
    if (s < 0 || l < 0 || l > s || s % 4 != 0 || s > kCodecChunkSize) return -1;
    chunk.s = s;
    // Room for the joined values too: the body takes them once decoded.
    if (!chunk.body.resize(static_cast<size_t>(l), static_cast<size_t>(s))) return -1;
    if (input.Read(chunk.body.data(), l) != l) return -1;
    return 1;
}

// Pure apart from the chunk's own buffers, so chunks decode in parallel.
void DecodeStreamChunk(CodedChunk& chunk) {
    const size_t s = static_cast<size_t>(chunk.s);
    chunk.decoded = false;
    if (!chunk.work.resize(s)) return;
    if (chunk.body.size() < s) {
        size_t length = s;
        if (DecodeChunk(chunk.body.data(), chunk.body.size(), chunk.work.data(), &length) !=
            kChunkOk)
            return;
        if (!chunk.body.resize(s)) return;
        JoinPlanes(chunk.work.data(), s, chunk.body.data());
    } else {
        JoinPlanes(chunk.body.data(), s, chunk.work.data());
        chunk.body.swap(chunk.work);
    }
    chunk.decoded = true;
}

// A worker for each chunk of a batch after the first. The slots are had
// before any worker starts, and a chunk with no slot or no thread is left
// to this thread (its worker is not joinable), so nothing throws while a
// worker runs.
std::vector<std::thread> startDecoders(std::vector<CodedChunk>& chunks, size_t filled) {
    std::vector<std::thread> workers;
    if (filled < 2) return workers;
    try {
        workers.resize(filled - 1);
    } catch (const std::bad_alloc&) {
        return workers;
    }
    for (size_t i = 1; i < filled; ++i) {
        try {
            workers[i - 1] = std::thread([&chunks, i] { DecodeStreamChunk(chunks[i]); });
        } catch (const std::exception&) {
        }
    }
    return workers;
}

}  // namespace

HRESULT DecodeDataStream(DataStreamFile& input, DataStreamFile& output, const CodecRun& run) {
    const int64_t size = input.GetLength();
    // A batch of chunks is read, decoded on several threads and written in
    // order up to the first bad one: the bytes written and the result are
    // those of decoding one chunk at a time.
    const size_t batch = std::clamp<size_t>(run.threads, 1, kMaxCodecThreads);
    std::vector<CodedChunk> chunks(batch);
    for (;;) {
        size_t filled = 0;
        HRESULT ended = S_FALSE;  // S_FALSE: the stream goes on
        for (; filled < batch; ++filled) {
            if (run.stopped()) {
                ended = E_FAIL;
                break;
            }
            reportProgress(run, input, size, "Data decoding.");
            const int read = ReadStreamChunk(input, chunks[filled]);
            if (read <= 0) {
                ended = read == 0 ? S_OK : E_FAIL;
                break;
            }
        }
        // The first chunk decodes on this thread, the others each on their
        // own; a chunk is written as soon as it is done, while later ones
        // still decode. Every worker is joined, also after a failure.
        std::vector<std::thread> workers = startDecoders(chunks, filled);
        if (filled > 0) DecodeStreamChunk(chunks[0]);
        bool written = true;
        for (size_t i = 0; i < filled; ++i) {
            if (i > 0 && i <= workers.size() && workers[i - 1].joinable()) {
                workers[i - 1].join();
            } else if (i > 0 && written) {
                DecodeStreamChunk(chunks[i]);
            }
            const CodedChunk& chunk = chunks[i];
            written = written && chunk.decoded && output.Write(chunk.body.data(), chunk.s);
        }
        if (!written) return E_FAIL;
        if (ended != S_FALSE) return ended;
    }
}
