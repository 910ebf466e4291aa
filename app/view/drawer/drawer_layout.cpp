// The automatic limits of an area and the layout of one data item: spectrum
// or image, tiles and stacked bands, margins for titles, labels and axis
// numbers, equal scaling, and the conversion parameters.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/core/root.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"

namespace {

// Can be negative once margins have crossed; Layout's test for fewer than 10 pixels catches that
// case as well.
int32_t Height(const RECT& r) {
    return r.bottom - r.top;
}
int32_t Width(const RECT& r) {
    return r.right - r.left;
}
// Values of one or less, and NaN, give 0, so a logarithmic axis starts at 1 and log10 sees no zero
// or negative number. 1000 gives 3.
double LogAtLeastOne(double v) {
    return v > 1.0 ? std::log10(v) : 0.0;
}
// Keeps spans usable as divisors: an empty range counts as one unit wide.
double NonZero(double v) {
    return v != 0.0 ? v : 1.0;
}
int32_t Truncate(double v) {
    return static_cast<int32_t>(v);
}
// A move of a stacked band's edge (under a deep zoom, or by a shift typed
// far out of its range): truncated, and held far enough inside the pixel
// range that moving the band by it cannot overflow.
int32_t BandShift(double v) {
    // 2^28 leaves room to add: Stack moves each edge at most twice per direction, 2^29 in total,
    // well below the 32-bit limit. NaN is handled apart, as clamp would let it through to the
    // cast.
    constexpr double kFar = 1 << 28;
    return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -kFar, kFar));
}

}  // namespace

// True when the area has a cursor, that cursor belongs to the active tool, and its record is of
// the kind tested below. On false, out is left untouched; it may be null when the answer alone is
// wanted, as in Layout.
bool VQProfileCursor(const CVQVar& area, CVQStatus* ctx, CVQVar* out) {
    if (!ctx || !ctx->m_pCurrVars) return false;
    const int32_t cursor = area["Cursor"];
    if (cursor == 0) return false;
    if (static_cast<int32_t>(area["CursorTool"]) != static_cast<int32_t>(area["ActTool"]))
        return false;
    const CVQVar record = (*ctx->m_pCurrVars)["Cursors"][cursor];
    // Just the low six bits count, so an ActIndex of 76 (64 + 12) matches as well as 12.
    if ((static_cast<int32_t>(record["ActIndex"]) & 0x3F) != 12) return false;
    if (out) *out = record;
    return true;
}

// Gives an axis's limits in their stored direction, so the span is negative on a reversed axis but
// not zero. Each output pointer may be null. With own scaling it reads m_Data, which must already
// hold the data in question.
void CVQDrawer::GetAxisRange(int32_t axis, double* from, double* to, double* span) {
    double f = m_Area["Limits"][axis][0];
    double t = m_Area["Limits"][axis][1];
    if (axis == 0 && (m_nStyle & VQAS_OWN_SCALE) && m_Area["Datas"].GetSize() > 1) {
        // Each overlaid data is scaled to its own value range.
        const double zf = m_Area["AZoom"][0][0], zt = m_Area["AZoom"][0][1];
        const double zs = NonZero(zt - zf);
        const int32_t scaleMode = m_Area["Scale"]["Mode"];
        // The same translation of the scale mode as in AutoLimits; keep the two in step so both
        // ask for limits under the same rules. Mode 5 gives 0x601.
        uint32_t options = 1;
        if (scaleMode & 2) options |= 0x100;
        if (scaleMode & 4) options |= 0x200;
        if (scaleMode & 1) options |= 0x400;
        double lo = 0.0, hi = 1.0;
        if (IVQDocumentService* documents = m_pView->Documents())
            documents->GetLimits(&m_Data, 0, &lo, &hi, nullptr, options, nullptr,
                                 m_Area["Scale"]["From"], m_Area["Scale"]["To"], this);
        // Carries the zoom over by proportion. If AZoom is 0 to 100, the limits are 25 to 75 and
        // this data's range is 0 to 8, the result is 2 to 6.
        const double nf = lo + (hi - lo) * (f - zf) / zs;
        const double nt = lo + (hi - lo) * (t - zf) / zs;
        f = nf, t = nt;
    }
    if (from) *from = f;
    if (to) *to = t;
    if (span) *span = NonZero(t - f);
}

// Fetches the range of the data on each of the three axes, joins them and stores the result in
// both Limits and FullLimits. Axes whose limits are to stay are skipped first. Equal limits count
// as not set, so they are worked out whatever the mode says.
void CVQDrawer::AutoLimits(CVQStatus* ctx) {
    const int32_t n = m_Area["Datas"].GetSize();
    const int32_t scaleMode = m_Area["Scale"]["Mode"];
    uint32_t options =
        ((scaleMode & 8) || (static_cast<int32_t>(m_Area["PointsMode"]) & 1)) ? 1 : 3;
    options |= 0x10;
    if (scaleMode & 2) options |= 0x100;
    if (scaleMode & 4) options |= 0x200;
    if (scaleMode & 1) options |= 0x400;
    const double sf = m_Area["Scale"]["From"], st = m_Area["Scale"]["To"];
    // With the bit set in Temp, msg becomes 0 and the skip for message 0x200 below no longer
    // applies.
    const uint32_t msg = (static_cast<int32_t>(m_Area["Temp"]["Scale"]) & 1) ? 0 : m_nLimitsMsg;
    const int32_t axisMode = m_Area["Axis"]["Mode"];
    CVQVar root = ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
    // A live copy keeps valid limits, unless the widget system's state asks
    // for fresh ones (the same flag that lets a live copy keep its top shift).
    const bool liveCopy = ctx && (ctx->m_nFlags & 1) &&
                          !(static_cast<int32_t>(root["Info"]["AppMode"]) & 0x20000);
    IVQDocumentService* documents = m_pView->Documents();

    for (int32_t a = 0; a <= 2; ++a) {
        CVQVar limits = m_Area["Limits"][a];
        const double L0 = limits[0], L1 = limits[1];
        const bool valid = L0 != L1;
        // One bit per axis holds its limits: mode 5 keeps axes 0 and 2 and leaves axis 1
        // automatic.
        if ((axisMode >> a & 1) && valid) continue;
        // In image mode axis 0 is the colour range rather than the vertical axis, and a live copy
        // still refreshes it.
        if (valid && liveCopy && !(a == 0 && IsImageMode())) continue;
        if (valid && msg == 0x200 && m_hLimitsWnd == m_hWnd) continue;

        double lo = 0.0, hi = 0.0;
        bool any = false;
        // With own scaling the value axis follows the active data alone, since GetAxisRange
        // carries its zoom over to the others.
        const bool onlyActive =
            !(m_nStyle & VQAS_SEVERAL) || (a == 0 && (m_nStyle & VQAS_OWN_SCALE));
        for (int32_t i = 0; i < n; ++i) {
            if (onlyActive && i != m_nActData) continue;
            CVQVar data = root["Datas"][static_cast<int32_t>(m_Area["Datas"][i]["ID"])];
            double l = 0.0, h = 1.0;
            if (documents)
                documents->GetLimits(&data, a, &l, &h, nullptr, options, ctx, sf, st, this);
            // The first data sets both ends, so the starting zeros do not count: 5 to 9 and 7 to
            // 12 join to 5 to 12, not 0 to 12.
            if (!any || l < lo) lo = any ? std::min(lo, l) : l;
            if (!any || h > hi) hi = any ? std::max(hi, h) : h;
            any = true;
            if (i == m_nActData) {
                // AZoom keeps the active data's full range, the base GetAxisRange measures the
                // zoom against. A flat range is widened by one so it has a span.
                VQQuietSet(m_Area["AZoom"][a][0], l);
                VQQuietSet(m_Area["AZoom"][a][1], h == l ? l + 1 : h);
            }
        }
        // An area without data keeps the limits it has.
        if (n < 1) continue;
        if (hi == lo) hi = lo + 1;
        CVQVar full = m_Area["FullLimits"][a];
        // Limits of 10 to 0 with a new range of 2 to 8 thus become 8 to 2.
        const int32_t low = L1 < L0 ? 1 : 0;  // the side that held the smaller limit keeps it
        VQQuietSet(limits[low], lo), VQQuietSet(limits[1 - low], hi);
        VQQuietSet(full[low], lo), VQQuietSet(full[1 - low], hi);
    }
}

// Measures the text height of the given area font. It returns 0 unless all bits of the mask are
// set, so Layout can add up margins without testing each part: mask 0x22 with style 0x20 gives no
// margin.
int32_t CVQDrawer::MeasureFont(const char* colourNode, const char* fontNode, uint32_t axisStyle,
                               uint32_t mask) {
    if ((axisStyle & mask) != mask) return 0;
    CVQVar colour = m_Area[colourNode], font = m_Area[fontNode];
    CVQDrawScope scope(this, VQST_FONT, &colour, &font, 0x10000, 0, 0);
    SIZE size;
    TextExtent(nullptr, &size, 0);
    return size.cy;
}

// Sets the factors that turn a value v into a colour position, C0 + Kc × v, from 0 to 255, and the
// same from 0 to 1. A range of 10 to 60 gives Kc 5.1 and C0 -51, so 35 lands on 127.5. m_Data is
// set first because GetAxisRange may read it.
void CVQDrawer::SetColourMap(CVQVar* data, int32_t index) {
    if (data) m_Data = *data;
    m_nData = index;
    m_bRepaintCheck = 0;
    double from = 0.0, to = 1.0, span = 1.0;
    GetAxisRange(0, &from, &to, &span);
    m_bRepaintCheck = 1;
    m_fCFrom = from, m_fCTo = to;
    if (m_nAxisStyle & VQAX_LOG_Y) {
        // Here the factors apply to LogAtLeastOne of the value: for 1 to 1000, L is 3 and Kc is
        // 85, so 10 lands on 85.
        const double L = NonZero(LogAtLeastOne(to) - LogAtLeastOne(from));
        m_fC0 = -LogAtLeastOne(from) * 255.0 / L;
        m_fKc = 255.0 / L;
        m_fNormC0 = -LogAtLeastOne(from) / L;
        m_fNormCk = 1.0 / L;
    } else {
        m_fC0 = -from * 255.0 / span;
        m_fKc = 255.0 / span;
        m_fNormC0 = -from / span;
        m_fNormCk = 1.0 / span;
    }
    if (m_fKc == 0.0) m_fKc = 1.0;
}

void CVQDrawer::ProjectUnitCube(int32_t* minY, int32_t* maxY) {
    *minY = 2147483647, *maxY = -2147483647;
    // The three bits of the number are the corner's coordinates: corner 5 is (1, 0, 1). Just the
    // vertical extent is kept.
    for (int32_t corner = 0; corner < 8; ++corner) {
        int32_t x = 0, y = 0;
        Project3D(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1, &x, &y, nullptr, 1);
        *minY = std::min(*minY, y);
        *maxY = std::max(*maxY, y);
    }
}

// Moves the band of data m_nData to its place among n. Vertically the first data lies highest and
// the last lowest; horizontally the first lies furthest right.
void CVQDrawer::Stack(int32_t n, RECT& band) {
    // Worked out in doubles with the integer quotients of the layout: a
    // shift typed far out of its range gives shares no 32-bit product holds,
    // and each move of an edge is then held inside the pixel range.
    const int32_t ts = m_Area["TopShift"];
    // The top shift and ten scaled pixels are held back from the height that is shared out.
    const double avail = static_cast<double>(Height(band)) - ts - Scale(10);
    const int32_t k = n - m_nData - 1;
    const int32_t stackMode = m_Area["StackMode"];
    int32_t overlap = 0;
    // Without this bit overlap stays 0, w equals avail and nothing is left to share, so the bands
    // do not move vertically. With three data, 200 pixels available and a value of 50, rest is 100
    // and the bands start 0, 50 and 100 pixels down.
    if (stackMode & 1) {
        VQQuietDefault(m_Area["Stack"], 50);
        overlap = m_Area["Stack"];
    }
    const double w = std::trunc(avail * (100.0 - overlap) / 100.0);
    const double parts = std::max(n - 1, 1);
    // v × times div max(n − 1, 1), truncated as the integer division is.
    const auto share = [parts](double v, int32_t times) { return std::trunc(v * times / parts); };
    const double rest = avail - w;
    const double F0 = m_Area["FullLimits"][0][0], F1 = m_Area["FullLimits"][0][1];
    const double L0 = m_Area["Limits"][0][0], L1 = m_Area["Limits"][0][1];
    if (F0 != F1 && L0 != L1) {
        // Makes the distance between bands grow with the zoom. At twice the zoom a band 50 pixels
        // from the active one moves another 50. For the active data s is 0, so its band stays put.
        const double s = share(rest, n - 1 - m_nActData) - share(rest, k);
        const int32_t shift = BandShift(s * (std::abs(F1 - F0) / std::abs(L1 - L0) - 1.0));
        band.top += shift;
        band.bottom += shift;
    }
    band.bottom -= BandShift(share(rest, k));
    band.top += BandShift(share(rest, n - 1 - k));

    const int32_t width = Width(band);
    const int32_t k2 = m_nData;
    // StackH is measured against 200: a width of 400 with StackH 50 shares out 100 pixels.
    const double w2 =
        (stackMode & 2) ? std::trunc(width * static_cast<double>(m_Area["StackH"]) / 200.0) : 0.0;
    const double H0 = m_Area["FullLimits"][1][0], H1 = m_Area["FullLimits"][1][1];
    const double M0 = m_Area["Limits"][1][0], M1 = m_Area["Limits"][1][1];
    if (H0 != H1 && M0 != M1) {
        const double s = share(w2, n - 1 - m_nActData) - share(w2, n - 1 - k2);
        const int32_t shift = BandShift(s * (std::abs(H1 - H0) / std::abs(M1 - M0) - 1.0));
        // Subtracted, unlike the vertical shift, because later data lie further left.
        band.left -= shift;
        band.right -= shift;
    }
    band.right -= BandShift(share(w2, k2));
    band.left += BandShift(share(w2, n - 1 - k2));
}

// Works out rectangles, limits and maps for one data. The order of the steps matters: the kind of
// drawing picks the vertical axis, the axis and style give the margins, the margins give the band,
// and the maps are taken from the band.
int32_t CVQDrawer::Layout(CVQVar* data, int32_t index, CVQStatus* ctx) {
    CVQVar item = data ? *data : CVQVar();
    const bool active = index == m_nActData;

    // 1-2. Spectrum or image.
    int32_t dims = 0;
    if (CVQRoot* root = m_pView->Root()) {
        int32_t lengths[16] = {};
        dims = root->GetMatrixSize(&item, nullptr, lengths, nullptr, nullptr, nullptr);
        // A data of one point has no axis longer than one, yet it is a spectrum.
        if (dims == 0 && lengths[0] == 1) dims = 1;
    }
    // This paint flag rules out the one-dimensional case, whatever the data is.
    if (m_nPaint & VQPF_NO_MARGINS) dims = std::max(dims, 2);
    // Data with more dimensions is also drawn as curves when no kind bit is set, but without
    // VQAS_ONE_DIM.
    if (dims == 1 || (m_nStyle & VQAS_KIND_MASK) == 0) {
        m_nStyle |= VQAS_CURVES;
        if (dims == 1)
            m_nStyle |= VQAS_ONE_DIM;
        else
            m_nStyle &= ~VQAS_ONE_DIM;
        // Just the active data writes the style back to the area, so laying out the others of an
        // overlay does not change it.
        if (active)
            VQQuietBits(m_Area["Style"], VQAS_CURVES | (dims == 1 ? VQAS_ONE_DIM : 0),
                        dims == 1 ? 0 : VQAS_ONE_DIM);
        m_nStyle &= ~VQAS_KIND_MASK;
    } else {
        m_nStyle &= ~(VQAS_ONE_DIM | VQAS_CURVES);
        if (active) VQQuietBits(m_Area["Style"], 0, VQAS_ONE_DIM | VQAS_CURVES);
    }

    // 3-4.
    m_nVAxis = IsImageMode() ? 2 : 0;
    m_rcPlot = m_rcFull;
    // Below 100 by 60 pixels the area gives up its margins.
    if (Width(m_rcFull) < 100 || Height(m_rcFull) < 60) m_nStyle |= VQAS_NO_MARGINS;
    m_nStyle |= static_cast<uint32_t>(static_cast<int32_t>(m_Area["Temp"]["OrStyle"]));
    if (m_nPaint & VQPF_NO_MARGINS) m_nStyle |= VQAS_NO_MARGINS;
    const bool image = IsImageMode();
    const int32_t V = image ? 2 : 0;
    // Must be set before the two GetAxisRange calls, which may look up the limits of m_Data.
    m_Data = item;
    m_nData = index;
    double vFrom, vTo, vSpan, hFrom, hTo, hSpan;
    GetAxisRange(V, &vFrom, &vTo, &vSpan);
    GetAxisRange(1, &hFrom, &hTo, &hSpan);

    // 5. Tiles.
    const int32_t n = m_Area["Datas"].GetSize();
    if (n > 1 && (m_nStyle & VQAS_TILES) && (m_nStyle & VQAS_SEVERAL)) {
        const int32_t W = std::max(Width(m_rcPlot), 1), H = std::max(Height(m_rcPlot), 1);
        // A first guess at the column count that makes tiles about square; it and its two
        // neighbours are tried. Six data in 600 by 400 give 3, and of 2, 3 and 4 columns, 3 with 2
        // rows wins with q = 0.
        const auto c = static_cast<int32_t>(std::sqrt(static_cast<double>(n) * W / H));
        int32_t cols = 1, rows = n, best = -1;
        for (int32_t k = -1; k <= 1; ++k) {
            const int32_t candidate = std::clamp(c + k, 1, n);
            const int32_t r = (n + candidate - 1) / candidate;
            const int32_t q = std::abs(static_cast<int32_t>(static_cast<int64_t>(W) * r /
                                                            (static_cast<int64_t>(H) * candidate)) -
                                       1);
            // The strict comparison lets the smaller column count win a tie.
            if (best < 0 || q < best) best = q, cols = candidate, rows = r;
        }
        const RECT whole = m_rcPlot;
        // Leaves one pixel between tiles and multiplies before dividing, which spreads the
        // rounding. A width of 602 in three columns gives 0 to 200, 201 to 401 and 402 to 602.
        auto cell = [&](int32_t i) {
            const int32_t col = i % cols, row = i / cols;
            const int32_t Wc = whole.right - (cols - 1) - whole.left;
            const int32_t Hc = whole.bottom - (rows - 1) - whole.top;
            return RECT{whole.left + Wc * col / cols + col, whole.top + Hc * row / rows + row,
                        whole.left + Wc * (col + 1) / cols + col,
                        whole.top + Hc * (row + 1) / rows + row};
        };
        if (m_nMouseMsg == 0x201)
            for (int32_t i = 0; i < n; ++i) {
                const RECT r = cell(i);
                if (m_ptMouse.x >= r.left && m_ptMouse.x < r.right && m_ptMouse.y >= r.top &&
                    m_ptMouse.y < r.bottom) {
                    // From here on m_nData may differ from the index parameter, so the steps below
                    // use m_nData.
                    m_nData = m_nActData = i;
                    VQQuietSet(m_Area["ActData"], i);
                    // The press goes on with the clicked data: the tools it
                    // reaches edit and measure that document.
                    if (ctx && ctx->m_pCurrVars)
                        item = (*ctx->m_pCurrVars)["Datas"]
                                                  [static_cast<int32_t>(m_Area["Datas"][i]["ID"])];
                    m_Data = item;
                    break;
                }
            }
        m_nColumns = cols;
        m_rcPlot = cell(m_nData);
    }

    // 6.
    m_rcTile = m_rcBand = m_rc3D = m_rcPlot;
    const RECT T = m_rcPlot;

    // 7. Margins.
    RECT& r = m_rcPlot;
    if (!(m_nStyle & VQAS_NO_MARGINS)) {
        uint32_t a = m_nAxisStyle;
        // A matching cursor reserves room for axis numbers and labels even when the axis style has
        // them off.
        if (VQProfileCursor(m_Area, ctx, nullptr)) a |= 0x333;
        // The larger limit decides how many digits the numbers need room for: 5, then 6 from 5000
        // and 7 from 50000.
        const double vMax = std::max(std::abs(static_cast<double>(m_Area["Limits"][V][0])),
                                     std::abs(static_cast<double>(m_Area["Limits"][V][1])));
        int32_t digits = 5;
        if (vMax >= 5000) ++digits;
        if (vMax >= 50000) ++digits;
        if (a & VQAX_TITLE) {
            const int32_t hTitle = MeasureFont("TitleColor", "TitleFont", a, VQAX_TITLE);
            r.top = Truncate(r.top + hTitle * ((m_nPaint & VQPF_COMPACT) ? 1.55 : 1.18));
        } else if (!(m_nStyle & 2) && !(m_nPaint & VQPF_COMPACT)) {
            r.top += 2;
        }
        // Remembers the left edge before the side margins, for the branch of style 2 below.
        RECT R = r;
        if (!(m_nPaint & VQPF_COMPACT)) r.left += 2, r.bottom -= 2, r.right -= 3, r.top += 2;
        const bool kind2 = (m_nStyle & 2) != 0;
        r.left += 3 * MeasureFont("LabelColor", "LabelFont", a, kind2 ? 0x404 : 0x202) / 2;
        // Allows half the font height per digit and half a digit more: a height of 12 and five
        // digits take 33 pixels.
        r.left = Truncate(r.left + MeasureFont("ValueColor", "AxisFont", a, kind2 ? 0x44 : 0x22) *
                                       (digits + 0.5) / 2);
        if (m_nStyle & 3) {
            r.right -= 3 * MeasureFont("LabelColor", "LabelFont", a, 0x808) / 2;
            r.right -= 3 * MeasureFont("ValueColor", "AxisFont", a, 0x88);
            r.right = Truncate(r.right - MeasureFont("ValueColor", "AxisFont", a, 8) *
                                             ((a & 0x80) ? 1.75 : 3.15));
            R.right = r.right;
        }
        if (kind2) {
            if (m_nPaint & 0xC0) {
                m_rc3D.bottom = Truncate(m_rc3D.bottom -
                                         1.1 * MeasureFont("LabelColor", "LabelFont", a, 0x101));
                m_rc3D.bottom =
                    Truncate(m_rc3D.bottom - 1.1 * MeasureFont("ValueColor", "AxisFont", a, 0x11));
            }
            // The 3-D frame takes the margins before r gets its left edge back; swapping these
            // lines would lose the frame's left margin.
            m_rc3D.top = r.top, m_rc3D.left = r.left, m_rc3D.right = r.right;
            r.left = R.left;
        } else {
            r.bottom -= 3 * MeasureFont("LabelColor", "LabelFont", a, 0x101) / 2;
            r.bottom = Truncate(r.bottom - 1.6 * MeasureFont("ValueColor", "AxisFont", a, 0x11));
        }
    } else if (!image) {
        // Without margins curves are still held one pixel inside, while an image fills the whole
        // rectangle.
        r.left += 1, r.top += 1, r.right -= 1, r.bottom -= 1;
    }

    // 8.
    if (Height(r) < 10 || Width(r) < 10) {
        // If the margins leave fewer than 10 pixels either way, they are all dropped and the whole
        // tile is used.
        m_nStyle |= VQAS_NO_MARGINS;
        m_rcPlot = m_rcTile;
    }
    // P is the plot with its margins taken off. Stacking and the inset below change just m_rcBand,
    // through b, so P remains the reference for the offsets in step 14.
    const RECT P = m_rcPlot;
    m_rcBand = m_rcPlot;

    // 9. Stacking.
    if (n > 1 && (m_nStyle & VQAS_SEVERAL) && !(m_nStyle & VQAS_TILES) && !image)
        Stack(n, m_rcBand);

    // 10. Inset.
    RECT& b = m_rcBand;
    b.left += Scale(1), b.top += Scale(1);
    b.right -= Scale(1) + 1, b.bottom -= Scale(1) + 1;
    // Kept before equal scaling widens the limits, since step 14 measures where these ends fall.
    m_fRawHFrom = hFrom, m_fRawHTo = hTo, m_fRawVFrom = vFrom, m_fRawVTo = vTo;

    // 11. Equal scale of images.
    if (image && (m_nStyle & VQAS_EQUAL_SCALE)) {
        int32_t Wp = std::abs(b.right - b.left), Hp = std::abs(b.bottom - b.top);
        if (m_nStyle & 2) Wp = Hp = 1;
        // Units per pixel on each axis. The axis with fewer is widened about its centre, so no
        // data is cut off: 0 to 100 both ways on 400 by 200 pixels gives 0.25 and 0.5, and the
        // horizontal limits become -50 to 150. The signed half keeps a reversed axis reversed.
        double uh = std::abs(hTo - hFrom) / std::max(Wp, 1);
        double uv = std::abs(vTo - vFrom) / std::max(Hp, 1);
        if (uh == 0) uh = 1;
        if (uv == 0) uv = 1;
        if (uv < uh) {
            const double centre = (vFrom + vTo) / 2, half = (vTo - vFrom) * uh / uv / 2;
            vFrom = centre - half, vTo = centre + half;
        } else {
            const double centre = (hFrom + hTo) / 2, half = (hTo - hFrom) * uv / uh / 2;
            hFrom = centre - half, hTo = centre + half;
        }
        vSpan = NonZero(vTo - vFrom);
        hSpan = NonZero(hTo - hFrom);
    }

    // 12. Vertical map.
    const int32_t m = m_Area["MarginXY"];
    const int32_t H = Height(b);
    if (V == 0 || (static_cast<int32_t>(m_Area["PointsMode"]) & 1)) {
        // Here values grow upwards and the top shift leaves room above the highest one. A bottom
        // of 300, height 200, no margin and limits 0 to 100 give Y0 300 and Ky -2; a shift of 20
        // makes Ky -1.8.
        const int32_t ts = (m_nStyle & VQAS_STATIC) ? 0 : static_cast<int32_t>(m_Area["TopShift"]);
        if (m_nAxisStyle & VQAX_LOG_Y) {
            const double L = NonZero(LogAtLeastOne(vTo) - LogAtLeastOne(vFrom));
            // As in SetColourMap, the logarithmic factors apply to LogAtLeastOne of the value, not
            // to the value itself.
            m_fY0 = (b.bottom - m) + (H - ts - 2.0 * m) * LogAtLeastOne(vFrom) / L;
            m_fKy = (ts + 2.0 * m - H) / L;
        } else {
            m_fY0 = (b.bottom - m) + (H - ts - 2.0 * m) * vFrom / vSpan;
            m_fKy = (ts + 2.0 * m - H) / vSpan;
        }
    } else {
        // For images the first limit lies at the top and the top shift is not used.
        m_fY0 = (b.top + m) - (H - 2.0 * m) * vFrom / vSpan;
        m_fKy = (H - 2.0 * m) / vSpan;
    }

    // 13. Horizontal map.
    const int32_t W = Width(b);
    if (m_nAxisStyle & VQAX_LOG_X) {
        const double L = NonZero(LogAtLeastOne(hTo) - LogAtLeastOne(hFrom));
        m_fX0 = (b.left + m) - (W - 2.0 * m) * LogAtLeastOne(hFrom) / L;
        m_fKx = (W - 2.0 * m) / L;
    } else {
        m_fX0 = (b.left + m) - (W - 2.0 * m) * hFrom / hSpan;
        m_fKx = (W - 2.0 * m) / hSpan;
    }
    m_bFreshLayout = 1;

    // 14. Extent offsets.
    if ((m_nPaint & VQPF_LAYOUT_ONLY) && m_pBounds) {
        const bool cube = (m_nStyle & 2) && !(m_nStyle & VQAS_CURVES);
        if (!cube) {
            // Finds where the unwidened limits fall in pixels. The offsets from the plot's edges
            // go to the caller in m_pBounds, and the swaps put reversed axes in order first.
            int32_t x1 = ValueToPixel(m_fRawHFrom, 0), x2 = ValueToPixel(m_fRawHTo, 0);
            int32_t y1 = ValueToPixel(m_fRawVFrom, 1), y2 = ValueToPixel(m_fRawVTo, 1);
            if (x1 > x2) std::swap(x1, x2);
            if (y1 > y2) std::swap(y1, y2);
            const bool tiles = (m_nStyle & VQAS_TILES) && (m_nStyle & VQAS_SEVERAL) && n > 1;
            // Among tiles just the active one reports, so the others do not overwrite its offsets.
            if (!tiles || m_nData == m_nActData)
                m_pBounds[0] = RECT{x1 - P.left, y1 - P.top, x2 - P.right, y2 - P.bottom};
        } else {
            int32_t minY, maxY;
            ProjectUnitCube(&minY, &maxY);
            // Reports the gaps between frame and cube above and below, the bottom one as a
            // negative number; a cube reaching past the frame gives 0.
            m_pBounds[0] =
                RECT{0, std::max(0, minY - m_rc3D.top), 0, -std::max(0, m_rc3D.bottom - maxY)};
        }
        // The second rectangle's left field carries the tile column count, so m_pBounds must point
        // to at least two.
        m_pBounds[1].left = m_nColumns;
    }

    // 15. Normalised maps.
    m_fNormH0 = -hFrom / hSpan, m_fNormHk = 1.0 / hSpan;
    m_fNormV0 = -vFrom / vSpan, m_fNormVk = 1.0 / vSpan;
    // A band exactly as large as its margins gives a zero scale. This must come before the
    // PixelToValue calls below, as a zero scale cannot be turned back into values.
    if (m_fKx == 0.0) m_fKx = 1.0;
    if (m_fKy == 0.0) m_fKy = 1.0;
    if (m_fKc == 0.0) m_fKc = 1.0;

    // 16-17.
    m_fMouseX = PixelToValue(m_ptMouse.x, 0);
    m_fMouseY = PixelToValue(m_ptMouse.y, 1);
    m_nColor = m_Area["Datas"][m_nData]["Color"];
    m_nFillColor = m_nColor;
    SetColourMap(&item, m_nData);

    // 18.
    m_rcPlot = P;
    // Style 2 clips to the whole tile, so its drawing may reach into the margins.
    m_rcClip = (m_nStyle & 2) ? T : m_rcPlot;
    // These are the limits after equal scaling; the m_fRaw fields keep those from before it.
    m_fHFrom = hFrom, m_fHTo = hTo, m_fVFrom = vFrom, m_fVTo = vTo;

    // 19. The 3-D frame fits the projected unit cube.
    if ((m_nStyle & 2) && !(m_nStyle & VQAS_CURVES) && (m_nPaint & VQPF_FIT_3D)) {
        int32_t minY, maxY;
        ProjectUnitCube(&minY, &maxY);
        // Grows the frame by the space the cube leaves unused: with the top at 50 and the cube
        // starting at 70, the top moves to 30. A cube that already reaches past an edge leaves
        // that edge alone.
        m_rc3D.top -= std::max(0, minY - m_rc3D.top);
        m_rc3D.bottom += std::max(0, m_rc3D.bottom - maxY);
        m_bFreshLayout = 1;
    }
    return 0;
}
