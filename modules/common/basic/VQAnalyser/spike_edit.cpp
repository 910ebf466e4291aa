// Spike editing with the mouse, carried out on the background pass: the
// clicked point (or, clicked on a map image, the whole spectrum of that map
// position) becomes the mean of its neighbours.

#include <algorithm>
#include <vector>

#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_matrix_access.h"
#include "treater.h"
#include "treater_data.h"
#include "sdk/vq_max_row.h"

int32_t SpikeEdit(const VQSpikeRequest& request, CVQStatus* ctx) {
    IVQRoot* root = Treater().Root();
    if (request.dataID == 0) return 0;
    if (!root || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    int32_t id = request.dataID;
    bool mapMode = false;
    {
        const CVQVar shown = datas[id];
        const int32_t parent = shown["Parent"];
        if (static_cast<int32_t>(shown["ParentType"]) == 2 && parent != 0) {
            shown["Temp"]["BackParent"] = parent;
            id = parent;
            mapMode = true;
        }
    }
    CVQVar data = datas[id];
    int32_t announced = id;
    CVQOperationLog log(&announced, "Treatment", "Edit:Spike", "Start", 3, ctx);
    if (log.IsRefused()) return E_FAIL;
    CVQNamedValues logged;
    logged.Double("x", request.x).Double("y", request.y);
    CVQDataBackup backup(id, 3, "Edit:Spike", logged.List(), ctx);

    int32_t highest = 0, kind = 0, product2 = 0, product3 = 0;
    int32_t lengths[16] = {};
    root->GetMatrixSize(&data, &highest, lengths, &kind, &product2, &product3);
    if (highest < 1) return 0;
    const int32_t a = mapMode ? 2 : 1;
    const std::vector<float> along = AxisValues(data, a);
    if (along.empty()) return backup.m_hResult = E_FAIL;
    const int32_t p =
        root->FindNearest(along.data(), static_cast<int32_t>(along.size()), request.x);
    int32_t o = 0;
    if (a < highest) {
        const std::vector<float> across = AxisValues(data, a + 1);
        if (across.empty()) return backup.m_hResult = E_FAIL;
        o = root->FindNearest(across.data(), static_cast<int32_t>(across.size()), request.y);
    }
    // The lengths start with axis 1.
    const int32_t a1 = std::max(1, lengths[0]), a2 = std::max(1, lengths[1]),
                  a3 = std::max(1, lengths[2]);
    const int32_t pixelKind = kind & VQ_KIND_MASK;
    const int32_t channels = (pixelKind == 2 || pixelKind == 3) ? 3 : 1;

    // The values are read and written as the kind they hold: pixels of an
    // image through the line access, one colour plane after the other.
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    int32_t valueKind = 0;
    const int32_t count = values.Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED, &valueKind);
    valueKind &= VQ_KIND_MASK;
    if (block && !VQLineAccessKind(valueKind)) {
        values.Release(block, VQT_EDIT_BLOCK_PAGED);
        block = nullptr;
    }
    if (!block) return backup.m_hResult = E_FAIL;
    int32_t spectra = count / a1 * (valueKind == VQ_RGB || valueKind == VQ_PIXEL ? 3 : 1);
    spectra = VQLinesUpToMaxRow(spectra, data["Temp"]["MaxRow"]);
    auto exists = [&](int64_t index) { return index >= 0 && index < spectra; };
    // A paged block holds only its first page in memory: the spectra are read
    // and written as lines, each valid until the next one is asked for. The
    // access holds the block from here on and gives it back.
    // A spectrum the mask hides reads as zeros and still counts as a neighbour.
    int32_t linePoints = a1;
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, valueKind,
                          &linePoints, &mask, &real, &lookUp);
    auto line = [&](int32_t index) {
        int32_t total = spectra;
        return lines.GetLine(index, nullptr, nullptr, a1, &total, nullptr, nullptr);
    };

    for (int32_t c = 0; c < channels; ++c) {
        const int32_t shift = c * a2;
        if (mapMode) {
            // In 64 bits: a depth past the map's layers names no spectrum.
            const int64_t layer = request.depth != 0 ? int64_t{request.depth} * a2 * a3 : 0;
            std::vector<float> sum(static_cast<size_t>(a1), 0.f);
            int32_t found = 0;
            for (int32_t row = o - 1; row <= o + 1; ++row)
                for (int32_t column = p - 1; column <= p + 1; ++column) {
                    // A neighbour is a position of the same layer: the rows
                    // past the last one belong to the next layer.
                    if ((row == o && column == p) || row < 0 || row >= a3 || column < 0 ||
                        column >= a2)
                        continue;
                    const int64_t index = int64_t{row} * a2 + column + layer + shift;
                    if (!exists(index)) continue;
                    const float* spectrum = line(static_cast<int32_t>(index));
                    if (!spectrum) continue;
                    for (int32_t i = 0; i < a1; ++i) sum[i] += spectrum[i];
                    ++found;
                }
            const int64_t target = int64_t{o} * a2 + p + layer + shift;
            if (found == 0 || !exists(target)) continue;
            float* spectrum = line(static_cast<int32_t>(target));
            if (!spectrum) continue;
            for (int32_t i = 0; i < a1; ++i) spectrum[i] = sum[i] / static_cast<float>(found);
        } else {
            double sum = 0;
            int32_t found = 0;
            for (int32_t row = o - 1; row <= o + 1; ++row) {
                // The rows of a colour image end with its plane: the next
                // plane's first row is no neighbour of the last one.
                if (row < 0 || (channels > 1 && row >= a2) || !exists(row + shift)) continue;
                const float* spectrum = line(row + shift);
                if (!spectrum) continue;
                for (int32_t i = std::max(p - 1, 0); i <= std::min(p + 1, a1 - 1); ++i) {
                    if (row == o && i == p) continue;
                    sum += spectrum[i];
                    ++found;
                }
            }
            // Without a neighbour the point keeps its value rather than becoming 0.
            if (found == 0 || !exists(o + shift)) continue;
            if (float* spectrum = line(o + shift)) spectrum[p] = static_cast<float>(sum / found);
        }
    }
    return 0;
}
