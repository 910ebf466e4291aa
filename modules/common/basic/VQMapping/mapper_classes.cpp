// The class-distribution view of an image: cluster images, the dendrogram
// class image and the score scatter, kept in the image's "Class" child.

#include <algorithm>
#include <cmath>
#include <string>

#include "modules/common/basic/VQMapping/mapper_classes.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"

namespace {

// Moves each 8-bit channel along a ramp that starts near half its value, for g from 0 to 7. A
// channel of 255 gives 109 at g = 0, 127 at g = 1 and 235 at g = 7, so a higher g is lighter and
// the full colour is never reached. Each channel is worked out on its own, so byte order does not
// matter.
int32_t Shade(int32_t colour, int32_t g) {
    int32_t out = 0;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const int32_t v = (colour >> shift) & 0xFF;
        const int32_t c = v / 2 + ((v - 1 - v / 2) * (g - 1)) / 7;
        out |= (c & 0xFF) << shift;
    }
    return out;
}

// Cuts entries off the end until keep are left, so a palette from an earlier, longer build leaves
// no extra colours behind.
void TrimColours(const CVQVar& colours, int32_t keep) {
    while (colours.GetSize() > keep) {
        const int32_t n = colours.GetSize();
        colours[n - 1].Remove(1);
        // An entry that does not go away would otherwise keep this loop running for ever.
        if (colours.GetSize() == n) break;
    }
}

// Writes one value per spectrum into K's values, line by line.
int32_t WriteClassLines(const CVQVar& k, const std::vector<float>& classes, int32_t repeat) {
    const CVQVar values = k["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    int32_t kind = VQ_FLOAT;
    // A count of 0 asks for no new size: the block is opened as it stands, so k must already have
    // its final shape when this runs. The return value is the number of values in it.
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED, &kind);
    // Classes are floats: a block of another kind is never written as floats.
    if (!block || count <= 0 || (kind & VQ_KIND_MASK) != VQ_FLOAT) {
        if (block) values.Release(block, VQT_EDIT_BLOCK_PAGED);
        return E_FAIL;
    }
    const int32_t n = static_cast<int32_t>(classes.size());
    // repeat lines that each carry the classes from the first on, or the classes in order
    const int32_t width = repeat > 1 ? count / repeat : std::max(count / std::max(n, 1), 1);
    const int32_t lines = count / std::max(width, 1);
    int32_t points = width;
    // From here on the block is used through access; this function releases it itself only on the
    // early return above.
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                           &points);
    for (int32_t l = 0; l < lines; ++l) {
        int32_t total = lines;
        float* line = access.GetLine(l, nullptr, nullptr, width, &total, nullptr, nullptr);
        if (!line) return E_FAIL;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t at = repeat > 1 ? i : l * width + i;
            // Values beyond the last class become 0, the class of spectra that belong to no model.
            line[i] = at < n ? classes[at] : 0.0f;
        }
    }
    return 0;
}

}  // namespace

// Gives each visible spectrum the number of the nearest model, from 1 to u, and writes those
// numbers into a copy of the image's first score data, which supplies the shape. Field 2 draws one
// flat colour per class; field 3 also shades by distance within the class. With no models every
// spectrum stays in class 0.
int32_t CVQMapClasses::BuildClusterImage(const CVQVar& image, const CVQVar& k, int32_t spectra,
                                     int32_t field, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar templ = cur["Datas"][cur["Depends"][image.GetID()]["Score"][0].Get(0)];
    const CVQVar list = GetModelList(ctx, 0);
    const int32_t u = list.GetSize();
    CVQVar path = image;
    double lo = 0, hi = 0, span = 0;
    m_pRoot->GetLimits(&path, 0, &lo, &hi, &span, 0);
    // The threshold is a percentage of the image's own range: limits of 10 and 210 with a ModelThr
    // of 10 give a level of 30.
    const double level = lo + (hi - lo) * Params(ctx)["ModelThr"].Get(0.0) / 100.0;
    CVQBlock axis(image["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return E_FAIL;
    const int32_t P = axis.Count();
    std::vector<float> models(static_cast<size_t>(u) * P, 0.0f);
    for (int32_t j = 0; j < u; ++j) {
        const CVQVar model = cur["Datas"][list[j].Get(0)];
        CVQBlock x(model["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        CVQBlock y(model["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!x.IsFloats() || !y.IsFloats()) return E_FAIL;
        float* row = models.data() + static_cast<int64_t>(j) * P;
        // Every model is resampled onto the image's spectral axis, so that point l means the same
        // position in model and spectrum when the two are subtracted below.
        m_pRoot->Interpolate(axis.Floats(), row, P, x.Floats(), y.Floats(),
                             std::min(x.Count(), y.Count()), VQ_FLOAT, 0, 0, 0, 1);
        // Dividing by the sum of absolute values makes the comparison depend on shape and not on
        // intensity; the spectra get the same treatment in the scan. An all-zero model is left as
        // it is.
        const double s = SumAbs(row, P);
        if (s != 0.0)
            for (int32_t i = 0; i < P; ++i) row[i] = static_cast<float>(row[i] / s);
    }
    const int32_t mode = Params(ctx)["ModelMode"];
    const bool progress =
        m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) == 0;
    static const char kProgressText[] = "Cluster image generation";
    std::vector<float> classes(spectra, 0.0f), distance(spectra, 0.0f);
    // Slot 0 stands for "no class" and is never filled, so class c can index these arrays
    // directly.
    std::vector<double> low(u + 1, 0.0), high(u + 1, 0.0);
    std::vector<uint8_t> seen(u + 1, 0);
    CVQTreeRows rows(image, m_pRoot, ctx);
    CVQFloatArray work;
    // Hidden spectra are not visited: they keep class 0 and are drawn white.
    const bool read = rows.Scan([&](const float* line, int32_t length, int32_t, int32_t n) {
        // Stops before a position outside classes and distance could be written.
        if (n >= spectra) return false;
        if (progress)
            m_pRoot->RootCall(VQR_PROGRESS, ctx, n, spectra, const_cast<char*>(kProgressText),
                              nullptr, nullptr, nullptr);
        const int32_t points = std::min(P, length);
        // The callback reuses work and updates low, high and seen without a lock, so it relies on
        // lines arriving one at a time.
        const float* x =
            CVQModelEngine::PrepareSpectrum(work, level, mode & 0xff, line, points, false);
        // A spectrum that yields no prepared data keeps class 0, like the hidden ones.
        if (!x || u == 0) return true;
        double s = SumAbs(x, points);
        if (s == 0.0) s = 1.0;
        int32_t best = 0;
        double bestD = 0.0;
        for (int32_t j = 0; j < u; ++j) {
            double d = 0.0;
            for (int32_t l = 0; l < points; ++l) {
                const double e = x[l] / s - models[int64_t(j) * P + l];
                d += e * e;
            }
            // The strict comparison gives a tie to the model that comes first in the list.
            if (j == 0 || d < bestD) bestD = d, best = j;
        }
        const int32_t c = best + 1;
        classes[n] = static_cast<float>(c);
        distance[n] = static_cast<float>(bestD);
        // low and high start at 0, which is no real distance, so the first member of a class must
        // set both whatever its value; seen tells that case apart.
        if (!seen[c] || bestD < low[c]) low[c] = bestD;
        if (!seen[c] || bestD > high[c]) high[c] = bestD;
        seen[c] = 1;
        return true;
    });
    // Ends the progress display before the result is tested, so a failed scan does not leave it
    // open.
    if (progress)
        m_pRoot->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    // Lines past one that cannot be read have no class: no image is drawn.
    if (!read) return E_FAIL;
    if (field == 3) {
        // The scan keeps squared distances, which is enough to find the nearest model; the roots
        // are needed only here, where the spread within a class is scaled.
        for (int32_t c = 1; c <= u; ++c) low[c] = std::sqrt(low[c]), high[c] = std::sqrt(high[c]);
        for (int32_t n = 0; n < spectra; ++n) {
            const int32_t c = static_cast<int32_t>(classes[n]);
            const double range = c > 0 ? high[c] - low[c] : 0.0;
            // The closest member keeps c and the farthest gets c - 0.9, so classes never overlap.
            // For c = 2 with low 0.1 and high 0.5, a root distance of 0.3 gives 2 - 0.2 * 0.9 /
            // 0.4 = 1.55. A class whose members are all equally far has no range and keeps the
            // whole number.
            if (c > 0 && range != 0.0)
                classes[n] =
                    static_cast<float>(c - (std::sqrt(distance[n]) - low[c]) * 0.9 / range);
        }
    }
    // The copy comes before values, colours and title are written, since it brings in those of the
    // score data.
    k.CopyFrom(templ);
    int32_t repeat = 1;
    {
        CVQVar kPath = k;
        int32_t highest = 0, lengths[VQ_MAX_AXES] = {}, kind = 0, p2 = 1, p3 = 1;
        if (m_pRoot->GetMatrixSize(&kPath, &highest, lengths, &kind, &p2, &p3) < 2) {
            // A line of spectra is shown as three identical lines.
            const int32_t points = std::max(lengths[0], 1);
            {
                CVQBlock lines(k["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 3);
                if (!lines.Data() || lines.Count() < 3) return E_FAIL;
                for (int32_t i = 0; i < 3; ++i) lines.Floats()[i] = static_cast<float>(i + 1);
            }
            const CVQVar values = k["Matrix"]["Axis"][0]["Values"];
            void* created = nullptr;
            const int32_t total = 3 * points;
            // Only creates the enlarged block; WriteClassLines opens it again to fill it, so it is
            // released at once. A block of any other size counts as a failure.
            if (values.Call(VQ_FLOAT, &created, total, VQT_NEW_BLOCK_PAGED) != total || !created) {
                if (created) values.Release(created, VQT_NEW_BLOCK_PAGED);
                return E_FAIL;
            }
            values.Release(created, VQT_NEW_BLOCK_PAGED);
            repeat = 3;
        }
    }
    if (WriteClassLines(k, classes, repeat) != 0) return E_FAIL;
    const CVQVar colours = k["Colors"], keys = k["KfColors"];
    colours[0] = 0xFFFFFF;
    keys[0] = 0.0;
    int32_t entry = 1;
    for (int32_t c = 1; c <= u; ++c) {
        const int32_t colour = Params(ctx)["Colors"][c - 1].Get(0);
        if (field == 2) {
            colours[entry] = colour;
            // Whole class numbers fall between the half-step keys: class 2 lies between 1.5 and
            // 2.5.
            keys[entry++] = c - 0.5;
        } else {
            for (int32_t g = 0; g < 8; ++g) {
                colours[entry] = Shade(colour, g);
                // The eight keys of a class start at its farthest value, c - 0.9, and rise by
                // 0.125: class 2 runs from 1.1 to 1.975. The darkest shade therefore belongs to
                // the worst match and the lightest to the best.
                keys[entry++] = (c - 1) + 0.1 + g / 8.0;
            }
        }
    }
    // The keys have one entry more than the colours, to close the last interval. Three classes in
    // field 2 give 4 colours and the keys 0, 0.5, 1.5, 2.5 and 4.
    keys[entry] = u + 1;
    TrimColours(colours, entry);
    k["Title"] = u"Clusters";
    return 0;
}

// Draws the classes found by the hierarchical build in BuildModels, without comparing any spectra
// again. It fails when DendoIndex or DendoColors is missing or not of integer kind.
int32_t CVQMapClasses::BuildDendrogramClassImage(const CVQVar& image, const CVQVar& k, int32_t spectra,
                                             CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    std::vector<float> classes(spectra, 0.0f);
    {
        CVQBlock index(image["DendoIndex"], VQT_GET_BLOCK);
        CVQBlock colours(image["DendoColors"], VQT_GET_BLOCK);
        if (index.Kind() != VQ_INT || !index.Data() || colours.Kind() != VQ_INT || !colours.Data())
            return E_FAIL;
        for (int32_t p = 0; p < std::min(index.Count(), colours.Count()); ++p) {
            const int32_t s = index.Ints()[p];
            // Both blocks run in dendrogram order, and index leads back to the position in the
            // image: index {4, 0} with colours {2, 1} puts class 2 at spectrum 4 and class 1 at
            // spectrum 0. Spectra not listed keep 0.
            if (s >= 0 && s < spectra) classes[s] = static_cast<float>(colours.Ints()[p]);
        }
    }
    k.CopyFrom(cur["Datas"][cur["Depends"][image.GetID()]["Score"][0].Get(0)]);
    if (WriteClassLines(k, classes, 1) != 0) return E_FAIL;
    const int32_t n = GetModelList(ctx, 0).GetSize();
    const CVQVar colours = k["Colors"], keys = k["KfColors"];
    colours[0] = 0xFFFFFF;
    keys[0] = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        colours[i].CopyFrom(Params(ctx)["Colors"][i - 1]);
        keys[i] = i - 0.5;
    }
    keys[n + 1] = n + 1;
    TrimColours(colours, n + 1);
    k["Title"] = u"Dendogramm";
    return 0;
}

// Plots each spectrum as a point, with score s0 on axis 1 and score s1 on axis 2; axis 0 holds the
// number of its highest score. Both indices must be below the number of scores, which
// UpdateClassView ensures by clamping them.
int32_t CVQMapClasses::BuildScoreScatter(const CVQVar& k, const CVQVar& scores, int32_t s0, int32_t s1,
                                     int32_t spectra, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t c = scores.GetSize();
    std::vector<float> all(static_cast<size_t>(c) * spectra, 0.0f);
    for (int32_t j = 0; j < c; ++j) {
        CVQBlock v(cur["Datas"][scores[j].Get(0)]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!v.IsFloats()) return E_FAIL;
        // A score data shorter than the image leaves zeros for the rest, and a longer one is cut,
        // so every row of all has exactly spectra values.
        std::copy(v.Floats(), v.Floats() + std::min(v.Count(), spectra),
                  all.begin() + static_cast<int64_t>(j) * spectra);
    }
    std::string types[2];
    for (int32_t a = 1; a <= 2; ++a) {
        const int32_t from = a == 1 ? s0 : s1;
        CVQBlock out(k["Matrix"]["Axis"][a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, spectra);
        if (!out.Data() && spectra > 0) return E_FAIL;
        std::copy(all.begin() + int64_t(from) * spectra, all.begin() + int64_t(from + 1) * spectra,
                  out.Floats());
        const CVQWString title = cur["Datas"][scores[from].Get(0)]["Title"].GetWString();
        types[a - 1] = kestrola::os::utf16ToCp1252(title.c_str() ? title.c_str() : u"");
        k["Matrix"]["Axis"][a]["Type"] = types[a - 1].c_str();
    }
    k["PointColors"].CopyFrom(Params(ctx)["Colors"]);
    {
        CVQBlock out(k["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, spectra);
        if (!out.Data() && spectra > 0) return E_FAIL;
        for (int32_t i = 0; i < spectra; ++i) {
            int32_t b = 0;
            // All scores compete here, not just the two plotted. Scores of 0.2, 0.7 and 0.7 give
            // 1, as a tie stays with the lower index.
            for (int32_t j = 1; j < c; ++j)
                if (all[int64_t(j) * spectra + i] > all[int64_t(b) * spectra + i]) b = j;
            out.Floats()[i] = static_cast<float>(b);
        }
    }
    // Built whole, not in a fixed buffer: a long title is not cut.
    const std::u16string title = u"Scores_" + kestrola::os::cp1252ToUtf16(types[0]) + u"_" +
                                 kestrola::os::cp1252ToUtf16(types[1]);
    k["Title"] = title.c_str();
    return 0;
}

// Brings the class child of image q up to date: hides the child of the image shown before, then
// reuses, rebuilds or hides the one for q. It does nothing while NewModel holds the busy flag, as
// the models are changing then.
int32_t CVQMapClasses::UpdateClassView(int32_t q, CVQStatus* ctx) {
    if (m_Engine.m_bBusy.load() || !ctx || !ctx->m_pCurrVars) return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar area = cur["Areas"]["Distr"];
    if (!area.Exists()) return E_FAIL;
    const int32_t mode = Params(ctx)["ModelMode"];
    // Bits 20 to 22 choose the view, so a mode of 0x300080 gives field 3. show keeps only the bits
    // that take part in the stamp test.
    const int32_t field = (mode >> 20) & 7;
    const int32_t show = mode & (0x80 | 0xF00000);
    const CVQVar oldClass = Locals(ctx)["OldClassID"];
    const int32_t old = oldClass;
    if (old != 0 && old != q) {
        const int32_t child = cur["Children"][old]["Class"][0];
        if (child) Show(VQD_HIDE, child, ctx);
    }
    oldClass = q;
    const CVQVar childNode = cur["Children"][q]["Class"][0];
    int32_t w = childNode;
    if (field == 0) {
        if (w) Show(VQD_HIDE, w, ctx);
        return 0;
    }
    const CVQVar scores = cur["Depends"][q]["Score"];
    const int32_t c = scores.GetSize();
    // The inner max keeps the upper bound at 0 or more when there are no scores, as std::clamp
    // needs bounds in order; the c == 0 test then rejects that case.
    const int32_t s0 = std::clamp(Params(ctx)["ClassShow"][0].Get(0), 0, std::max(c - 1, 0));
    const int32_t s1 = std::clamp(Params(ctx)["ClassShow"][1].Get(0), 0, std::max(c - 1, 0));
    if (c == 0 || !scores[s0].Get(0) || !scores[s1].Get(0) ||
        !cur["Datas"][scores[s0].Get(0)].Exists() || !cur["Datas"][scores[s1].Get(0)].Exists()) {
        // Without usable scores the child has nothing to show, so it is deleted and not merely
        // hidden.
        if (w) cur["Datas"][w].Remove(1);
        return E_FAIL;
    }
    const CVQVar image = cur["Datas"][q];
    CVQVar path = image;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 1, p3 = 1;
    if (m_pRoot->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &p3) < 2) return E_FAIL;
    const int32_t spectra = p2;
    int32_t dirty = 0;
    for (int32_t j = 0; j < c; ++j)
        dirty = std::max(dirty, StampOf(cur["Datas"][scores[j].Get(0)]));
    // Packs the pair into one stamp: scores 2 and 3 give 131. Pairs stay distinct as long as s1 is
    // below 64.
    const int32_t numb = s0 * 64 + s1;
    const int32_t colour = StampOf(Params(ctx)["Colors"]);
    CVQVar k;
    m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, w, ctx, &k, &w, 0, nullptr, nullptr, nullptr);
    // The call may have handed out a new ID in w; storing it lets the next update find the same
    // child.
    childNode = w;
    k = cur["Datas"][w];
    const CVQVar stamp = k["Stamp"];
    // Only these four stamps decide whether the child is reused, so a new input that should cause
    // a rebuild has to be reflected in one of them.
    if (stamp["Dirty"].Exists() && stamp["Dirty"].Get(0) == dirty && stamp["Numb"].Get(0) == numb &&
        stamp["Color"].Get(0) == colour && stamp["ShowMode"].Get(0) == show) {
        Show(VQD_SHOW, w, ctx);
        return 0;
    }
    int32_t result = 0;
    switch (field) {
        case 2:
        case 3:
            result = BuildClusterImage(image, k, spectra, field, ctx);
            // Every case sets or removes both area settings, so none carries over from the view
            // shown before.
            area["PointsMode"].Remove(1);
            area["MarginXY"].Remove(1);
            break;
        case 5:
            result = BuildDendrogramClassImage(image, k, spectra, ctx);
            area["PointsMode"].Remove(1);
            area["MarginXY"].Remove(1);
            break;
        case 4:
            result = BuildDendrogramView(image, k, mode, ctx);
            area["PointsMode"] = 3;
            area["MarginXY"].Remove(1);
            break;
        default:
            result = BuildScoreScatter(k, scores, s0, s1, spectra, ctx);
            area["PointsMode"] = 1;
            area["MarginXY"] = 5;
            break;
    }
    // Set after the build, because the image builders begin by copying a score data into k.
    k["Type"] = "Distr";
    // A half-built child keeps stamps that never match, so the next pass builds it again.
    if (result == 0) {
        stamp["Dirty"] = dirty;
        stamp["Numb"] = numb;
        stamp["Color"] = colour;
        stamp["ShowMode"] = show;
    } else {
        // The reuse test above requires Dirty to exist, so removing it alone is enough to force a
        // rebuild.
        stamp["Dirty"].Remove(1);
    }
    Show(VQD_SHOW, w, ctx);
    return result;
}
