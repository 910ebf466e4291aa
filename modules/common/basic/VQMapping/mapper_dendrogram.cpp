// The dendrogram view: a data carrying the merge tree of a clustering with a
// height axis and an end-node axis for the painter.

#include <algorithm>

#include "modules/common/basic/VQMapping/mapper_classes.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"

namespace {

constexpr int32_t kMaxDendrogramDepth = 32;

}  // namespace

void CVQMapClasses::MeasureDendrogram(const int32_t* tree, int32_t node, int32_t nodeCount,
                                  int32_t depth, int32_t width, int32_t childFlag,
                                  const float* heights, double* height, int32_t* maxDepth,
                                  bool levelMode) {
    *maxDepth = std::max(*maxDepth, depth);
    if (!(childFlag & 3) || node < 0 || node >= nodeCount || depth > kMaxDendrogramDepth) return;
    const int32_t* rec = tree + static_cast<int64_t>(node) * width;
    double left = 0, right = 0;
    MeasureDendrogram(tree, rec[0], nodeCount, depth + 1, width, rec[3] & 1, heights, &left,
                      maxDepth, levelMode);
    MeasureDendrogram(tree, rec[1], nodeCount, depth + 1, width, rec[3] & 2, heights, &right,
                      maxDepth, levelMode);
    *height = (levelMode ? 1.0 : heights[node]) + std::max(left, right);
}

int32_t CVQMapClasses::BuildDendrogramView(const CVQVar& image, const CVQVar& view, int32_t mode,
                                       CVQStatus* ctx) {
    const int32_t models = GetModelList(ctx, 0).GetSize();
    for (const char* name : {"DendoTree", "DendoColors", "DendoIndex", "DendoDist"})
        view[name].CopyFrom(image[name]);
    CVQBlock index(view["DendoIndex"], VQT_GET_BLOCK);
    CVQBlock tree(view["DendoTree"], VQT_GET_BLOCK);
    CVQBlock dist(view["DendoDist"], VQT_GET_BLOCK);
    if (index.Kind() != VQ_INT || !index.Data() || tree.Kind() != VQ_INT || !tree.Data() ||
        !dist.IsFloats())
        return E_FAIL;
    const bool level = (mode & 0x800000) != 0;
    view["DendoMode"] = level ? 1 : 0;
    const int32_t nodes = std::min(tree.Count() / 4, dist.Count());
    double height = 0;
    int32_t depth = 0;
    MeasureDendrogram(tree.Ints(), 0, nodes, 0, 4, 3, dist.Floats(), &height, &depth, level);
    const int32_t m = index.Count();
    {
        CVQBlock axis(view["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, depth);
        if (!axis.Data() && depth > 0) return E_FAIL;
        // A tree of one merge has one level: its single point is the full height.
        for (int32_t i = 0; i < depth; ++i)
            axis.Floats()[i] =
                static_cast<float>(depth > 1 ? height * 1.1 * i / (depth - 1) : height * 1.1);
    }
    view["Matrix"]["Axis"][1]["Type"] = level ? "Level" : "Distance";
    view["Matrix"]["Axis"][1]["Unit"] = "a.u.";
    {
        CVQBlock axis(view["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, m);
        if (!axis.Data() && m > 0) return E_FAIL;
        for (int32_t i = 0; i < m; ++i) axis.Floats()[i] = static_cast<float>(i + 1);
    }
    view["Matrix"]["Axis"][2]["Type"] = "Index";
    view["Matrix"]["Axis"][2]["Unit"] = "a.u.";
    const CVQVar colours = view["Colors"];
    colours[0] = 0xB0B0B0;
    for (int32_t i = 1; i <= models; ++i) colours[i].CopyFrom(Params(ctx)["Colors"][i - 1]);
    while (colours.GetSize() > models + 1) {
        const int32_t n = colours.GetSize();
        colours[n - 1].Remove(1);
        if (colours.GetSize() == n) break;
    }
    view["Title"] = u"Dendogram";
    return 0;
}
