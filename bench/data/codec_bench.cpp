// Data-block codec on spectral maps beside zlib at level 6. The goal's
// workload comes first: 64 MiB of continuous spectra with shot noise (as
// calibrated data are), decoded on one thread by the codec beside zlib's
// `uncompress` of the same bytes coded at level 6 (CodecDecodeGoal beside
// ZlibUncompressGoal; CodecDecodeGoalReusedOutput writes into a buffer kept
// across iterations, as the reference does). The other rows take a map of either kind (argument 1:
// continuous spectra, the workload that counts; 0: integer-valued counts,
// labelled as such, which code far more easily and are no measure of the
// goal). Counters: bytes/s of input, and the coded size as a fraction of the
// input ("ratio").
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "app/core/worker_pool.h"
#include "app/data/data_stream_codec.h"
#include "app/data/tests/spectral_samples.h"

namespace {

// A 20 x 20 map of 1024-point spectra (1.6 MB) and a 4-chunk stream (32 MB).
const std::vector<uint8_t>& mapBytes(int64_t kind) {
    static const auto counts = testdata::spectrumBytes(20 * 20 * 1024, 17);
    static const auto continuous = testdata::continuousSpectrumBytes(20 * 20 * 1024, 17);
    return kind ? continuous : counts;
}
const std::vector<uint8_t>& largeMapBytes(int64_t kind) {
    static const auto counts = testdata::spectrumBytes(size_t(4) * kCodecChunkSize / 4, 18);
    static const auto continuous =
        testdata::continuousSpectrumBytes(size_t(4) * kCodecChunkSize / 4, 18);
    return kind ? continuous : counts;
}

// The goal's 64 MiB of continuous spectra (eight chunks).
const std::vector<uint8_t>& goalBytes() {
    static const auto continuous = testdata::continuousSpectrumBytes(size_t(64) << 20 >> 2, 19);
    return continuous;
}

void setCounters(benchmark::State& state, size_t in, size_t out) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

void labelKind(benchmark::State& state) {
    state.SetLabel(state.range(0) ? "continuous spectra"
                                  : "integer counts, not the goal's workload");
}

// The goal: the codec's stream decoder on one thread over the 64 MiB.
void CodecDecodeGoal(benchmark::State& state) {
    const auto& in = goalBytes();
    MemoryStreamFile input(in), coded;
    CodecRun coding;
    coding.threads = CVQWorkerPool::UsableProcessors();
    EncodeDataStream(input, coded, coding);
    for (auto _ : state) {
        // The coded bytes' copy into the source is set-up, not decoding.
        state.PauseTiming();
        MemoryStreamFile source(coded.bytes()), output;
        state.ResumeTiming();
        DecodeDataStream(source, output, CodecRun{});
        benchmark::DoNotOptimize(output.bytes().data());
        state.PauseTiming();
        if (output.bytes() != in) state.SkipWithError("decoded bytes differ");
        state.ResumeTiming();
    }
    setCounters(state, in.size(), coded.bytes().size());
    state.SetLabel("64 MiB continuous spectra, 1 thread");
}

// The decoded bytes into a buffer kept across iterations, as zlib's
// reference writes into one: the growing vector of CodecDecodeGoal costs the
// page faults and copies of its growth, which a document's decoding into a
// storage file does not pay either.
class ReusedBufferFile final : public DataStreamFile {
public:
    explicit ReusedBufferFile(size_t capacity) : bytes_(capacity) {}
    void Rewind() { size_ = 0; }
    int64_t Read(void*, int64_t) override { return 0; }
    bool Write(const void* data, int64_t count) override {
        if (count < 0 || static_cast<size_t>(count) > bytes_.size() - size_) return false;
        std::memcpy(bytes_.data() + size_, data, static_cast<size_t>(count));
        size_ += static_cast<size_t>(count);
        return true;
    }
    int64_t Tell() override { return static_cast<int64_t>(size_); }
    int64_t GetLength() override { return static_cast<int64_t>(size_); }
    bool Holds(const std::vector<uint8_t>& expected) const {
        return size_ == expected.size() &&
               std::equal(expected.begin(), expected.end(), bytes_.begin());
    }

private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

void CodecDecodeGoalReusedOutput(benchmark::State& state) {
    const auto& in = goalBytes();
    MemoryStreamFile input(in), coded;
    CodecRun coding;
    coding.threads = CVQWorkerPool::UsableProcessors();
    EncodeDataStream(input, coded, coding);
    ReusedBufferFile output(in.size());
    for (auto _ : state) {
        state.PauseTiming();
        MemoryStreamFile source(coded.bytes());
        output.Rewind();
        state.ResumeTiming();
        DecodeDataStream(source, output, CodecRun{});
        state.PauseTiming();
        if (!output.Holds(in)) state.SkipWithError("decoded bytes differ");
        state.ResumeTiming();
    }
    setCounters(state, in.size(), coded.bytes().size());
    state.SetLabel("64 MiB continuous spectra, 1 thread, into a reused buffer");
}

// Its reference: zlib's uncompress of the same 64 MiB coded at level 6.
void ZlibUncompressGoal(benchmark::State& state) {
    const auto& in = goalBytes();
    std::vector<uint8_t> coded(compressBound(in.size()));
    uLongf codedLength = coded.size();
    compress2(coded.data(), &codedLength, in.data(), in.size(), 6);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        uLongf length = out.size();
        if (uncompress(out.data(), &length, coded.data(), codedLength) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, in.size(), codedLength);
    state.SetLabel("64 MiB continuous spectra, level 6");
}

void CodecEncode(benchmark::State& state) {
    labelKind(state);
    const auto& in = mapBytes(state.range(0));
    size_t out = 0;
    for (auto _ : state) {
        MemoryStreamFile input(in), output;
        EncodeDataStream(input, output, CodecRun{});
        out = output.bytes().size();
    }
    setCounters(state, in.size(), out);
}

void CodecDecode(benchmark::State& state) {
    labelKind(state);
    MemoryStreamFile input(mapBytes(state.range(0))), coded;
    EncodeDataStream(input, coded, CodecRun{});
    for (auto _ : state) {
        MemoryStreamFile source(coded.bytes()), output;
        DecodeDataStream(source, output, CodecRun{});
        benchmark::DoNotOptimize(output.bytes().data());
    }
    setCounters(state, mapBytes(state.range(0)).size(), coded.bytes().size());
}

void ZlibCompress(benchmark::State& state) {
    labelKind(state);
    const auto& in = mapBytes(state.range(0));
    std::vector<uint8_t> out(compressBound(in.size()));
    uLongf length = 0;
    for (auto _ : state) {
        length = out.size();
        compress2(out.data(), &length, in.data(), in.size(), 6);
    }
    setCounters(state, in.size(), length);
}

void ZlibUncompress(benchmark::State& state) {
    labelKind(state);
    const auto& in = mapBytes(state.range(0));
    std::vector<uint8_t> coded(compressBound(in.size()));
    uLongf codedLength = coded.size();
    compress2(coded.data(), &codedLength, in.data(), in.size(), 6);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        uLongf length = out.size();
        uncompress(out.data(), &length, coded.data(), codedLength);
    }
    setCounters(state, in.size(), codedLength);
}

// Chunks are independent: the encoder codes a batch of them on several
// threads and writes them in order; the bytes equal the sequential stream.
void CodecEncodeChunksInParallel(benchmark::State& state) {
    labelKind(state);
    const auto& in = largeMapBytes(state.range(0));
    MemoryStreamFile input(in), sequential;
    EncodeDataStream(input, sequential, CodecRun{});
    CodecRun run;
    run.threads = CVQWorkerPool::UsableProcessors();
    state.counters["threads"] = std::min(run.threads, kMaxCodecThreads);
    size_t out = 0;
    for (auto _ : state) {
        MemoryStreamFile source(in), output;
        EncodeDataStream(source, output, run);
        if (output.bytes() != sequential.bytes()) state.SkipWithError("parallel output differs");
        out = output.bytes().size();
    }
    setCounters(state, in.size(), out);
}

void CodecEncodeChunksSequential(benchmark::State& state) {
    labelKind(state);
    const auto& in = largeMapBytes(state.range(0));
    size_t out = 0;
    for (auto _ : state) {
        MemoryStreamFile input(in), output;
        EncodeDataStream(input, output, CodecRun{});
        out = output.bytes().size();
    }
    setCounters(state, in.size(), out);
}

void CodecDecodeChunks(benchmark::State& state, unsigned threads) {
    labelKind(state);
    const auto& in = largeMapBytes(state.range(0));
    MemoryStreamFile input(in), coded;
    CodecRun coding;
    coding.threads = CVQWorkerPool::UsableProcessors();
    EncodeDataStream(input, coded, coding);
    CodecRun run;
    run.threads = threads;
    state.counters["threads"] = std::min(run.threads, kMaxCodecThreads);
    for (auto _ : state) {
        MemoryStreamFile source(coded.bytes()), output;
        DecodeDataStream(source, output, run);
        if (output.bytes() != in) state.SkipWithError("decoded bytes differ");
    }
    setCounters(state, in.size(), coded.bytes().size());
}

void CodecDecodeChunksSequential(benchmark::State& state) {
    CodecDecodeChunks(state, 1);
}

// On every core the process may use (at most the codec's thread limit).
void CodecDecodeChunksInParallel(benchmark::State& state) {
    CodecDecodeChunks(state, CVQWorkerPool::UsableProcessors());
}

}  // namespace

BENCHMARK(CodecDecodeGoal)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CodecDecodeGoalReusedOutput)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ZlibUncompressGoal)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CodecEncode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(CodecDecode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCompress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibUncompress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(CodecEncodeChunksSequential)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// On every core the process may use (at most the codec's thread limit).
BENCHMARK(CodecEncodeChunksInParallel)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

BENCHMARK(CodecDecodeChunksSequential)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(CodecDecodeChunksInParallel)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

BENCHMARK_MAIN();
