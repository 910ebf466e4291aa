// Map building for an announced point set (the Raman maps and the extra
// channel maps) and the WSxM export of a map image.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "afm_blocks.h"
#include "afm_link.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_kept_file.h"
#include "sdk/vq_par.h"

namespace kestrola::afm {

namespace {
constexpr const char* kMicrons = "\xB5m";  // narrow texts are Windows-1252

// A data item's "Title" is a wide text; the client's texts are narrow.
std::u16string WideTitle(const std::string& text) {
    return os::cp1252ToUtf16(text);
}

// The element count of a block of a x b x c values; 0 (no block) when one
// block cannot hold them.
int32_t BlockCount(int64_t a, int64_t b, int64_t c = 1) {
    const int64_t limit = INT32_MAX;
    if (a <= 0 || b <= 0 || c <= 0 || a > limit / b || a * b > limit / c) return 0;
    return static_cast<int32_t>(a * b * c);
}
}  // namespace

void Communication::BuildAxis(bool x, std::vector<float>& axis) const {
    axis.clear();
    if (m_gridMode == 1) {
        const double start = (x ? m_gridX0 : m_gridY0) * m_unitScale;
        const double step = (x ? m_gridStepX : m_gridStepY) * m_unitScale;
        const int32_t count = static_cast<int32_t>(x ? m_gridCountX : m_gridCountY);
        for (int32_t i = 0; i < count; ++i) axis.push_back(static_cast<float>(i * step + start));
        return;
    }
    if (m_gridMode != 0 || m_points.empty()) return;
    // The ascending distinct coordinates, equal floats once: sorted at once
    // rather than by one search over the list per point, which a list of a
    // few hundred thousand points would keep busy for hours. A coordinate
    // that is no number has no place on an axis.
    for (const auto& p : m_points) {
        const float v = x ? p.first : p.second;
        if (!std::isnan(v)) axis.push_back(v);
    }
    std::sort(axis.begin(), axis.end());
    axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
}

int32_t Communication::BuildMaps(int32_t mode, int32_t sourceId) {
    const int32_t z = m_threePoint == 1 ? 3 : 1;
    if (m_mapsPending != 1) return m_mapsPending;
    // A point set without points has no axes: nothing to build.
    if (m_pointCount == 0 || m_points.empty()) return E_FAIL;
    WriteCommandLog(0, "Sorting axes");
    BuildAxis(true, m_axisX);
    BuildAxis(false, m_axisY);
    if (m_axisX.empty() || m_axisY.empty()) return E_FAIL;
    const std::vector<float>* line = nullptr;
    const char* lineName = nullptr;
    if (m_axisX.front() == m_axisX.back()) {
        line = &m_axisY;
        lineName = "Y";
    }
    if (m_axisY.front() == m_axisY.back()) {
        line = &m_axisX;
        lineName = "X";
    }
    const CVQVar datas = Data()["Datas"];
    const int32_t nx = static_cast<int32_t>(m_axisX.size()),
                  ny = static_cast<int32_t>(m_axisY.size());
    if (mode == 0) {
        WriteCommandLog(0, "New maps");
        const CVQVar source = datas[sourceId];
        const std::vector<float> spectral = ReadFloats(source["Matrix"]["Axis"][1]["Values"]);
        m_spectrumLength = static_cast<int32_t>(spectral.size());
        if (m_spectrumLength <= 0) return E_FAIL;
        WriteCommandLog(0, "Creating maps");
        for (int32_t l = 0; l < z; ++l) {
            int32_t map = 0;
            CVQParList run("Mode", CVQPar(int32_t{2}), "SpImID", CVQPar::ByPointer(VQ_INT, &map),
                           "SpectrumID", CVQPar(sourceId));
            m_root->CallModule("VQMapping", "Run", &run, &m_ctxServer, 0);
            if (map <= 0) {
                // Without the mapping module the map is made here from the spectrum.
                if (FAILED(m_root->DataOperation(VQD_NEW_ID, 0, &m_ctxServer, nullptr, &map, 0,
                                                 nullptr, nullptr, nullptr)) ||
                    map <= 0)
                    return E_FAIL;
                if (!NewFloats(datas[map]["Matrix"]["Axis"][1]["Values"], m_spectrumLength,
                               spectral.data()))
                    return E_FAIL;
                datas[map]["Matrix"]["Axis"][1]["Unit"].CopyFrom(
                    source["Matrix"]["Axis"][1]["Unit"]);
            }
            const CVQVar m = datas[map];
            if (l == 0) {
                const std::string name = MapName();
                if (!name.empty()) m["Title"] = WideTitle(name).c_str();
            }
            m_mapIds[l] = map;
            m["Tables"].CopyFrom(source["Tables"], 0);
            if (m_threePoint == 1) m["Title"] = WideTitle(m_mapTitles[l]).c_str();
            const CVQVar axes = m["Matrix"]["Axis"];
            const std::vector<float>& first = line ? *line : m_axisX;
            if (!NewFloats(axes[2]["Values"], static_cast<int32_t>(first.size()), first.data()))
                return E_FAIL;
            axes[2]["Type"] = line ? lineName : "X";
            axes[2]["Unit"] = kMicrons;
            if (!line) {
                if (!NewFloats(axes[3]["Values"], ny, m_axisY.data())) return E_FAIL;
                axes[3]["Type"] = "Y";
                axes[3]["Unit"] = kMicrons;
            } else {
                axes[3].Remove(1);
            }
            if (!NewFloats(axes[0]["Values"], BlockCount(ny, m_spectrumLength, nx), nullptr, true))
                return E_FAIL;
        }
    }
    for (int i = 0; i < 10; ++i) {
        WriteCommandLog(0, "Creating extramaps");
        const int e = m_threePoint == 1 ? i + 3 : i;
        if (m_mapTitles[e].empty()) continue;
        int32_t n = 0;
        CVQVar o;
        if (FAILED(m_root->DataOperation(VQD_NEW_ID, 0, &m_ctxServer, &o, &n, 0, nullptr, nullptr,
                                         nullptr)))
            return E_FAIL;
        o = datas[n];
        const CVQVar axes = o["Matrix"]["Axis"];
        if (!NewFloats(axes[0]["Values"], BlockCount(ny, nx), nullptr, true) ||
            !NewFloats(axes[1]["Values"], nx, m_axisX.data()) ||
            !NewFloats(axes[2]["Values"], ny, m_axisY.data()))
            return E_FAIL;
        o["Mode"] = 16;
        Data()["Depends"][m_mapIds[0]]["Afm"][n] = n;
        o["Type"] = "ExtraImage";
        o["Title"] = WideTitle(m_mapTitles[e]).c_str();
        axes[0]["Unit"] = m_mapUnits[e].c_str();
        Data()["Areas"]["ExtraImage"]["Style"] |= 0x2000000;
        o["ShowType"] = 1;
        m_mapIds[z + i] = n;
        m_root->DataOperation(VQD_SHOW, n, &m_ctxServer, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr);
    }
    m_mapsPending = 0;
    return 1;
}

// WSxM ------------------------------------------------------------------------

namespace {

double ZGain(double upper) {
    if (upper < 16) return 1000;
    if (upper < 160) return 100;
    if (upper < 1600) return 10;
    if (upper < 160000) return 0.1;
    return 1;
}

// A number truncated towards zero and taken as a signed 16-bit value (its
// value modulo 2^16), for every finite number; NaN and the infinities give 0.
int16_t Wrapped16(double value) {
    if (!std::isfinite(value)) return 0;
    double low = std::fmod(std::trunc(value), 65536.0);  // exact
    if (low < 0) low += 65536.0;
    return static_cast<int16_t>(static_cast<uint16_t>(low));
}

std::string Line(const char* format, double a, const std::string& b = std::string()) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b.c_str());
    return text;
}

// F x intensity truncated towards zero; beyond the 16-bit range the nearest
// end, a NaN as 0.
int16_t WsxmSample(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

// The map's rows through its line access ("Mask", "Real", "LookUp", whose
// count is the number of rows), at most "Temp"/"MaxRow" + 1 of them, one line
// in memory at a time: a paged map stays paged. Rows the values do not hold
// stay 0; without X positions every row does. False when the values cannot
// be read.
bool ReadWsxmRows(const CVQVar& data, double f, int32_t rows, int32_t columns,
                  std::vector<int16_t>& samples) {
    if (ReadFloats(data["Matrix"]["Axis"][1]["Values"]).empty()) return true;
    DataLines lines(data, false);
    if (!lines.IsOpen()) return false;
    lines.CountLookUpLines();
    const int32_t n = std::min(rows, lines.Rows()), points = std::min(columns, lines.Points());
    for (int32_t r = 0; r < n; ++r) {
        const float* line = lines.Line(r);
        if (!line) continue;  // a look-up entry past the stored lines
        for (int32_t c = 0; c < points; ++c)
            samples[static_cast<size_t>(r) * columns + c] = WsxmSample(f * line[c]);
    }
    return true;
}

}  // namespace

int32_t Communication::ExportWsxm(CVQStatus* ctx, int32_t id, const std::string& file) {
    CVQVar data = DataNode(ctx ? ctx : &m_ctxServer, id);
    int32_t lengths[VQ_MAX_AXES] = {};
    int32_t highest = 0, kind = 0, p2 = 0, p3 = 0;
    m_root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    const int32_t columns = lengths[0], rows = std::max(1, lengths[1]);  // axes 1 and 2
    double lo[3] = {}, hi[3] = {}, span[3] = {};
    for (int axis : {2, 1, 0}) m_root->GetLimits(&data, axis, &lo[axis], &hi[axis], &span[axis], 0);
    const double f = ZGain(hi[0]);
    const CVQVar axes = data["Matrix"]["Axis"];
    const std::string unitY = axes[2]["Unit"].GetString().c_str();
    const std::string unitX = axes[1]["Unit"].GetString().c_str();
    std::vector<std::string> lines = {
        "WSxM file copyright Nanotec Electronica",
        "SxM Image file",
        "",
        "[Control]",
        "Signal Gain: 1.000000",
        Line("X Amplitude: %g %s", hi[1] - lo[1], unitX),
        Line("Y Amplitude: %g %s", hi[2] - lo[2], unitY),
        Line("Z Gain: %g", f),
        "[General Info]",
        "Head type: Raman",
        Line("Number of columns: %.0f", columns),
        Line("Number of rows: %.0f", rows),
        Line("Z Amplitude: %.0f counts", Wrapped16(f * (hi[0] - lo[0]))),
        "[Head Settings]",
        "Preamp Gain: 1.000000 mV/nA",
        "X Calibration: 1.000000 \xB5m/V",
        "Y Calibration: 1.000000 \xB5m/V",
        "[Header end]"};
    size_t size = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i != 2) size += lines[i].size() + 2;
    // The size line counts itself: its digits change its length.
    const std::string prefix = "Image header size:  ";
    size_t total = size + prefix.size() + 2 + 1;
    while (std::to_string(total).size() + prefix.size() + 2 + size != total)
        total = std::to_string(total).size() + prefix.size() + 2 + size;
    lines[2] = prefix + std::to_string(total);
    // The file is made in memory and written whole over the earlier one.
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    Data(ctx)["Info"]["Pane"][0] = Line("Correction Factor : %g", f).c_str();
    // A map whose axes claim more points than a block can hold is damaged.
    const int64_t points = int64_t{std::max(0, rows)} * std::max(0, columns);
    std::vector<int16_t> samples;
    if (points <= INT32_MAX) samples.assign(static_cast<size_t>(points), 0);
    if (points > INT32_MAX || !ReadWsxmRows(data, f, rows, columns, samples)) {
        VQTellSaveFailure(m_root, ctx, os::utf8ToUtf16(file), E_FAIL);
        return E_FAIL;
    }
    for (int16_t s : samples) {
        out += static_cast<char>(s & 0xFF);
        out += static_cast<char>((s >> 8) & 0xFF);
    }
    if (VQWriteKeptFile(m_root, ctx, file, out) != S_OK) return E_FAIL;
    return 0;
}

}  // namespace kestrola::afm
