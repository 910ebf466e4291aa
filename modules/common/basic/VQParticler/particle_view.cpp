// One particle shown to the user: an area zoomed onto it in the particle
// image, or its stored clip in a clone of that image; and the particle's
// spectrum, one line of the spectra image copied into a one-spectrum data.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particler.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

template <typename T>
std::vector<T> ReadAll(const CVQVar& node, int32_t kind, bool* ok = nullptr) {
    std::vector<T> out;
    void* block = nullptr;
    int32_t got = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &got);
    const bool match = block && (got & VQ_KIND_MASK) == kind;
    if (match && count > 0) out.assign(static_cast<T*>(block), static_cast<T*>(block) + count);
    if (block) node.Release(block, VQT_GET_BLOCK);
    if (ok) *ok = match;
    return out;
}

bool WriteFloats(const CVQVar& node, const std::vector<float>& values) {
    void* block = nullptr;
    const int32_t n = static_cast<int32_t>(values.size());
    if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) {
        if (block) node.Release(block, VQT_NEW_BLOCK);
        return false;
    }
    std::memcpy(block, values.data(), values.size() * sizeof(float));
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

// Lines of a matrix honouring "Temp"/"MaxRow".
int32_t LinesOf(const CVQVar& data, int32_t length, int32_t points) {
    int32_t lines = points > 0 ? length / points : 0;
    const int32_t maxRow = data["Temp"]["MaxRow"].Get(0);
    lines = VQLinesUpToMaxRow(lines, maxRow);
    return lines;
}

}  // namespace

int32_t CVQManager::ShowParticle(const CVQVar& area, int32_t position, bool inPlace, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar P = ParticleData(ctx);
    const int32_t K = P.GetID();
    if (!inPlace && (static_cast<int32_t>(area["PointsMode"]) & 0x20)) area["PointsMode"].Remove(1);
    area["Axis"]["Mode"] |= 6;
    bool ok = false;
    const std::vector<float> table = ReadAll<float>(P["PartTable"], VQ_FLOAT, &ok);
    if (!ok) return E_FAIL;
    const int32_t n = static_cast<int32_t>(table.size()) / kColumns;
    if (n == 0) return 0;
    int32_t m = ParticleAt(position, n);
    if (!inPlace) {
        if (m_bMeasuring && m >= m_nClipsReady) return 0;
        if (area["Temp"]["PartIndex"].Get(-1) == m) return 0;
        area["Temp"]["PartIndex"] = m;
    }
    const float* r = &table[static_cast<size_t>(m) * kColumns];
    double x1 = r[10], y1 = r[11], x2 = r[12], y2 = r[13];
    double f = 1.05;
    const std::vector<int32_t> shifts = ReadAll<int32_t>(P["PartVideoShift"], VQ_INT);
    const int32_t S = static_cast<int32_t>(shifts.size());
    const bool clips = (static_cast<int32_t>(P["PartMode"]) & 1) && S > 0;
    CVQVar target = P;
    if (inPlace) {
        if (!P["FullVideo"].Exists()) P["FullVideo"].CopyFrom(P["Matrix"]);
    } else if (!clips) {
        if (area["Datas"][0]["ID"].Get(-1) != K) {
            area["Datas"].Remove(1);
            area["Datas"][K]["ID"] = K;
        }
    } else {
        const int32_t O = area["Datas"][0]["ID"].Get(-1);
        const CVQVar old = cur["Datas"][O];
        const int32_t PC = O == -1 ? 0 : old["PartClone"].Get(0);
        bool fresh = true;
        if (O == K) {
            area["Datas"].Remove(1);
        } else if (O != -1 && PC != K) {
            if (PC != 0) old.Remove(1);
            area["Datas"].Remove(1);
        } else if (O != -1 && old.Exists()) {
            fresh = false;
            target = old;
        }
        if (fresh) {
            CVQVar path;
            int32_t id = -1;
            m_pRoot->DataOperation(VQD_DUPLICATE, K, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
            if (id == -1 || !cur["Datas"][id].Exists()) return E_FAIL;
            target = cur["Datas"][id];
            target["Mode"] |= 5;
            target["PartClone"] = K;
            area["Datas"][id]["ID"] = id;
        }
    }
    if (clips) {
        m = std::min(m, S - 1);
        int32_t offset = shifts[static_cast<size_t>(m)];
        const std::vector<float> lim = ReadAll<float>(P["PartVideoLim"], VQ_FLOAT);
        if (lim.size() >= static_cast<size_t>(4 * m + 4)) {
            x1 = lim[static_cast<size_t>(4 * m)];
            y1 = lim[static_cast<size_t>(4 * m + 1)];
            x2 = lim[static_cast<size_t>(4 * m + 2)];
            y2 = lim[static_cast<size_t>(4 * m + 3)];
            f = 1.0;
        }
        const std::vector<int32_t> video = ReadAll<int32_t>(P["PartVideo"], VQ_INT);
        const int32_t V = static_cast<int32_t>(video.size());
        if (V >= 4) {
            offset = std::clamp(offset, 0, V - 3);
            const int32_t w = std::clamp(video[static_cast<size_t>(offset)], 6, 64);
            const int32_t h = std::clamp(video[static_cast<size_t>(offset) + 1], 6, 64);
            std::vector<float> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
            for (int32_t i = 0; i < w; ++i) xs[static_cast<size_t>(i)] = static_cast<float>(x1 + (x2 - x1) * i / (w - 1));
            for (int32_t j = 0; j < h; ++j) ys[static_cast<size_t>(j)] = static_cast<float>(y1 + (y2 - y1) * j / (h - 1));
            const CVQVar axes = target["Matrix"]["Axis"];
            if (!WriteFloats(axes[1]["Values"], xs) || !WriteFloats(axes[2]["Values"], ys)) return E_FAIL;
            const CVQVar values = axes[0]["Values"];
            void* made = nullptr;
            if (values.Call(VQ_GRAY, &made, w * h, VQT_NEW_BLOCK_PAGED) != w * h || !made) {
                if (made) values.Release(made, VQT_NEW_BLOCK_PAGED);
                return E_FAIL;
            }
            values.Release(made, VQT_NEW_BLOCK_PAGED);
            // The clip's bytes as stored, at most those the block still holds.
            const size_t available = static_cast<size_t>(V - offset - 2) * 4;
            const auto* bytes = reinterpret_cast<const uint8_t*>(video.data() + offset + 2);
            void* block = nullptr;
            values.Call(VQ_GRAY, &block, 0, VQT_EDIT_BLOCK_PAGED2);
            if (!block) return E_FAIL;
            int32_t points = w;
            CVQMatrixAccess writer(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED2, VQ_GRAY, &points);
            for (int32_t j = 0; j < h; ++j) {
                int32_t total = h;
                float* line = writer.GetLine(j, nullptr, nullptr, w, &total, nullptr, nullptr);
                if (!line) return E_FAIL;
                for (int32_t i = 0; i < w; ++i) {
                    const size_t k = static_cast<size_t>(j) * w + i;
                    line[i] = k < available ? bytes[k] : 0.0f;
                }
            }
        }
    }
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double s = std::max(std::fabs(x1 - x2), std::fabs(y1 - y2));
    const double half = s * f / 2;
    area["Limits"][1][0] = cx - half;
    area["Limits"][1][1] = cx + half;
    area["Limits"][2][0] = cy - half;
    area["Limits"][2][1] = cy + half;
    return 0;
}

int32_t CVQManager::CopyMatrixRow(const CVQVar& source, const CVQVar& destination, int32_t row) {
    CVQVar path = source;
    int32_t lengths[VQ_MAX_AXES] = {}, highest = 0;
    m_pRoot->GetMatrixSize(&path, &highest, lengths, nullptr, nullptr, nullptr);
    if (highest != 2) return 0;
    const int32_t L = lengths[0];
    const CVQVar out = destination["Matrix"]["Axis"][0]["Values"];
    void* made = nullptr;
    if (out.Call(VQ_FLOAT, &made, L, VQT_NEW_BLOCK_PAGED) != L || !made) {
        if (made) out.Release(made, VQT_NEW_BLOCK_PAGED);
        return E_FAIL;
    }
    out.Release(made, VQT_NEW_BLOCK_PAGED);
    destination["Matrix"]["Axis"][1].CopyFrom(source["Matrix"]["Axis"][1]);
    const CVQVar in = source["Matrix"]["Axis"][0]["Values"];
    // The source's lines are read as the kind its block holds (floats, or
    // pixels as floats); a block of another kind holds no lines of values.
    void* sourceBlock = nullptr;
    int32_t held = 0;
    const int32_t length = in.Call(0, &sourceBlock, 0, VQT_GET_BLOCK_PAGED, &held);
    held &= VQ_KIND_MASK;
    if (sourceBlock && !VQLineAccessKind(held)) {
        in.Release(sourceBlock, VQT_GET_BLOCK_PAGED);
        return E_FAIL;
    }
    int32_t sourcePoints = L;
    CVQMatrixAccess reader(&in, static_cast<float*>(sourceBlock), VQT_GET_BLOCK_PAGED, held, &sourcePoints);
    void* block = nullptr;
    out.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    int32_t points = L;
    CVQMatrixAccess writer(&out, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &points);
    if (!sourceBlock || !block) return E_FAIL;
    int32_t one = 1;
    float* line = writer.GetLine(0, nullptr, nullptr, L, &one, nullptr, nullptr);
    if (!line) return E_FAIL;
    std::fill(line, line + L, 0.0f);
    const int32_t lines = LinesOf(source, length, L);
    if (row >= 0 && row < lines) {
        int32_t total = lines;
        const float* values = reader.GetLine(row, nullptr, nullptr, L, &total, nullptr, nullptr);
        if (values) std::copy(values, values + L, line);
    }
    return 0;
}

int32_t CVQManager::ParticleSpectrum(const CVQVar& area, int32_t row, int32_t visible, bool absolute, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar S = Settings(ctx);
    const int32_t slv = S["Slv"];
    const int32_t q = ParticleAt(absolute ? row : row + slv);
    const int32_t s = cur["ActDataType"]["SpIm"].Get(-1);
    const CVQVar spim = cur["Datas"][s];
    const int32_t kS = s == -1 || !spim.Exists() ? -1 : spim.GetID();
    const int32_t stamp = kS == -1 ? -1 : spim.GetStamp();
    // Until the first refresh of a session the area's layer is not taken as
    // its own copy: a data it named before (from a saved workspace) is replaced.
    const bool fresh = std::all_of(std::begin(m_SpectrumCache), std::end(m_SpectrumCache),
                                   [](int32_t v) { return v == -1; });
    int32_t D = fresh ? 0 : area["Datas"][0]["ID"].Get(0);
    if (D == -1) D = 0;
    if (!absolute) {
        const int32_t now[4] = {slv, m_nRefreshCounter.load(), kS, stamp};
        if (row != -12345 && D != 0 && std::equal(now, now + 4, m_SpectrumCache)) return 0;
        if (row == visible - 1 || row == -12345) std::copy(now, now + 4, m_SpectrumCache);
        if (row == -12345) return 0;
    }
    // A single spectrum is a data of one dimension: one with no axis of more
    // than one point (no values yet) holds no spectrum to show.
    auto single = [&](const CVQVar& data) {
        CVQVar path = data;
        int32_t highest = 0;
        m_pRoot->GetMatrixSize(&path, &highest, nullptr, nullptr, nullptr, nullptr);
        return highest == 1;
    };
    int32_t K = kS == -1 ? -1 : cur["Children"][kS]["Spectr"][0].Get(-1);
    if (K == -1) {
        if (kS == -1 || !single(spim)) {
            area["Datas"].Remove(1);
            return 0;
        }
        K = kS;
    }
    const int32_t L = ParticleRank(spim, q);
    if (D == 0 || !cur["Datas"][D].Exists() || !single(cur["Datas"][D])) {
        if (K == 0 || K == -1 || !single(cur["Datas"][K])) return 0;
        CVQVar path;
        int32_t id = -1;
        m_pRoot->DataOperation(VQD_DUPLICATE, K, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
        if (id == -1 || !cur["Datas"][id].Exists()) return 0;
        cur["Datas"][id]["Mode"] |= 5;
        area["Type"] = "SpPart";
        const int32_t previous = area["Datas"][0]["ID"].Get(0);
        if (previous != 0 && previous != -1 && previous != id) cur["Datas"][previous].Remove(1);
        area["Datas"].Remove(1);
        D = id;
    }
    m_nParticleSpectrum = K;
    CopyMatrixRow(spim, cur["Datas"][D], L);
    area["Datas"][D]["ID"] = D;
    return 0;
}
