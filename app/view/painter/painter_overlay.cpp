// The acquisition overlay: on an image area that accepts impositions, where
// the data of the other imposing areas were acquired (the region of a map,
// the line of a line scan, the points of a point list), in the data's colour
// with its title and acquisition grid. The acquisition cursor of a data is
// filled from the data's extent on the axes the image shares with it; those
// writes are quiet, so drawing an overlay never marks the data changed.
#include <algorithm>
#include <cmath>

#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "sdk/vq_cursor_codes.h"

namespace {

// Draws, over an image's last item, the places where other areas' data were acquired.
// PaintImpositions walks the tree's areas, picks the entries that impose themselves, brings the
// acquisition cursor up to date, converts it to this drawer's pixels and hands it to the outline,
// label, profile and grid routines. The bits below are read from an area's Imposition value and
// decide which parts appear. FindAxisByType links the two sides: an image axis and a data axis
// belong together when their Type keys are equal.
constexpr uint32_t kImposes = 0x20;
constexpr uint32_t kGrid = 0x02;
constexpr uint32_t kOutline = 0x08;
constexpr uint32_t kTitle = 0x10;
constexpr uint32_t kFarTitle = 0x04;

int32_t TypeKey(const CVQVar& data, int32_t axis) {
    return data["Matrix"]["Axis"][axis]["Type"];
}

// The data of an ID; a missing ID reads 0, which names no data (a small
// number would select a data by its position in the list).
CVQVar DataOfId(const CVQVar& tree, int32_t id) {
    return tree["Datas"][id >= VQ_FIRST_KEY ? id : -1];
}

// A title's place, held well inside the pixel range: a region far off the
// image has its pixels at the range's ends, and the label adds its own size.
int32_t LabelPlace(double pixel) {
    // 2^30 leaves as much room again below the 32-bit limit: a pixel of 2147483647 becomes
    // 1073741824, and a gap or text width added to it still fits.
    constexpr double kFar = 1 << 30;
    return static_cast<int32_t>(std::clamp(pixel, -kFar, kFar));
}

}  // namespace

// Axes count from 1, so a caller that indexes a lengths array subtracts one. The first axis with
// the key wins; null data, no current root or no match give -1, which has to be tested before any
// indexing.
int32_t CVQPainter::FindAxisByType(CVQVar* data, int32_t key) {
    CVQRoot* root = CVQViewState::Current().Root();
    if (!data || !root) return -1;
    const int32_t d = root->GetMatrixSize(data, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int32_t n = 1; n <= d; ++n)
        if (TypeKey(*data, n) == key) return n;
    return -1;
}

int32_t CVQPainter::PaintImpositions(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    if (!data || !drawer || !ctx || !ctx->m_pCurrVars) return S_OK;
    const uint32_t style = drawer->m_nStyle;
    // Waiting for the item flagged last draws the overlay once rather than per item, on top of
    // those before it.
    if (!(style & 1) || !(style & VQAS_RECEIVES_OVERLAYS) || (style & VQAS_KEEP_OVERLAY_SUM) ||
        !(drawer->m_nItem & VQIF_LAST))
        return S_OK;
    CVQRoot* root = drawer->View().Root();
    if (!root) return S_OK;
    const CVQVar tree = *ctx->m_pCurrVars;
    const CVQVar areas = tree["Areas"];
    const int32_t self = drawer->m_Area.GetID();
    const int32_t typeX = TypeKey(*data, 1), typeY = TypeKey(*data, 2);
    CVQVar impoStyle = drawer->m_Area["ImpoStyle"];
    for (int32_t i = 0, count = areas.GetSize(); i < count; ++i) {
        const CVQVar r = areas[i];
        const uint32_t imposition = static_cast<uint32_t>(static_cast<int32_t>(r["Imposition"]));
        // 0x1E is the sum of the grid, far-title, outline and title bits, so an area that sets
        // 0x20 alone asks for no part and is skipped.
        if (!(imposition & kImposes) || !(imposition & 0x1E) || r.GetID() == self) continue;
        std::vector<int32_t> entries;
        // The numbers collected are positions in the area's own Datas list, not in the tree's; the
        // entry's ID leads from one to the other.
        if (static_cast<int32_t>(r["Style"]) & VQAS_SEVERAL)
            for (int32_t k = 0, n = r["Datas"].GetSize(); k < n; ++k) entries.push_back(k);
        else
            entries.push_back(r["ActData"]);
        for (int32_t k : entries) {
            SIZE size{0, 0};
            drawer->TextExtent("", &size, 0);
            const int32_t h = size.cy;
            CVQVar d = DataOfId(tree, r["Datas"][k]["ID"]);
            if (!d.Exists()) continue;
            const CVQVar typeNode = d["AcqType"];
            int32_t t = typeNode.Exists() ? static_cast<int32_t>(typeNode) : -1;
            CVQVar a = d;
            // A data without an acquisition type borrows its parent's. Cursor, axes and lengths
            // are then read from the parent through a, while title and angle still come from d.
            if (t == -1) {
                const CVQVar parent = DataOfId(tree, d["Parent"]);
                const CVQVar parentType = parent["AcqType"];
                if (parent.Exists() && parentType.Exists() &&
                    static_cast<int32_t>(parentType) != -1) {
                    t = parentType;
                    a = parent;
                }
            }
            const int32_t gx = FindAxisByType(&a, typeX), gy = FindAxisByType(&a, typeY);
            // With no type on either, a data that has both image axes counts as a rectangle;
            // without both it has no place in the image.
            if (t == -1) {
                if (gx == -1 || gy == -1) continue;
                t = VQI_CURSOR_RECT;
            }
            CVQVar c = a["AcqCursor"];
            int32_t lengths[16] = {};
            const int32_t dim =
                root->GetMatrixSize(&a, nullptr, lengths, nullptr, nullptr, nullptr);
            // Without both axes, or for a cycle, the cursor keeps its stored values. Sizes follow
            // the matched axes, not their order: with lengths 200 and 100, gx = 2 and gy = 1, X
            // gets 100 and Y gets 200.
            if (gx != -1 && gy != -1 && t != VQI_CURSOR_CYCLE) {
                double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
                root->GetLimits(&a, gx, &x0, &x1, nullptr, 0);
                root->GetLimits(&a, gy, &y0, &y1, nullptr, 0);
                VQQuietSet(c["X"][0], x0), VQQuietSet(c["X"][1], x1);
                VQQuietSet(c["Y"][0], y0), VQQuietSet(c["Y"][1], y1);
                VQQuietSet(c["Acq"]["X"]["Size"], lengths[gx - 1]);
                VQQuietSet(c["Acq"]["Y"]["Size"], lengths[gy - 1]);
            }
            CVQVar colour = r["Datas"][k]["Color"];
            // Both scopes are named locals so that they last until the end of this data's pass; a
            // temporary would end before anything is drawn.
            CVQDrawScope pen(drawer, VQST_PEN, &colour, &impoStyle, 0x10000, 1, 0);
            CVQDrawScope text(drawer, VQST_TEXT_COLOUR, &colour, nullptr, 0x10000, 0, 0);
            double x0 = drawer->ValueToPixel(c["X"][0], 0), x1 = drawer->ValueToPixel(c["X"][1], 0);
            double y0 = drawer->ValueToPixel(c["Y"][0], 1), y1 = drawer->ValueToPixel(c["Y"][1], 1);
            const double angle = d["Angle"][0];
            const bool turned = t == VQI_CURSOR_RECT && angle != 0;
            // The centre is taken in axis values, not pixels, because Project3D is given it
            // together with the angle.
            const double cx = (static_cast<double>(c["X"][0]) + static_cast<double>(c["X"][1])) / 2;
            const double cy = (static_cast<double>(c["Y"][0]) + static_cast<double>(c["Y"][1])) / 2;
            if (turned)
                drawer->Project3D(cx, cy, angle, nullptr, nullptr, nullptr, VQ3D_SET_ROTATION);
            const bool pointKind = t == VQI_CURSOR_POINTS || t == VQI_CURSOR_POLY;
            CVQVar points = c["Points"];
            // Point kinds are drawn for either the grid or the outline bit, the other kinds for
            // the outline bit alone.
            if (((imposition & kOutline) && !pointKind) ||
                ((imposition & (kGrid | kOutline)) && pointKind))
                DrawCursorOutline(drawer, t, x0, y0, x1, y1, &points, imposition);
            if ((imposition & kTitle) && (imposition & (kGrid | kOutline))) {
                // The string has to outlive the DrawLabel calls, since wide points into its
                // buffer.
                const std::u16string title = ReadWideText(d["Title"]);
                const char* wide = reinterpret_cast<const char*>(title.c_str());
                // With h = 14 the label stands 7 pixels off the shape, or 21 with the far bit.
                const int32_t gap = (imposition & kFarTitle) ? 3 * h / 2 : h / 2;
                if (turned) {
                    int32_t corners[4][2] = {{static_cast<int32_t>(x1), static_cast<int32_t>(y1)},
                                             {static_cast<int32_t>(x0), static_cast<int32_t>(y1)},
                                             {static_cast<int32_t>(x1), static_cast<int32_t>(y0)},
                                             {static_cast<int32_t>(x0), static_cast<int32_t>(y0)}};
                    // The corners are rotated in place and the one with the smallest y carries the
                    // title. Rotated heights of 120, 80, 95 and 60 move best from 0 to 1 to 3;
                    // comparing with best works because that corner is already rotated.
                    int32_t best = 0;
                    for (int32_t j = 0; j < 4; ++j) {
                        drawer->Project3D(cx, cy, angle, &corners[j][0], &corners[j][1], nullptr,
                                          VQ3D_ROTATE_POINT);
                        if (corners[j][1] < corners[best][1]) best = j;
                    }
                    drawer->DrawLabel(LabelPlace(corners[best][0]),
                                      LabelPlace(corners[best][1] - 3.0 * h / 2), wide, 0x801,
                                      nullptr, 0.0, nullptr);
                } else if (t == VQI_CURSOR_ANGLE || t == VQI_CURSOR_LENGTH) {
                    // The label sits beside the right-hand end, at that end's height: for (40, 90)
                    // to (200, 30) it lands at y = 30.
                    drawer->DrawLabel(LabelPlace(std::max(x0, x1) + gap),
                                      LabelPlace(x1 > x0 ? y1 : y0), wide, 0x808, nullptr, 0.0,
                                      nullptr);
                } else {
                    drawer->DrawLabel(LabelPlace(std::max(x0, x1) + gap), LabelPlace((y0 + y1) / 2),
                                      wide, 0x808, nullptr, 0.0, nullptr);
                }
            }
            DrawLineProfile(drawer, &d, t, x0, y0, x1, y1, imposition,
                            static_cast<double>(r["ImpoSize"]));
            if (imposition & kGrid) {
                int32_t sx = c["Acq"]["X"]["Size"], sy = c["Acq"]["Y"]["Size"];
                // A cursor without sizes takes the length of the data's last axis; the dim test
                // keeps the index from becoming -1.
                if (sx == 0 && dim > 0) sx = lengths[dim - 1];
                if (sy == 0 && dim > 0) sy = lengths[dim - 1];
                DrawCursorPoints(drawer, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                 static_cast<int32_t>(x1), static_cast<int32_t>(y1), t, sx, sy,
                                 points.GetSize(), 0, &c, static_cast<int32_t>(imposition),
                                 turned ? angle : 0.0);
            }
            // The rotation is drawer state: leaving the pass earlier, after it was set, would turn
            // whatever is drawn next.
            if (turned) drawer->Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_SET_ROTATION);
        }
    }
    return S_OK;
}
