// The analog-input board: binding "cbw32" by name, finding a board, running
// background scans, waiting for them on the program's clock and feeding the
// volts of each channel to the compiled expressions. Without the library
// the values are synthetic, so the rest of the program runs without a board.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ktv.h"
#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/vq_clock.h"

namespace {

kestrola::os::DynamicLibrary g_Library;

constexpr int kAnalogInput = 1;  // the library's function code of analog input
constexpr int kRisingEdge = 12;
constexpr int32_t kRates[12] = {50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10};
constexpr int16_t kRangeCodes[4] = {1, 0, 14, 4};  // +-10 V, +-5 V, +-2 V, +-1 V
constexpr int32_t kPollMs = 1;                     // the pause between two status polls
constexpr int32_t kExtraSlot = 8;
// The library counts a scan's samples, and the 512 its buffer adds, in a
// 32-bit integer.
constexpr int64_t kMostScanSamples = INT32_MAX - 512;
// The longest wait (31 years): a longer exposure waits that long.
constexpr double kLongestWaitMs = 1e12;

// A time in milliseconds as a wait: not a number or negative waits nothing.
int64_t WaitMs(double ms) {
    return ms > 0 ? static_cast<int64_t>(std::min(ms, kLongestWaitMs)) : 0;
}

template <typename Function>
void Bind(Function& f, const char* name) {
    f = g_Library.function<Function>(name);
}

void Unload(CVQDetector& d) {
    d.voltTables.clear();
    g_Library.close();
    d.cb = {};
    d.library = KtvLibrary::Missing;
}

// Binds the library at the first call; E_FAIL when it turned out unusable.
int32_t BindLibrary(CVQDetector& d, CVQStatus* ctx) {
    if (d.library != KtvLibrary::NeverTried) return S_OK;
    if (!OpenDriverLibrary(g_Library, "cbw32")) {
        d.library = KtvLibrary::Missing;
        KtvReport("cbw32.dll not found", 0, ctx);
        return S_OK;
    }
    CVQBoardLibrary& cb = d.cb;
    Bind(cb.errHandling, "cbErrHandling");
    Bind(cb.aInScan, "cbAInScan");
    Bind(cb.aIn, "cbAIn");
    Bind(cb.getIOStatus, "cbGetIOStatus");
    Bind(cb.stopIOBackground, "cbStopIOBackground");
    Bind(cb.toEngUnits, "cbToEngUnits");
    Bind(cb.winBufAlloc, "cbWinBufAlloc");
    Bind(cb.winBufToArray, "cbWinBufToArray");
    Bind(cb.winBufFree, "cbWinBufFree");
    Bind(cb.aLoadQueue, "cbALoadQueue");
    if (!cb.errHandling || !cb.aInScan || !cb.aIn || !cb.getIOStatus || !cb.stopIOBackground ||
        !cb.toEngUnits || !cb.winBufAlloc || !cb.winBufToArray || !cb.winBufFree || !cb.aLoadQueue) {
        Unload(d);
        KtvReport("cbw32.dll init fault", 0, ctx);
        return E_FAIL;
    }
    cb.errHandling(3, 0);
    d.library = KtvLibrary::Loaded;
    Bind(cb.setTrigger, "cbSetTrigger");
    if (!cb.setTrigger) return S_OK;
    const CVQVar config = KtvConfig(ctx);
    d.board = config["Board"];
    if (cb.setTrigger(d.board, kRisingEdge, 0, 0) != 1) return S_OK;
    for (int32_t b = 0; b < 4; ++b) {
        if (b == d.board || cb.setTrigger(b, kRisingEdge, 0, 0) != 0) continue;
        d.board = b;
        config["Board"] = b;
        return S_OK;
    }
    Unload(d);
    KtvReport("board not found, please run instacal", 0, ctx);
    return E_FAIL;
}

// The sample buffer is emptied; its memory is kept for the next scan of a
// line scan, which stops and starts the board for every line.
void FreeBuffers(CVQDetector& d) {
    d.samples.clear();
    if (d.libraryBuffer && d.cb.winBufFree) d.cb.winBufFree(d.libraryBuffer);
    d.libraryBuffer = 0;
}

int32_t Stop(CVQDetector& d) {
    const bool loaded = d.library == KtvLibrary::Loaded;
    if (loaded) d.cb.stopIOBackground(d.board, kAnalogInput);
    FreeBuffers(d);
    d.bufferCount = d.firstSample = d.leadIn = 0;
    d.scanDeadline = 0;
    return loaded ? S_OK : E_FAIL;
}

// The detector slot of this call: 8 for the extras, else "DetIndex" when it
// names a compiled detector expression, else 0 (written back).
int32_t ChooseSlot(CVQDetector& d, CVQStatus* ctx, int32_t mode) {
    if (mode == 1) return d.detectorIndex = kExtraSlot;
    const CVQVar detIndex = KtvParams(ctx)["DetIndex"];
    d.detectorIndex = detIndex;
    if (d.detectorIndex >= d.detectorCount || d.detectorIndex < 0) {
        d.detectorIndex = 0;
        detIndex = 0;
    }
    return d.detectorIndex;
}

float Evaluate(CVQDetector& d, int32_t slot, const float* v) {
    return d.expressions[slot].Evaluate(v);
}

int32_t Synthetic(CVQDetector& d, CVQStatus* ctx, int32_t mode, float* values, int32_t count) {
    if (!values) return E_FAIL;
    VQPause(KtvRoot(), WaitMs(d.exposure * 1000.0), ctx);
    const int32_t slot = ChooseSlot(d, ctx, mode);
    float v[8] = {};
    for (int32_t k = 0; k <= d.highest[slot] && k < 8; ++k)
        v[k] = static_cast<float>(100.0 * k + d.exposure);
    for (int32_t i = 0; i < count; ++i)
        values[i] = Evaluate(d, mode == 1 ? kExtraSlot + i : slot, v);
    return E_FAIL;
}

int32_t RangeCode(CVQDetector& d, CVQStatus* ctx, int32_t channel);

int32_t StartScan(CVQDetector& d, CVQStatus* ctx, int32_t mode, int32_t count, bool line) {
    CVQBoardLibrary& cb = d.cb;
    cb.stopIOBackground(d.board, kAnalogInput);
    const int32_t slot = ChooseSlot(d, ctx, mode);
    d.scannedChannels = d.lowest[slot] == d.highest[slot] ? 1 : d.highest[slot] + 1;
    const CVQVar config = KtvConfig(ctx);
    int32_t rate = 0, options = 0;
    // Counted in 64 bits: an exposure or a point count from the caller may
    // ask for more samples than a scan holds.
    int64_t perChannel = 0;
    if (line) {
        rate = 50000;
        perChannel = int64_t{count} + d.leadIn;
        options = d.leadIn ? 0x10005 : 0x65;
    } else {
        const int32_t index = std::clamp(static_cast<int32_t>(config["Rate"][mode]), 0, 11);
        rate = kRates[index];
        if (d.scannedChannels * rate > 100000) rate = 100000 / d.scannedChannels;
        // At least one sample; an exposure that is no number takes one too.
        const double samples = rate * d.exposure + 0.9;
        perChannel = samples >= 2.0 ? static_cast<int64_t>(std::min(samples, 1e18)) : 1;
    }
    if (perChannel > kMostScanSamples / d.scannedChannels) {
        KtvReport(line ? "Too many points for one scan of the board"
                       : "Exposure too long for one scan of the board",
                  0, ctx);
        d.scanDeadline = 0;  // the board stopped: no scan to read
        return E_FAIL;
    }
    d.firstSample = (line ? d.leadIn : 0) * d.scannedChannels;
    const auto total = static_cast<int32_t>(perChannel * d.scannedChannels);
    if (!line) options = total < 5000 ? 0x10001 : 0x61;
    if (d.samples.empty() || !d.libraryBuffer || d.bufferCount != total) {
        d.bufferCount = total;
        FreeBuffers(d);
        d.samples.assign(static_cast<size_t>(total) + 1, 0);
        d.libraryBuffer = cb.winBufAlloc(total + 512);
        if (!d.libraryBuffer) return E_FAIL;
    }
    if (d.scannedChannels == 1) {
        const int32_t channel = d.lowest[slot];
        const int32_t code = RangeCode(d, ctx, channel);
        d.rangeCodes[channel] = static_cast<int16_t>(code);
        cb.aInScan(d.board, channel, channel, d.bufferCount, &rate, code, d.libraryBuffer, options);
    } else {
        int16_t list[8] = {}, codes[8] = {};
        int32_t common = -2;
        for (int32_t k = 0; k < d.scannedChannels; ++k) {
            list[k] = static_cast<int16_t>(k);
            codes[k] = d.rangeCodes[k] = static_cast<int16_t>(RangeCode(d, ctx, k));
            common = common == -2 || common == codes[k] ? codes[k] : -1;
        }
        cb.aLoadQueue(d.board, list, codes, d.scannedChannels);
        const int32_t result = cb.aInScan(d.board, 0, d.scannedChannels - 1, d.bufferCount, &rate,
                                          common > 0 ? common : 0, d.libraryBuffer, options);
        if (result != 0) KtvReport("Start error", result, ctx);
    }
    const int64_t budget =
        line ? WaitMs(d.exposure * 1000.0 * d.bufferCount / d.scannedChannels)
             : static_cast<int64_t>(1000 / std::max(rate, 1) + 1) * d.bufferCount;
    d.scanDeadline = KtvNow(ctx) + budget + 3000;
    return S_OK;
}

int32_t RangeCode(CVQDetector& d, CVQStatus* ctx, int32_t channel) {
    int32_t index = KtvConfig(ctx)["Range"][channel];
    if (index >= 4 || index < 0) {
        // Automatic: one sample at +-10 V chooses the narrowest range that holds it.
        uint16_t sample = 0;
        float volts = 0.0f;
        d.cb.aIn(d.board, channel, 1, &sample);
        d.cb.toEngUnits(d.board, 1, sample, &volts);
        const float a = std::fabs(volts);
        index = a >= 2.5f ? 0 : a >= 1.0f ? 1 : a >= 0.5f ? 2 : 3;
    }
    return kRangeCodes[index];
}

// The channel's conversion, as cbToEngUnits gives it for the channel's range.
const float* VoltsOf(CVQDetector& d, int32_t channel) {
    const int32_t code = d.rangeCodes[channel];
    std::vector<float>& table = d.voltTables[d.board << 16 | (code & 0xFFFF)];
    if (table.empty()) {
        table.resize(65536);
        for (int32_t raw = 0; raw < 65536; ++raw)
            d.cb.toEngUnits(d.board, code, static_cast<uint16_t>(raw), &table[static_cast<size_t>(raw)]);
    }
    return table.data();
}

int32_t Read(CVQDetector& d, CVQStatus* ctx, int32_t mode, float* values, int32_t count,
             int32_t accumulation, bool line) {
    if (d.bufferCount < 1 || count < 1) return S_OK;
    const int32_t n = d.scannedChannels;
    const int32_t target = line ? d.firstSample + count * n - n : d.bufferCount - n;
    for (;;) {
        int16_t status = 0;
        int32_t current = 0, index = 0;
        d.cb.getIOStatus(d.board, &status, &current, &index, kAnalogInput);
        if (index >= target) break;
        if (KtvNow(ctx) > d.scanDeadline) {
            std::fill(values, values + count, 0.0f);
            KtvReport("timeout", index, ctx);
            if (!line) d.scanDeadline = 0;
            return E_FAIL;
        }
        VQPause(KtvRoot(), kPollMs, ctx);
    }
    d.cb.winBufToArray(d.libraryBuffer, d.samples.data(), d.firstSample,
                       line ? (d.leadIn + count) * n : d.bufferCount);
    if (!line) d.scanDeadline = 0;
    else if (!d.leadIn) d.firstSample += count * n;
    const float w = 1.0f / static_cast<float>(accumulation + 1);
    const int32_t slot = d.detectorIndex;
    float v[8] = {};
    const uint16_t* s = d.samples.data();
    const int32_t single = d.lowest[slot];
    const float* volts[8] = {};
    if (n == 1)
        volts[0] = VoltsOf(d, single);
    else
        for (int32_t m = 0; m < n; ++m) volts[m] = VoltsOf(d, m);
    if (line) {
        // The copy starts at the first sample of this line; the points' channel
        // values go through the expression as one line.
        // Each channel's volts as a column of the line, which the expression
        // reads in place; a channel the expression does not name stays null.
        std::vector<float>& columns = d.lineSets;
        const int32_t inputs = std::clamp(d.highest[slot] + 1, 1, 8);
        columns.resize(static_cast<size_t>(count) * static_cast<size_t>(inputs));
        const float* column[8] = {};
        const auto at = [&](int32_t channel) { return columns.data() + static_cast<size_t>(channel) * count; };
        if (n == 1) {
            const int32_t c = std::min(single, inputs - 1);
            float* out = at(c);
            for (int32_t i = 0; i < count; ++i) out[i] = volts[0][s[i]];
            column[c] = out;
        } else {
            for (int32_t m = 0; m < std::min(n, inputs); ++m) {
                float* out = at(m);
                const float* table = volts[m];
                for (int32_t i = 0; i < count; ++i) out[i] = table[s[i * n + m]];
                column[m] = out;
            }
        }
        d.lineValues.resize(static_cast<size_t>(count));
        d.expressions[slot].EvaluateColumns(column, count, d.lineValues.data());
        for (int32_t i = 0; i < count; ++i)
            values[i] = (d.lineValues[static_cast<size_t>(i)] + static_cast<float>(accumulation) * values[i]) * w;
        return S_OK;
    }
    if (n == 1) {
        double sum = 0.0;
        for (int32_t i = 0; i < d.bufferCount; ++i) sum += volts[0][s[i]];
        v[single] = static_cast<float>(sum / d.bufferCount);
    } else {
        // One pass over the interleaved samples, a sum per channel.
        const int32_t perChannel = std::max(1, d.bufferCount / n);
        double sums[8] = {};
        const int32_t whole = d.bufferCount - d.bufferCount % n;
        for (int32_t i = 0; i < whole; i += n)
            for (int32_t m = 0; m < n; ++m) sums[m] += volts[m][s[i + m]];
        for (int32_t m = 0; m < d.bufferCount % n; ++m) sums[m] += volts[m][s[whole + m]];
        for (int32_t m = 0; m < n; ++m) v[m] = static_cast<float>(sums[m] / perChannel);
    }
    if (mode == 0) {
        values[0] = (Evaluate(d, slot, v) + static_cast<float>(accumulation) * values[0]) * w;
        return S_OK;
    }
    for (int32_t i = 0; i < std::min(count, d.extraCount); ++i)
        values[i] = (Evaluate(d, kExtraSlot + i, v) + static_cast<float>(accumulation) * values[i]) * w;
    if (d.normIndex >= 0) {
        if (d.normIndex < d.extraCount) {
            d.normValue = values[d.normIndex];
        } else {
            const float norm = Evaluate(d, kExtraSlot + d.normIndex, v);
            d.normValue = (norm + accumulation * d.normValue) * w;
        }
    }
    return S_OK;
}

}  // namespace

int32_t AcquireBoard(CVQDetector& d, CVQStatus* ctx, int32_t mode, float* values, int32_t count,
                     int32_t accumulation) {
    std::lock_guard guard(d.lock);
    if (BindLibrary(d, ctx) != S_OK) return E_FAIL;
    if (mode == -1) return Stop(d);
    if (d.library != KtvLibrary::Loaded) return Synthetic(d, ctx, mode, values, count);
    const bool line = mode == 0 && count >= 2;
    if (!values || d.scanDeadline == 0) {
        if (StartScan(d, ctx, mode, count, line) != S_OK) return E_FAIL;
        if (!values) return S_OK;
    }
    return Read(d, ctx, mode, values, count, accumulation, line);
}

int32_t ReadDetectorValue(CVQDetector& d, CVQStatus* ctx, double* value) {
    std::lock_guard guard(d.lock);
    d.exposure = KtvParams(ctx)["ExpoTime"];
    float v = 0.0f;
    const int32_t status = AcquireBoard(d, ctx, 0, &v, 1, 0);
    *value = v;
    return status;
}

int32_t ReadExtraValue(CVQDetector& d, CVQStatus* ctx, int32_t channel, double* value) {
    std::lock_guard guard(d.lock);
    if (channel < 0 || channel > 7) channel = 0;
    int32_t status = 0;
    if (!(d.extraFreshness & (1 << channel))) {
        std::fill(std::begin(d.extraValues), std::end(d.extraValues), 0.0f);
        status = AcquireBoard(d, ctx, 1, d.extraValues, d.extraCount, 0);
        d.extraFreshness = 0xFFF;
    }
    *value = d.extraValues[channel];
    d.extraFreshness &= ~(1 << channel);
    d.accumulationIndex = 0;
    return status;
}

void CloseBoard(CVQDetector& d) {
    std::lock_guard guard(d.lock);
    if (d.library != KtvLibrary::Loaded) return;
    d.cb.stopIOBackground(d.board, kAnalogInput);
    FreeBuffers(d);
    d.bufferCount = 0;
    d.scanDeadline = 0;
    Unload(d);
}
