// Particle colours from the colour area ("Map", "Score" or "Band"): a
// private copy of the area, its colour scale spanning the particles' values,
// painted through the program's painter into a strip whose pixels give one
// colour per particle.

#include <algorithm>
#include <cstring>

#include "particler.h"
#include "sdk/vq_value_lines.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_picture.h"

namespace {

// Takes the first `used` values of every line of a layer's data into the
// running range; false when its values cannot be read.
bool ScanLayerValues(const CVQVar& data, int32_t length, int32_t used, double& minimum, double& maximum,
                     bool& seen) {
    CVQValueLines lines(data, length);
    if (!lines.IsOpen()) return false;
    for (int32_t line = 0; line < lines.Lines(); ++line) {
        const float* v = lines.Line(line);
        if (!v) return false;  // a stored line that cannot be read
        for (int32_t k = 0; k < used; ++k) {
            if (!seen || v[k] < minimum) minimum = v[k];
            if (!seen || v[k] > maximum) maximum = v[k];
            seen = true;
        }
    }
    return true;
}

}  // namespace

int32_t StripWidth(int32_t n) {
    int32_t w = std::max(n, 16);
    if (w % 4) w += 4 - w % 4;
    return w;
}

int32_t CVQManager::ComputeParticleColors(const CVQVar& P, int32_t rows, int32_t first, int32_t* colours,
                                          int32_t capacity, int32_t n, CVQStatus* ctx) {
    if (n <= 0) return 0;
    const CVQVar cur = *ctx->m_pCurrVars, S = Settings(ctx);
    static const char* const names[3] = {"Map", "Score", "Band"};
    const int32_t choice = std::clamp(static_cast<int32_t>(S["ID"]), 0, 2);
    rows = std::min(rows, capacity);
    const CVQVar copy = LocalsOf(ctx)["Area"];
    copy.CopyFrom(cur["Areas"][names[choice]]);
    copy["Style"] &= ~0x722;
    copy["Style"] |= 0xF011;
    const CVQVar D = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    if (copy["Datas"].GetSize() == 0 || !D.Exists()) {
        for (int32_t r = 0; r < rows; ++r) colours[r] = 0;
        P["PartColor"].Remove(1);
        return 0;
    }
    copy["ImageMode"] &= ~3;
    double minimum = 0, maximum = 1;
    bool seen = false;
    for (int32_t i = 0; i < copy["Datas"].GetSize();) {
        const CVQVar layer = copy["Datas"][i];
        // An ID below the data keys names no data: as a path component it
        // would pick a document by its place in the list.
        const int32_t id = layer["ID"];
        const CVQVar data = cur["Datas"][id >= VQ_FIRST_KEY ? id : -1];
        if (!data.Exists()) {
            layer.Remove(1);
            continue;
        }
        if (choice == 1) layer["Color"] = static_cast<int32_t>((*ctx->m_pParamVars)["Params"]["VQMapping"]["Colors"][i]);
        // Every line of the layer's matrix as it is stored (paged, with its
        // "Mask", "Real" and "LookUp"), up to "MaxRow", the first n values of each.
        const int32_t length = data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
        if (length <= 0 || !ScanLayerValues(data, length, std::min(length, n), minimum, maximum, seen))
            return E_FAIL;
        ++i;
    }
    if (seen) {
        copy["Axis"]["Mode"] = 1;
        copy["Limits"][0][0] = minimum;
        copy["Limits"][0][1] = maximum;
    }
    // One pixel per data point: the strip is painted as wide as the points.
    const int32_t W = StripWidth(n), H = 16;
    std::vector<uint32_t> pixels(static_cast<size_t>(n) * H, 0);
    VQAreaPixels picture{n, H, n * 4, pixels.data()};
    double zoom = 1.0;
    CVQVar path = copy;
    const int32_t status = m_pRoot->RootCall(VQR_PAINT_PICTURE, ctx, 0x3A12, 0, &path, &picture, &zoom, nullptr);
    const int32_t V = status >= 0 && picture.drawn ? n : 0;
    (void)W;
    std::vector<int32_t> perParticle(static_cast<size_t>(n), 0);
    int32_t spectrum = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t bits = static_cast<int32_t>(D["SelMode"][k / 32]) | static_cast<int32_t>(D["ClassMode"][k / 32]);
        if (bits & (1 << (k % 32))) continue;
        const int32_t j = spectrum++;
        if (j < V) {
            // The painter puts one pixel per point into the first row.
            const uint32_t p = pixels[static_cast<size_t>(j)];
            // Red in the low byte, as colours are kept in the tree.
            perParticle[static_cast<size_t>(k)] = static_cast<int32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
        }
    }
    const CVQVar node = P["PartColor"];
    void* out = nullptr;
    if (node.Call(VQ_INT, &out, n, VQT_NEW_BLOCK) != n || !out) {
        if (out) node.Release(out, VQT_NEW_BLOCK);
        return E_FAIL;
    }
    std::memcpy(out, perParticle.data(), perParticle.size() * sizeof(int32_t));
    node.Release(out, VQT_NEW_BLOCK);
    for (int32_t r = 0; r < rows; ++r)
        colours[r] = r < n ? perParticle[static_cast<size_t>(ParticleAt(first + r, n))] : 0;
    return 0;
}
