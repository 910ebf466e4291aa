// Dark files: their names from the detector and the read-out conditions, the
// recording of the active data as the next file, and the dark correction
// from the table of recorded exposures.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "acq_treatment.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_status.h"

namespace {

constexpr int32_t kMaxDarkFiles = 100;

// Line 0 of a dark file's intensity matrix as its "Mask", "Real" and
// "LookUp" tables give it, `points` floats: 1 when present, 0 when the
// matrix has no line 0, -1 when the matrix cannot be read.
int32_t LineZero(const CVQVar& data, int32_t points, std::vector<float>& line) {
    const CVQVar axis = data["Matrix"]["Axis"][0];
    const CVQVar values = axis["Values"], mask = axis["Mask"], real = axis["Real"],
                 lookUp = axis["LookUp"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    if (!VQLineAccessKind(kind)) return -1;
    void* block = nullptr;
    const int32_t count = values.Call(kind, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return -1;
    // The access triples the count for colour kinds (three planes); a line
    // is still `points` values, the first plane's.
    int32_t planes = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind, &planes,
                           &mask, &real, &lookUp);
    if (count <= 0) return -1;
    int32_t total = count / points, flags = 0;
    const float* got = access.GetLine(0, nullptr, nullptr, points, &total, nullptr, &flags);
    if (!got || (flags & 1)) return 0;
    line.assign(got, got + points);
    return 1;
}

// The selector's answer truncated toward zero. A value no integer holds (a
// damaged configuration's position value, not a number) names no detector:
// -1, which no detector's branch has.
int32_t SelectorAnswer(double value) {
    return VQWholeInt32(value).value_or(-1);
}

// The configuration's set temperature ("SetTemp", by "Type" when there is
// one) truncated toward zero. The file name carries it negated: a value that
// fits no integer, or whose negation fits none (a damaged configuration),
// names no dark file.
std::optional<int32_t> SetTemperature(const CVQVar& device) {
    const CVQVar node = device["Type"].Exists()
                            ? device["SetTemp"][static_cast<int32_t>(device["Type"])]
                            : device["SetTemp"];
    const std::optional<int32_t> t = VQWholeInt32(node.Get(0.0));
    if (t == std::numeric_limits<int32_t>::min()) return std::nullopt;
    return t;
}

}  // namespace

int32_t CVQManager::DetectorNumber(CVQStatus* ctx) const {
    return SelectorAnswer(Root()->MoveMotor("Detector", ctx, 0, nullptr, nullptr));
}
int32_t CVQManager::DetectorPosition(CVQStatus* ctx) const {
    return SelectorAnswer(Root()->MoveMotor("Detector", ctx, 3, nullptr, nullptr));
}

VQDarkSelection CVQManager::ReadSelection(CVQStatus* ctx) const {
    const int32_t d = DetectorNumber(ctx);
    const CVQVar params = ParamRoot(ctx)["Params"][d];
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][d];
    VQDarkSelection s;
    s.position = DetectorPosition(ctx);
    s.darkIndex = params["DarkIndex"];
    s.z2 = params["Zonesd"][2];
    s.z3 = params["Zonesd"][3];
    s.z4 = params["Zonesd"][4];
    s.setTemp = SetTemperature(device).value_or(std::numeric_limits<int32_t>::min());
    return s;
}

int32_t CVQManager::MakeDarkFileName(const CVQVar& params, const CVQVar& config, int32_t index,
                                     CVQStatus* ctx, std::u16string& name) {
    char16_t folder[520] = {};
    Root()->RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    const CVQVar conf = ConfigRoot(ctx);
    const int32_t selector = conf["Hardware"]["Selectors"]["Detector"].Get(-1);
    const int32_t set = conf["Common"]["MotorPos"][selector][0];
    const std::string detector =
        conf["Hardware"]["Motors"]["Detector"][set]["Names"][DetectorPosition(ctx)].GetString().c_str();
    const std::optional<int32_t> setTemp = SetTemperature(config);
    if (!setTemp) {
        name.clear();
        return -1;
    }
    char tail[200];
    std::snprintf(tail, sizeof tail, "-%i-%02X%02X%i-%i-%i.k6s", static_cast<int32_t>(params["DarkIndex"]),
                  static_cast<int32_t>(params["Zonesd"][2]), static_cast<int32_t>(params["Zonesd"][3]),
                  static_cast<int32_t>(params["Zonesd"][4]), -*setTemp, index);
    name = std::u16string(folder) + u"Dark\\" + kestrola::os::narrowPathToUtf16(detector) +
           kestrola::os::utf8ToUtf16(tail);
    std::error_code ec;
    return std::filesystem::is_regular_file(kestrola::os::mapPath(name), ec) ? 0 : -1;
}

int32_t CVQManager::SaveDark(CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    const int32_t d = DetectorNumber(ctx);
    const CVQVar params = ParamRoot(ctx)["Params"][d];
    const CVQVar config = ConfigRoot(ctx)["Hardware"]["Devices"][d];
    std::u16string name;
    int32_t n = 0;
    for (; n < kMaxDarkFiles; ++n)
        if (MakeDarkFileName(params, config, n, ctx, name) != 0) break;
    if (n == kMaxDarkFiles) {
        Root()->ShowMessage("Too many dark files", ctx, nullptr, 0, 0, 0, 0, 0);
        return 0;
    }
    if (name.empty()) {
        Root()->ReportError("Dark corrector", 2,
                            "The dark file was not saved: the detector's set temperature is no number",
                            0, 0, ctx, 0);
        return E_FAIL;
    }
    const int32_t id = ctx && ctx->m_nCurrData != 0 ? ctx->m_nCurrData : CurrentRoot(ctx)["ActData"].Get(-1);
    // The documents take native paths: the save goes to the user's copy of
    // the folder, which the mapper makes.
    const std::u16string file = kestrola::os::utf8ToUtf16(
        kestrola::os::mapPath(name, kestrola::os::PathAccess::write).string());
    const int32_t saved =
        Root()->DataOperation(VQD_SAVE, id, ctx, nullptr, nullptr, 0, file.c_str(), nullptr, nullptr);
    if (FAILED(saved)) {
        // Told, or the corrections would go on without the dark the user recorded.
        const std::string text = "The dark file could not be saved as " + kestrola::os::utf16ToUtf8(name);
        Root()->ReportError("Dark corrector", 2, text.c_str(), 0, 0, ctx, 0);
        return E_FAIL;
    }
    m_bCacheValid = false;
    return 0;
}

void CVQManager::ClearDarkTable() {
    m_Rows.clear();
    m_Dark.clear();
    m_fLastExposure = -1e9f;
}

int32_t CVQManager::LoadDarkTable(CVQStatus* ctx) {
    const int32_t d = DetectorNumber(ctx);
    const CVQVar params = ParamRoot(ctx)["Params"][d];
    const CVQVar config = ConfigRoot(ctx)["Hardware"]["Devices"][d];
    auto fail = [&] {
        // A table read part-way is never used: the next correction reads again.
        ClearDarkTable();
        m_bCacheValid = false;
        return E_FAIL;
    };
    std::u16string name;
    for (int32_t n = 0; n < kMaxDarkFiles; ++n) {
        if (MakeDarkFileName(params, config, n, ctx, name) != 0) break;
        int32_t id = 0;
        CVQVar path;
        const std::u16string file = kestrola::os::utf8ToUtf16(kestrola::os::mapPath(name).string());
        Root()->DataOperation(VQD_OPEN, 0, ctx, &path, &id, 0, file.c_str(), nullptr, nullptr);
        if (id <= 0) break;  // the documents answer -1 for a file that does not open
        const CVQVar data = DataNode(ctx, id);
        const std::vector<float> axis = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
        const int32_t np = static_cast<int32_t>(axis.size());
        std::vector<float> line;
        const int32_t present = np > 0 ? LineZero(data, np, line) : -1;
        const float exposure = static_cast<float>(data["Tables"]["Acq"]["Expo"]["Value"].Get(0.0));
        data.Remove(1);
        if (present < 0) return fail();
        if (present == 0) continue;  // no line 0: the file adds no row
        m_nLength = m_Rows.empty() ? np : std::min(m_nLength, np);
        if (m_Rows.empty()) m_Dark.assign(static_cast<size_t>(np), 0.f);
        ExpoRow row;
        row.exposure = exposure;
        row.spectrum = std::move(line);
        m_Rows.push_back(std::move(row));
    }
    if (m_Rows.empty()) {
        Root()->ReportError("Dark corrector", 1, "No files for actual parameters", 115, 0, ctx, 0);
        m_Dark.clear();
        return E_FAIL;
    }
    for (ExpoRow& row : m_Rows) row.spectrum.resize(static_cast<size_t>(m_nLength));
    std::stable_sort(m_Rows.begin(), m_Rows.end(),
                     [](const ExpoRow& a, const ExpoRow& b) { return a.exposure < b.exposure; });
    // Equal exposures become one row, their point-wise mean.
    std::vector<ExpoRow> merged;
    for (size_t i = 0; i < m_Rows.size();) {
        size_t j = i + 1;
        while (j < m_Rows.size() && m_Rows[j].exposure == m_Rows[i].exposure) ++j;
        ExpoRow row = std::move(m_Rows[i]);
        if (j - i > 1) {
            for (int32_t k = 0; k < m_nLength; ++k) {
                float sum = row.spectrum[k];
                for (size_t r = i + 1; r < j; ++r) sum += m_Rows[r].spectrum[k];
                row.spectrum[k] = sum / static_cast<float>(j - i);
            }
        }
        merged.push_back(std::move(row));
        i = j;
    }
    m_Rows = std::move(merged);
    return 0;
}

int32_t CVQManager::CorrectDark(float* values, int32_t size, int32_t shift, CVQStatus* ctx,
                                double exposure) {
    std::lock_guard guard(m_Lock);
    const VQDarkSelection selection = ReadSelection(ctx);
    if (!m_bCacheValid || !(selection == m_Cached)) {
        m_Cached = selection;
        m_bCacheValid = true;
        ClearDarkTable();
        // Without files the failure stays cached until the conditions change.
        if (LoadDarkTable(ctx) != 0) return E_FAIL;
    }
    const int32_t rows = static_cast<int32_t>(m_Rows.size());
    if (rows == 0 || m_Dark.empty()) return E_FAIL;
    const float x = static_cast<float>(exposure);
    if (x != m_fLastExposure) {
        m_fLastExposure = x;
        int32_t i = -1;
        for (int32_t r = rows - 1; r >= 1; --r)
            if (m_Rows[r].exposure <= x) {
                i = r;
                break;
            }
        if (i == rows - 1) i = rows - 2;
        if (i < 0) i = 0;
        const int32_t j = i + 1 >= rows ? rows - 1 : i + 1;
        const float delta = m_Rows[j].exposure - m_Rows[i].exposure;
        const std::vector<float>& a = m_Rows[i].spectrum;
        const std::vector<float>& b = m_Rows[j].spectrum;
        if (m_Rows[i].exposure == x || delta == 0) {
            std::copy(a.begin(), a.begin() + m_nLength, m_Dark.begin());
        } else {
            const float t = (x - m_Rows[i].exposure) / delta;
            for (int32_t k = 0; k < m_nLength; ++k) m_Dark[k] = a[k] + t * (b[k] - a[k]);
        }
    }
    const int32_t d = DetectorNumber(ctx);
    // In 64 bits: a zone start near the integer limit must not wrap round
    // to an offset that passes the length check.
    const int32_t first = ParamRoot(ctx)["Params"][d]["Zonesd"][0];
    int64_t offset = std::max<int64_t>(0, static_cast<int64_t>(first) - 1);
    if (shift > 0) offset += shift;
    if (offset + size > m_nLength) offset = 0;
    if (size > m_nLength) return E_FAIL;
    for (int32_t k = 0; k < size; ++k) values[k] -= m_Dark[offset + k];
    return 0;
}
