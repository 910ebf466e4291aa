// The 3-D view of maps: the map sampled onto the plot's pixel grid as
// heights that are already colour indices (with slopes for shading), then
// every grid point projected and drawn as a column from the ground to its
// height, front to back, so the first column to reach a pixel owns it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/core/root.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "app/view/painter/painter_geometry.h"

namespace {

// Draws a map as a relief in two stages that share one float raster. RasterizeRelief fills it with
// heights from 1 to 255, plus two slope planes when it interpolates with shading; the mode decides
// which pixels get a height at all. ProjectRelief then walks that raster from the near side to the
// far side and drops a column from each non-zero pixel it visits, using index both as its output
// and as the record of pixels already taken. A raster value of 0 means no height, so both the
// raster and index have to start out cleared.
enum ReliefMode { kSurface = 0, kPoints = 1, kColumns = 2, kRows = 3, kGrid = 4, kIsoLines = 5 };

// A height as a colour index; a value that is not a number takes the lowest
// index, as the colour map gives it in the cell-by-cell raster.
float Clamp1To255(double v) {
    // std::clamp would pass a NaN through, and converting that to an integer later is undefined; v
    // == v is false for a NaN alone.
    return v == v ? static_cast<float>(std::clamp(v, 1.0, 255.0)) : 1.0f;
}

// Boundaries between bands of 16 indices: the band value per pixel, the
// pixels inside a uniform 3 x 3 neighbourhood cleared.
void KeepIsoLines(float* raster, int32_t W, int32_t H, int32_t rowStep) {
    // The bands go into a copy, so that clearing a pixel cannot change the comparison for its
    // neighbours. Masking the low four bits turns 37 and 47 into 32, and 48 stays 48.
    std::vector<int32_t> band(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            band[static_cast<size_t>(y) * W + x] =
                static_cast<int32_t>(raster[static_cast<size_t>(y) * rowStep + x]) & ~0xF;
    // Pixels on the raster's border lack a full neighbourhood; they stay 0 here and so keep their
    // band value.
    std::vector<uint8_t> inner(band.size(), 0);
    for (int32_t y = 1; y + 1 < H; ++y)
        for (int32_t x = 1; x + 1 < W; ++x) {
            // A pixel at 47 among others from 32 to 47 is inner; a single neighbour at 48 makes it
            // part of a line.
            const int32_t v = band[static_cast<size_t>(y) * W + x];
            bool same = true;
            for (int32_t dy = -1; dy <= 1 && same; ++dy)
                for (int32_t dx = -1; dx <= 1 && same; ++dx)
                    same = band[static_cast<size_t>(y + dy) * W + x + dx] == v;
            inner[static_cast<size_t>(y) * W + x] = same;
        }
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Indices 1 to 15 fall in band 0, which later reads as no height, so the lowest line
            // is drawn from the pixels of band 16.
            const size_t p = static_cast<size_t>(y) * W + x;
            raster[static_cast<size_t>(y) * rowStep + x] =
                inner[p] ? 0.0f : static_cast<float>(band[p]);
        }
}

}  // namespace

// raster needs room for three planes of W * H floats when shading is combined with interpolation:
// heights, slopes along x, slopes along y. The cell-by-cell path writes heights alone, and
// ProjectRelief then takes the slopes from neighbouring pixels.
int32_t CVQPainter::RasterizeRelief(CVQVar* data, CVQDrawer* drawer, int32_t imageMode,
                                    const RECT& plot, float* raster, int32_t pixelStep, int32_t W,
                                    int32_t H, int32_t rowStep, int32_t plane, bool shading,
                                    CVQStatus* ctx) {
    CVQVar& area = drawer->m_Area;
    const double smooth = area["SmoothFact"];
    CVQRoot* root = drawer->View().Root();
    if (!root || !raster) return E_FAIL;
    int32_t lengths[16] = {};
    const int32_t dim = root->GetMatrixSize(data, nullptr, lengths, nullptr, nullptr, nullptr);
    const int32_t nx = lengths[0], ny = lengths[1];
    if (dim < 2 || nx < 2 || ny < 2) return E_FAIL;

    std::vector<int32_t> X(static_cast<size_t>(std::max(nx + 1, W)) + 1, 0);
    std::vector<int32_t> Y(static_cast<size_t>(ny) + 1, 0);
    int32_t first = 0, last = -1;
    HRESULT hr = (imageMode & 3)
                     ? GetPointBounds(data, drawer, X.data(), 1, nx, plot.left, true)
                     : GetPixelIndexes(data, drawer, X.data(), 1, W, plot.left, &first, &last);
    if (FAILED(hr)) return hr;
    hr = GetPointBounds(data, drawer, Y.data(), 2, ny, plot.top, (imageMode & 2) != 0);
    if (FAILED(hr)) return hr;
    if (drawer->m_nPaint & 0x1000) first = 0, last = std::min(nx - 1, rowStep - 1);

    const int32_t mode = area["3D"]["Mode"];
    // Pixels per data point, negative on a reversed axis, so that a difference between points
    // becomes a slope per pixel with the right sign: 600 pixels for 200 points give 3, and a step
    // of 12 indices becomes a slope of 4.
    double sx = static_cast<double>(rowStep) / nx, sy = static_cast<double>(H) / ny;
    if (X[0] > X[static_cast<size_t>(nx) - 1]) sx = -sx;
    if (Y[0] > Y[static_cast<size_t>(ny) - 1]) sy = -sy;

    vqpaint::VQMatrixLines matrix(*data, nx, VQT_GET_BLOCK_PAGED);
    if (!matrix.IsOpen()) return E_FAIL;
    const int32_t lines = matrix.Lines();
    const int32_t limit = std::min(ny, lines);
    const size_t planeSize = static_cast<size_t>(W) * H;
    float* slopeX = raster + planeSize;
    float* slopeY = raster + 2 * planeSize;
    auto at = [&](int32_t x, int32_t y) {
        return static_cast<size_t>(y) * rowStep + static_cast<size_t>(x) * pixelStep;
    };

    // Interpolation tables: previous line and current line at each point.
    std::vector<double> prevV(static_cast<size_t>(nx) + 1, 0), prevH(prevV), prevS(prevV);
    // The entries start at 0, and curH keeps that 0 at the last point, which has no right-hand
    // neighbour to differ from.
    std::vector<double> curV(static_cast<size_t>(nx), 0), curH(curV), curS(curV);

    int32_t r = 0;
    for (int32_t i = plane * ny; i < lines && r < limit; ++i, ++r) {
        const float* line = matrix.Line(i);
        if (!line || !data->Exists()) break;
        if (!(imageMode & 3)) {
            const int32_t a = Y[static_cast<size_t>(r)], b = Y[static_cast<size_t>(r) + 1];
            int32_t y0 = std::min(a, b), y1 = std::min(std::max(a, b), H);
            if (y0 < 0) y0 = 0;
            // Added in 64 bits, since two far-off positions could overflow 32 bits.
            const int32_t mid = static_cast<int32_t>((int64_t{a} + b) / 2);
            if (mode == kPoints || mode == kRows) {
                if (mid < 0 || mid >= H) continue;
                // Points and rows occupy one pixel row per data line: bounds 10 and 20 leave row
                // 15 alone.
                y0 = mid, y1 = mid + 1;
            }
            // With middles set, a run of pixels showing the same data column gets one height, at
            // its centre: columns 4, 4, 4, 4, 5 from x = 0 write pixels 1 and 4. The others keep
            // what the raster held.
            auto computeRow = [&](int32_t y, bool middles) {
                for (int32_t x = first; x <= last;) {
                    int32_t end = x;
                    if (middles)
                        while (end + 1 <= last &&
                               X[static_cast<size_t>(end) + 1] == X[static_cast<size_t>(x)])
                            ++end;
                    const int32_t column = middles ? (x + end) / 2 : x;
                    raster[at(column, y)] = Clamp1To255(
                        drawer->ValueToPixel(line[X[static_cast<size_t>(column)]], VQ_AXIS_COLOUR));
                    x = end + 1;
                }
            };
            for (int32_t y = y0; y < y1; ++y) {
                if (y >= H) break;
                // Other rows repeat the first one. A grid also needs its middle row in full, so
                // the rows around it are worked out afresh: with mid = 15 these are rows 13 to 17,
                // and 15 is the one without gaps.
                const bool computed = y == y0 || (mode == kGrid && std::abs(y - mid) < 3);
                if (!computed) {
                    for (int32_t x = first; x <= last; ++x) raster[at(x, y)] = raster[at(x, y0)];
                    continue;
                }
                const bool middles =
                    mode == kPoints || mode == kColumns || (mode == kGrid && y != mid);
                computeRow(y, middles);
            }
            continue;
        }

        const float* smoothed = line;
        SmoothLine(data, line, &smoothed, nx, i, imageMode, smooth, lines, ctx);
        for (int32_t k = 0; k < nx; ++k) {
            // On entry curV still holds the line before, so it has to be read before it is
            // overwritten. The first line has no predecessor and keeps a slope of 0.
            const double prev = curV[static_cast<size_t>(k)];
            curV[static_cast<size_t>(k)] = drawer->ColourValue(smoothed[k]);
            if (shading && r > 0)
                curS[static_cast<size_t>(k)] = (curV[static_cast<size_t>(k)] - prev) / sy;
        }
        // A loop of its own, because the difference needs the new value at k + 1.
        if (shading)
            for (int32_t k = 0; k + 1 < nx; ++k)
                curH[static_cast<size_t>(k)] =
                    (curV[static_cast<size_t>(k) + 1] - curV[static_cast<size_t>(k)]) / sx;
        int32_t ys, ye;
        InterpolatedRows(Y.data(), r, imageMode, &ys, &ye);
        const int32_t mid = static_cast<int32_t>((int64_t{ys} + ye) / 2);
        // The rows of the cell inside the raster, in the cell's direction: a
        // cell zoomed far past the plot is not walked outside it.
        int32_t rowsFrom, rowsTo;
        // For H = 400, a cell from -5000 to 9000 is walked from 0 to 400, and one from 500 to 600
        // not at all. H and -1 are the ends one past the last row in either direction. The mixing
        // below still gets ys and ye, so the cut does not shift the heights.
        if (ys <= ye) {
            rowsFrom = std::max(ys, 0), rowsTo = std::min(ye, H);
            if (rowsTo < rowsFrom) rowsTo = rowsFrom;
        } else {
            rowsFrom = std::min(ys, H - 1), rowsTo = std::max(ye, -1);
            if (rowsTo > rowsFrom) rowsTo = rowsFrom;
        }
        for (int32_t k = 0; k + 1 < nx; ++k) {
            const auto s = static_cast<size_t>(k);
            // These clamps and the row limits above stand in for a bounds test, as the writes
            // below have none.
            const int32_t x0 = std::clamp(X[s], 0, W - 1), x1 = std::clamp(X[s + 1], 0, W - 1);
            const int32_t midx = (x0 + x1) / 2;
            StepToward(rowsFrom, rowsTo, [&](int32_t y) {
                if (mode == kRows && y != mid) return;
                StepToward(x0, x1, [&](int32_t x) {
                    if (mode == kColumns && x != midx) return;
                    // A grid keeps a pixel that lies on the middle row or on the middle column of
                    // its cell.
                    if (mode == kGrid && y != mid && x != midx) return;
                    raster[at(x, y)] =
                        Clamp1To255(InterpolateQuad(imageMode, x, y, prevV[s], curV[s],
                                                    prevV[s + 1], curV[s + 1], x0, ys, x1, ye));
                    // Slopes are mixed like the heights but not clamped, since they carry a sign.
                    if (shading) {
                        slopeX[at(x, y)] = static_cast<float>(
                            InterpolateQuad(imageMode, x, y, prevH[s], curH[s], prevH[s + 1],
                                            curH[s + 1], x0, ys, x1, ye));
                        slopeY[at(x, y)] = static_cast<float>(
                            InterpolateQuad(imageMode, x, y, prevS[s], curS[s], prevS[s + 1],
                                            curS[s + 1], x0, ys, x1, ye));
                    }
                });
            });
            // Point k is finished now, while the next cell still reads the old entry at k + 1;
            // moving the whole line earlier would mix it with itself.
            prevV[s] = curV[s], prevH[s] = curH[s], prevS[s] = curS[s];
        }
        const auto e = static_cast<size_t>(nx) - 1;
        prevV[e] = curV[e], prevH[e] = curH[e], prevS[e] = curS[e];
    }
    // Has to wait for the full raster: a band edge can lie between rows that come from different
    // data lines.
    if (mode == kIsoLines) KeepIsoLines(raster, W, H, rowStep);
    return S_OK;
}

// The near-to-far order is what hides surfaces, as there is no depth buffer: a column paints free
// pixels and ends at the first taken one. A visited height of v stands v / 255 high and fades
// toward its base.
int32_t CVQPainter::ProjectRelief(CVQVar*, CVQDrawer* drawer, const RECT& plot, uint8_t* index,
                                  int32_t W, int32_t H, int32_t rowStep, const float* raster,
                                  uint8_t* shade, const uint8_t* source, uint8_t* destination,
                                  int32_t stride, bool reuse) {
    // The walk leaves out a one-pixel border, so smaller pictures have no pixel to visit. That
    // border also keeps the neighbour accesses below inside the arrays.
    if (!index || !raster || W < 3 || H < 3) return S_OK;
    CVQVar view = drawer->m_Area["3D"];
    const int32_t mode = view["Mode"];
    const bool edges = (static_cast<int32_t>(view["Mask"]) & 4) != 0;
    const int32_t imageMode = drawer->m_Area["ImageMode"];
    const bool interp = (imageMode & 3) != 0;

    int32_t ox = 0, oy = 0, px = 0, py = 0;
    double d0 = 0, dx = 0, dy = 0;
    drawer->Project3D(0, 0, 0, &ox, &oy, &d0, 0);
    drawer->Project3D(1, 0, 0, &px, &py, &dx, 0);
    drawer->Project3D(0, 1, 0, &px, &py, &dy, 0);
    // The three projections are made for their depths. The axis along which depth changes more
    // becomes the outer loop, so that a whole near row or column is done before the next one
    // behind it.
    const bool xDeep = std::fabs(dy - d0) < std::fabs(dx - d0);
    const int32_t plotWidth = plot.right - plot.left;
    // A stored light that is no number (or no finite one) lights as the default.
    double stored = view["Light"];
    if (!std::isfinite(stored)) stored = 0;
    // A stored 0 on a plot 600 wide gives 0.5; a stored -100 gives 0, which leaves the shade at
    // 128 everywhere. The width test avoids a division by zero.
    const double light = (stored + 100.0) * 3.0 / (plotWidth != 0 ? plotWidth : 1);
    const int32_t outer = xDeep ? W : H, inner = xDeep ? H : W;
    bool single = mode == kPoints || mode == kIsoLines;
    int32_t step = 1;
    bool coarse = false;
    // A quick rendering: every fifth pixel in both directions, about one in 25, as bare points
    // without shading.
    if (reuse && (mode == kSurface || (mode == kPoints && interp))) {
        single = true, step = 5, coarse = true;
    }
    const bool shading = shade && !coarse;
    // Same layout as RasterizeRelief writes; the planes are read for interpolated surfaces alone,
    // as nothing else fills them.
    const float* slopeX = raster + static_cast<size_t>(W) * H;
    const float* slopeY = raster + 2 * static_cast<size_t>(W) * H;
    const double fxDiv = W - 1 < 2 ? 1 : W - 1, fyDiv = H - 1 < 2 ? 1 : H - 1;
    const bool plus = mode == kPoints && !interp;

    auto pixel = [&](uint8_t* pic, int64_t x, int64_t y) {
        return pic + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
    };
    for (int32_t o = 1; o < outer - 1; o += step)
        for (int32_t i = 1; i < inner - 1; i += step) {
            int32_t row = xDeep ? i : o, col = xDeep ? o : i;
            int32_t dirX = 1, dirY = 1;
            // The walk starts at the end with the greater depth value. dirX and dirY remember the
            // flip, so p - dirX and the pixel one row back by dirY are the neighbours on the near
            // side.
            if (dx > d0) col = W - 1 - col, dirX = -1;
            if (dy > d0) row = H - 1 - row, dirY = -1;
            const size_t p = static_cast<size_t>(row) * rowStep + col;
            const auto v = static_cast<int32_t>(raster[p]);
            if (v == 0) continue;
            const double fx = col / fxDiv, fy = row / fyDiv;
            int32_t topX = 0, topY = 0, baseX = 0, baseY = 0;
            drawer->Project3D(fx, fy, v / 255.0, &topX, &topY, nullptr, 0);
            // In 64 bits: a projection far past the picture (its ends stop at
            // the 32-bit range) leaves the column arithmetic exact.
            const int64_t tx = int64_t{topX} - plot.left, ty = int64_t{topY} - plot.top;

            double shadeValue = 128;
            if (shading) {
                // Multiplying by -dirX undoes the flip: either way round, gx is the change of
                // height for one pixel toward larger x, and gy likewise for y.
                const float left = raster[p - dirX],
                            above = raster[p - static_cast<size_t>(W) * dirY];
                double gx = (left - raster[p]) * -dirX;
                // The stored slope replaces the difference of neighbours, but not beside an empty
                // pixel, where the drop to 0 is a real edge.
                if ((imageMode & 1) && left != 0 && mode == kSurface) gx = slopeX[p];
                double gy = (above - raster[p]) * -dirY;
                if ((imageMode & 2) && above != 0 && mode == kSurface) gy = slopeY[p];
                // Cell by cell, a pixel at a cell corner would have two steps and be lit as a
                // slanted face. One is dropped: the step toward an empty neighbour stays,
                // otherwise the one along the deeper axis.
                if (!interp && gx != 0 && gy != 0) {
                    if (left == 0)
                        gy = 0;
                    else if (above == 0)
                        gx = 0;
                    else if (!xDeep)
                        gx = 0;
                    else
                        gy = 0;
                }
                // Scales (gx, gy, 1) to unit length: slopes 2 and 2 give n = 3 and the vector 2/3,
                // 2/3, 1/3.
                const double n = std::sqrt(gx * gx + gy * gy + 1);
                int32_t nx = 0, ny = 0;
                drawer->Project3D(gx / n, gy / n, 1 / n, &nx, &ny, nullptr, 8);
                // 128 is neutral: a direction that projects 40 pixels to the right of the origin
                // with light 0.5 gives 148.
                shadeValue = (static_cast<double>(nx) - ox) * light + 128;
            }
            drawer->Project3D(fx, fy, 0, &baseX, &baseY, nullptr, 0);
            const int64_t bx = int64_t{baseX} - plot.left, by = int64_t{baseY} - plot.top;
            // A column of no height gets a span of 1, so the divisions by it below are defined.
            const int64_t span = by != ty ? by - ty : 1;
            const int32_t dir = by > ty ? 1 : -1;
            // The rows walked: from the top to the base, those outside the
            // picture left out (they neither paint nor stop the column); a
            // single-pixel column keeps its own ends, it takes two rows at most.
            int64_t yFrom = ty, yTo = by;
            if (!single) {
                const int64_t low = 1, high = int64_t{H} - 2;
                // With H = 400, a column from -50 to 300 is walked from 1 to 300.
                if (dir > 0)
                    yFrom = std::max(ty, low), yTo = std::min(by, high);
                else
                    yFrom = std::min(ty, high), yTo = std::max(by, low);
                // Wholly outside: a column from -80 to -10 would run from 1 back to -10, and the
                // loop, which stops on equality with yTo, would miss its end.
                if ((yTo - yFrom) * dir < 0) continue;
            }
            uint8_t c[3] = {0, 0, 0};
            if (source) {
                const uint8_t* s =
                    source + static_cast<size_t>(row) * stride + 3 * static_cast<size_t>(col);
                c[0] = s[0], c[1] = s[1], c[2] = s[2];
            }
            // The end is tested after the body, so a column whose two ends coincide still paints
            // its one row.
            for (int64_t y = yFrom;; y += dir) {
                const bool lastRow = y == yTo;
                if (y >= 1 && y < H - 1) {
                    // Follows the straight line from top to base: from (100, 50) to (110, 150),
                    // row 100 is at x = 105.
                    const int64_t x = (bx - tx) * (y - ty) / span + tx;
                    if (x >= 1 && x < W - 1) {
                        const size_t q = static_cast<size_t>(y) * W + static_cast<size_t>(x);
                        if (index[q] == 0) {
                            // The index falls from v at the top to 0 at the base, so 200 is 100
                            // halfway down. The last 0 becomes 1, because 0 would leave the pixel
                            // marked as free.
                            auto val = static_cast<int32_t>(v - (y - ty) * v / span);
                            if (val == 0) val = 1;
                            const auto value = static_cast<uint8_t>(std::clamp(val, 1, 255));
                            index[q] = value;
                            if (destination) {
                                uint8_t out[3];
                                // The source colour fades at the same rate, no channel going below
                                // 1.
                                for (int32_t k = 0; k < 3; ++k)
                                    out[k] = static_cast<uint8_t>(
                                        std::max<int64_t>(1, c[k] - (y - ty) * c[k] / span));
                                std::copy(out, out + 3, pixel(destination, x, y));
                                if (plus)
                                    for (const auto& [ex, ey] :
                                         {std::pair{x - 1, y}, std::pair{x + 1, y},
                                          std::pair{x, y - 1}, std::pair{x, y + 1}})
                                        std::copy(out, out + 3, pixel(destination, ex, ey));
                            }
                            // Isolated data points would be single specks, so they are widened to
                            // a plus of five pixels.
                            if (plus) {
                                index[q - 1] = index[q + 1] = value;
                                index[q - W] = index[q + W] = value;
                            }
                            // Cell by cell, the top pixel of a column gets no shade from here: the
                            // flat top keeps its plain colour and the walls below it are lit.
                            if (shading && (y != ty || interp))
                                shade[q] = static_cast<uint8_t>(std::clamp(shadeValue, 1.0, 255.0));
                        } else if (!(edges &&
                                     (index[q] != index[q - 1] || index[q] != index[q + 1]))) {
                            // A nearer column already covers this place, so the rest of this one
                            // is hidden. With edges on, a taken pixel that differs from a
                            // horizontal neighbour does not stop the walk, which lets the column
                            // fill gaps beyond it.
                            break;
                        }
                    }
                }
                // Single-pixel columns end here on the second row, which gives the first a chance
                // to lie outside the picture or be taken.
                if ((single && y != ty) || lastRow) break;
            }
        }

    // Removes one-pixel spikes along the rows. Bare points are left out, since they are such
    // spikes themselves.
    if (!single && edges) {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 1; x + 1 < W; ++x) {
                const size_t q = static_cast<size_t>(y) * W + x;
                // Pixels next to the background are kept as they are, so the outline of the relief
                // does not grow.
                if (!index[q - 1] || !index[q + 1]) continue;
                const int32_t d1 = index[q] - index[q - 1], d2 = index[q + 1] - index[q];
                if ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) {
                    // The nearer value wins: in 90, 140, 100 the differences are 50 and -40, so
                    // 140 becomes 100. A free pixel between two painted ones counts as a dip and
                    // is closed the same way.
                    const int32_t from = std::abs(d1) < std::abs(d2) ? x - 1 : x + 1;
                    index[q] = index[static_cast<size_t>(y) * W + from];
                    if (destination)
                        std::copy(pixel(destination, from, y), pixel(destination, from, y) + 3,
                                  pixel(destination, x, y));
                }
            }
        // Shade is treated apart from the index, by its own differences, because it can jump where
        // the index runs evenly.
        if (shade)
            for (int32_t y = 1; y + 1 < H; ++y)
                for (int32_t x = 1; x + 1 < W; ++x) {
                    const size_t q = static_cast<size_t>(y) * W + x;
                    if (!shade[q - 1] || !shade[q + 1]) continue;
                    const int32_t d1 = shade[q] - shade[q - 1], d2 = shade[q + 1] - shade[q];
                    if ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0))
                        shade[q] = std::abs(d1) < std::abs(d2) ? shade[q - 1] : shade[q + 1];
                }
    }
    return S_OK;
}
