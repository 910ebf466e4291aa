// LZH decode and encode of the quantised samples of a map beside zlib's
// inflate and deflate (level 6) of the same bytes; loading a 200 x 1,024 SPC
// multifile into a data matrix beside reading the file and copying its floats;
// a 2,048 x 2,048 RGB TIFF picture read through the TIFF filter beside
// libtiff's strip reading of the same file.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#ifdef KESTROLA_BENCH_LIBTIFF
#include <tiffio.h>
#endif

#include "formats/ZMBOrvelleFile/grams_filter.h"
#include "formats/ZMBOrvelleFile/xtiff_filter.h"
#include "formats/common/lzh_codec.h"
#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_host.h"

namespace {

// A map of 64 x 64 spectra of 1,024 points: bands over a background with noise.
const std::vector<float>& MapSamples() {
    // Built once, about 16 MiB of floats; the fixed seed gives every benchmark in the process the
    // same samples, and pointers into the vector stay valid.
    static const std::vector<float> samples = [] {
        std::vector<float> v(64 * 64 * 1024);
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 4.0f);
        for (size_t s = 0; s < 64 * 64; ++s)
            for (size_t i = 0; i < 1024; ++i) {
                // A Gaussian band centred on point 500: it adds 800 there and 800/e, about 294, at
                // point 509.
                const float band = 800.0f * std::exp(-std::pow((static_cast<float>(i) - 500.0f) / 9.0f, 2.0f));
                // The band height cycles with the spectrum number, from 1/7 of 800 (about 114) at
                // s = 0 to the full 800 at s = 6. The highest point is then near 200 + 25 + 800 =
                // 1025 before noise, inside the 0 to 1500 range used for coding.
                v[s * 1024 + i] = 200.0f + 0.05f * i + band * (1 + s % 7) / 7 + noise(random);
            }
        return v;
    }();
    return samples;
}

// Gives the zlib benchmarks the map as 16-bit integers, so that they work on samples of the size
// by which the LZH throughput is counted.
std::vector<uint8_t> Quantised() {
    const std::vector<float>& v = MapSamples();
    // The same 0 to 1500 range is passed to LZHEncode and LZHDecodeInto; change them together or
    // the two codecs no longer see comparable data.
    const double scale = LZHScale(0, 1500);
    std::vector<uint8_t> bytes(v.size() * 2);
    for (size_t i = 0; i < v.size(); ++i) {
        // Adding 0.49 before the truncating cast rounds almost to nearest: 10.52 becomes 11, but
        // 10.50 stays 10. The clamp comes first because casting a value outside the uint16_t range
        // is undefined.
        const auto q = static_cast<uint16_t>(std::clamp(v[i] * scale + 0.49, 0.0, 65535.0));
        // Low byte first: 0x1234 is stored as 34 12.
        bytes[2 * i] = static_cast<uint8_t>(q);
        bytes[2 * i + 1] = static_cast<uint8_t>(q >> 8);
    }
    return bytes;
}

std::vector<uint8_t> LzhBlock() {
    std::vector<uint8_t> block;
    const std::vector<float>& v = MapSamples();
    // The callback copies the 4 bytes of float number i to wherever the encoder points, so the
    // samples need no second buffer.
    LZHEncode(8, static_cast<int32_t>(v.size()), kLzhCoding60, 0, 1500,
              [&](void* d, int32_t i, int) { std::memcpy(d, &v[static_cast<size_t>(i)], 4); }, block);
    return block;
}

void LzhEncode(benchmark::State& state) {
    const std::vector<float>& v = MapSamples();
    for (auto _ : state) {
        // A new block for each pass, so its allocation and growth are part of the encoding time.
        std::vector<uint8_t> block;
        LZHEncode(8, static_cast<int32_t>(v.size()), kLzhCoding60, 0, 1500,
                  [&](void* d, int32_t i, int) { std::memcpy(d, &v[static_cast<size_t>(i)], 4); }, block);
        benchmark::DoNotOptimize(block.data());
    }
    // Counts 2 bytes a sample, the quantised size, not the 4 of the float. That is 8,388,608 bytes
    // a pass, the same as in the zlib benchmarks, so the rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size() * 2));
}

void LzhDecode(benchmark::State& state) {
    // Encoding and the output allocation happen before the loop, which leaves only decoding in the
    // timing.
    const std::vector<uint8_t> block = LzhBlock();
    const size_t count = MapSamples().size();
    std::vector<float> out(count);
    for (auto _ : state) {
        LZHDecodeInto(8, static_cast<int32_t>(count), kLzhCoding60, 0, 1500, block.data(), block.size(),
                      out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * 2));
}

void ZlibDeflate(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Quantised();
    // compressBound is the worst-case packed size, so compress2 cannot run out of room.
    std::vector<uint8_t> out(compressBound(bytes.size()));
    for (auto _ : state) {
        // An in/out argument: capacity going in, packed length coming out, hence set afresh on
        // each pass.
        uLongf size = out.size();
        compress2(out.data(), &size, bytes.data(), bytes.size(), 6);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void ZlibInflate(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Quantised();
    std::vector<uint8_t> packed(compressBound(bytes.size()));
    uLongf packedSize = packed.size();
    // Shrinks packedSize from the capacity to the real length, which uncompress needs as its input
    // size.
    compress2(packed.data(), &packedSize, bytes.data(), bytes.size(), 6);
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Registers the creators in its constructor, so a new host can be asked for the matrix and filter
// objects by name straight away.
class BenchHost : public CZMBHost {
public:
    BenchHost() {
        AddCreator(ZMBCreateDataMatrixObject);
        AddCreator(ZMBCreateOrvelleObject);
        AddCreator(ZMBCreateTableObject);
    }
};

const std::string& SpcFile() {
    // Written on the first call and then reused, so SpcLoad and SpcPlainRead read the same file
    // and neither times the writing.
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "formats_bench_200x1024.spc").string();
        BenchHost host;
        IZMBObject* object = nullptr;
        host.CreateObject("DataMatrix", "SpIm", &object, nullptr, nullptr, nullptr, nullptr, nullptr);
        auto* m = static_cast<IZMBDataMatrix*>(object);
        const int32_t sizes[] = {200, 1024};
        m->Allocate(2, sizes, ZMB_FLOAT, -1);
        const std::vector<float>& v = MapSamples();
        // Takes the first 200 of the map's 4,096 spectra, one to a row.
        for (uint32_t r = 0; r < 200; ++r) m->SetRow(r, &v[r * 1024], 1024, 0, ZMB_FLOAT);
        IZMBObject* filter = nullptr;
        host.CreateObject("FileFilter.Grams", nullptr, &filter, nullptr, nullptr, nullptr, nullptr, nullptr);
        static_cast<IZMBFileFilter*>(filter)->Save(file.c_str(), &object, 1);
        return file;
    }();
    return path;
}

void SpcLoad(benchmark::State& state) {
    const std::string& file = SpcFile();
    for (auto _ : state) {
        // Host creation and the filter lookup are inside the loop, so they count towards the load
        // time.
        BenchHost host;
        IZMBObject* filter = nullptr;
        host.GetObject("FileFilter.Grams", nullptr, &filter, nullptr, nullptr);
        IZMBObject** objects = nullptr;
        int32_t count = 0, reserved = 0;
        static_cast<IZMBFileFilter*>(filter)->Load(file.c_str(), &reserved, &objects, &count);
        if (count != 1) state.SkipWithError("the multifile did not load");
        benchmark::DoNotOptimize(count);
    }
}

void SpcPlainRead(benchmark::State& state) {
    const std::string& file = SpcFile();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // The copy below relies on a fixed layout: a 512-byte file header, then 32 + 4,096 bytes
        // for each spectrum. Spectrum 0 has its floats at byte 544, spectrum 1 at 512 + 4,128 + 32
        // = 4,672.
        std::vector<float> floats(200 * 1024);
        // the floats after each 32-byte subheader
        for (size_t s = 0; s < 200; ++s)
            std::memcpy(&floats[s * 1024], bytes.data() + 512 + s * (32 + 4096) + 32, 4096);
        benchmark::DoNotOptimize(floats.data());
    }
}

// A 2,048 x 2,048 colour picture of one strip, written by the TIFF filter.
const std::string& TiffFile() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "formats_bench_2048.tif").string();
        BenchHost host;
        IZMBObject* object = nullptr;
        host.CreateObject("DataMatrix", "Image", &object, nullptr, nullptr, nullptr, nullptr, nullptr);
        auto* m = static_cast<IZMBDataMatrix*>(object);
        // Three planes of 2,048 rows each. SetRow numbers the rows straight through the planes, so
        // row 2,048 is the first of the second plane and the loop runs to 6,144.
        const int32_t sizes[] = {3, 2048, 2048};
        m->Allocate(3, sizes, ZMB_UINT8, 0);
        std::vector<uint8_t> row(2048);
        for (uint32_t r = 0; r < 3 * 2048; ++r) {
            // The cast keeps the sum modulo 256: r = 1, c = 100 gives 7 + 300 + 1 = 308, stored as
            // 52.
            for (uint32_t c = 0; c < 2048; ++c) row[c] = static_cast<uint8_t>(r * 7 + c * 3 + (r * c) % 11);
            m->SetRow(r, row.data(), 2048, 0, ZMB_UINT8);
        }
        IZMBObject* filter = nullptr;
        host.CreateObject("FileFilter.TIFF", nullptr, &filter, nullptr, nullptr, nullptr, nullptr, nullptr);
        static_cast<IZMBFileFilter*>(filter)->Save(file.c_str(), &object, 1);
        return file;
    }();
    return path;
}

void TiffLoad(benchmark::State& state) {
    const std::string& file = TiffFile();
    for (auto _ : state) {
        BenchHost host;
        IZMBObject* filter = nullptr;
        host.GetObject("FileFilter.TIFF", nullptr, &filter, nullptr, nullptr);
        IZMBObject** objects = nullptr;
        int32_t count = 0, reserved = 0;
        static_cast<IZMBFileFilter*>(filter)->Load(file.c_str(), &reserved, &objects, &count);
        if (count != 1) state.SkipWithError("the picture did not load");
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048 * 2048 * 3);
}

#ifdef KESTROLA_BENCH_LIBTIFF
void LibtiffStrips(benchmark::State& state) {
    const std::string& file = TiffFile();
    // The handler is global to the process, so libtiff warnings stay off from here on.
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(file.c_str(), "r");
        if (!tiff) {
            state.SkipWithError("libtiff cannot open the picture");
            // Without leaving the loop, the calls below would get a null handle.
            break;
        }
        // Room for full strips throughout; the last one may decode to fewer bytes.
        std::vector<uint8_t> pixels(static_cast<size_t>(TIFFStripSize(tiff)) * TIFFNumberOfStrips(tiff));
        tmsize_t at = 0;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            // A size of -1 asks for the whole strip. The result is the byte count, or -1 on
            // failure, so the position moves on only by what was decoded.
            const tmsize_t got = TIFFReadEncodedStrip(tiff, s, pixels.data() + at, -1);
            if (got > 0) at += got;
        }
        TIFFClose(tiff);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048 * 2048 * 3);
}
BENCHMARK(LibtiffStrips)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Benchmarks run in the order they are registered, which puts each one next to its counterpart in
// the output.
BENCHMARK(TiffLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(LzhDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(LzhEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(SpcLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(SpcPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
