// The volume and surface builds: the painter paints the source area plane by
// plane (volume) or the texture area once (surface) into 24-bit rows; the
// heights of a topography become the surface grid.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <unistd.h>

#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_picture.h"
#include "view3d.h"

namespace view3d_gl {
void CompileVolume(CVQManager& m, const uint8_t* voxels, double dX, double dY, double dZ,
                   int32_t nx, int32_t ny, int32_t nz, int32_t aw, const CVQSceneSettings& s,
                   CVQVolumeResult* result);
void CompileSurface(CVQManager& m, const float* grid, const uint8_t* texture, int32_t rowWidth,
                    float zmin, float zmax, int32_t mx, int32_t my, float depth,
                    const std::string& xText, const std::string& yText, double ex, double ey,
                    const CVQSceneSettings& s, CVQSurfaceResult* result);
}  // namespace view3d_gl

namespace {

// The machine's memory in bytes (no limit when it cannot be told).
double PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size)
                                 : std::numeric_limits<double>::infinity();
}

// A zeroed grid of nx by ny heights; false when it cannot be had (past the
// machine's memory or past any buffer, as a damaged file's axes may claim).
bool ZeroedGrid(int32_t nx, int32_t ny, std::vector<float>& grid) {
    if (static_cast<double>(nx) * ny * sizeof(float) > PhysicalMemoryBytes()) return false;
    try {
        grid.assign(static_cast<size_t>(nx) * ny, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

std::vector<float> AxisValues(const CVQVar& data, int32_t axis) {
    return FloatsOf(data["Matrix"]["Axis"][axis]["Values"]);
}

}  // namespace

bool VolumeAxisEnds(const CVQVar& data, int32_t axis, float* first, float* last) {
    const CVQVar node = data["Matrix"]["Axis"][axis];
    const CVQVar values = node["Values"], mask = node["Mask"], real = node["Real"], lookUp = node["LookUp"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK, &kind);
    if (!block || n <= 0 || (kind & VQ_KIND_MASK) != VQ_FLOAT) {
        if (block) values.Release(block, VQT_GET_BLOCK);
        return false;
    }
    int32_t points = n;
    // The access releases the values block when it closes.
    CVQMatrixAccess line(&values, static_cast<float*>(block), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask, &real,
                         &lookUp);
    int32_t total = 1;
    const float* v = line.GetLine(0, nullptr, nullptr, points, &total, nullptr, nullptr);
    *first = v ? v[0] : 0.0f;
    *last = v ? v[points - 1] : 0.0f;
    return true;
}

namespace {

// The first and last value of an axis in stored order (equal ones kept
// equal: a constant axis gives no step); false when unread.
bool AxisEnds(const CVQVar& data, int32_t axis, double* first, double* last) {
    CVQVar path = data;
    double span = 0;
    return Root3D()->GetLimits(&path, axis, first, last, &span, VQL_ENDS | VQL_KEEP_ZERO_SPAN) >= 0;
}

int32_t MatrixSize(const CVQVar& data, int32_t* lengths) {
    std::fill(lengths, lengths + VQ_MAX_AXES, 0);
    CVQVar path = data;
    return Root3D()->GetMatrixSize(&path, nullptr, lengths, nullptr, nullptr, nullptr);
}

// One picture of the area copy as 24-bit rows (blue, green, red) of aw bytes.
int32_t PaintRows(CVQStatus* ctx, const CVQVar& area, int32_t w, int32_t h, int32_t aw,
                  uint32_t flags, uint8_t* rows) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
    VQAreaPixels picture{w, h, w * 4, pixels.data()};
    double zoom = 1.0;
    CVQVar path = area;
    const int32_t status = Root3D()->RootCall(VQR_PAINT_PICTURE, ctx, static_cast<int32_t>(flags), 0,
                                              &path, &picture, &zoom, nullptr);
    std::memset(rows, 0, static_cast<size_t>(aw) * h);
    if (status < 0 || !picture.drawn) return status < 0 ? status : E_NOTIMPL;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
            uint8_t* o = rows + static_cast<size_t>(y) * aw + 3 * static_cast<size_t>(x);
            o[0] = p & 0xFF;
            o[1] = (p >> 8) & 0xFF;
            o[2] = (p >> 16) & 0xFF;
        }
    return 0;
}

}  // namespace

// A build's start: progress 0, the map being parsed, its stamp kept.
CVQVar CVQManager::StartBuild(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    m_fProgress = 0.0;
    s["ParsingMap"] = 1;
    s["CurrentMapStamp"] = Signature(ctx).c_str();
    return s;
}

// A build without a source it can show: the message, the 3-D source off
// (and the volume's area forgotten), nothing parsed.
int32_t CVQManager::NoBuildSource(CVQStatus* ctx, bool forgetArea) {
    const CVQVar s = Settings(ctx);
    std::string text;
    Translate(kNoSourceText, ctx, &text);
    ShowMessage(text);
    s["3DSEnable"] = -1;
    if (forgetArea) s["3DSource"]["AreaID"] = -1;
    m_nVolumePresent = 0;
    s["ParsingMap"] = 0;
    m_fProgress = 0.0;
    return 0;
}

int32_t CVQManager::BuildVolume(CVQStatus* ctx) {
    const CVQVar s = StartBuild(ctx);
    const CVQVar cur = Data(ctx);
    const auto invalid = [&] { return NoBuildSource(ctx, true); };
    const auto bufferFailed = [&] {
        Root3D()->ReportError("VQ3D", 0, "Buffer creation failed", 0, 0, ctx, 0);
        s["ParsingMap"] = 0;
        m_fProgress = 0.0;
        return 0;
    };
    const int32_t N = s["3DSource"]["AreaID"];
    const CVQVar copy = Locals(ctx, m_nKey)["Temp"]["Area"];
    const CVQVar source = cur["Areas"][N];
    // Area keys are name hashes: any but 0 and -1 ("none") may name an area,
    // a negative one as well (the "Spectrum" area's key is).
    const bool hasArea = N != 0 && N != -1 && source.Exists();
    if (hasArea) copy.CopyFrom(source);
    copy["Style"] = static_cast<int32_t>((static_cast<uint32_t>(static_cast<int32_t>(copy["Style"])) &
                                          0x730u) | 0x4000F001u);
    copy["Axis"]["Style"] &= ~(1 << 24);
    copy["ImageMode"] &= ~3;
    const float xmin = copy["Limits"][1][0], xmax = copy["Limits"][1][1];
    const float ymin = copy["Limits"][2][0], ymax = copy["Limits"][2][1];
    const int32_t index = copy["ActData"];
    const int32_t id = copy["Datas"][index].Exists() ? copy["Datas"][index]["ID"].Get(-1) : -1;
    const CVQVar data = cur["Datas"][id];
    int32_t lengths[VQ_MAX_AXES];
    const int32_t highest = id >= 0 ? MatrixSize(data, lengths) : 0;
    if (highest != 3 || !hasArea || id < 0 || lengths[0] < 2 || lengths[1] < 2 || lengths[2] < 2) {
        Trace3D("volume: no stack (area %d%s with %d documents, active %d; copy %d, data %d of %d axes)", N,
                source.Exists() ? "" : " missing", source["Datas"].GetSize(),
                static_cast<int32_t>(source["ActData"]), copy["Datas"].GetSize(), id, highest);
        return invalid();
    }
    Trace3D("volume: area %d, data %d", N, id);
    int32_t P0 = 1;
    for (int32_t a = 2; a < VQ_MAX_AXES; ++a)
        if (lengths[a] > 0) P0 *= lengths[a];
    bool flipX = false, flipY = false;
    if (data.Exists()) {
        float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (!VolumeAxisEnds(data, 1, &x0, &x1) || !VolumeAxisEnds(data, 2, &y0, &y1)) {
            s["ParsingMap"] = 0;
            return E_FAIL;
        }
        flipX = (xmax - xmin) * (x1 - x0) < 0;
        flipY = (ymax - ymin) * (y1 - y0) > 0;
    }
    const CVQVar own = cur["Areas"]["Open3D"]["Datas"];
    if (static_cast<int32_t>(own[id]["ID"]) != id) {
        s["InterpolationMode"] = 3;
        s["Interpolate"] = 1;
    }
    const float F = s["Interpolate"];
    if (F != 1.0f) copy["ImageMode"] |= 3;
    const float fx = lengths[0] * F, fy = lengths[1] * F, fz = lengths[2] * F;
    // Sizes no buffer can hold (or no number at all) are the buffer failure:
    // the source stays chosen and the last volume stays shown.
    constexpr float kMaxRow = 7.0e8f, kMaxSide = 2.0e9f;  // ArrayWidth stays an int32_t
    if (!(std::fabs(fx) < kMaxRow && std::fabs(fy) < kMaxSide && std::fabs(fz) < kMaxSide))
        return bufferFailed();
    const int32_t nx = static_cast<int32_t>(fx), ny = static_cast<int32_t>(fy), nz = static_cast<int32_t>(fz);
    if (nx < 2 || ny < 2 || nz < 2) return invalid();
    double step[3];
    const int32_t n[3] = {nx, ny, nz};
    static const char* names[3] = {"X", "Y", "Z"};
    for (int32_t a = 0; a < 3; ++a) {
        double lo = 0, hi = 0, span = 0;
        CVQVar path = data;
        Root3D()->GetLimits(&path, a + 1, &lo, &hi, &span, 0);
        s["VolumeInfo"]["Limits"][names[a]][0] = lo;
        s["VolumeInfo"]["Limits"][names[a]][1] = hi;
        step[a] = (hi - lo) / (n[a] - 1);
        if (!(std::fabs(step[a]) > 0) || !std::isfinite(step[a])) return invalid();
    }
    const int32_t aw = ArrayWidth(nx);
    std::vector<uint8_t> voxels, a, b;
    // One plane fits a size_t (a row and a side are held above); the whole
    // block is checked before it is asked for, so it never wraps short.
    const size_t planeBytes = static_cast<size_t>(aw) * static_cast<size_t>(ny);
    if (planeBytes > voxels.max_size() / static_cast<size_t>(nz)) return bufferFailed();
    try {
        voxels.assign(planeBytes * static_cast<size_t>(nz), 0);
        a.assign(planeBytes, 0);
        b.assign(planeBytes, 0);
    } catch (const std::bad_alloc&) {
        return bufferFailed();
    } catch (const std::length_error&) {
        return bufferFailed();
    }
    // The sizes (and the slice box made from them) follow only a build whose
    // buffers were made: after a failed one the last volume is still shown.
    if (nx != m_Sizes[0] || ny != m_Sizes[1] || nz != m_Sizes[2]) {
        m_Sizes = {nx, ny, nz};
        Oper(UPDATE_SLICES, 3, ctx);
    }
    const uint32_t mode = F == 1.0f ? 0x3A12 : 0x6A12;
    if (m_nStopNextBuild.exchange(0)) m_nAbort = 1;  // as if a newer request came now
    // Plane 0 of the buffer is the data's last plane; a depth past the data
    // paints its nearest plane.
    const auto paint = [&](int32_t p, uint8_t* rows) {
        copy["Depth"] = P0 - p - 1;
        PaintRows(ctx, copy, nx, ny, aw, mode, rows);
    };
    if (!FillVolumePlanes(voxels.data(), a.data(), b.data(), nx, ny, nz, aw, F, flipX, flipY,
                          &m_nAbort, paint, &m_fProgress)) {
        s["ParsingMap"] = 0;
        return 0;
    }
    for (int32_t k = 0; k < 3; ++k) s["VolumeInfo"]["Size"][k] = n[k];
    s["VolumeInfo"]["dX"] = step[0];
    s["VolumeInfo"]["dY"] = step[1];
    s["VolumeInfo"]["dZ"] = step[2];
    CVQVolumeResult result;
    view3d_gl::CompileVolume(*this, voxels.data(), step[0], step[1], step[2], nx, ny, nz, aw,
                             SceneCopy(), &result);
    m_Out.messageMode = 0;
    m_Out.faceCount = result.faces;
    m_Out.gridSteps = result.gridSteps;
    m_Out.axisTexts = result.axisTexts;
    s["CountQuads"] = result.faces;
    m_nVolumePresent = 1;
    own.Remove(1);
    cur["Areas"]["Open3D"]["Datas"][id]["ID"] = id;
    s["ParsingMap"] = 0;
    m_fProgress = 0.0;
    return 0;
}

namespace {

constexpr double kMaxTextureSide = 8192;

// The texture picture for an mx x my grid, or empty for none.
std::vector<uint8_t> CaptureTexture(CVQManager& m, CVQStatus* ctx, int32_t mx, int32_t my,
                                    float dx, float dy, float xlow, float ylow, float F,
                                    const CVQVar& topo) {
    const CVQVar s = m.Settings(ctx);
    const CVQVar cur = m.Data(ctx);
    const int32_t N = s["3DSource"]["3DSAreaID"].Get(-1);
    const CVQVar copy = Locals(ctx, m.m_nKey)["Temp"]["Area"];
    const bool shown = N != -1 && cur["Areas"][N].Exists();
    if (shown) copy.CopyFrom(cur["Areas"][N]);
    uint32_t style = (static_cast<uint32_t>(static_cast<int32_t>(copy["Style"])) & 0x770u) | 0x4000F001u;
    if (style & 0x40) style &= ~0x10u;
    copy["Style"] = static_cast<int32_t>(style);
    copy["Axis"]["Style"] &= ~(1 << 24);
    copy["ImageMode"] &= ~3;
    const int32_t index = copy["ActData"];
    const CVQVar id = copy["Datas"][index]["ID"];
    const int32_t D = id.Get(-1);
    if (!topo.Exists() || N == -1) return {};
    // A closed area, or an entry that names no document, gives no texture: a
    // missing ID would read 0, a list position naming the first document.
    const CVQVar data = cur["Datas"][D];
    if (!shown || !id.Exists() || D == -1 || !data.Exists()) return {};
    int32_t lengths[VQ_MAX_AXES];
    MatrixSize(data, lengths);
    const int32_t tn = lengths[0], tm = lengths[1];
    // The ends in stored order as the root reads them (through the axis'
    // tables), in double: the steps are compared with the grid's exactly.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (tn < 2 || tm < 2 || !AxisEnds(data, 1, &x0, &x1) || !AxisEnds(data, 2, &y0, &y1))
        return {};  // no texture for a bad one
    const bool mirror = x0 > x1;
    const bool reverse = !(y0 > y1);
    const double txlow = std::min(x0, x1), tylow = std::min(y0, y1);
    const double tdx = std::fabs(x1 - x0) / (tn - 1);
    const double tdy = std::fabs(y1 - y0) / (tm - 1);
    if (!(tdx > 0) || !(tdy > 0)) return {};
    const int32_t scale = s["UseTextureScale"];
    const bool matches = TextureMatches(scale, tn, tm, mx, my, dx, dy, tdx, tdy);
    if (!matches) copy["ImageMode"] |= 3;
    double width = mx, height = my;
    if (scale != 0) {
        width = std::ceil(tdx * tn / (std::fabs(dx) / F));
        height = std::ceil(tdy * tm / (std::fabs(dy) / F));
    }
    // A picture beyond this size and the grid's own (a texture far coarser
    // than the surface grid) is not painted: the surface keeps its height
    // colours. A picture of the grid's size is always painted.
    const double maxWidth = std::max<double>(kMaxTextureSide, mx);
    const double maxHeight = std::max<double>(kMaxTextureSide, my);
    if (!(width >= 1 && width <= maxWidth && height >= 1 && height <= maxHeight)) {
        Root3D()->ReportError("3D", 0, "The texture picture is too large for the surface grid", 0, 0,
                                ctx, 0);
        return {};
    }
    const int32_t pw = static_cast<int32_t>(width), ph = static_cast<int32_t>(height);
    const int32_t pr = ArrayWidth(pw);
    std::vector<uint8_t> painted(static_cast<size_t>(pr) * ph, 0);
    PaintRows(ctx, copy, pw, ph, pr, matches ? 0x3A12 : 0x6A12, painted.data());
    double shiftX = 0, shiftY = 0;
    if (scale == 1) {
        shiftX = std::trunc((txlow - xlow) / (dx / F));
        shiftY = std::trunc((tylow - ylow) / (dy / F));
    }
    shiftX += static_cast<int32_t>(s["TextureOffset"][0]);
    shiftY += static_cast<int32_t>(s["TextureOffset"][1]);
    // A shift beyond both pictures leaves every pixel black, as any larger one.
    const double far = static_cast<double>(pw) + ph + mx + my;
    const int32_t ox = std::isfinite(shiftX) ? static_cast<int32_t>(std::clamp(shiftX, -far, far)) : mx;
    const int32_t oy = std::isfinite(shiftY) ? static_cast<int32_t>(std::clamp(shiftY, -far, far)) : my;
    return AlignTexture(painted, pw, ph, mx, my, ox, oy, mirror, reverse);
}

// What a read of the heights came to.
enum class HeightsRead { kUnreadable, kNone, kRead };

// Whether the heights are floats, told from their block's kind without
// paging the block in or copying it.
bool HeightsAreFloats(const CVQVar& topo) {
    const CVQVar values = topo["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    const bool floats = block && count > 0 && (kind & VQ_KIND_MASK) == VQ_FLOAT;
    if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
    return floats;
}

// The heights line by line through the line access (the axis' "Mask",
// "Real" and "LookUp" apply), honouring "MaxRow", with the tilt terms. The
// values are read without paging their block in. kUnreadable when the x axis
// or the heights are no floats, kNone when not a line could be read.
HeightsRead ReadHeights(const CVQVar& topo, int32_t ny, std::vector<float>& grid, float tx, float ty,
                        float dx, float dy, float* zmin, float* zmax) {
    const std::vector<float> axis1 = AxisValues(topo, 1);
    if (axis1.empty()) return HeightsRead::kUnreadable;
    const CVQVar axis0 = topo["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (!block || count <= 0 || (kind & VQ_KIND_MASK) != VQ_FLOAT) {
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return HeightsRead::kUnreadable;
    }
    const int32_t P = static_cast<int32_t>(axis1.size());
    int32_t L = count / P;
    const int32_t M = topo["Temp"]["MaxRow"];
    L = VQLinesUpToMaxRow(L, M);
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = P;
    // The access releases the block when it closes.
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT, &points,
                           &mask, &real, &lookUp);
    access.SetLineCount(&values, 1, 0, &L);
    bool first = true;
    int32_t r = 0;
    size_t w = 0;
    for (int32_t i = 0; i < L; ++i) {
        int32_t bound = L;
        const float* line = access.GetLine(i, nullptr, nullptr, P, &bound, nullptr, nullptr);
        if (!line || !topo.Exists()) break;
        if (r == 0) w = 0;
        for (int32_t j = 0; j < P && w < grid.size(); ++j, ++w) {
            grid[w] += line[j] + j * dx * tx + r * dy * ty;
            if (first || grid[w] < *zmin) *zmin = grid[w];
            if (first || grid[w] > *zmax) *zmax = grid[w];
            first = false;
        }
        if (++r == ny) r = 0;
    }
    return first ? HeightsRead::kNone : HeightsRead::kRead;
}

}  // namespace

int32_t CVQManager::BuildSurface(CVQStatus* ctx) {
    const CVQVar s = StartBuild(ctx);
    const CVQVar cur = Data(ctx);
    const auto invalid = [&] { return NoBuildSource(ctx, false); };
    const int32_t T = s["3DSTopoID"];
    const CVQVar topo = cur["Datas"][T];
    const int32_t K = topo.GetID();
    int32_t lengths[VQ_MAX_AXES];
    const int32_t highest = topo.Exists() ? MatrixSize(topo, lengths) : 0;
    if (highest != 2 || lengths[0] < 2 || lengths[1] < 2) return invalid();
    const int32_t nx = lengths[0], ny = lengths[1];
    float depth = s["DepthFactor"];
    const float tx = s["TiltX"], ty = s["TiltY"];
    double xl = 0, xh = 0, yl = 0, yh = 0, span = 0;
    CVQVar path = topo;
    Root3D()->GetLimits(&path, 1, &xl, &xh, &span, 0);
    Root3D()->GetLimits(&path, 2, &yl, &yh, &span, 0);
    s["SurfaceInfo"]["Limits"]["X"][0] = xl;
    s["SurfaceInfo"]["Limits"]["X"][1] = xh;
    s["SurfaceInfo"]["Limits"]["Y"][0] = yl;
    s["SurfaceInfo"]["Limits"]["Y"][1] = yh;
    const float dx = static_cast<float>((xh - xl) / (nx - 1)), dy = static_cast<float>((yh - yl) / (ny - 1));
    if (!(dx != 0) || !(dy != 0) || !std::isfinite(dx) || !std::isfinite(dy)) return invalid();
    // The ends of both axes in stored order as the root reads them (through
    // the axis' tables), as the texture is turned; 0 and 0 when unread.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    AxisEnds(topo, 1, &x0, &x1);
    AxisEnds(topo, 2, &y0, &y1);
    const bool mirror = x0 > x1;
    const bool reverse = !(y0 > y1);
    // A working grid that cannot be had (no memory, axes past any buffer or
    // past the machine's memory, as a damaged file may claim) is reported;
    // the surface shown stays.
    const auto noWorkingGrid = [&] {
        Root3D()->ReportError("3D", 0, "Out of memory", 0, 0, ctx, 0);
        m_nVolumePresent = 0;
        s["ParsingMap"] = 0;
        m_fProgress = 0.0;
        return 0;
    };
    std::vector<float> grid;
    if (!ZeroedGrid(nx, ny, grid)) return noWorkingGrid();
    cur["Areas"]["Open3D"]["Datas"].Remove(1);
    cur["Areas"]["Open3D"]["Datas"][K]["ID"] = K;
    float zmin = 0, zmax = 0;
    switch (ReadHeights(topo, ny, grid, tx, ty, dx, dy, &zmin, &zmax)) {
        case HeightsRead::kUnreadable:
            s["ParsingMap"] = 0;
            return E_FAIL;
        case HeightsRead::kNone:
            return invalid();
        case HeightsRead::kRead:
            break;
    }
    // A level surface (flat as measured, or levelled by the tilt correction)
    // is drawn level in the middle of the box.
    float lowDrawn = zmin, highDrawn = zmax;
    if (!(highDrawn > lowDrawn)) {
        lowDrawn -= 0.5f;
        highDrawn += 0.5f;
    }
    if (static_cast<int32_t>(s["AutoDepthFactor"]) == 1) {
        const double extent = std::max(std::fabs(xh - xl), std::fabs(yh - yl));
        double f = (zmax - zmin) / extent;
        if (f > 1) f = 1;
        if (std::isfinite(f) && f > 0) depth = static_cast<float>(f);
        s["DepthFactor"] = static_cast<double>(depth);
        s["AutoDepthFactor"] = 0;
    }
    if (static_cast<int32_t>(s["invDepth"]) == 1) {
        for (float& h : grid) h = zmin + (zmax - h);
        depth = std::fabs(depth);
    }
    if (mirror)
        for (int32_t r = 0; r < ny; ++r)
            std::reverse(grid.begin() + static_cast<size_t>(r) * nx, grid.begin() + static_cast<size_t>(r + 1) * nx);
    if (reverse)
        for (int32_t r = 0; r < ny / 2; ++r)
            std::swap_ranges(grid.begin() + static_cast<size_t>(r) * nx,
                             grid.begin() + static_cast<size_t>(r + 1) * nx,
                             grid.begin() + static_cast<size_t>(ny - 1 - r) * nx);
    const float F = s["Interpolate"];
    // The old grid goes first; a new one that cannot be had (no memory, or
    // sizes past any buffer, or a factor that is no number) leaves none.
    const auto noMemory = [&] {
        {
            std::lock_guard lock(m_Lock);
            m_pGrid.reset();
        }
        Root3D()->ReportError("3D", 0, "Out of memory", 0, 0, ctx, 0);
        m_nVolumePresent = 0;
        s["ParsingMap"] = 0;
        m_fProgress = 0.0;
        return 0;
    };
    const double fx = nx * static_cast<double>(F), fy = ny * static_cast<double>(F);
    if (!(std::fabs(fx) < 2147483648.0 && std::fabs(fy) < 2147483648.0)) return noMemory();
    const int32_t mx = static_cast<int32_t>(fx), my = static_cast<int32_t>(fy);
    if (mx < 2 || my < 2) return invalid();
    // A grid larger than the machine's memory cannot be had: not asked for.
    const double bytes = static_cast<double>(mx) * my * sizeof(float);
    if (bytes > PhysicalMemoryBytes()) return noMemory();
    auto heights = std::make_shared<CVQHeightGrid>();
    heights->mx = mx;
    heights->my = my;
    try {
        heights->heights.assign(static_cast<size_t>(mx) * my, 0.0f);
    } catch (const std::bad_alloc&) {
        return noMemory();
    } catch (const std::length_error&) {
        return noMemory();
    }
    ResampleBSpline(grid.data(), nx, ny, heights->heights.data(), mx, my);
    s["SurfaceInfo"]["Size"][0] = mx;
    s["SurfaceInfo"]["Size"][1] = my;
    s["SurfaceInfo"]["ZRange"][0] = static_cast<double>(zmin);
    s["SurfaceInfo"]["ZRange"][1] = static_cast<double>(zmax);
    const std::vector<uint8_t> texture =
        CaptureTexture(*this, ctx, mx, my, dx, dy, static_cast<float>(std::min(xl, xh)),
                       static_cast<float>(std::min(yl, yh)), F, topo);
    CVQSurfaceResult result;
    view3d_gl::CompileSurface(*this, heights->heights.data(), texture.empty() ? nullptr : texture.data(),
                              ArrayWidth(mx), lowDrawn, highDrawn, mx, my, depth, LengthText((nx - 1) * dx),
                              LengthText((ny - 1) * dy), dx / F, dy / F, SceneCopy(), &result);
    m_Out.messageMode = 0;
    m_Out.faceCount = result.triangles;
    m_Out.gridSteps = result.gridSteps;
    m_Out.axisTexts = result.axisTexts;
    s["CountQuads"] = result.triangles;
    {
        std::lock_guard lock(m_Lock);
        m_pGrid = heights;
    }
    s["ParsingMap"] = 0;
    ApplyCursorEdits(ctx);
    return 0;
}

int32_t CVQManager::FitTiltPlane(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    const CVQVar topo = Data(ctx)["Datas"][static_cast<int32_t>(s["3DSTopoID"])];
    int32_t lengths[VQ_MAX_AXES];
    if (!topo.Exists() || MatrixSize(topo, lengths) != 2) return 1;
    const int32_t nx = lengths[0], ny = lengths[1];
    double xl = 0, xh = 0, yl = 0, yh = 0, span = 0;
    CVQVar path = topo;
    Root3D()->GetLimits(&path, 1, &xl, &xh, &span, 0);
    Root3D()->GetLimits(&path, 2, &yl, &yh, &span, 0);
    const float dx = static_cast<float>((xh - xl) / (nx - 1)), dy = static_cast<float>((yh - yl) / (ny - 1));
    // Heights or an x axis that are no floats cannot be fitted: said so, and
    // the slopes stay.
    if (AxisValues(topo, 1).empty() || !HeightsAreFloats(topo)) {
        Root3D()->ReportError("3D", 0,
                              "The topography's heights or x axis are not float values; the tilt is "
                              "left as it was",
                              0, 0, ctx, 0);
        return E_FAIL;
    }
    // Axes that claim more points than the machine's memory can hold as a
    // grid (a damaged file) are said so, and the slopes stay.
    const auto noMemory = [&] {
        Root3D()->ReportError("3D", 0, "Out of memory", 0, 0, ctx, 0);
        return E_FAIL;
    };
    std::vector<float> grid;
    if (!ZeroedGrid(nx, ny, grid)) return noMemory();
    float lo = 0, hi = 0;
    ReadHeights(topo, ny, grid, 0, 0, dx, dy, &lo, &hi);
    const CVQPlane p = FitPlane(grid.data(), nx, ny, dx, dy);
    if (std::isfinite(p.p) && std::isfinite(p.q)) {  // a degenerate fit leaves the slopes
        s["TiltX"] = -p.p;
        s["TiltY"] = -p.q;
    }
    return 1;
}
