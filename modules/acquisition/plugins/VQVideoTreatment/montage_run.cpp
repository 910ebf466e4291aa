// The montage behind "Run": frames of the video area copied into montages by
// colour key, placed by their stage axes, measured pair by pair for their
// overlap shift, corrected by the placement solver, and rendered onto one
// grid with weights falling off towards each frame's edges.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "montage_run.h"
#include "montage_shift.h"
#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "video_treatment.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

using montage::Couple;
using montage::FramePlacement;

// The grid index nearest to v pixels, for positions on either side of the
// stage origin alike (a truncation after adding a half would put every
// negative position one pixel high).
int32_t Nearest(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

// The most grid steps a position or a tolerance may span (2^29).
constexpr int32_t kMostGridSteps = 1 << 29;

// The grid index of v at step, or false when it is none (a step of 0, a
// value that is not finite or lies beyond kMostGridSteps).
bool GridIndex(float v, float step, int32_t& index) {
    const float q = std::floor(v / step + 0.5f);
    if (!std::isfinite(q) || std::fabs(q) > static_cast<float>(kMostGridSteps)) return false;
    index = static_cast<int32_t>(q);
    return true;
}

// An axis's coordinates as the views of the data see them: its float block
// read through the line access with the axis's "Mask", "Real" and "LookUp"
// (all its values one line). Empty when the axis holds no float block (a
// block of another kind is never read as floats) or its line is not stored.
std::vector<float> AxisCoordinates(const CVQVar& axis) {
    const CVQVar values = axis["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK, &kind);
    if (!block) return {};
    if ((kind & VQ_KIND_MASK) != VQ_FLOAT || count <= 0) {
        values.Release(block, VQT_GET_BLOCK);
        return {};
    }
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t points = count, total = 1;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask,
                           &real, &lookUp);
    const float* line = access.GetLine(0, nullptr, nullptr, count, &total, nullptr, nullptr);
    return line ? std::vector<float>(line, line + count) : std::vector<float>{};
}

// A frame's pixels as one grey float or colour byte copy: floats as they
// are, 8-bit grey pixels as their values; other kinds are no frame.
struct Pixels {
    int32_t type = 0, bpp = 0, width = 0, height = 0;
    std::vector<float> grey;
    std::vector<uint8_t> colour;
};
bool ReadPixels(const CVQVar& data, int32_t width, Pixels& out) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    out.type = values.GetKind() & VQ_KIND_MASK;
    out.bpp = out.type == VQ_RGB ? 3 : out.type == VQ_PIXEL ? 4 : 0;
    out.width = width;
    if (!out.bpp && out.type != VQ_FLOAT && out.type != VQ_GRAY) return false;
    void* block = nullptr;
    const int32_t n = values.Call(out.type, &block, 0, VQT_GET_BLOCK);
    if (!block || n < width || width < 1) {
        if (block) values.Release(block, VQT_GET_BLOCK);
        return false;
    }
    out.height = n / width;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    out.height = VQLinesUpToMaxRow(out.height, maxRow);
    const size_t pixels = static_cast<size_t>(width) * out.height;
    if (out.bpp) {
        out.colour.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + pixels * out.bpp);
    } else if (out.type == VQ_GRAY) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        out.grey.assign(bytes, bytes + pixels);
    } else {
        out.grey.assign(static_cast<float*>(block), static_cast<float*>(block) + pixels);
    }
    values.Release(block, VQT_GET_BLOCK);
    return true;
}

// The strip of a float or 8-bit grey frame: W values from column x0 of its
// rows y0 to y0 + H - 1 as its line access shows them (the axis-0 "Mask",
// "Real" and "LookUp" apply, "MaxRow" limits the rows), read line by line
// from the block without paging it in; each value goes to put(r, u, value).
// Rows past the frame's rows, a line that cannot be read and a frame that
// has gone end the copy. False when the frame holds no such block.
template <class Put>
bool CopyStrip(const CVQVar& data, int32_t n0, int32_t x0, int32_t y0, int32_t W, int32_t H, Put put) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    if ((kind != VQ_FLOAT && kind != VQ_GRAY) || n0 < 1) return false;
    void* block = nullptr;
    int32_t held = kind;
    values.Call(kind, &block, 0, VQT_GET_BLOCK_PAGED, &held);
    if (block && (held & VQ_KIND_MASK) != kind) {  // never read as another kind
        values.Release(block, VQT_GET_BLOCK_PAGED);
        block = nullptr;
    }
    if (!block) return false;
    const int32_t count = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    int32_t points = n0;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind, &points, &mask,
                          &real, &lookUp);
    int32_t rows = VQLinesUpToMaxRow(count / n0, data["Temp"]["MaxRow"]);
    lines.SetLineCount(nullptr, 1, 0, &rows);  // a "LookUp" gives the row count
    for (int32_t r = 0; r < H && y0 + r < rows && data.Exists(); ++r) {
        const float* line = lines.GetLine(y0 + r, nullptr, nullptr, n0, &rows, nullptr, nullptr);
        if (!line) break;
        for (int32_t u = 0; u < W; ++u) put(r, u, line[x0 + u]);
    }
    return true;
}

// The gain profile of one side along an axis of n pixels; empty for none.
std::vector<float> Profile(float gl, float gh, int32_t n) {
    if ((gl == 0 || gl == 1) && (gh == 0 || gh == 1)) return {};
    const float l = gl > 0 ? gl : 1, h = gh > 0 ? gh : 1, r = h / l;
    std::vector<float> p(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) p[static_cast<size_t>(j)] = l * std::pow(r, static_cast<float>(j) / std::max(n - 1, 1));
    return p;
}

}  // namespace

int32_t CVQManager::GetMontageSizeLimit(CVQStatus* ctx) const {
    const CVQVar a = ParamRoot(ctx)["Params"]["VQAcquisition"];
    if (static_cast<int32_t>(a["ExtMode"]) & 2) return 32768;
    const int32_t v = a["MaxVideo"];
    return v < 10 ? 4096 : v;
}

int32_t CVQManager::ClassifyFrame(int32_t id, int32_t& position, CVQStatus* ctx) {
    MontageState& m = m_Montage;
    CVQVar data = DataNode(ctx, id);
    if (id == 0 || id == -1 || !data.Exists()) return -1;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    Root()->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    if (highest != 2) return -1;
    const int32_t type = data["Matrix"]["Axis"][0]["Values"].GetKind() & 0xFF;
    const int32_t key = (type == VQ_RGB || type == VQ_PIXEL) ? -1 : static_cast<int32_t>(data["Color"]);
    int32_t slot = -1;
    for (int32_t s = 0; s < m.count; ++s)
        if (m.keys[s] == key) slot = s;
    if (slot < 0) {
        if (m.count >= 16) return -1;
        m.keys[m.count] = key;
        slot = m.count++;
    }
    const std::vector<float> x = AxisCoordinates(data["Matrix"]["Axis"][1]);
    const std::vector<float> y = AxisCoordinates(data["Matrix"]["Axis"][2]);
    if (x.empty() || y.empty()) return E_FAIL;
    position = -1;
    for (size_t i = m.positions.size() / 2; i-- > 0;)
        if (m.positions[2 * i] == x[0] && m.positions[2 * i + 1] == y[0]) {
            position = static_cast<int32_t>(i);
            break;
        }
    if (position < 0) {
        position = static_cast<int32_t>(m.positions.size() / 2);
        m.positions.push_back(x[0]);
        m.positions.push_back(y[0]);
    }
    return slot;
}

int32_t CVQManager::MontageExtent(const CVQVar& list, CVQStatus* ctx) {
    MontageState& m = m_Montage;
    m.reduction = 1;
    int32_t c[2] = {}, lo[2] = {}, hi[2] = {};
    float step[2] = {};
    bool first = true;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        // An entry of 0 (no frame at that position) names no data: as an
        // index it would be the tree's first data item.
        const int32_t id = list[i].Get(0);
        const CVQVar data = DataNode(ctx, id);
        if (id == 0 || !data.Exists()) continue;
        std::vector<float> v[2] = {AxisCoordinates(data["Matrix"]["Axis"][1]),
                                   AxisCoordinates(data["Matrix"]["Axis"][2])};
        if (v[0].empty() || v[1].empty()) return E_FAIL;
        // An axis without a step (constant, or not finite) or with values
        // far off any grid gives no extent: the entry does not count.
        bool counts = true;
        int32_t n[2] = {}, l[2] = {}, h[2] = {};
        float entryStep[2] = {};
        for (int32_t k = 0; k < 2 && counts; ++k) {
            n[k] = static_cast<int32_t>(v[k].size());
            const int32_t last = n[k] - 1;
            if (last <= 0) {
                counts = false;
                break;
            }
            const float own = (v[k][last] - v[k][0]) / static_cast<float>(last);
            entryStep[k] = first ? own : step[k];
            if (!first && (n[k] != c[k] || std::fabs(step[k] - own) > 0.001f * std::fabs(step[k])))
                counts = false;
            else
                counts = GridIndex(v[k][0], entryStep[k], l[k]) && GridIndex(v[k][last], entryStep[k], h[k]);
        }
        if (!counts) continue;
        for (int32_t k = 0; k < 2; ++k) {
            if (first) {
                c[k] = n[k];
                step[k] = entryStep[k];
            }
            lo[k] = first ? l[k] : std::min(lo[k], l[k]);
            hi[k] = first ? h[k] : std::max(hi[k], h[k]);
        }
        first = false;
    }
    if (!first) m.reduction = montage::ReductionFor(std::max(hi[0] - lo[0] + 1, hi[1] - lo[1] + 1), GetMontageSizeLimit(ctx));
    return 0;
}

int32_t CVQManager::MeasureCouple(int32_t slot, int32_t firstPos, int32_t secondPos, int32_t matchFlags,
                                  float searchRange, std::vector<Couple>& out, const FramePlacement* pFirst,
                                  const FramePlacement* pSecond, CVQStatus* ctx) {
    MontageState& m = m_Montage;
    const CVQVar depends = CurrentRoot(ctx)["Depends"];
    const CVQVar list = depends[m.ids[slot]]["Montage"];
    const int32_t idA = list[firstPos].Get(0), idB = list[secondPos].Get(0);
    const CVQVar a = DataNode(ctx, idA), b = DataNode(ctx, idB);
    if (idA == 0 || idB == 0 || !a.Exists() || !b.Exists()) return E_FAIL;
    static const FramePlacement kNone{};
    const FramePlacement& pa = pFirst ? *pFirst : kNone;
    const FramePlacement& pb = pSecond ? *pSecond : kNone;
    int32_t n[2] = {}, offset[2] = {}, adjustment[2] = {}, margin[2] = {}, overlap[2] = {};
    float step[2] = {}, fraction[2] = {};
    const bool absolute = (matchFlags & montage::MATCH_ABSOLUTE_RANGE) != 0;
    for (int32_t k = 0; k < 2; ++k) {
        // As the frames were placed: through each axis's tables.
        const std::vector<float> va = AxisCoordinates(a["Matrix"]["Axis"][k + 1]);
        const std::vector<float> vb = AxisCoordinates(b["Matrix"]["Axis"][k + 1]);
        if (va.size() < 2 || va.size() != vb.size()) return E_FAIL;
        n[k] = static_cast<int32_t>(va.size());
        const float sa = k ? pa.startY : pa.startX, ea = k ? pa.endY : pa.endX;
        const float sb = k ? pb.startY : pb.startX, eb = k ? pb.endY : pb.endX;
        const float sizeA = ((va.back() + ea) - (va[0] + sa)) / (n[k] - 1);
        const float sizeB = ((vb.back() + eb) - (vb[0] + sb)) / (n[k] - 1);
        step[k] = sizeA;
        if (sizeA == 0 || !(std::fabs(sizeA - sizeB) <= 0.001f * std::fabs(sizeA))) return E_FAIL;
        const float exact = ((vb[0] + sb) - (va[0] + sa)) / step[k];
        // An offset past margin + frame never overlaps; held here, before it
        // becomes a count (no number, or one past any count, fits none).
        if (!(std::fabs(exact) <= 2.0f * static_cast<float>(n[k]))) return E_FAIL;
        const int32_t nominal = Nearest(exact);
        fraction[k] = exact - static_cast<float>(nominal);
        offset[k] = nominal;
        // The range is held to a quarter of the frame before it becomes a
        // count: a range far past the frame (or no number) does not fit one.
        const float wanted = absolute ? searchRange / std::fabs(step[k]) + 0.5f : searchRange * 0.01f * n[k] + 0.5f;
        const int32_t widest = (n[k] - 1) / 4;
        margin[k] = wanted > 0 ? static_cast<int32_t>(std::min(wanted, static_cast<float>(widest))) : 0;
        const int32_t limit = n[k] - margin[k] - 4;
        if (offset[k] > margin[k]) {
            if (offset[k] > margin[k] + n[k]) return E_FAIL;
            if (offset[k] > limit) {
                const int32_t d = (offset[k] - limit + 1) / 2;
                margin[k] -= d;
                if (margin[k] >= 0) {
                    offset[k] -= d;
                } else {
                    margin[k] = 0;
                    offset[k] = n[k] - 4;
                }
            }
        } else if (offset[k] < -margin[k]) {
            if (-offset[k] > margin[k] + n[k]) return E_FAIL;
            if (-offset[k] > limit) {
                const int32_t d = (-offset[k] - limit + 1) / 2;
                margin[k] -= d;
                if (margin[k] >= 0) {
                    offset[k] += d;
                } else {
                    margin[k] = 0;
                    offset[k] = 4 - n[k];
                }
            }
        } else if (!absolute) {
            margin[k] = 0;
        }
        adjustment[k] = nominal - offset[k];
        overlap[k] = n[k] - std::abs(offset[k]);
    }
    if (overlap[0] < 4 || overlap[1] < 4) return E_FAIL;
    const int32_t W = overlap[0], H = overlap[1];
    std::vector<std::pair<int32_t, int32_t>> pairs{{idA, idB}};
    for (int32_t s = 0; s < m.count && m.count > 1; ++s) {
        // A slot without a montage has no list: its ID 0 would name the
        // first "Depends" entry by position.
        if (s == slot || m.ids[s] == 0) continue;
        const CVQVar other = depends[m.ids[s]]["Montage"];
        const int32_t ia = other[firstPos].Get(0), ib = other[secondPos].Get(0);
        CVQVar da = DataNode(ctx, ia), db = DataNode(ctx, ib);
        if (ia == 0 || ib == 0 || !da.Exists() || !db.Exists()) continue;
        bool fits = true;
        for (CVQVar* d : {&da, &db}) {
            int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
            Root()->GetMatrixSize(d, &highest, lengths, &kind, &p2, &p3);
            fits = fits && highest == 2 && lengths[0] == n[0] && lengths[1] == n[1];
        }
        if (fits && pairs.size() < 16) pairs.emplace_back(ia, ib);
    }
    const bool gains = (matchFlags & montage::MATCH_EDGE_GAINS) != 0;
    const int32_t x0[2] = {std::max(offset[0], 0), std::max(offset[0], 0) - offset[0]};
    const int32_t y0[2] = {std::max(offset[1], 0), std::max(offset[1], 0) - offset[1]};
    const FramePlacement* side[2] = {pFirst, pSecond};
    std::vector<float> profileX[2], profileY[2];
    for (int32_t s = 0; s < 2; ++s)
        if (gains && side[s]) {
            profileX[s] = Profile(side[s]->gainLowX, side[s]->gainHighX, n[0]);
            profileY[s] = Profile(side[s]->gainLowY, side[s]->gainHighY, n[1]);
        }
    auto gainAt = [&](int32_t s, int32_t x, int32_t y) {
        float g = 1;
        if (!profileX[s].empty()) g *= profileX[s][static_cast<size_t>(x)];
        if (!profileY[s].empty()) g *= profileY[s][static_cast<size_t>(y)];
        return g;
    };
    const int32_t type = a["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
    if ((b["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK) != type) return E_FAIL;
    int32_t found[2] = {};
    float gain = 0;
    float score = 0;
    const auto* stop = reinterpret_cast<const std::atomic<uint32_t>*>(ctx ? ctx->m_pStopWord : nullptr);
    const uint32_t stopMask = ctx ? ctx->m_nStopMask : 0;
    // A buffer that cannot be had fails the measurement.
    try {
        if (type == VQ_RGB || type == VQ_PIXEL) {
            // Colour: pair 0 only; a block shorter than the frame is refused.
            Pixels first, second;
            if (!ReadPixels(a, n[0], first) || !ReadPixels(b, n[0], second)) return E_FAIL;
            const int32_t bpp = first.bpp;
            if (first.height < n[1] || second.height < n[1]) return E_FAIL;
            std::vector<uint8_t> buffer(static_cast<size_t>(2) * W * (H + 1) * bpp, 0);
            const Pixels* src[2] = {&first, &second};
            for (int32_t s = 0; s < 2; ++s)
                for (int32_t r = 0; r < H; ++r)
                    for (int32_t u = 0; u < W; ++u) {
                        const uint8_t* p = src[s]->colour.data() + (static_cast<size_t>(y0[s] + r) * n[0] + x0[s] + u) * bpp;
                        uint8_t* q = buffer.data() + (static_cast<size_t>(r) * 2 * W + static_cast<size_t>(s) * W + u) * bpp;
                        const auto f = static_cast<int64_t>(gainAt(s, x0[s] + u, y0[s] + r) * 8388608.0f);
                        for (int32_t c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(std::min<int64_t>(255, (p[c] * f) >> 23));
                    }
            score = montage::FindOverlapShiftRgb(m.reduction, buffer.data(), W, H, bpp, margin[0], margin[1], found,
                                                 gains ? &gain : nullptr, stop, stopMask);
        } else {
            if (type != VQ_FLOAT && type != VQ_GRAY) return E_FAIL;
            const auto P = static_cast<int32_t>(pairs.size());
            std::vector<float> buffer((static_cast<size_t>(2) * P * H + 1) * W, 0.0f);
            // One side of one pair: float and 8-bit grey frames line by line
            // as their line access shows them.
            const auto copySide = [&](int32_t pi, int32_t s, const CVQVar& data) {
                const auto put = [&](int32_t r, int32_t u, float v) {
                    buffer[(static_cast<size_t>(r) * P + pi) * 2 * W + static_cast<size_t>(s) * W + u] =
                        v * gainAt(s, x0[s] + u, y0[s] + r);
                };
                return CopyStrip(data, n[0], x0[s], y0[s], W, H, put);
            };
            for (int32_t pi = 0; pi < P; ++pi) {
                const CVQVar sides[2] = {DataNode(ctx, pairs[static_cast<size_t>(pi)].first),
                                         DataNode(ctx, pairs[static_cast<size_t>(pi)].second)};
                if (pi > 0) {
                    // Another slot's pair joins only with frames of lines of values.
                    bool usable = true;
                    for (const CVQVar& frame : sides) {
                        const int32_t kind = frame["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
                        usable = usable && (kind == VQ_FLOAT || kind == VQ_GRAY);
                    }
                    if (!usable) continue;
                }
                for (int32_t s = 0; s < 2; ++s)
                    if (!copySide(pi, s, sides[s]) && pi == 0) return E_FAIL;
            }
            score = montage::FindOverlapShift(m.reduction, buffer.data(), W, H, P, margin[0], margin[1], found,
                                              gains ? &gain : nullptr, stop, stopMask);
        }
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    } catch (const std::length_error&) {
        return E_FAIL;
    }
    if (score < 0) return E_ABORT;
    if (score == 0) return E_FAIL;
    // The correction is the nominal offset minus the measured one: the
    // nominal offset's fraction of a pixel stays in it (the whole offset only
    // cuts the strips), or the registration could not see a residual below
    // half a pixel.
    Couple couple;
    couple.shiftX = (static_cast<float>(adjustment[0] - found[0]) + fraction[0]) * step[0];
    couple.shiftY = (static_cast<float>(adjustment[1] - found[1]) + fraction[1]) * step[1];
    couple.weight = score;
    for (int32_t k = 0; k < 2; ++k) {
        if (offset[k] > 0) couple.flags |= 1 << k;
        if (offset[k] < 0) couple.flags |= 4 << k;
    }
    if (gains) {
        float ratio[2] = {};
        for (int32_t k = 0; k < 2; ++k)
            if (2 * std::abs(offset[k]) >= n[k]) {
                const int32_t c = (std::abs(offset[k] + found[k]) + margin[k] + n[k]) / 2;
                ratio[k] = std::pow(gain, static_cast<float>(n[k]) / c);
            }
        if (ratio[0] != 0 && ratio[1] != 0) {
            ratio[0] = std::pow(ratio[0], static_cast<float>(H) / (W + H));
            ratio[1] = std::pow(ratio[1], static_cast<float>(W) / (W + H));
        }
        couple.ratioX = ratio[0];
        couple.ratioY = ratio[1];
    }
    couple.first = firstPos;
    couple.second = secondPos;
    for (size_t i = out.size(); i-- > 0;)
        if ((out[i].first == firstPos && out[i].second == secondPos) || (out[i].first == secondPos && out[i].second == firstPos)) {
            out[i] = couple;
            return 0;
        }
    out.push_back(couple);
    return 0;
}

int32_t CVQManager::RenderMontage(int32_t montageId, const std::vector<FramePlacement>& placements, float tolerance,
                                  CVQStatus* ctx) {
    const CVQVar list = CurrentRoot(ctx)["Depends"][montageId]["Montage"];
    struct Work {
        int32_t id, lo[2], hi[2];
        std::vector<float> profile[2];
    };
    std::vector<Work> frames;
    int32_t c[2] = {}, border[2][2] = {}, t[2] = {};
    float step[2] = {};
    for (int32_t p = 0; p < list.GetSize(); ++p) {
        const int32_t id = list[p].Get(0);
        const CVQVar data = DataNode(ctx, id);
        if (id == 0 || !data.Exists()) continue;
        const FramePlacement pl = p < static_cast<int32_t>(placements.size()) ? placements[static_cast<size_t>(p)] : FramePlacement{};
        Work work{id, {}, {}, {}};
        bool counts = true;
        for (int32_t k = 0; k < 2 && counts; ++k) {
            const std::vector<float> v = AxisCoordinates(data["Matrix"]["Axis"][k + 1]);
            if (v.empty()) return E_FAIL;
            const auto n = static_cast<int32_t>(v.size()), last = n - 1;
            if (last <= 0) {
                counts = false;
                break;
            }
            const float vf = v[0] + (k ? pl.startY : pl.startX), vl = v[static_cast<size_t>(last)] + (k ? pl.endY : pl.endX);
            if (frames.empty()) {
                c[k] = n;
                step[k] = (vl - vf) / last;
                // A first frame whose axis has no step places nothing.
                if (!(std::isfinite(step[k]) && step[k] != 0.0f)) {
                    counts = false;
                    break;
                }
                const float reach = tolerance / std::fabs(step[k]);
                t[k] = reach < static_cast<float>(kMostGridSteps) ? static_cast<int32_t>(reach) : kMostGridSteps;
            } else if (n != c[k] || std::fabs(step[k] - (vl - vf) / last) > 0.001f * std::fabs(step[k])) {
                counts = false;
                break;
            }
            int32_t lo = 0, hi = 0;
            if (!GridIndex(vf, step[k], lo) || !GridIndex(vl, step[k], hi)) {
                counts = false;
                break;
            }
            if (frames.empty()) {
                border[k][0] = lo;
                border[k][1] = hi;
            } else {
                int32_t& bl = border[k][0];
                int32_t& bh = border[k][1];
                if (lo < bl - t[k] || (bl < lo && lo < bl + t[k])) bl = lo;
                if (hi > bh + t[k] || (bh - t[k] < hi && hi < bh)) bh = hi;
            }
            work.lo[k] = lo;
            work.hi[k] = hi;
            work.profile[k] = Profile(k ? pl.gainLowY : pl.gainLowX, k ? pl.gainHighY : pl.gainHighX, n);
        }
        if (counts) frames.push_back(std::move(work));
    }
    const int32_t W = border[0][1] - border[0][0] + 1, H = border[1][1] - border[1][0] + 1;
    const int32_t f = montage::ReductionFor(std::max(W, H), GetMontageSizeLimit(ctx));
    const CVQVar target = DataNode(ctx, montageId);
    if (frames.size() < 2 || W / f <= 1 || H / f <= 1 || !target.Exists()) return E_FAIL;
    const int32_t outW = W / f, outH = H / f;
    IVQRoot* root = Root();
    root->RootCall(VQR_AREA_LOCK, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    int32_t result = 0;
    const CVQVar axes = target["Matrix"]["Axis"];
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t count = k ? outH : outW;
        void* block = nullptr;
        if (axes[k + 1]["Values"].Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) {
            root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
            return E_FAIL;
        }
        for (int32_t j = 0; j < count; ++j) static_cast<float*>(block)[j] = static_cast<float>(border[k][0] + j * f) * step[k];
        axes[k + 1]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    const int32_t type = axes[0]["Values"].GetKind() & 0xFF;
    const bool colour = type == VQ_RGB || type == VQ_PIXEL;
    const int32_t bpp = type == VQ_RGB ? 3 : 4;
    // Colour frames are copied whole; a float or 8-bit grey frame is read
    // line by line from its paged block as its line access shows it (its
    // "Mask", "Real" and "LookUp" apply, "MaxRow" limits its rows; grey
    // pixels come as their values).
    struct FloatLines {
        CVQVar values, mask, real, lookUp;
        int32_t points = 0, rows = 0;
        std::unique_ptr<CVQMatrixAccess> access;
    };
    std::vector<Pixels> pixels(frames.size());
    std::vector<FloatLines> lines(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const CVQVar data = DataNode(ctx, frames[i].id);
        const CVQVar axis0 = data["Matrix"]["Axis"][0];
        bool opened = false;
        const int32_t kind = axis0["Values"].GetKind() & VQ_KIND_MASK;
        if (!colour && (kind == VQ_FLOAT || kind == VQ_GRAY)) {
            FloatLines& fl = lines[i];
            fl.values = axis0["Values"];
            fl.mask = axis0["Mask"];
            fl.real = axis0["Real"];
            fl.lookUp = axis0["LookUp"];
            fl.points = c[0];
            void* frameBlock = nullptr;
            int32_t held = kind;
            fl.values.Call(kind, &frameBlock, 0, VQT_GET_BLOCK_PAGED, &held);
            if (frameBlock && (held & VQ_KIND_MASK) != kind) {  // never read as another kind
                fl.values.Release(frameBlock, VQT_GET_BLOCK_PAGED);
                frameBlock = nullptr;
            }
            if (frameBlock) {
                const int32_t count = fl.values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
                fl.access = std::make_unique<CVQMatrixAccess>(&fl.values, static_cast<float*>(frameBlock),
                                                              VQT_GET_BLOCK_PAGED, kind, &fl.points, &fl.mask,
                                                              &fl.real, &fl.lookUp);
                fl.rows = VQLinesUpToMaxRow(count / c[0], data["Temp"]["MaxRow"]);
                fl.access->SetLineCount(nullptr, 1, 0, &fl.rows);  // a "LookUp" gives the row count
                pixels[i].height = fl.rows;
                opened = true;
            }
        } else {
            opened = ReadPixels(data, c[0], pixels[i]) && (pixels[i].bpp != 0) == colour &&
                     (!colour || pixels[i].type == type);
        }
        if (!opened) {
            lines.clear();
            root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
            return E_FAIL;
        }
    }
    // A colour montage is one block of pixels; a grey one a paged block of
    // floats written row by row, up to its "Temp"/"MaxRow".
    const CVQVar values = axes[0]["Values"];
    if (colour) values.Remove(1);
    void* block = nullptr;
    const int32_t total = outW * outH;
    const int32_t created = colour ? VQT_NEW_BLOCK : VQT_NEW_BLOCK_PAGED;
    if (values.Call(colour ? type : VQ_FLOAT, &block, total, created) != total || !block) {
        if (block) values.Release(block, created);
        root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
        return E_FAIL;
    }
    int32_t rowsOut = outH, outPoints = outW;
    std::unique_ptr<CVQMatrixAccess> writer;
    if (!colour) {
        values.Release(block, VQT_NEW_BLOCK_PAGED);
        block = nullptr;
        const int32_t length = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
        if (!block || length < total) {
            if (block) values.Release(block, VQT_EDIT_BLOCK_PAGED);
            root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
            return E_FAIL;
        }
        writer = std::make_unique<CVQMatrixAccess>(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED,
                                                   VQ_FLOAT, &outPoints);
        rowsOut = VQLinesUpToMaxRow(outH, target["Temp"]["MaxRow"]);
    }
    std::vector<float> acc(static_cast<size_t>(outW) * 4);
    for (int32_t Y = 0; Y < rowsOut; ++Y) {
        // A montage that has gone ends the rendering; what is drawn stays.
        if (!colour && !target.Exists()) break;
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int32_t y = border[1][0] + Y * f; y < border[1][0] + Y * f + f; ++y)
            for (size_t i = 0; i < frames.size(); ++i) {
                const Work& fr = frames[i];
                if (y < fr.lo[1] || y > fr.hi[1]) continue;
                const int32_t ry = y - fr.lo[1];
                // Only rows its y axis gives a position (and a gain) for are
                // placed, whatever more its block stores.
                if (ry >= pixels[i].height || ry >= c[1]) continue;
                const float* floatLine = nullptr;
                if (lines[i].access) {
                    // A row that cannot be read, or a frame that has gone, adds nothing.
                    if (!DataNode(ctx, fr.id).Exists()) continue;
                    int32_t lineTotal = lines[i].rows;
                    floatLine = lines[i].access->GetLine(ry, nullptr, nullptr, c[0], &lineTotal, nullptr, nullptr);
                    if (!floatLine) continue;
                }
                const int32_t dy = std::min(ry + 1, fr.hi[1] - y + 1);
                const float gy = fr.profile[1].empty() ? 1.0f : fr.profile[1][static_cast<size_t>(ry)];
                const int32_t wf = c[0], xoff = fr.lo[0] - border[0][0];
                const int32_t j0 = std::max(0, -xoff), jEnd = std::min(outW * f - xoff, wf);
                for (int32_t j = j0; j < jEnd; ++j) {
                    const int32_t dx = j < wf / 2 ? j + 1 : wf - j;
                    const float wgt = static_cast<float>(dx * dy) * static_cast<float>(dx * dy);
                    const float g = gy * (fr.profile[0].empty() ? 1.0f : fr.profile[0][static_cast<size_t>(j)]);
                    const int32_t X = (xoff + j) / f;
                    float* a = acc.data() + static_cast<size_t>(X) * 4;
                    a[0] += wgt;
                    if (colour) {
                        const uint8_t* px = pixels[i].colour.data() + (static_cast<size_t>(ry) * wf + j) * pixels[i].bpp;
                        for (int32_t k = 0; k < 3; ++k) a[1 + k] += px[k] * g * wgt;
                    } else {
                        const float v = floatLine ? floatLine[j] : pixels[i].grey[static_cast<size_t>(ry) * wf + j];
                        a[1] += v * g * wgt;
                    }
                }
            }
        float* outLine = nullptr;
        if (!colour) {
            int32_t lineTotal = outH;
            outLine = writer->GetLine(Y, nullptr, nullptr, outW, &lineTotal, nullptr, nullptr);
            if (!outLine) break;
        }
        for (int32_t X = 0; X < outW; ++X) {
            const float* a = acc.data() + static_cast<size_t>(X) * 4;
            if (colour) {
                uint8_t* out = static_cast<uint8_t*>(block) + (static_cast<size_t>(Y) * outW + X) * bpp;
                for (int32_t k = 0; k < 3; ++k)
                    out[k] = a[0] > 0 ? static_cast<uint8_t>(std::min(255.0f, std::floor(a[1 + k] / a[0]))) : 0;
            } else {
                outLine[X] = a[0] != 0 ? a[1] / a[0] : 0.0f;
            }
        }
    }
    if (colour)
        values.Release(block, VQT_NEW_BLOCK);
    else
        writer.reset();  // writes the last row back and gives the block back
    root->DataOperation(VQD_REDRAW, montageId, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    root->DataOperation(VQD_SHOW, montageId, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    return result;
}

int32_t CVQManager::RunMontage(int32_t mode, int32_t frameId, CVQStatus* ctx) {
    MontageState& m = m_Montage;
    IVQRoot* root = Root();
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar depends = current["Depends"];
    if (mode == 1 || m.ids[0] == 0 || !DataNode(ctx, m.ids[0]).Exists()) {
        std::fill(m.ids, m.ids + m.count, 0);
        m.count = 0;
        m.couples.clear();
        m.seenFrames.clear();
        m.positions.clear();
    }
    const CVQVar p = Params(ctx)["Montage"];
    const int32_t options = p["Mode"];
    int32_t F = frameId, M = mode, slot = 0, position = -1;
    bool add = false;
    if (F != 0) {
        if (!(options & 1) && M != 0) return E_FAIL;
        add = true;
    } else if (M != 3) {
        const CVQVar items = current["Areas"]["Video"]["Datas"];
        bool found = false;
        for (int32_t i = 0; i < items.GetSize() && !found; ++i) {
            const int32_t id = items[i]["ID"].Get(0);
            if (id == m.ids[0] || !DataNode(ctx, id).Exists() || depends[id]["Montage"].Exists()) continue;
            const int32_t frame = DataNode(ctx, id)["Frame"];
            bool seen = false;
            for (size_t k = m.seenFrames.size() / 2; k-- > 0;)
                if (m.seenFrames[2 * k] == id && m.seenFrames[2 * k + 1] == frame) seen = true;
            if (seen) continue;
            // The pair goes in after the frame's own run: the first frame's
            // run starts the montage afresh, which empties the seen list. A
            // stop that ends a frame's measurement does not end the pass:
            // it still finishes, so no frame copy it made stays open.
            if (M == 1) RunMontage(0, id, ctx);
            m.seenFrames.push_back(id);
            m.seenFrames.push_back(frame);
            if (M != 1) {
                F = id;
                found = true;
            }
        }
        if (M == 1) {
            M = 3;
            F = 0;
        } else if (!found) {
            return 0;
        } else {
            add = true;
        }
    }
    if (add) {
        const CVQVar source = DataNode(ctx, F);
        CVQVar copyPath;
        int32_t copy = 0;
        // Without a new data ID (none left) the frame joins nothing.
        if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, &copyPath, &copy, 0, nullptr, nullptr,
                                       nullptr)) ||
            copy < VQ_FIRST_KEY)
            return 0;
        const CVQVar copied = DataNode(ctx, copy);
        copied.CopyFrom(source);
        F = copy;
        slot = ClassifyFrame(F, position, ctx);
        if (slot < 0) return 0;
        if (m.ids[slot] == 0) {
            int32_t montageId = 0;
            if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &montageId, 0, nullptr,
                                           nullptr, nullptr)) ||
                montageId < VQ_FIRST_KEY) {
                // No montage to list it in: the frame copy goes again.
                root->DataOperation(VQD_CLOSE, F, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
                return 0;
            }
            m.ids[slot] = montageId;
            DataNode(ctx, montageId).CopyFrom(source);
            depends[montageId]["Montage"][position] = F;
            return m.ids[slot];
        }
        // A later frame at a listed origin takes that position's place; the
        // copy it replaces is listed nowhere else and is closed.
        const CVQVar entry = depends[m.ids[slot]]["Montage"][position];
        const int32_t replaced = entry.Get(0);
        entry = F;
        if (replaced != 0 && replaced != F)
            root->DataOperation(VQD_CLOSE, replaced, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    int32_t N = 0;
    // A slot without a montage (its first frame could not be placed) has no
    // list: an ID of 0 would name the first child of the branch instead.
    for (int32_t s = 0; s < std::max(m.count, 1); ++s)
        if (m.ids[s] != 0) N = std::max(N, depends[m.ids[s]]["Montage"].GetSize());
    if (N <= 1) return m.ids[0];
    std::vector<montage::FramePlacement> placements(static_cast<size_t>(N));
    MontageExtent(depends[m.ids[0]]["Montage"], ctx);
    p["Scale"].SetDefault(3.0);
    p["Shift"].SetDefault(1.0);
    const auto scale = static_cast<float>(p["Scale"].Get(0.0)), shift = static_cast<float>(p["Shift"].Get(0.0));
    int32_t flags = (options & 2) | ((scale <= 0 && shift > 0) ? montage::MATCH_ABSOLUTE_RANGE : 0);
    if (add && (scale > 0 || flags != 0)) {
        const float range = (flags & montage::MATCH_ABSOLUTE_RANGE) ? shift : scale;
        for (int32_t j = N - 1; j >= 0; --j) {
            if (j == position) continue;
            if (MeasureCouple(slot, j, position, flags, range, m.couples, nullptr, nullptr, ctx) ==
                static_cast<int32_t>(E_ABORT))
                return E_FAIL;
        }
    }
    if (M == 0) return m.ids[0];
    montage::ApplyCouples(placements, m.couples, flags, scale, false);
    if (M == 3 && shift > 0 && scale > 0) {
        flags |= montage::MATCH_ABSOLUTE_RANGE;
        const int32_t s = add ? slot : 0;
        // One registration pass moves each frame by half its couples' mean
        // correction, diluted by its couples along the other axis: passes
        // are repeated (at most 32) until no frame moves by more than 0.002
        // px, so residuals settle instead of stopping halfway. The frames
        // are rendered at whole pixels, so a residual left near half a pixel
        // would put a frame one pixel off.
        float pixel = 1;
        const CVQVar list = depends[m.ids[s]]["Montage"];
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            const int32_t id = list[i].Get(0);
            if (id == 0) continue;  // no frame at that position
            const std::vector<float> v = AxisCoordinates(DataNode(ctx, id)["Matrix"]["Axis"][1]);
            if (v.size() >= 2) {
                pixel = std::fabs((v.back() - v[0]) / static_cast<float>(v.size() - 1));
                break;
            }
        }
        for (int32_t pass = 0; pass < 32; ++pass) {
            std::vector<montage::Couple> local;
            for (int32_t j = 1; j < N; ++j)
                for (int32_t i = j - 1; i >= 0; --i)
                    if (MeasureCouple(s, i, j, flags, shift, local, &placements[static_cast<size_t>(i)],
                                      &placements[static_cast<size_t>(j)], ctx) == static_cast<int32_t>(E_ABORT))
                        break;
            const std::vector<montage::FramePlacement> before = placements;
            montage::ApplyCouples(placements, local, pass == 0 ? (flags & 2) : 0, scale, true);
            float moved = 0;
            for (size_t i = 0; i < placements.size(); ++i)
                moved = std::max({moved, std::fabs(placements[i].startX - before[i].startX),
                                  std::fabs(placements[i].startY - before[i].startY)});
            if (moved < 0.002f * pixel || local.empty()) break;
        }
    }
    for (int32_t s = 0; s < m.count; ++s) {
        if (m.ids[s] == 0) continue;
        RenderMontage(m.ids[s], placements, shift * 3.0f, ctx);
        if (M == 3 && F == 0) {
            const CVQVar list = depends[m.ids[s]]["Montage"];
            for (int32_t i = list.GetSize() - 1; i >= 0; --i) {
                const int32_t id = list[i].Get(0);
                if (id != 0) root->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
            }
            m.ids[s] = 0;
        }
    }
    return m.ids[0];
}
