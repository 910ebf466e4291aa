// The segmentation run over one image document: threshold row by row,
// morphology, labelling, measurement and statistics, results into the tree.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "grainseek.h"
#include "particle_kernel.h"
#include "sdk/vq_image_kind.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

using namespace grainseek;

int32_t KindSize(int32_t kind) {
    switch (kind) {
        case VQ_GRAY: return 1;
        case VQ_RGB: return 3;
        case VQ_PIXEL: return 4;
        default: return 0;
    }
}

// The pixel values, components side by side, width x height; a line that
// cannot be read repeats the row before it.
bool ReadImage(const CVQVar& data, int32_t width, int32_t height, int32_t components,
               std::vector<float>& out) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    const int32_t nX = data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t total = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    if (nX <= 0 || total <= 0) return false;
    out.assign(static_cast<size_t>(width) * height * components, 0.0f);
    int32_t lines = total / nX;
    lines = VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"]);
    const int32_t used = std::min(width, nX);
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    // Floats, 8-bit grey pixels and numbers kept as doubles, 32-bit
    // integers or bytes go through the line access (which reads them as
    // floats, its "Mask", "Real" and "LookUp" applied); colour pixels are
    // read plane by plane below.
    const bool numbers = kind == VQ_FLOAT || kind == VQ_GRAY || kind == VQ_DOUBLE ||
                         kind == VQ_INT || kind == VQ_BYTES;
    void* block = nullptr;
    const int32_t code = kind == VQ_FLOAT ? VQT_GET_BLOCK_PAGED : VQT_GET_BLOCK;
    if (values.Call(0, &block, 0, code) <= 0 || !block) {
        if (block) values.Release(block, code);
        return false;
    }
    const auto store = [&](int32_t y, int32_t c, const float* line) {
        float* row = out.data() + static_cast<size_t>(y) * width * components;
        if (!line) {
            if (y > 0)
                for (int32_t i = 0; i < used; ++i)
                    row[i * components + c] = row[i * components + c - width * components];
            return;
        }
        for (int32_t i = 0; i < used; ++i) row[i * components + c] = line[i];
    };
    if (numbers) {
        const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
        int32_t points = nX;
        CVQMatrixAccess access(&values, static_cast<float*>(block), code, kind, &points, &mask,
                               &real, &lookUp);
        int32_t count = lines;
        access.SetLineCount(&values, 1, 0, &count);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t c = 0; c < components; ++c) {
                const int32_t line = c * height + y;
                int32_t bound = count;
                store(y, c, line < count ? access.GetLine(line, nullptr, nullptr, nX, &bound,
                                                          nullptr, nullptr)
                                         : nullptr);
            }
        return true;
    }
    const int32_t size = KindSize(kind);
    const auto* bytes = static_cast<const uint8_t*>(block);
    std::vector<float> line(static_cast<size_t>(used));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t c = 0; c < components; ++c) {
            const bool present = size > 0 && y < lines &&
                                 (static_cast<int64_t>(y) * nX + used) <= total && c < size;
            if (present)
                for (int32_t i = 0; i < used; ++i)
                    line[i] = bytes[c + size * (static_cast<int64_t>(y) * nX + i)];
            store(y, c, present ? line.data() : nullptr);
        }
    values.Release(block, code);
    return true;
}

void StoreZeroStatistics(const CVQVar& locals) {
    for (int32_t j = 0; j < kFeatureCount; ++j) {
        locals["Means"][j] = 0;
        locals["Disps"][j] = 0;
    }
    locals["Count"] = 0;
}

ThresholdSettings ReadThreshold(const CVQVar& settings, const CVQVar& locals, double minimum,
                                double span) {
    ThresholdSettings s;
    s.thrMode = settings["ThrMode"];
    s.segmMode = settings["SegmMode"];
    s.low = settings["Low"];
    s.high = settings["High"];
    s.partThr = settings["PartThr"];
    s.backThr = settings["BackThr"];
    s.partColour = locals["PartColor"];
    s.backColour = locals["BackColor"];
    s.minimum = minimum;
    s.span = span;
    return s;
}

// "MinArea" in pixels, at least 3.
int32_t MinimumParticle(const CVQVar& settings, const std::vector<float>& x,
                        const std::vector<float>& y, int32_t width, int32_t height) {
    double area = settings["MinArea"].SetDefault(0.0).Get(0.0);
    const auto step = [](const std::vector<float>& axis, int32_t n) {
        const int32_t count = static_cast<int32_t>(axis.size());
        if (count <= 1 || n < 1) return 0.0;
        return std::fabs(static_cast<double>(axis[std::min(n, count) - 1]) - axis[0]) / (count - 1);
    };
    const double dx = step(x, width), dy = step(y, height);
    if (dx > 0) area /= dx;
    if (dy > 0) area /= dy;
    // An area that is no number counts as none; one beyond the int range
    // keeps every particle out.
    if (!(area >= 3.0)) return 3;
    if (area >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(area);
}

// Drops the statistics documents of an empty result.
void RemoveStatisticsDocuments(CVQStatus* ctx) {
    const CVQVar areas = CurrentRoot(ctx)["Areas"]["Statistics"]["Datas"];
    for (int32_t slot = 0; slot < 2; ++slot) {
        const int32_t id = areas[slot]["ID"].Get(-1);
        if (id >= 0) DataNode(ctx, id).Remove(1);
    }
}

}  // namespace

int32_t SegmentImage(CVQManager& m, const CVQVar& data, CVQStatus* ctx) {
    const CVQVar settings = Settings(ctx), locals = LocalsOf(ctx), temp = locals["Temp"];
    const int32_t thrMode = settings["ThrMode"];
    if (!(thrMode & (kThrAtMostLow | kThrAtLeastHigh))) {
        data["PartMask"].Remove(1);
        data["PartTable"].Remove(1);
        return S_OK;
    }
    int32_t width = 0, height = 0;
    const int32_t kind = GetMatrixKind(Root(), data, &width, &height);
    if (kind == 0 || width <= 0 || height <= 0) {
        StoreZeroStatistics(locals);
        return S_OK;
    }
    const int32_t components = kind == 3 ? 3 : 1;
    CVQVar limitsPath = data;
    double minimum = 0, maximum = 0, span = 0;
    Root()->GetLimits(&limitsPath, 0, &minimum, &maximum, &span, 0);
    span = maximum - minimum;
    if (span == 0) span = 1;
    const size_t pixels = static_cast<size_t>(width) * height;
    temp["PartMaskNew"].Remove(1);
    // The label mask is one block of 4 bytes a pixel: axes promising more
    // pixels than a block holds are refused before any buffer is made.
    if (pixels > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 4) return E_FAIL;
    if (!WriteBlock(temp["PartMaskNew"], VQ_BYTES, nullptr, static_cast<int32_t>(pixels * 4), 1))
        return E_FAIL;

    std::vector<float> image;
    if (!ReadImage(data, width, height, components, image)) {
        temp["PartMaskNew"].Remove(1);
        return E_FAIL;
    }
    std::vector<uint8_t> mask(pixels, 0);
    const ThresholdSettings threshold = ReadThreshold(settings, locals, minimum, span);
    for (int32_t y = 0; y < height; ++y)
        ThresholdRow(image.data() + static_cast<size_t>(y) * width * components, width,
                     components, mask.data() + static_cast<size_t>(y) * width, threshold);

    const int32_t procMode = settings["ProcMode"].SetDefault(3).Get(3);
    if (procMode & 1) {
        // A count from a damaged file is bounded by the passes the tree
        // holds, as the finder panel bounds it: those past them have no
        // operation and would change nothing, one tree read at a time.
        const CVQVar methods = settings["ProcMethod"], sizes = settings["ProcSize"];
        const int32_t passes = std::min(static_cast<int32_t>(settings["ProcCount"]), methods.GetSize());
        for (int32_t i = 0; i < passes; ++i)
            ApplyMorphology(methods[i], mask.data(), sizes[i], width, height);
    }

    std::vector<float> x, y;
    int32_t xKind = 0, yKind = 0;
    ReadFloats(data["Matrix"]["Axis"][1]["Values"], x, &xKind);
    ReadFloats(data["Matrix"]["Axis"][2]["Values"], y, &yKind);
    if (xKind != VQ_FLOAT || yKind != VQ_FLOAT || x.empty() || y.empty()) {
        temp["PartMaskNew"].Remove(1);
        return E_FAIL;
    }
    settings["MinParticle"] = MinimumParticle(settings, x, y, width, height);

    LabelOptions options;
    options.fillHoles = procMode & 4;
    options.removeBorder = procMode & 16;
    options.minParticle = (procMode & 2) ? settings["MinParticle"].SetDefault(3).Get(3) : 0;
    std::vector<int32_t> labels(pixels, 0);
    int32_t count = LabelParticles(mask.data(), width, height, options, labels.data());

    std::vector<float> table;
    const bool measured = count > 0;
    if (measured) {
        const int32_t stamp = settings.GetStamp();
        MeasureOptions measure;
        measure.widthEdge = settings["WidthEdge"];
        measure.plainEdges = static_cast<int32_t>(settings["ColorMode"]) & kNoEdgeColour;
        measure.abandoned = [&]() {
            return settings.GetStamp() != stamp || (ctx && ctx->IsStopped());
        };
        const int32_t columns = std::min(width, static_cast<int32_t>(x.size()));
        const int32_t rows = std::min(height, static_cast<int32_t>(y.size()));
        ImageRows rowsOfImage{image.data(), width * components, components};
        count = MeasureParticles(labels.data(), width, columns, rows, x.data(), y.data(), count,
                                 rowsOfImage, measure, table);
    }
    WriteBlock(temp["PartMaskNew"], VQ_BYTES, labels.data(), static_cast<int32_t>(pixels * 4), 1);
    temp["PartMask"].Remove(1);
    temp["PartMask"].CopyFrom(temp["PartMaskNew"]);
    temp["PartMaskNew"].Remove(1);
    int32_t maskID = 0;
    {
        CVQLock lock(&m.m_Lock);  // segmentations run on the caller's and the background thread
        maskID = ++m.m_nMaskCounter;
    }
    data["PartMaskID"] = maskID;
    temp["PartMaskID"] = maskID;

    if (count > 0) {
        if (!WriteBlock(temp["PartTable"], VQ_FLOAT, table.data(), count * kFeatureCount,
                        sizeof(float)))
            return E_FAIL;
        double means[kFeatureCount], disps[kFeatureCount];
        FeatureStatistics(table.data(), count, means, disps);
        for (int32_t j = 0; j < kFeatureCount; ++j) {
            locals["Means"][j] = means[j];
            locals["Disps"][j] = disps[j];
        }
        locals["Count"] = count;
        data["PartTable"].CopyFrom(temp["PartTable"]);
        data["PartMask"].CopyFrom(temp["PartMask"]);
        return S_OK;
    }
    // No particle left. A measurement that kept none (or was abandoned for
    // new settings or a stop) leaves its (empty) mask and the statistics
    // documents; only when the labelling found none does the document keep
    // the mask of its last run and the statistics documents go.
    StoreZeroStatistics(locals);
    temp["PartTable"].Remove(1);
    data["PartTable"].Remove(1);
    if (measured)
        data["PartMask"].CopyFrom(temp["PartMask"]);
    else
        RemoveStatisticsDocuments(ctx);
    return S_OK;
}
