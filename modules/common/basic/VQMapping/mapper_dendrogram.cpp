// The dendrogram view: a data carrying the merge tree of a clustering with a
// height axis and an end-node axis for the painter.

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_classes.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"

namespace {

// Nodes at depths 0 to 32 are walked and one at 33 is turned back, which bounds the recursion. The
// recorded depth can still reach 33, because Measure notes the depth before it tests it.
constexpr int32_t kMaxDendrogramDepth = 32;

// What stays the same through the recursion, passed by reference so that the visited marks and the
// depth maximum are shared by both branches. Each tree record is width integers long.
struct DendrogramWalk {
    const int32_t* tree;
    int32_t nodeCount, width;
    const float* heights;
    bool levelMode;
    int32_t* maxDepth;
    // a tree read from a file may reach a node twice (or itself): each is walked once
    std::vector<uint8_t> visited;
};

// Gives the largest sum of heights on a path down from the node, or the number of merges on it in
// level mode. A leaf leaves *height untouched, so callers set it to 0 first. In level mode a root
// whose one child is a merge of two leaves gives 1 + max(1, 0) = 2, and a maximum depth of 2.
void Measure(DendrogramWalk& walk, int32_t node, int32_t depth, int32_t childFlag, double* height) {
    *walk.maxDepth = std::max(*walk.maxDepth, depth);
    // Without a flag bit the child is a leaf and its index must not be looked up in the tree. The
    // range test has to come before the visited marks and the record are read.
    if (!(childFlag & 3) || node < 0 || node >= walk.nodeCount || depth > kMaxDendrogramDepth)
        return;
    if (walk.visited[static_cast<size_t>(node)]) return;
    walk.visited[static_cast<size_t>(node)] = 1;
    const int32_t* rec = walk.tree + static_cast<int64_t>(node) * walk.width;
    double left = 0, right = 0;
    // Entries 0 and 1 of a record are the children. Bit 0 of entry 3 says that the first is itself
    // a merge, bit 1 the same of the second.
    Measure(walk, rec[0], depth + 1, rec[3] & 1, &left);
    Measure(walk, rec[1], depth + 1, rec[3] & 2, &right);
    *height = (walk.levelMode ? 1.0 : walk.heights[node]) + std::max(left, right);
}

}  // namespace

// *height and *maxDepth must be initialised by the caller: the walk only raises the depth and
// writes no height when the start node is refused. A nodeCount of 0 or less refuses every node.
void CVQMapClasses::MeasureDendrogram(const int32_t* tree, int32_t node, int32_t nodeCount,
                                      int32_t depth, int32_t width, int32_t childFlag,
                                      const float* heights, double* height, int32_t* maxDepth,
                                      bool levelMode) {
    DendrogramWalk walk{tree,
                        nodeCount,
                        width,
                        heights,
                        levelMode,
                        maxDepth,
                        std::vector<uint8_t>(static_cast<size_t>(std::max(nodeCount, 0)))};
    Measure(walk, node, depth, childFlag, height);
}

int32_t CVQMapClasses::BuildDendrogramView(const CVQVar& image, const CVQVar& view, int32_t mode,
                                           CVQStatus* ctx) {
    const int32_t models = GetModelList(ctx, 0).GetSize();
    // The copies come first, since the blocks below are read from the view and not from the image.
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
    // A record takes 4 integers and needs its own height, so the smaller count keeps both reads
    // inside their blocks: 12 integers with 2 distances give 2 nodes.
    const int32_t nodes = std::min(tree.Count() / 4, dist.Count());
    double height = 0;
    int32_t depth = 0;
    MeasureDendrogram(tree.Ints(), 0, nodes, 0, 4, 3, dist.Floats(), &height, &depth, level);
    const int32_t m = index.Count();
    {
        // One point per level, evenly spaced from 0 to 10 % above the full height: a depth of 3
        // and a height of 10 give 0, 5.5 and 11.
        CVQBlock axis(view["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, depth);
        // An empty block is a failure only when points were asked for; a depth of 0 goes on with
        // an empty axis.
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
    // Slot 0 holds a fixed grey, so model i takes slot i while its colour comes from place i - 1
    // of the parameters.
    colours[0] = 0xB0B0B0;
    for (int32_t i = 1; i <= models; ++i) colours[i].CopyFrom(Params(ctx)["Colors"][i - 1]);
    // Colours left from a longer model list are removed from the end. If a removal does not
    // shorten the list the loop stops, as it would otherwise never finish.
    while (colours.GetSize() > models + 1) {
        const int32_t n = colours.GetSize();
        colours[n - 1].Remove(1);
        if (colours.GetSize() == n) break;
    }
    view["Title"] = u"Dendogram";
    return 0;
}
