// The index image of a 2-D map or image: one palette index per plot pixel,
// cell by cell (the nearest data point) or mixed bilinearly between data
// points, optionally after smoothing over neighbouring points.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/root.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "app/view/painter/painter_geometry.h"

namespace {

// Turns a map's values into palette indices, one byte per plot pixel. RasterizeImage builds two
// position tables, X and Y, then reads the matrix line by line and fills the pixel rows a line
// covers. Cell by cell, it works out one row and copies it down the cell; interpolating, it mixes
// the current line with the indices kept from an earlier one, so lines have to be taken in order.
// SmoothLine supplies the averaged line for that second way, from a buffer it reuses on the next
// call.
int32_t Clamp1To255(int32_t v) {
    return std::clamp(v, 1, 255);
}

}  // namespace

// Two passes, first over neighbouring lines (bit 2), then along the line (bit 1), with weights
// that fall off linearly from the centre. *result is the raw line from the start, so a caller that
// ignores the return value still has a line to draw after a failure.
int32_t CVQPainter::SmoothLine(CVQVar* data, const float* line, const float** result, int32_t count,
                               int32_t lineNumber, int32_t imageMode, double smoothFact,
                               int32_t lineCount, CVQStatus*) {
    *result = line;
    // Beyond 25 points every factor smooths the same; a negative one, or one
    // that is no number, smooths nothing (it would weigh no point at all).
    const double points = 25 * smoothFact / 100;
    // The factor is a percentage of 25 points: 40 gives a radius of 10, and anything below 4
    // truncates to 0 and leaves the line raw.
    const int32_t r = points >= 26 ? 26 : points > 0 ? static_cast<int32_t>(points) : 0;
    if (!(imageMode & 3) || r == 0 || count <= 0) return S_OK;
    const int32_t ry = (imageMode & 2) ? std::min(r, 25) : 0;
    const int32_t rx = (imageMode & 1) ? std::min(r, 25) : 0;
    // Two halves of one buffer: the second pass reads sum on both sides of k, so it cannot write
    // its averages back there. *result stays valid until the next call refills m_Smooth.
    m_Smooth.assign(static_cast<size_t>(2) * count, 0.0f);
    float* sum = m_Smooth.data();
    float* out = sum + count;

    // A reader of its own: the caller's line stays where it is.
    vqpaint::VQMatrixLines lines(*data, count, VQT_GET_BLOCK_PAGED);
    if (!lines.IsOpen()) return E_FAIL;
    const int32_t last = std::min(lines.Lines(), lineCount > 0 ? lineCount : lines.Lines());
    double weights = 0;
    for (int32_t j = std::max(lineNumber - ry, 0); j <= lineNumber + ry && j < last; ++j) {
        const float* other = lines.Line(j);
        if (!other) continue;
        const int32_t w = ry - std::abs(j - lineNumber) + 1;
        for (int32_t k = 0; k < count; ++k) sum[k] += static_cast<float>(w) * other[k];
        weights += w;
    }
    if (weights == 0) return S_OK;
    for (int32_t k = 0; k < count; ++k) sum[k] = static_cast<float>(sum[k] / weights);
    for (int32_t k = 0; k < count; ++k) {
        double s = 0, ws = 0;
        // The window is cut at both ends of the line, and ws holds the weight actually used.
        for (int32_t j = std::max(k - rx, 0); j <= std::min(k + rx, count - 1); ++j) {
            const int32_t w = rx - std::abs(j - k) + 1;
            s += w * sum[j];
            ws += w;
        }
        out[k] = static_cast<float>(s / ws);
    }
    *result = out;
    return S_OK;
}

// A pixel lives at y * rowStep + x * pixelStep, and the bytes between such places are left alone.
// plane selects the block of ny lines to draw, counted from 0.
int32_t CVQPainter::RasterizeImage(CVQVar* data, CVQDrawer* drawer, int32_t imageMode,
                                   const RECT& plot, uint8_t* out, int32_t pixelStep, int32_t W,
                                   int32_t H, int32_t rowStep, int32_t plane, CVQStatus* ctx) {
    CVQVar& area = drawer->m_Area;
    const double lo = area["Limits"][0][0], hi = area["Limits"][0][1];
    const double smooth = area["SmoothFact"];
    CVQRoot* root = drawer->View().Root();
    if (!root || !out) return E_FAIL;
    int32_t lengths[16] = {};
    const int32_t dim = root->GetMatrixSize(data, nullptr, lengths, nullptr, nullptr, nullptr);
    const int32_t nx = lengths[0];
    int32_t ny = lengths[1];
    const uint32_t paint = drawer->m_nPaint;
    // Without margins a single line of data is enough; it is given ny = 1 so that the Y table and
    // the line limit cover one row.
    if (paint & VQPF_NO_MARGINS) {
        if (dim < 1 || nx < 2) return E_FAIL;
        if (dim == 1) ny = 1;
    } else if (dim < 2 || nx < 2 || ny < 2) {
        return E_FAIL;
    }
    // The bits are cleared before the tables are built, because the meaning of X and the choice of
    // drawing path both hang on them and must agree.
    if ((*data)["Colors"].GetSize() > 0) imageMode &= ~3;

    // X serves two uses, hence the larger size: interpolating, it holds a pixel position per data
    // point; cell by cell, a data column per pixel.
    std::vector<int32_t> X(static_cast<size_t>(std::max(W, nx)) + 1, 0);
    std::vector<int32_t> Y(static_cast<size_t>(ny) + 1, 0);
    int32_t first = 0, last = -1;
    HRESULT hr = imageMode & 3
                     ? GetPointBounds(data, drawer, X.data(), 1, nx, plot.left, true)
                     : GetPixelIndexes(data, drawer, X.data(), 1, W, plot.left, &first, &last);
    if (FAILED(hr)) return hr;
    hr = GetPointBounds(data, drawer, Y.data(), 2, ny, plot.top, (imageMode & 2) != 0);
    if (FAILED(hr)) return hr;
    // The range is bounded by rowStep too: nx = 300 with rowStep = 256 ends at 255.
    if (paint & 0x1000) first = 0, last = std::min(nx - 1, rowStep - 1);

    if (paint & 0x4000) {
        // Rescales a table so that its first entry becomes 0 and entry count becomes size: 10, 20,
        // 40 with size 300 turn into 0, 100, 300. Both ends are read before the loop overwrites
        // them, and a table of no extent gets a divisor of 1. A descending table comes out
        // ascending.
        auto stretch = [](std::vector<int32_t>& t, int32_t count, int32_t size) {
            const double from = t[0];
            double to = t[static_cast<size_t>(count)];
            if (to == from) to = from + 1;
            for (int32_t j = 0; j <= count; ++j)
                t[static_cast<size_t>(j)] = static_cast<int32_t>(
                    std::lround((t[static_cast<size_t>(j)] - from) * size / (to - from)));
        };
        stretch(Y, ny, H);
        if (!((paint & 0x1000) && W < nx)) {
            const int32_t size = (paint & 0x1000) ? std::min(nx, W) : W;
            stretch(X, nx, size);
            // Here the entries are used as column numbers, so the closing one, equal to size, is
            // brought back to size - 1.
            if (paint & 0x1000)
                for (int32_t j = 0; j <= nx; ++j)
                    X[static_cast<size_t>(j)] = std::clamp(X[static_cast<size_t>(j)], 0, size - 1);
        }
    }

    const vqpaint::VQAxisValues positions(*data, 1);
    vqpaint::VQMatrixLines matrix(*data, nx, VQT_GET_BLOCK_PAGED);
    if (!matrix.IsOpen() || !positions.IsFloat()) return E_FAIL;
    // Axis 1 is opened for this check: a count that differs from the line length means the axis
    // does not describe these columns.
    if (positions.Count() != nx) return E_FAIL;
    const int32_t lines = matrix.Lines();
    const int32_t limit = std::min(ny, lines);
    // With limits of exactly 0 and 255 and no logarithmic axis, the values are taken as indices
    // already and the colour map is bypassed.
    const bool mapped = lo != 0 || hi != 255 || (drawer->m_nAxisStyle & VQAX_LOG_Y);
    const bool interpolate = (imageMode & 3) != 0;
    const bool linearColour = !(drawer->m_nAxisStyle & VQAX_LOG_Y);
    const double colourScale = drawer->m_fKc, colourOffset = drawer->m_fC0;
    std::vector<int32_t> previous(static_cast<size_t>(nx) + 1, 0);
    // Cell by cell on a linear colour axis: the columns the pixels show, when
    // they are not many more than the pixels, get their indexes a row at a time.
    int32_t lowColumn = 0, highColumn = -1;
    std::vector<uint8_t> cells;
    if (!interpolate && mapped && linearColour && last >= first) {
        const auto shown = std::minmax_element(X.begin() + first, X.begin() + last + 1);
        lowColumn = std::max(*shown.first, 0);
        highColumn = std::min(*shown.second, nx - 1);
        // 400 pixels showing columns 100 to 700 qualify, as 600 is below 800; with columns 0 to
        // 4095 most of the mapping would be wasted, and cells stays empty. A column outside the
        // data also rules this path out, since its lookups are unchecked.
        if (*shown.first >= 0 && *shown.second < nx && highColumn - lowColumn < 2 * (last - first + 1))
            cells.resize(static_cast<size_t>(highColumn - lowColumn) + 1);
    }

    auto put = [&](int32_t x, int32_t y, int32_t v) {
        out[static_cast<size_t>(y) * rowStep + static_cast<size_t>(x) * pixelStep] =
            static_cast<uint8_t>(v);
    };
    int32_t r = 0;
    // i counts lines in the whole matrix, r within the plane: plane 2 of 100-line planes starts at
    // i = 200, r = 0.
    for (int32_t i = plane * ny; i < lines && r < limit; ++i, ++r) {
        const float* line = matrix.Line(i);
        if (!line || !data->Exists()) break;
        if (interpolate) {
            int32_t ys, ye;
            InterpolatedRows(Y.data(), r, imageMode, &ys, &ye);
            // A line that covers no pixel row is passed over and previous keeps the last line
            // used. The first line has to go on regardless, because it fills previous.
            if (r > 0 && ys == ye) continue;
            const float* smoothed = line;
            SmoothLine(data, line, &smoothed, nx, i, imageMode, smooth, lines, ctx);
            int32_t c1 = 0;
            for (int32_t k = 0; k + 1 < nx; ++k) {
                const int32_t x0 = std::clamp(X[static_cast<size_t>(k)], 0, W);
                const int32_t x1 = std::clamp(X[static_cast<size_t>(k) + 1], 0, W);
                // Points are mapped first and mixed afterwards, so the blend is between colour
                // indices, not data values.
                const int32_t c0 = drawer->ValueToPixel(smoothed[k], VQ_AXIS_COLOUR);
                c1 = drawer->ValueToPixel(smoothed[k + 1], VQ_AXIS_COLOUR);
                const int32_t p0 = previous[static_cast<size_t>(k)];
                const int32_t p1 = previous[static_cast<size_t>(k) + 1];
                StepToward(ys, ye, [&](int32_t y) {
                    if (y < 0 || y >= H) return;
                    StepToward(x0, x1, [&](int32_t x) {
                        // The clamp above lets a position equal W, one past the last pixel.
                        if (x >= W) return;
                        put(x, y,
                            Clamp1To255(InterpolateQuadInt(imageMode, x, y, p0, c0, p1, c1, x0, ys,
                                                           x1, ye)));
                    });
                });
                // Stored after use: the next cell still needs the old entry at k + 1. The last
                // point starts no cell, so it is stored after the loop.
                previous[static_cast<size_t>(k)] = c0;
            }
            previous[static_cast<size_t>(nx) - 1] = c1;
            continue;
        }
        const int32_t a = Y[static_cast<size_t>(r)], b = Y[static_cast<size_t>(r) + 1];
        // Either axis direction gives an ascending row range: bounds -20 and 35 fill rows 0 to 34.
        // Equal bounds inside the plot still write one row, and where lines share a row the later
        // one stays.
        int32_t y0 = std::min(a, b), y1 = std::min(std::max(a, b), H);
        if (y0 < 1) y0 = 0;
        if (y0 >= H || y1 <= 0) continue;  // the cell lies wholly below or above the plot
        uint8_t* row = out + static_cast<size_t>(y0) * rowStep;
        if (mapped && cells.size() > 0) {
            // Each shown cell's colour index once, then gathered by the pixels.
            vqdraw::MapToIndexes(line + lowColumn, highColumn - lowColumn + 1, colourScale,
                                 colourOffset, cells.data());
            // The pointer is shifted so that pixels can index by data column: with lowColumn =
            // 100, cell[100] is the first entry of cells.
            const uint8_t* cell = cells.data() - lowColumn;
            if (pixelStep == 1) {
                // Four pixels gathered into one word a step.
                const int32_t* column = X.data();
                int32_t x = first;
                for (; x + 3 <= last; x += 4) {
                    const uint32_t word = uint32_t{cell[column[x]]} |
                                          uint32_t{cell[column[x + 1]]} << 8 |
                                          uint32_t{cell[column[x + 2]]} << 16 |
                                          uint32_t{cell[column[x + 3]]} << 24;
                    // memcpy because row + x need not be aligned for a 32-bit store; the lowest
                    // byte of the word is the leftmost pixel.
                    std::memcpy(row + x, &word, 4);
                }
                for (; x <= last; ++x) row[x] = cell[column[x]];
            } else
                for (int32_t x = first; x <= last; ++x)
                    row[static_cast<size_t>(x) * pixelStep] = cell[X[static_cast<size_t>(x)]];
        } else {
            // Neighbouring pixels mostly show the same cell: its colour index
            // is worked out once for the run.
            int32_t runColumn = -1, runIndex = 0;
            for (int32_t x = first; x <= last; ++x) {
                const int32_t column = X[static_cast<size_t>(x)];
                // A stretched table can name columns past the data's points:
                // such a pixel shows nothing.
                if (column < 0 || column >= nx) continue;
                const float v = line[column];
                int32_t index;
                if (mapped) {
                    // Columns 5, 5, 5, 6 cost two colour lookups. Starting from -1 makes the first
                    // valid column count as new.
                    if (column != runColumn) {
                        runColumn = column;
                        runIndex = Clamp1To255(drawer->ValueToPixel(v, VQ_AXIS_COLOUR));
                    }
                    index = runIndex;
                } else {
                    // Byte images: the value is the index; values beyond a byte saturate.
                    index = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<int32_t>(v) : 0);
                    // Raises the low end to 1, as Clamp1To255 does for mapped values: 0.4, a
                    // negative value and a NaN all end as 1.
                    if (index == 0) index = 1;
                }
                row[static_cast<size_t>(x) * pixelStep] = static_cast<uint8_t>(index);
            }
        }
        for (int32_t y = y0 + 1; y < y1; ++y) {
            uint8_t* copy = out + static_cast<size_t>(y) * rowStep;
            if (pixelStep == 1) {
                // Guards the subtraction: an empty range must not turn into a huge unsigned
                // length.
                if (last >= first)
                    std::memcpy(copy + first, row + first, static_cast<size_t>(last - first) + 1);
                continue;
            }
            for (int32_t x = first; x <= last; ++x)
                copy[static_cast<size_t>(x) * pixelStep] = row[static_cast<size_t>(x) * pixelStep];
        }
    }
    return S_OK;
}
