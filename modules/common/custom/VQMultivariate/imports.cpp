// The results as data documents: one spectrum per component or class, one
// image per component or class, the score scatter and the dendrogram, each
// linked under "Depends" of the analysed data so that a rerun writes into
// the same documents.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_matrix_access.h"

namespace {

// The document linked in list[j], reused while it exists, else a new one;
// the ID is stored back in the link.
CVQVar LinkedDocument(const CVQVar& link, CVQStatus* ctx, int32_t* outID) {
    // The old ID goes in by value and the same variable receives the ID to use. Storing it back is
    // what lets the next run find this document instead of making another.
    int32_t id = link;
    CVQVar path;
    SoloRoot()->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
    link = id;
    if (outID) *outID = id;
    return Cur(ctx)["Datas"][id];
}

// Writes values (count floats) as a new block; false when it cannot be had.
bool NewFloats(const CVQVar& node, const float* values, int32_t count, int32_t code = VQT_NEW_BLOCK_PAGED) {
    // The block may come back missing or shorter than asked, so both are checked before the copy.
    // With null values the block is only allocated and nothing is written into it.
    CVQBlock block(node, code, VQ_FLOAT, count);
    if (!block.Data() || block.Count() < count) return false;
    if (values) std::copy(values, values + count, block.Floats());
    return true;
}

// A values block of `count` zeros; false when it cannot be had. A block of
// the same size is kept by the allocation, so it is zeroed here.
bool ZeroFloats(const CVQVar& node, int32_t count) {
    CVQBlock fresh(node, VQT_NEW_BLOCK_PAGED, VQ_FLOAT, count);
    if (!fresh.Data() || fresh.Count() < count) return false;
    std::fill(fresh.Floats(), fresh.Floats() + count, 0.0f);
    return true;
}

// The lines of a result's first axis, `points` values each, reached through
// the result's own "Mask", "Real" and "LookUp": a line they leave out is not
// written.
class ResultLines {
public:
    // `values` is the size of the whole block and `points` the length of one line. CVQMatrixAccess
    // is handed the addresses of several members, so an object of this class should stay where it
    // was built.
    ResultLines(const CVQVar& result, int32_t values, int32_t points)
        : axis0_(result["Matrix"]["Axis"][0]), values_(axis0_["Values"]), mask_(axis0_["Mask"]),
          real_(axis0_["Real"]), lookUp_(axis0_["LookUp"]), matrix_(result["Matrix"]), points_(points),
          linePoints_(points) {
        void* block = nullptr;
        values_.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
        // Without a block access_ stays empty and the count 0. Line() dereferences access_
        // unchecked, so callers must test Open() first.
        if (!block) return;
        access_.emplace(&values_, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &linePoints_, &mask_,
                        &real_, &lookUp_);
        lines_ = LineCount(result, values, points);
        access_->SetLineCount(&matrix_, 1, 0, &lines_);
    }
    bool Open() const { return access_.has_value(); }
    int32_t Count() const { return lines_; }
    float* Line(int32_t n) {
        // GetLine takes the total through a pointer; a copy is passed so that lines_ cannot be
        // changed by the call.
        int32_t total = lines_;
        return access_->GetLine(n, nullptr, nullptr, points_, &total, nullptr, nullptr);
    }

private:
    CVQVar axis0_, values_, mask_, real_, lookUp_, matrix_;
    int32_t points_, linePoints_, lines_ = 0;
    // Declared last so that it is destroyed first, while the nodes whose addresses it was given
    // still exist.
    std::optional<CVQMatrixAccess> access_;
};

// Removes the documents linked from entry `count` on; the links stay.
void TidyLinks(const CVQVar& list, int32_t count, CVQStatus* ctx) {
    // The size and the IDs are read before the first removal, so the walk does not depend on what
    // Remove does to the list. With five links and a count of 3, entries 3 and 4 are removed;
    // links of 0 or less are skipped.
    const int32_t end = list.GetSize();
    std::vector<int32_t> surplus;
    for (int32_t j = count; j < end; ++j) surplus.push_back(list[j]);
    for (int32_t id : surplus)
        if (id > 0) Cur(ctx)["Datas"][id].Remove(1);
}

HRESULT ImportModels(int32_t id, int32_t count, int32_t kind, CVQStatus* ctx) {
    // A count below zero is no result: it would tidy away every document
    // of the earlier run.
    if (count < 0) return E_FAIL;
    const CVQAnalysisNames& a = Analysis(kind);
    const CVQVar cur = Cur(ctx);
    const CVQVar data = cur["Datas"][id];
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims <= 1) return E_FAIL;
    const int32_t points = sizes.points;
    bool isFloat = false;
    // One flat array, component after component, with `points` floats each. At 1024 points,
    // component 2 starts at index 2048.
    const std::vector<float> models = FloatsOf(data[a.name]["Models"], &isFloat);
    if (!isFloat || models.empty()) return E_FAIL;
    const CVQVar colours = SoloLocals(ctx)[a.colours];
    const int32_t colourCount = colours.GetSize();
    const CVQVar links = cur["Depends"][id][a.models];
    const CVQVar active = cur["Datas"][ActiveImage(ctx)];
    for (int32_t j = 0; j < count; ++j) {
        int32_t resultID = 0;
        const CVQVar result = LinkedDocument(links[j], ctx, &resultID);
        result["Mode"] = 4;
        // Components beyond the colour list keep whatever colour their document has.
        if (j < colourCount) result["Color"] = static_cast<int32_t>(colours[j]);
        result["Matrix"]["Axis"][1].CopyFrom(data["Matrix"]["Axis"][1]);
        if (!ZeroFloats(result["Matrix"]["Axis"][0]["Values"], points)) return E_FAIL;
        // The line length is taken from the axis just copied into the result, not from `points`,
        // so the copy below fits the line it is written to.
        const int32_t p = CVQBlock(result["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK, VQ_FLOAT).Count();
        if (p <= 0) return E_FAIL;
        {
            // The first line only: a line the result's masks leave out keeps
            // its zeros.
            ResultLines lines(result, points, p);
            // The line access lives only in this inner block, so it is gone before the document is
            // titled and shown.
            if (!lines.Open()) return E_FAIL;
            float* x = lines.Line(0);
            // In 64 bits, since component times points can exceed 32. A component whose line would
            // run past the end of the models is not copied and keeps its zeros.
            const int64_t first = static_cast<int64_t>(j) * points;
            if (x && result.Exists() && first + p <= static_cast<int64_t>(models.size()))
                std::copy(models.begin() + first, models.begin() + first + p, x);
        }
        result["Type"] = a.name;
        char title[64];
        std::snprintf(title, sizeof title, "%s_%i", a.name, j + 1);
        result["Title"] = Widen(title).c_str();
        SoloRoot()->DataOperation(VQD_SHOW, resultID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        if (j == 0) {
            // Only the first spectrum carries the active image's matrix stamp and the history
            // mark.
            result[a.dirty] = active["Matrix"].GetStamp();
            result[a.dirtyTime] = GetHistoryMark(ctx);
        }
    }
    // Reached only when all components were written: a failure above returns earlier and leaves
    // the surplus documents of the former run in place.
    TidyLinks(links, count, ctx);
    // Writing the last entry makes the colour list reach as far as the components: with 3 colours
    // and 5 components, entry 4 is set to 0. The loop above used the count taken before this.
    if (colourCount < count && count > 0) colours[count - 1] = 0;
    return S_OK;
}

// The areas that took a score image draw it as a raster (an area made
// for the image's type starts as a curve area).
void ShowAsRaster(int32_t id, CVQStatus* ctx) {
    // Only areas of type "Score" are considered. The style is written just where the raster bit is
    // still missing, and one match settles the area, hence the break.
    const CVQVar areas = Cur(ctx)["Areas"];
    for (int32_t a = 0; a < areas.GetSize(); ++a) {
        const CVQVar area = areas[a];
        if (static_cast<int32_t>(area["Type"]) != static_cast<int32_t>(GetHash("Score"))) continue;
        for (int32_t i = 0; i < area["Datas"].GetSize(); ++i)
            if (static_cast<int32_t>(area["Datas"][i]["ID"]) == id && !(static_cast<int32_t>(area["Style"]) & VQAS_RASTER)) {
                area["Style"] |= VQAS_RASTER;
                break;
            }
    }
}

enum class ImageSource { Scores, DcaClasses, HcaClasses };

// The shared path for all three kinds of image; `source` decides where the values come from. The
// manager is touched only for DcaClasses, so the other callers may pass null, and `progress`
// matters only there too.
HRESULT ImportImages(CVQManager* m, int32_t id, int32_t count, int32_t kind, ImageSource source,
                     int32_t progress, CVQStatus* ctx) {
    // As for the spectra: a count below zero would tidy away every image.
    if (count < 0) return E_FAIL;
    const CVQAnalysisNames& a = Analysis(kind);
    const CVQVar cur = Cur(ctx);
    const CVQVar data = cur["Datas"][id];
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims <= 1) return E_FAIL;
    const int32_t spectra = sizes.spectra;
    std::vector<float> values;
    std::vector<int32_t> classes;
    if (source == ImageSource::DcaClasses) {
        // The class list is copied under its lock, so the slow work on documents below runs
        // without holding it.
        std::lock_guard lock(m->m_ClassLock);
        classes.assign(m->m_aClasses.GetData(), m->m_aClasses.GetData() + m->m_aClasses.GetSize());
    } else {
        bool isFloat = false;
        values = FloatsOf(data[a.name]["Scores"], &isFloat);
        if (!isFloat || values.empty()) return E_FAIL;
        // valueOf indexes the scores without a bounds check, so their number must be exactly count
        // times spectra. HCA classes may be fewer, because valueOf checks their range itself.
        if (source == ImageSource::Scores && static_cast<int64_t>(values.size()) != static_cast<int64_t>(count) * spectra)
            return E_FAIL;
    }
    const bool classesFit = static_cast<int32_t>(classes.size()) == spectra;
    const CVQVar links = cur["Depends"][id][a.scores];
    const CVQVar colours = SoloLocals(ctx)[a.colours];
    // The value of spectrum s (below spectra) in the image of component c.
    const auto valueOf = [&](int32_t c, int32_t s) -> float {
        // Scores are stored component by component: with 100 spectra, spectrum 7 of component 2 is
        // at index 207. The class sources give a two-level image instead, 1 for members and 0.001
        // for the rest.
        switch (source) {
            case ImageSource::Scores:
                return values[static_cast<size_t>(c) * spectra + s];
            case ImageSource::HcaClasses:
                // Class numbers count from 1 and images from 0, so image 0 shows class 1. Spectra
                // beyond the end of the list belong to no class.
                return s < static_cast<int32_t>(values.size()) &&
                               values[static_cast<size_t>(s)] == static_cast<float>(c + 1)
                           ? 1.0f
                           : 0.001f;
            case ImageSource::DcaClasses:
                break;
        }
        // Classes are held within 0 and spectra - 1 before the comparison. With 5 spectra a class
        // of 9 becomes 4 and lands in image 3; 0 and negative classes appear in no image. The
        // index is unchecked, so this is reached only when classesFit holds.
        return std::clamp(classes[static_cast<size_t>(s)], 0, spectra - 1) == c + 1 ? 1.0f : 0.001f;
    };
    for (int32_t c = 0; c < count; ++c) {
        int32_t imageID = 0;
        const CVQVar image = LinkedDocument(links[c], ctx, &imageID);
        // The data's axis 1 is dropped and the later ones move down by one: with dims of 3, axes 2
        // and 3 become the image's axes 1 and 2.
        for (int32_t i = 2; i <= sizes.dims; ++i) image["Matrix"]["Axis"][i - 1].CopyFrom(data["Matrix"]["Axis"][i]);
        // A DCA class list that does not cover the spectra writes no value:
        // a new image holds zeros, a reused one keeps its values.
        const bool write = source != ImageSource::DcaClasses || classesFit;
        const CVQVar values0 = image["Matrix"]["Axis"][0]["Values"];
        // The zeroing also gives the block its size, so it has to come before the lines are
        // opened.
        if ((write || !values0.Exists()) && !ZeroFloats(values0, spectra)) return E_FAIL;
        // The line length of the image, taken from its first copied axis. Zero would leave nothing
        // to fill, so it counts as failure.
        const int32_t p = CVQBlock(image["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK, VQ_FLOAT).Count();
        if (p <= 0) return E_FAIL;
        if (write) {
            // Line by line, the spectra in order; lines past "MaxRow" and
            // points past the last spectrum are not written.
            ResultLines lines(image, spectra, p);
            if (!lines.Open()) return E_FAIL;
            // Runs on across the lines rather than restarting: with 10 spectra and 4 points a
            // line, the lines take spectra 0 to 3, 4 to 7, and 8 and 9.
            int32_t s = 0;
            for (int32_t line = 0; line < lines.Count() && s < spectra; ++line) {
                float* x = lines.Line(line);
                if (!x || !image.Exists()) break;
                // All images together share the range from 80 to 100. With 4 images, half way
                // through the second, 2.5 + 5 is cut to 7 and 87 is reported.
                if (source == ImageSource::DcaClasses && (progress & 0xFF))
                    SoloRoot()->RootCall(VQR_PROGRESS, ctx,
                                         static_cast<int32_t>(static_cast<double>(s) / spectra * (20.0 / count) +
                                                              c * 20.0 / count) + 80,
                                         100, nullptr, nullptr, nullptr, nullptr);
                for (int32_t j = 0; j < p && s < spectra; ++j, ++s) x[j] = valueOf(c, s);
            }
        }
        // HCA images leave the type and unit of their value axis as they are.
        if (source != ImageSource::HcaClasses) {
            image["Matrix"]["Axis"][0]["Type"] = "Score";
            image["Matrix"]["Axis"][0]["Unit"] = "a.u.";
        }
        image["Type"] = "Score";
        // A missing link reads 0, which as a path component would pick the
        // first document of "Datas" by position.
        const int32_t modelID = cur["Depends"][id][a.models][c];
        // The title is borrowed from the spectrum of the same component, so the spectra have to be
        // imported before the images. Without a valid link the title is empty.
        image["Title"] = modelID >= VQ_FIRST_KEY ? WideText(cur["Datas"][modelID]["Title"]).c_str() : u"";
        image["Parent"] = data.GetID();
        image["ParentType"] = -2;
        image["Color"] = static_cast<int32_t>(colours[c]);
        SoloRoot()->DataOperation(VQD_HIDE, imageID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        SoloRoot()->DataOperation(VQD_SHOW, imageID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        // Has to follow VQD_SHOW, since it looks for areas that already list this image.
        ShowAsRaster(imageID, ctx);
        MarkResultOrigin(image, data, kind, ctx);
    }
    TidyLinks(links, count, ctx);
    return S_OK;
}

}  // namespace

HRESULT ImportModelSpectra(int32_t id, int32_t count, int32_t kind, CVQStatus* ctx) {
    // The kind is forced into 0 to 4, the five analyses, before it serves as an index.
    return ImportModels(id, count, std::clamp(kind, 0, 4), ctx);
}
HRESULT ImportDCAModelSpectra(int32_t id, int32_t count, CVQStatus* ctx) {
    return ImportModels(id, count, VQ_SOLO_DCA, ctx);
}
HRESULT ImportHCAModelSpectra(int32_t id, int32_t count, CVQStatus* ctx) {
    return ImportModels(id, count, VQ_SOLO_HCA, ctx);
}
HRESULT ImportScoreImages(int32_t id, int32_t count, int32_t kind, CVQStatus* ctx) {
    // Score values come from the data document, so no manager is needed.
    return ImportImages(nullptr, id, count, std::clamp(kind, 0, 4), ImageSource::Scores, 0, ctx);
}
HRESULT ImportDCAClassImages(CVQManager& m, int32_t id, int32_t count, int32_t progress, CVQStatus* ctx) {
    return ImportImages(&m, id, count, VQ_SOLO_DCA, ImageSource::DcaClasses, progress, ctx);
}
HRESULT ImportHCAClassImages(int32_t id, int32_t count, CVQStatus* ctx) {
    return ImportImages(nullptr, id, count, VQ_SOLO_HCA, ImageSource::HcaClasses, 0, ctx);
}

HRESULT UpdateScoreScatter(int32_t mode, int32_t id, int32_t count, int32_t kind, CVQStatus* ctx) {
    kind = std::clamp(kind, 0, 4);
    const CVQAnalysisNames& a = Analysis(kind);
    const CVQVar cur = Cur(ctx);
    // BuildDendrogram uses this same link, so for one data document the scatter and the dendrogram
    // take turns in a single linked document.
    const CVQVar link = cur["Depends"][id]["SoloC"][0];
    if (!(mode & 0x10)) {
        // Because the document is shared, switching one plot off must not remove it while another
        // analysis still has its plot on.
        if (IsOtherAnalysisPlotShown(kind, ctx) == S_OK) return S_OK;
        const int32_t d = link;
        if (d != 0) cur["Datas"][d].Remove(1);
        return S_OK;
    }
    const CVQVar area = cur["Areas"]["Distr"];
    if (!area.Exists()) return E_FAIL;
    int32_t x = SoloParams(ctx)[a.show][0];
    int32_t y = SoloParams(ctx)[a.show][1];
    const CVQVar data = cur["Datas"][id];
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims <= 1 || count < 1) return E_FAIL;
    const int32_t spectra = sizes.spectra;
    bool isFloat = false;
    const std::vector<float> scores = FloatsOf(data[a.name]["Scores"], &isFloat);
    // An exact size is what makes the component times spectra indexing below valid without further
    // checks.
    if (!isFloat || static_cast<int64_t>(scores.size()) != static_cast<int64_t>(count) * spectra) return E_FAIL;
    area["PointsMode"] = 1;
    area["MarginXY"] = 5;
    int32_t scatterID = 0;
    const CVQVar scatter = LinkedDocument(link, ctx, &scatterID);
    // The stored choice may date from a run with more components: with 3 components, a 5 becomes
    // 2. A count of at least 1 was ensured above, so the range is never empty.
    x = std::clamp(x, 0, count - 1);
    y = std::clamp(y, 0, count - 1);
    // Component x supplies the positions on axis 1 and component y those on axis 2, each a run of
    // `spectra` floats taken from the flat scores.
    for (auto [axis, component] : {std::pair{1, x}, std::pair{2, y}}) {
        const CVQVar node = scatter["Matrix"]["Axis"][axis];
        if (!NewFloats(node["Values"], scores.data() + static_cast<size_t>(component) * spectra, spectra, VQT_NEW_BLOCK))
            return E_FAIL;
        char text[64];
        std::snprintf(text, sizeof text, "%s %i", a.axisLabel, component + 1);
        node["Type"] = text;
        node["QType"] = 1;
        // The "%s" is kept literally in the label. The joined string lives until the end of this
        // statement, which is long enough for the assignment.
        node["Label"] = (std::string(text) + "%s").c_str();
    }
    std::vector<float> best(static_cast<size_t>(spectra), 0.0f);
    for (int32_t i = 0; i < spectra; ++i) {
        // Finds the component with the highest score for this spectrum. Only a greater score
        // replaces the current one, so a tie goes to the lower index: 0.2, 0.7, 0.7 gives 1. The
        // index becomes the point's value on axis 0.
        int32_t k = 0;
        for (int32_t c = 1; c < count; ++c)
            if (scores[static_cast<size_t>(c) * spectra + i] > scores[static_cast<size_t>(k) * spectra + i]) k = c;
        best[static_cast<size_t>(i)] = static_cast<float>(k);
    }
    if (!NewFloats(scatter["Matrix"]["Axis"][0]["Values"], best.data(), spectra)) return E_FAIL;
    // One entry per component, matching the indices 0 to count - 1 stored as values above.
    for (int32_t c = 0; c < count; ++c) scatter["PointColors"][c] = 0;
    scatter["Type"] = "Distr";
    char title[64];
    std::snprintf(title, sizeof title, "%s_%i_%i", a.name, x + 1, y + 1);
    scatter["Title"] = Widen(title).c_str();
    SoloRoot()->DataOperation(VQD_SHOW, scatterID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    MarkResultOrigin(scatter, data, kind, ctx);
    return S_OK;
}

// Turns the linked node list of the cluster result into flat arrays, indexed by position, plus two
// axes. As with the scatter, a mode without bit 0x10 removes the plot instead. The 0 returned is
// S_OK.
HRESULT BuildDendrogram(int32_t mode, int32_t key, int32_t count, int32_t index, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const CVQVar link = cur["Depends"][key]["SoloC"][0];
    if (!(mode & 0x10)) {
        if (IsOtherAnalysisPlotShown(index, ctx) == S_OK) return 0;
        const int32_t d = link;
        if (d != 0) cur["Datas"][d].Remove(1);
        return 0;
    }
    // The tree is read from the active image, while `key` names the data whose link, sizes and
    // scores are used.
    const CVQVar md = cur["Datas"][ActiveImage(ctx)]["HCA"]["MD"];
    if (!md["Dendomax"].Exists()) return E_FAIL;
    const CVQVar area = cur["Areas"]["Distr"];
    if (!area.Exists()) return E_FAIL;
    const CVQVar data = cur["Datas"][key];
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims <= 1) return E_FAIL;
    {
        // The scores serve only as a check that the results fit the given count; no value of them
        // goes into the tree.
        CVQBlock scores(data["HCA"]["Scores"], VQT_GET_BLOCK, VQ_FLOAT);
        if (!scores.IsFloats() || static_cast<int64_t>(scores.Count()) != static_cast<int64_t>(count) * sizes.spectra)
            return E_FAIL;
    }
    const int32_t k = md["Dendomax"];
    // Both axes divide by the node count less one: a tree needs two nodes. A
    // count beyond the nodes listed (damaged results) names nodes there are none of.
    if (k < 2 || k > md["Dendo"].GetSize()) return E_FAIL;
    area["PointsMode"] = 3;
    area["Style"] |= 1;
    int32_t dendoID = 0;
    const CVQVar d = LinkedDocument(link, ctx, &dendoID);
    d["DendoMode"] = 2;
    // Four integers per node: the position of the upper child, that of the lower child, an entry
    // left at 0, and the flags.
    std::vector<int32_t> tree(static_cast<size_t>(4) * k, 0), indices(static_cast<size_t>(k), 0),
        colours(static_cast<size_t>(k), 0);
    std::vector<float> distances(static_cast<size_t>(k), 0.0f);
    double maxDist = 0;
    int32_t terminals = 0;
    const CVQVar dendo = md["Dendo"];
    // Nodes are numbered from 1 and written in reverse, so node n goes to position k - n: with 5
    // nodes, node 5 is at 0 and node 1 at 4.
    for (int32_t n = k; n >= 1; --n) {
        const size_t j = static_cast<size_t>(k - n);
        const int32_t up = dendo[n]["up"], down = dendo[n]["down"];
        const double value = dendo[n]["value"];
        int32_t flags = 0;
        if (value > maxDist) maxDist = value;
        distances[j] = static_cast<float>(value);
        // Child numbers are turned into positions by the same rule: with 5 nodes, child 2 is at 3.
        // A node without this child keeps the 0 from the initial fill.
        if (up > 0) {
            // Bit 1 says that the upper child has an "up" entry of its own; bit 2 below says the
            // same of the lower child and "down". Both set give 3.
            if (dendo[up]["up"].Exists()) flags |= 1;
            tree[4 * j] = k - up;
        }
        if (down > 0) {
            if (dendo[down]["down"].Exists()) flags |= 2;
            tree[4 * j + 1] = k - down;
        }
        // A node with neither child is a leaf; their number scales the second axis.
        if (up == 0 && down == 0) ++terminals;
        tree[4 * j + 3] = flags;
        indices[j] = dendo[n]["index"].Exists() ? static_cast<int32_t>(dendo[n]["index"]) : 0;
    }
    auto ints = [&](const char* name, const std::vector<int32_t>& values) {
        // A vector's whole content goes into a new integer block under the given name; false stops
        // the build when no block is had.
        CVQBlock block(d[name], VQT_NEW_BLOCK, VQ_INT, static_cast<int32_t>(values.size()));
        if (!block.Data()) return false;
        std::copy(values.begin(), values.end(), block.Ints());
        return true;
    };
    if (!ints("DendoTree", tree) || !ints("DendoIndex", indices) || !ints("DendoColors", colours)) return E_FAIL;
    if (!NewFloats(d["DendoDist"], distances.data(), k, VQT_NEW_BLOCK)) return E_FAIL;
    d["Type"] = "Distr";
    // Eleven entries, 0 to 10 inclusive.
    for (int32_t i = 0; i <= 10; ++i) d["Colors"][i] = 0;
    std::vector<float> axis(static_cast<size_t>(k));
    // Even steps from 0 to the largest distance: with 5 nodes and a maximum of 8 the values are 0,
    // 2, 4, 6 and 8. The divisor is at least 1 because k below 2 was turned away.
    for (int32_t i = 0; i < k; ++i) axis[static_cast<size_t>(i)] = static_cast<float>(i * maxDist / (k - 1));
    if (!NewFloats(d["Matrix"]["Axis"][1]["Values"], axis.data(), k, VQT_NEW_BLOCK)) return E_FAIL;
    d["Matrix"]["Axis"][1]["Type"] = "Distance";
    d["Matrix"]["Axis"][1]["Label"] = "Distance";
    // In 64 bits: position x terminals passes 2^31 in a tree of some 46,000 nodes.
    for (int32_t i = 0; i < k; ++i)
        axis[static_cast<size_t>(i)] = static_cast<float>(int64_t{i} * terminals / (k - 1));
    // The division is done in integers, so the positions are whole numbers: 5 nodes with 3 leaves
    // give 0, 0, 1, 2 and 3.
    if (!NewFloats(d["Matrix"]["Axis"][2]["Values"], axis.data(), k, VQT_NEW_BLOCK)) return E_FAIL;
    d["Matrix"]["Axis"][2]["Type"] = "Numbers";
    d["Matrix"]["Axis"][2]["Label"] = "Numbers";
    if (!NewFloats(d["Matrix"]["Axis"][0]["Values"], nullptr, 1)) return E_FAIL;
    d["Title"] = u"HCA";
    // Shown only after all blocks are in place; a failure earlier returns without showing the
    // document.
    SoloRoot()->DataOperation(VQD_SHOW, dendoID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    MarkResultOrigin(d, data, VQ_SOLO_HCA, ctx);
    return 0;
}

// Both arguments arrive as integers and are cast back to pointers. A null drawer ends the call at
// once, while a null data path only rules out the "Distr" branch. The result is 0 on every path.
int32_t PaintLimitLines(void*, intptr_t dataArg, intptr_t drawerArg, CVQStatus* ctx) {
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerArg);
    auto* dataPath = reinterpret_cast<CVQVar*>(dataArg);
    if (!drawer || !(drawer->m_nItem & 1)) return 0;
    const CVQVar area = drawer->m_Area;
    const int32_t type = area["Type"];
    if (type == static_cast<int32_t>(GetHash("Score"))) {
        const CVQVar prediction = GetPredictionNode(ctx);
        const int32_t n = prediction["ApplyMatrix"].GetSize();
        // Nothing is drawn without an applied matrix or when bit 0x100 of "ShowLimit" is off. The
        // number of matrices also sets how far the lines reach, from 0 to n.
        if (n < 1 || !(static_cast<int32_t>(area["MVA"]["ShowLimit"]) & 0x100)) return 0;
        const double target = area["MVA"]["Target"], acceptance = area["MVA"]["Acceptance"];
        CVQVar colour = area["LimConc"]["Color"], pen = area["LimConc"]["Pen"];
        void* solidSaved = nullptr;
        HGDIOBJ solid = drawer->SelectStyle(&colour, &pen, 255, 0, 0, 0, &solidSaved);
        // Equal heights at both ends make this a horizontal line. A target of 10 with an
        // acceptance of 0.5 gives a line at 10 and, in the second style, lines at 10.5 and 9.5.
        drawer->DrawBox(0, target, n, target, 0);
        void* dottedSaved = nullptr;
        HGDIOBJ dotted = drawer->SelectStyle(&colour, &pen, 255, 0, 0, 0x1000, &dottedSaved);
        drawer->DrawBox(0, target + acceptance, n, target + acceptance, 0);
        drawer->DrawBox(0, target - acceptance, n, target - acceptance, 0);
        // The styles are undone in reverse order of selection, each with the code and saved
        // pointer of its own SelectStyle call, and only if that call returned an object.
        if (dotted) drawer->RestoreStyle(0x1000, dotted, dottedSaved);
        if (solid) drawer->RestoreStyle(0, solid, solidSaved);
        return 0;
    }
    if (type == static_cast<int32_t>(GetHash("Distr")) && dataPath) {
        const CVQVar data = *dataPath;
        float limits[4];
        const char* names[4] = {"minx", "miny", "maxx", "maxy"};
        for (int32_t i = 0; i < 4; ++i) {
            // All four limits are needed; if one is missing nothing is drawn, since drawing starts
            // only after the loop.
            if (!data[names[i]].Exists()) return 0;
            // Read in single precision; a limit past its range or no number draws no line.
            const double v = data[names[i]];
            // Written as a negated comparison so that NaN, for which every comparison is false, is
            // turned away along with infinities and values too large for a float.
            if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))) return 0;
            limits[i] = static_cast<float>(v);
        }
        // Both axes share one range, the smaller minimum to the larger maximum. Minima of 1 and
        // 0.5 with maxima of 9 and 12 give the end points (0.5, 0.5) and (12, 12), on the diagonal
        // where x equals y.
        const double lo = limits[1] < limits[0] ? limits[1] : limits[0];
        const double hi = limits[3] > limits[2] ? limits[3] : limits[2];
        CVQVar colour = area["LimConc"]["Color"], pen = area["LimConc"]["Pen"];
        void* saved = nullptr;
        HGDIOBJ made = drawer->SelectStyle(&colour, &pen, 255, 0, 0, 0x1000, &saved);
        drawer->DrawBox(lo, lo, hi, hi, 0);
        if (made) drawer->RestoreStyle(0x1000, made, saved);
    }
    return 0;
}
