// The full-chip CCD image of the selected detector: acquired through the
// acquisition sequencer into one "CCD" document, and painted with the
// detector's read-out zones and the column and row profiles, whose borders
// the "CCD" mouse tool moves.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/module_request.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "service.h"
#include "sdk/vq_max_row.h"

namespace service {

namespace {

constexpr int32_t kImageMode = 6;
constexpr int32_t kContinuous = 0x10;
constexpr int32_t kDoNotShow = 1 << 26;
constexpr int32_t kSpectralColumns = 1;  // bit of "CCDOption"
constexpr size_t kGeometryCount = 14;


void CallSetup(int32_t mode, CVQStatus* ctx) {
    CVQParList list("Mode", CVQPar(mode));
    Root()->CallModule("VQAcquisition", "Setup", &list, ctx, 0);
}

enum class Fetch { kImage, kEmpty, kSizeChanged };

// One image of the selected detector: the size first, then the image into a
// buffer of that capacity. An answer of another size is refused: the buffer
// was not made for it.
Fetch FetchDetectorImage(int32_t& sizeX, int32_t& sizeY, CVQFloatArray& buffer, CVQStatus* ctx) {
    sizeX = 0;
    sizeY = 0;
    {
        CVQParList list("Mode", CVQPar(kImageMode), "SizeX", CVQPar::ByPointer(VQ_INT, &sizeX),
                        "SizeY", CVQPar::ByPointer(VQ_INT, &sizeY));
        Root()->CallModule("VQAcquisition", "GetData", &list, ctx, 0);
    }
    if (sizeX < 1 || sizeY < 1) return Fetch::kEmpty;
    if (static_cast<int64_t>(sizeX) * sizeY > (int64_t{1} << 28)) {
        ReportError(ctx, "The detector answered an image of " + std::to_string(sizeX) + " x " +
                             std::to_string(sizeY) +
                             " pixels, more than any detector holds; no CCD image was acquired.");
        return Fetch::kEmpty;
    }
    // Without memory for the image there is none (the size is bounded above).
    const int32_t count = sizeX * sizeY;
    if (!buffer.SetSize(count)) return Fetch::kEmpty;
    std::memset(static_cast<void*>(buffer.GetData()), 0, sizeof(float) * static_cast<size_t>(count));
    int32_t x = sizeX, y = sizeY;
    const double expo = OwnParams(ctx)["Expo"].Get(0.0);
    CVQParList list("Mode", CVQPar(kImageMode), "Expo", CVQPar(expo), "pBuff",
                    CVQPar(static_cast<void*>(buffer.GetData())), "SizeX", CVQPar::ByPointer(VQ_INT, &x),
                    "SizeY", CVQPar::ByPointer(VQ_INT, &y));
    Root()->CallModule("VQAcquisition", "GetData", &list, ctx, 0);
    if (x != sizeX || y != sizeY) {
        ReportError(ctx, "The detector image changed its size from " + std::to_string(sizeX) + " x " +
                             std::to_string(sizeY) + " to " + std::to_string(x) + " x " +
                             std::to_string(y) + " during the acquisition; the CCD image is kept.");
        return Fetch::kSizeChanged;
    }
    return Fetch::kImage;
}

// A new float block of n values under the node, filled by fill(values).
template <typename Fill>
bool WriteFloats(const CVQVar& node, int32_t n, Fill fill) {
    float* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) {
        if (block) node.Release(block, VQT_NEW_BLOCK);
        return false;
    }
    fill(block);
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

// The image, row after row, into a new block of sizeX x sizeY floats, each
// row through the line access of the values' "Mask", "Real" and "LookUp"
// companions: a document kept from earlier passes may carry them, and its
// readers find each row where those tables say it is stored.
bool WriteImage(const CVQVar& axis, const CVQFloatArray& image, int32_t sizeX, int32_t sizeY) {
    const CVQVar values = axis["Values"];
    const int32_t count = sizeX * sizeY;
    if (!WriteFloats(values, count, [&](float* v) { std::memset(v, 0, sizeof(float) * size_t(count)); }))
        return false;
    void* block = nullptr;
    values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return false;
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t points = sizeX;
    // The access releases the block when it ends.
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &points,
                           &mask, &real, &lookUp);
    for (int32_t row = 0; row < sizeY; ++row) {
        int32_t total = sizeY;
        float* line = access.GetLine(row, nullptr, nullptr, sizeX, &total, nullptr, nullptr);
        if (line)
            std::memcpy(line, image.GetData() + static_cast<size_t>(row) * static_cast<size_t>(sizeX),
                        sizeof(float) * static_cast<size_t>(sizeX));
    }
    return true;
}

// n pixel positions from first to last in whole steps (integer division),
// worked out in 64 bits: the zone ends are the user's and may lie anywhere.
void SpreadPixels(float* v, int32_t n, int32_t first, int32_t last) {
    const int64_t span = n - 1 > 1 ? n - 1 : 1;
    const int64_t range = int64_t{last} - first;
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(first + (i * range) / span);
}

// The unit of the spectral column axis: nm below spectrometer position 100.
std::string SpectralUnit(CVQStatus* ctx) {
    if (MotorPosition("Spectro", ctx) < 100) return "nm";
    const CVQVar info = Cur(ctx)["Info"];
    return info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
}

bool WriteColumnAxis(const CVQVar& axis, int32_t sizeX, int32_t p0, int32_t p1, int32_t width,
                     CVQStatus* ctx) {
    const CVQVar values = axis["Values"];
    if (!(static_cast<int32_t>(OwnParams(ctx)["CCDOption"]) & kSpectralColumns)) {
        axis["Type"] = "X";
        axis["Unit"] = "Pix";
        axis["Temp"]["Graph"][0] = 1;
        axis["Temp"]["Graph"][1] = width;
        return WriteFloats(values, sizeX, [&](float* v) { SpreadPixels(v, sizeX, p0, p1); });
    }
    axis["Type"] = "Spectr";
    double geometry[kGeometryCount] = {};
    Root()->ComputeSpectralAxis(nullptr, 0, nullptr, "nm", geometry, kGeometryCount, nullptr);
    const std::string unit = SpectralUnit(ctx);
    axis["Unit"] = unit.c_str();
    const bool ok = WriteFloats(values, sizeX, [&](float* v) {
        Root()->ComputeSpectralAxis(v, sizeX, nullptr, unit.c_str(), nullptr, 0, nullptr);
    });
    geometry[7] = 1;
    geometry[8] = width;
    float ends[2] = {};
    Root()->ComputeSpectralAxis(ends, 2, nullptr, unit.c_str(), nullptr, 0, geometry);
    axis["Temp"]["Graph"][0] = static_cast<double>(ends[0] < ends[1] ? ends[0] : ends[1]);
    axis["Temp"]["Graph"][1] = static_cast<double>(ends[0] < ends[1] ? ends[1] : ends[0]);
    return ok;
}

bool WriteRowAxis(const CVQVar& axis, int32_t sizeY, int32_t p2, int32_t p3, int32_t height) {
    axis["Temp"]["Graph"][0] = 1;
    axis["Temp"]["Graph"][1] = height;
    axis["Type"] = "Y";
    axis["Unit"] = "Pix";
    return WriteFloats(axis["Values"], sizeY, [&](float* v) { SpreadPixels(v, sizeY, p2, p3); });
}

}  // namespace

int32_t AcquireCCDImage(int32_t mode, int32_t* dataID, CVQStatus* ctx) {
    const int32_t detector = MotorKeyPosition("Detector", ctx);
    const CVQVar z = Devices(ctx)[detector]["Zonesd"];
    const CVQVar p = Par(ctx)["Params"][detector]["Zonesd"];
    const CVQVar ccdID = OwnParams(ctx)["CCDID"];
    // Announced to the operation observer, which may answer through its status word.
    CVQOperationLog log("Acquisition", "CCD image", nullptr, ctx);
    CallSetup(0, ctx);
    CVQFloatArray image;
    int32_t result = 0;
    bool shown = true;
    for (int32_t pass = 0; !ctx->IsStopped(); ++pass) {
        Root()->RootCall(VQR_PROGRESS, ctx, pass % 100, 100, nullptr, nullptr, nullptr, nullptr);
        int32_t id = ccdID;
        *dataID = id;
        if (id == 0 || !DataNode(ctx, id).Exists()) shown = true;
        CVQVar data;
        Root()->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &data, &id, 0, nullptr, nullptr, nullptr);
        ccdID = id;
        *dataID = id;
        data = DataNode(ctx, id);
        data["Type"] = "CCD";
        data["Mode"] |= 1;
        int32_t sizeX = 0, sizeY = 0;
        if (FetchDetectorImage(sizeX, sizeY, image, ctx) != Fetch::kImage || ctx->IsStopped()) break;
        const CVQVar axes = data["Matrix"]["Axis"];
        const bool written =
            WriteImage(axes[0], image, sizeX, sizeY) &&
            WriteColumnAxis(axes[1], sizeX, p[0], p[1], z[0], ctx) &&
            WriteRowAxis(axes[2], sizeY, p[2], p[3], z[1]);
        if (!written) {
            result = E_FAIL;
            break;
        }
        if (shown && !(mode & kDoNotShow)) {
            Root()->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
            shown = false;
        }
        if (!(mode & kContinuous)) break;
    }
    CallSetup(1, ctx);
    return result;
}

int32_t CVQManager::CCD(void*, int32_t, int32_t, CVQStatus* ctx) {
    int32_t id = 0;
    AcquireCCDImage(kContinuous, &id, ctx);
    return 0;
}

namespace {


// Column and row sums of an image, kept while the image and zones stay.
struct Profiles {
    int32_t dataKey = 0;
    int32_t valuesStamp = -1;
    int32_t zonesStamp = -1;
    int32_t paramsStamp = -1;
    int32_t maxRow = 0;
    int32_t lines = 0;  // the image rows the chip range is stepped by
    std::vector<double> columns, rows;
    double darkest = 0.0;
};
Profiles g_Profiles;

// The chip row where image row j of `rows` starts: a binned image steps by
// the whole number of chip rows per image row. An image of more rows than
// its range (a step of 0) is spread over the range instead.
int32_t ChipRow(int32_t j, int32_t rows, int32_t first, int32_t last) {
    if (rows <= 0) return first;
    const int64_t span = int64_t{last} - first + 1;
    const int64_t step = span / rows;
    const int64_t offset = step > 0 ? int64_t{j} * step : int64_t{j} * span / rows;
    return static_cast<int32_t>(std::clamp<int64_t>(first + offset, INT32_MIN, INT32_MAX));
}

// Sums of the image's rows and of its columns over the spectrum rows; false
// without column axis or values.
bool SumProfiles(const CVQVar& data, const CVQVar& z, const CVQVar& p, Profiles& out) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    float* columns = nullptr;
    const CVQVar columnAxis = data["Matrix"]["Axis"][1]["Values"];
    const int32_t k = columnAxis.Call(VQ_FLOAT, &columns, 0, VQT_GET_BLOCK_PAGED);
    if (columns) columnAxis.Release(columns, VQT_GET_BLOCK_PAGED);
    if (k <= 0 || !columns) return false;
    // The image is read as the kind its block holds (floats, or pixels as
    // floats); a block of another kind holds no lines of values.
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    kind &= VQ_KIND_MASK;
    if (count <= 0 || !block || !VQLineAccessKind(kind)) {
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return false;
    }
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = k;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                           &points, &mask, &real, &lookUp);
    int32_t r = count / k;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    r = VQLinesUpToMaxRow(r, maxRow);
    const int32_t first = p[11], last = p[12], spectrumLo = z[4], spectrumHi = z[5];
    out.columns.assign(static_cast<size_t>(k), 0.0);
    out.rows.clear();
    out.darkest = 0.0;
    out.lines = 0;
    for (int32_t j = 0; j < r; ++j) {
        int32_t total = r;
        const float* line = access.GetLine(j, nullptr, nullptr, k, &total, nullptr, nullptr);
        if (!line || !data.Exists()) break;
        if (total < r) r = total;
        const int32_t chipRow = ChipRow(j, r, first, last);
        const bool inSpectrum = chipRow >= spectrumLo && chipRow <= spectrumHi;
        double rowTotal = 0.0;
        for (int32_t i = 0; i < k; ++i) {
            const double v = line[i];
            if (out.darkest == 0.0 || out.darkest > v) out.darkest = v;
            rowTotal += v;
            if (inSpectrum) out.columns[static_cast<size_t>(i)] += v;
        }
        out.rows.push_back(rowTotal);
    }
    // A line that could not be fetched ended the sums: the rows summed keep
    // the chip rows of the image's own step.
    out.lines = r;
    return true;
}

// The range of the finite sums (a sum over a pixel that is no number, or an
// infinite one, has no place on the profile's scale).
void Range(const std::vector<double>& v, double& lo, double& hi) {
    bool any = false;
    lo = 0.0;
    hi = 0.0;
    for (const double x : v) {
        if (!std::isfinite(x)) continue;
        if (!any || x < lo) lo = x;
        if (x > hi) hi = x;
        any = true;
    }
    if (lo == hi) hi = lo + 1;
}

// A profile point in pixels, or none when it is not a finite number; within
// the integer range otherwise.
bool ProfilePixel(double value, int32_t& pixel) {
    if (!std::isfinite(value)) return false;
    pixel = VQClampToInt32(value);
    return true;
}

void DrawPath(IVQDrawer* drawer, const std::vector<POINT>& points) {
    for (size_t i = 0; i < points.size(); ++i)
        drawer->DrawBox(points[i].x, points[i].y, points[i].x, points[i].y,
                        (i == 0 ? VQDB_MOVE : VQDB_LINE_TO) | VQDB_PIXELS);
}

}  // namespace

int32_t PaintCCDZones(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx) {
    const uint32_t style = drawer->m_nStyle;
    if (!(drawer->m_nItem & 1) || !(style & 1) || (style & 0x200000)) return 0;
    if (!(style & 0x1000000)) return 0;
    const CVQVar data = *dataPath;
    if (Root()->GetMatrixSize(dataPath, nullptr, nullptr, nullptr, nullptr, nullptr) <= 1) return 0;
    const int32_t detector = MotorKeyPosition("Detector", ctx);
    const CVQVar z = Devices(ctx)[detector]["Zonesd"];
    const CVQVar p = Par(ctx)["Params"][detector]["Zonesd"];
    double x0 = z[2], x1 = z[3];
    const double s0 = z[6], s1 = z[7];
    const int32_t width = z[0];
    // A zone edge that is no number counts as column 0; one past the integers
    // stops at their end.
    const int32_t first = VQClampToInt32(x0);
    std::vector<float> spectral;
    if (static_cast<int32_t>(OwnParams(ctx)["CCDOption"]) & kSpectralColumns) {
        // No spectral axis spans a chip wider than any detector (a wrong
        // width): nothing is drawn, as for no chip at all.
        if (width < 1 || width > VQG_MOST_PIXELS) return 0;
        double geometry[kGeometryCount] = {};
        Root()->ComputeSpectralAxis(nullptr, 0, nullptr, "nm", geometry, kGeometryCount, nullptr);
        geometry[7] = 1;
        geometry[8] = width;
        spectral.assign(static_cast<size_t>(width), 0.0f);
        Root()->ComputeSpectralAxis(spectral.data(), width, nullptr, SpectralUnit(ctx).c_str(),
                                    nullptr, 0, geometry);
        if (first > 0 && first <= width) x0 = spectral[static_cast<size_t>(first - 1)];
        const int32_t last = VQClampToInt32(x1);
        if (last >= 1 && last <= width) x1 = spectral[static_cast<size_t>(last - 1)];
    }
    if (!(SelectedRecord(ctx, "Scanner")["Mode"].Get(1) & 1)) {
        drawer->DrawBox(x0, s0, x1, s1, VQDB_OUTLINE);
        drawer->DrawLabel(drawer->ValueToPixel(x1, VQ_AXIS_X), drawer->ValueToPixel(s0, VQ_AXIS_Y),
                          "Scanner", 0x120, nullptr, 0, nullptr);
    }
    const double spectrumTop = z[4];
    drawer->DrawBox(x0, spectrumTop, x1, static_cast<double>(z[5]), VQDB_OUTLINE);
    drawer->DrawLabel(drawer->ValueToPixel(x1, VQ_AXIS_X), drawer->ValueToPixel(spectrumTop, VQ_AXIS_Y),
                      "Spectrum", 0x120, nullptr, 0, nullptr);

    // The sums of one image are made once for its values and zones.
    Profiles& prof = g_Profiles;
    // The axes' stamp moves with the values, their mask and index tables,
    // and with the column axis, whose length cuts the values into lines.
    const int32_t valuesStamp = data["Matrix"]["Axis"].GetStamp();
    const int32_t maxRow = data["Temp"]["MaxRow"];
    const bool cached = prof.dataKey == data.GetID() && prof.valuesStamp == valuesStamp &&
                        prof.zonesStamp == z.GetStamp() && prof.paramsStamp == p.GetStamp() &&
                        prof.maxRow == maxRow && valuesStamp != 0;
    if (!cached) {
        prof.dataKey = 0;
        if (!SumProfiles(data, z, p, prof)) return E_FAIL;
        prof.dataKey = data.GetID();
        prof.valuesStamp = valuesStamp;
        prof.zonesStamp = z.GetStamp();
        prof.paramsStamp = p.GetStamp();
        prof.maxRow = maxRow;
    }
    const int32_t k = static_cast<int32_t>(prof.columns.size());
    const int32_t r = static_cast<int32_t>(prof.rows.size());
    double cMin = 0, cMax = 0, sMin = 0, sMax = 0;
    Range(prof.columns, cMin, cMax);
    Range(prof.rows, sMin, sMax);
    const int32_t b = k > 0 ? width / k : 0;
    const int32_t firstRow = p[11], lastRow = p[12];

    int32_t passesX = 2, passesY = 2;
    Root()->RootCall(VQR_RECORD_INPUT, ctx, 3, 0, &passesX, &passesY, nullptr, nullptr);
    const RECT plot = drawer->m_rcPlot;
    const CVQVar own = OwnParams(ctx);
    for (int32_t pass = 1; pass < passesX; ++pass) {
        CVQDrawScope pen(*drawer, VQST_PEN, own["ProfX"]["Color"], own["ProfX"]["Pen"], 0xFF6E37);
        std::vector<POINT> points;
        for (int32_t i = 0; i < k; ++i) {
            const int64_t column = first + int64_t{i} * b;
            const double at = !spectral.empty() && column > 0 && column <= width
                                  ? spectral[static_cast<size_t>(column - 1)]
                                  : static_cast<double>(column);
            const double y = plot.bottom - (prof.columns[static_cast<size_t>(i)] - cMin) *
                                               (plot.bottom - plot.top) / ((cMax - cMin) * 3) - 10;
            int32_t py = 0;
            if (ProfilePixel(y, py)) points.push_back({drawer->ValueToPixel(at, VQ_AXIS_X), py});
        }
        DrawPath(drawer, points);
    }
    for (int32_t pass = 1; pass < passesY; ++pass) {
        CVQDrawScope pen(*drawer, VQST_PEN, own["ProfY"]["Color"], own["ProfY"]["Pen"], 0x19FF37);
        std::vector<POINT> points;
        for (int32_t i = 0; i < r; ++i) {
            const double x = plot.right - (prof.rows[static_cast<size_t>(i)] - sMin) *
                                              (plot.right - plot.left) / ((sMax - sMin) * 3) - 10;
            int32_t px = 0;
            if (ProfilePixel(x, px))
                points.push_back({px, drawer->ValueToPixel(
                                          ChipRow(i, prof.lines, firstRow, lastRow), VQ_AXIS_Y)});
        }
        DrawPath(drawer, points);
    }
    OwnLocals(ctx)["Dark"] = prof.darkest;
    return 0;
}

namespace {
int32_t g_nGrabbedBorder = 0;  // 1 to 6, 0 for none
}  // namespace

int32_t OnCCDToolMouse(CVQVar*, IVQDrawer* drawer, CVQStatus* ctx) {
    const int32_t detector = MotorKeyPosition("Detector", ctx);
    const CVQVar device = Devices(ctx)[detector];
    const CVQVar params = Par(ctx)["Params"][detector];
    const CVQVar z = device["Zonesd"], p = params["Zonesd"];
    const CVQVar borders[6] = {z[4], z[5], z[6], z[7], p[11], p[12]};
    const int32_t from = z[2], to = z[3];
    const uint32_t message = drawer->m_nMouseMsg;
    if (message == WM_LBUTTONDOWN || message == WM_SETCURSOR) {
        const bool scannerRows = !(SelectedRecord(ctx, "Scanner")["Mode"].Get(1) & 1);
        g_nGrabbedBorder = 0;
        for (int32_t n = 0; n < 6; ++n) {
            if (!scannerRows && (n == 2 || n == 3)) continue;
            const int32_t y = borders[n];
            if (drawer->DrawShape(VQDS_EDGE, 0, from, y, to, y)) {
                g_nGrabbedBorder = n + 1;
                break;
            }
        }
        return 0;
    }
    if (g_nGrabbedBorder == 0) return 0;
    const int32_t row = Round(drawer->PixelToValue(drawer->m_ptMouse.y, VQ_AXIS_Y));
    borders[g_nGrabbedBorder - 1] = row;
    UpdateDetectorZones(Manager(), device, params, 0, ctx);
    return 0;
}

}  // namespace service
