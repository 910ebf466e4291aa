// The probe's cursor spectrum (point, rectangle, ellipse, polygon), writing it
// back into the map, and hiding or restoring the selected spectra.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

// Averages the map's spectra under a cursor shape into the probe, writes the probe's spectrum back
// over them, and hides the spectra last selected. MakeCursorSpectrum turns coordinates into index
// ranges noted in the probe's MapParam record, walks those lines and reports each one it averages
// to Collect. Collect holds one index for a point (type 0) or one bit per spectrum for the other
// shapes, and a negative index empties the selection, which is how a walk begins. HideSpectra
// later reads that selection under the same m_Lock, so it works on the last shape averaged; a
// correction leaves the selection alone.
void CVQCursorSelection::Collect(int32_t index, int32_t spectra, int32_t type) {
    CVQLock held(&m_Lock);
    if (type != 0) {
        // Rounded up to whole bytes: 10 spectra need (10 + 7) / 8 = 2 bytes, and spectrum 9 is bit
        // 1 of byte 1.
        const size_t bytes = static_cast<size_t>(std::max(spectra, 0) + 7) / 8;
        if (index >= 0) {
            // Bits gathered for another spectrum count would name the wrong spectra, so a change
            // of size starts from zero.
            if (m_Bits.size() != bytes) m_Bits.assign(bytes, 0);
            if (static_cast<size_t>(index / 8) < m_Bits.size())
                m_Bits[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
        } else {
            // Clearing keeps the size; the next index that is added adjusts it when the spectrum
            // count differs.
            m_Bits.assign(m_Bits.size(), 0);
        }
    } else {
        m_nPoint = index;
        // A point sets no bits: HideSpectra builds its one-bit selection from the index and this
        // byte count.
        m_nBytes = (std::max(spectra, 0) + 7) / 8;
    }
    m_nType = type;
}

namespace {

// Midpoint between a sample and its neighbour nearer to the centre.
double TowardCentre(const float* v, int32_t n, int32_t i, double centre) {
    const double here = v[i];
    // A sample exactly on the centre must stay there; averaging it with a neighbour would move it
    // away.
    if (here == centre) return here;
    // At either end of the axis the missing neighbour is the sample itself. With samples 0 to 4
    // and centre 2, sample 0 compares 0 and 1, takes 1 and gives 0.5; sample 4 gives 3.5.
    const int32_t lo = std::max(i - 1, 0), hi = std::min(i + 1, n - 1);
    const double neighbour = std::fabs(v[lo] - centre) < std::fabs(v[hi] - centre) ? v[lo] : v[hi];
    return (here + neighbour) / 2;
}

// Tells whether an edge crosses the ray that runs from (x, y) towards larger x. Comparing both
// ends with a strict "above y" counts a corner lying on the ray once when the outline passes
// through it, and drops horizontal edges, so y2 - y1 is never zero in the division.
bool CrossesRay(double x, double y, double x1, double y1, double x2, double y2) {
    if ((y1 > y) == (y2 > y)) return false;
    const double xs = x1 + (y - y1) * (x2 - x1) / (y2 - y1);
    return xs > x;
}

// Tells whether a segment meets the cell of half-widths hx and hy around (cx, cy), borders
// included. t0 and t1 bound the part of the segment inside the sides checked so far. From (0, 0)
// to (4, 0) with a cell at (2, 0) and half-widths 0.5, the x sides give t0 = 1.5 / 4 = 0.375 and
// t1 = 2.5 / 4 = 0.625, so it touches.
bool SegmentTouchesCell(double x1, double y1, double x2, double y2, double cx, double cy, double hx,
                        double hy) {
    // Clip the segment against the cell (Liang-Barsky).
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double qv[4] = {x1 - (cx - hx), (cx + hx) - x1, y1 - (cy - hy), (cy + hy) - y1};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this side: it is either wholly outside or not limited by
        // it. A segment of length zero takes this path four times, which makes the test "is the
        // point in the cell".
        if (p[k] == 0) {
            if (qv[k] < 0) return false;
            continue;
        }
        const double t = qv[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // Equal values are a touch in a single point, such as a corner, and count as a hit.
        if (t0 > t1) return false;
    }
    return true;
}

// The spectra a correction overwrites, as they were: stored beside the data's
// latest backup ("BackUp"/<id>/"CursorSp"/<Index - 1>) so that undo writes
// them back into the spectra (a copy of a paged map shares its values).
struct KeptSpectra {
    bool on = false;
    std::vector<int32_t> indexes;
    std::vector<float> lines;

    // Must run before the line is overwritten. Lines are appended in step with indexes, so the
    // values of indexes[k] start at k * points.
    void Add(int32_t index, const float* line, int32_t points) {
        indexes.push_back(index);
        lines.insert(lines.end(), line, line + points);
    }
    // Files the kept lines under the newest backup, so the backup has to be made first: its slot
    // is the backup counter less one.
    void Store(const CVQVar& cur, int32_t id, const CVQVar& probe, bool region,
               int32_t points) const {
        const int32_t backup = cur["BackUp"][id]["Index"].Get(0) - 1;
        if (backup < 0 || indexes.empty()) return;
        const CVQVar entry = cur["BackUp"][id]["CursorSp"][backup];
        // The entry takes over the probe's whole description; only the intensities are then
        // replaced by the kept lines, count rows of points values.
        entry.CopyFrom(probe);
        const auto count = static_cast<int32_t>(indexes.size());
        {
            CVQBlock values(entry["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                            count * points);
            if (!values.IsFloats()) return;
            std::copy(lines.begin(), lines.end(), values.Floats());
        }
        entry["CountSp"] = count;
        if (!region || count == 1) {  // one line: undo reads the index alone
            entry["IndexSp"] = indexes[0];
            return;
        }
        // A region lists its spectra twice: as integers in IndexSp, and as float positions on axis
        // 2, which gives each kept line a place on that axis.
        CVQBlock rows(entry["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, count);
        for (int32_t k = 0; k < count; ++k) {
            entry["IndexSp"][k] = indexes[k];
            if (rows.IsFloats()) rows.Floats()[k] = static_cast<float>(indexes[k]);
        }
    }
};

// A map axis without a type lists acquired points: it is described as
// "Points", with the x and y of the cursor's point(s) from the list of
// acquisition points.
void DescribePointsAxis(const CVQVar& image, const CVQVar& custom, int32_t type, double c1,
                        double c2, double x1, double x2) {
    char text[64];
    const CVQVar entry = custom["Points"];
    entry["Name"] = "Points";
    if (type == 0) {
        entry["Value"] = c1;
    } else {
        std::snprintf(text, sizeof text, "%g ... %g", c1, c2);
        entry["Value"] = text;
    }
    const CVQVar points = image["AcqCursor"]["Points"];
    const int32_t n = points.GetSize();
    // Without acquisition points there are no coordinates to show, and the "Points" entry stands
    // alone.
    if (n <= 0) return;
    // A position that is no number names the first point, never an index
    // past the integers.
    auto pointAt = [&](double at) {
        return points[std::clamp(VQClampToInt32(at), 0, n - 1)].GetPoint();
    };
    const VQPoint p1 = pointAt(x1), p2 = pointAt(x2);
    const struct {
        const char* key;
        const char* name;
        double v1, v2;
    } coordinates[] = {{"X", "X (\xB5m)", p1.x, p2.x}, {"Y", "Y (\xB5m)", p1.y, p2.y}};
    for (const auto& c : coordinates) {
        const CVQVar node = custom[c.key];
        node["Name"] = c.name;
        node["Unit"] = "\xB5m";
        // Pos is the first point's coordinate for a region too, whereas Value then holds the text
        // with both ends.
        node["Pos"] = c.v1;
        if (type == 0) {
            node["Value"] = c.v1;
        } else {
            std::snprintf(text, sizeof text, "%g ... %g", c.v1, c.v2);
            node["Value"] = text;
        }
    }
}

}  // namespace

bool CVQMapper::InEllipseCell(const float* ax, int32_t nx, const float* ay, int32_t ny, int32_t col,
                              int32_t line, double x1, double y1, double x2, double y2) {
    const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    // A box without width or height would divide by zero below; it selects nothing.
    if (rx == 0 || ry == 0 || nx <= 0 || ny <= 0) return false;
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double x = TowardCentre(ax, nx, std::clamp(col, 0, nx - 1), cx);
    const double y = TowardCentre(ay, ny, std::clamp(line, 0, ny - 1), cy);
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0;
}

// Takes a cell when an edge of the outline touches it, or else when its sample lies inside by the
// even-odd rule: an odd number of edges crossed by a ray to the right. The corners must come from
// SortedPolygon, as neighbours in the list are joined by an edge.
bool CVQMapper::InPolygonCell(const float* ax, int32_t nx, const float* ay, int32_t ny, int32_t col,
                              int32_t line, const std::vector<VQPoint>& sorted) {
    if (sorted.size() < 1 || nx <= 0 || ny <= 0) return false;
    const double x = ax[std::clamp(col, 0, nx - 1)], y = ay[std::clamp(line, 0, ny - 1)];
    const double hx = std::fabs(ax[nx - 1] - ax[0]) / nx, hy = std::fabs(ay[ny - 1] - ay[0]) / ny;
    int32_t crossings = 0;
    const size_t n = sorted.size();
    for (size_t i = 0; i < n; ++i) {
        // The modulo joins the last corner to the first. With one corner both ends coincide, and
        // only the cells around that point are taken.
        const VQPoint a = sorted[i], b = sorted[(i + 1) % n];
        if (SegmentTouchesCell(a.x, a.y, b.x, b.y, x, y, hx, hy)) return true;
        if (CrossesRay(x, y, a.x, a.y, b.x, b.y)) ++crossings;
    }
    return (crossings & 1) != 0;
}

// Orders the corners by their angle around the mean point, so the edges follow the angles and not
// the order of the list. (0,0), (2,2), (2,0), (0,2) has its mean at (1,1) and comes out as (0,0),
// (0,2), (2,2), (2,0): a square, where the list order would cross itself.
std::vector<VQPoint> CVQMapper::SortedPolygon(const CVQVar& points) {
    std::vector<VQPoint> p;
    for (int32_t i = 0; i < points.GetSize(); ++i) p.push_back(points[i].GetPoint());
    if (p.empty()) return p;
    double cx = 0, cy = 0;
    for (const auto& v : p) cx += v.x, cy += v.y;
    cx /= p.size();
    cy /= p.size();
    std::vector<std::pair<double, VQPoint>> byAngle;
    for (const auto& v : p) byAngle.push_back({std::atan2(v.x - cx, v.y - cy), v});
    // Corners at the same angle keep their list order, so equal input gives an equal outline.
    std::stable_sort(byAngle.begin(), byAngle.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < p.size(); ++i) p[i] = byAngle[i].second;
    return p;
}

// Type 0 is a point, 1 a rectangle, 2 an ellipse and 15 a polygon, whose corners come from polygon
// instead of x1 to y2. Without correct the spectra covered are averaged into the probe; with
// correct the probe's spectrum is copied over them, after a backup. Returns 0 also when nothing
// relevant changed since the last call, and E_FAIL when a block cannot be opened or the operation
// is refused.
int32_t CVQMapper::MakeCursorSpectrum(const CVQVar& image, const CVQVar& probe, double x1,
                                      double y1, double x2, double y2, int32_t type, int32_t plane,
                                      bool correct, const CVQVar& polygon, CVQStatus* ctx) {
    CVQVar path = image;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    m_pRoot->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &p3);
    // A missing axis counts as one column or line, so the index arithmetic below also holds for a
    // plain list of spectra.
    const int32_t W = std::max(lengths[1], 1), H = std::max(lengths[2], 1);
    // Counted wide: the sizes of the axes above the map come from the file and
    // may multiply past the integers.
    int64_t planes = 1;
    // Each step multiplies at most 2^31 by a 32-bit length, which fits 64 bits, and the cap keeps
    // planes - 1 within an int32_t for the clamped plane.
    for (int32_t k = 3; k < 15 && lengths[k] > 0; ++k)
        planes = std::min<int64_t>(planes * lengths[k], int64_t{1} << 31);
    plane = highest <= 3 ? 0 : static_cast<int32_t>(std::clamp<int64_t>(plane, 0, planes - 1));
    const CVQVar record = probe["MapParam"];
    int32_t r = 0;
    SetupDerived(image, image["Matrix"], probe, record, 1, 2, &r, true);
    const bool region = type != 0;
    probe["Title"] = region ? u"Cursor spectrum (average)" : u"Cursor spectrum";
    const CVQVar values = image["Matrix"]["Axis"][0]["Values"];
    // SetIfChanged stores the value and reports a difference. The results are joined with |=
    // because a short-circuiting || would leave later values unstored. A change in this group
    // forces a new average even if the cursor stayed in place.
    int32_t group = SetIfChanged(record["Intensity"], StampOf(values));
    group |= SetIfChanged(record["Type"], type);
    group |= SetIfChanged(record["Index"], plane);
    int32_t corners = 0;
    if (type == 15) {
        corners = SetIfChanged(record["Points"], StampOf(polygon));
    } else {
        corners |= SetIfChanged(record["X1"], x1);
        corners |= SetIfChanged(record["Y1"], y1);
        corners |= SetIfChanged(record["X2"], x2);
        corners |= SetIfChanged(record["Y2"], y2);
    }
    // Taken before the polygon's bounds or the point case replace x1 and x2, and even if the call
    // then returns early: the profile edits place inserts and deletions by them.
    m_dCursorX1 = x1;
    m_dCursorX2 = x2;
    int32_t fx = record["FromX"], fy = record["FromY"], tx = record["ToX"], ty = record["ToY"];
    int32_t indexes = 0;
    std::vector<VQPoint> sorted;
    if (type == 15) {
        sorted = SortedPolygon(polygon);
        // The polygon's bounding box stands in for the coordinates from here on: it limits the
        // lines walked and supplies the axis texts.
        if (!sorted.empty()) {
            x1 = x2 = sorted[0].x;
            y1 = y2 = sorted[0].y;
            for (const auto& v : sorted) {
                x1 = std::min<double>(x1, v.x), x2 = std::max<double>(x2, v.x);
                y1 = std::min<double>(y1, v.y), y2 = std::max<double>(y2, v.y);
            }
        }
    }
    if (group || corners || correct) {
        if (type == 0) x2 = x1, y2 = y1;
        if (FindRangeIndexes(image, 2, x1, x2, &fx, &tx) != 0) fx = tx = 0;
        // A range that is not found falls back to index 0, as does the line index of data with
        // fewer than three axes.
        if (highest >= 3 ? FindRangeIndexes(image, 3, y1, y2, &fy, &ty) != 0 : true) fy = ty = 0;
        if (type == 0) {
            // Only the indexes count for a point or rectangle: a cursor moved within the same cell
            // changes X1 but not FromX, and nothing is computed again.
            indexes |= SetIfChanged(record["FromX"], fx);
            indexes |= SetIfChanged(record["FromY"], fy);
            tx = fx, ty = fy;
        } else if (type == 1) {
            indexes |= SetIfChanged(record["FromX"], fx);
            indexes |= SetIfChanged(record["FromY"], fy);
            indexes |= SetIfChanged(record["ToX"], tx);
            indexes |= SetIfChanged(record["ToY"], ty);
        } else {
            // For an ellipse or polygon the same index box can cover other cells once a corner
            // moves, so any corner change counts.
            indexes = corners;
            record["FromX"] = fx, record["FromY"] = fy, record["ToX"] = tx, record["ToY"] = ty;
        }
    }
    if (!group && !indexes && !correct) return 0;
    const int64_t offset = int64_t{plane} * W * H;
    int64_t first = int64_t{fy} * W + offset + fx;
    const int64_t last = int64_t{ty} * W + offset + tx;
    const int32_t maxRow = image["Temp"]["MaxRow"];
    // In a map still partly filled, a point beyond the acquired rows shows the last one: with
    // MaxRow 20, point 34 becomes 19. MaxRow 0 and -1 set no limit here, and a correction never
    // moves to another spectrum.
    if (type == 0 && !correct && maxRow != 0 && maxRow != -1 && first > maxRow)
        first = std::max(maxRow - 1, 0);
    CVQBlock axis(image["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return E_FAIL;
    const int32_t S = axis.Count();
    CVQBlock ax(image["Matrix"]["Axis"][2]["Values"], VQT_GET_BLOCK);
    CVQBlock ay(image["Matrix"]["Axis"][3]["Values"], VQT_GET_BLOCK);
    std::vector<float> cursor;
    // Held in an optional so that the log opened inside the correction branch lasts until the
    // method returns.
    std::optional<CVQOperationLog> log;
    // Switched on for a point, or when the index box holds at most 1000 spectra: 40 columns by 25
    // lines are kept, 41 by 25 are not. The box is counted, not the shape, because each line read
    // in it is kept.
    KeptSpectra kept;
    if (correct) {
        CVQBlock own(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!own.IsFloats()) return E_FAIL;
        cursor.assign(own.Floats(), own.Floats() + own.Count());
        const char* what = region ? "Cursor:Correct spectra" : "Cursor:Correct spectrum";
        int32_t io = image.GetID();
        log.emplace("Treatment", what, &io, ctx);
        if (log->IsRefused()) return E_FAIL;
        const CVQVar backups = (*ctx->m_pCurrVars)["BackUp"][image.GetID()];
        // Tells a new backup from an old one: if Index goes from 2 to 3, slot 2 is new and is
        // emptied; if it stays at 2, slot 1 belongs to an earlier correction and keeps its lines.
        const int32_t before = backups["Index"].Get(0);
        { CVQDataBackup backup(image.GetID(), 1, what, nullptr, ctx); }
        // The new backup's slot may still hold the lines of a correction that
        // was undone: they are not this one's, and undo would write them back.
        const int32_t slot = backups["Index"].Get(0) - 1;
        if (slot >= before && slot >= 0) backups["CursorSp"][slot].Remove(-1);
        // Past 1000 spectra the lines are not kept one by one.
        kept.on = type == 0 || int64_t{tx - fx + 1} * (ty - fy + 1) <= 1000;
    }
    // Summed in double, since adding many floats in single precision would lose the small digits.
    std::vector<double> sum(S, 0.0);
    int32_t taken = 0, firstTaken = -1, lastTaken = -1;
    // Corrected lines are read first (they are kept, and lines outside the
    // shape go back as they were): not the write-only access.
    const int32_t access = correct ? VQT_EDIT_BLOCK_PAGED : VQT_GET_BLOCK_PAGED;
    // Read (and corrected) as the kind the block holds.
    int32_t valueKind = 0, total = 0;
    void* block = OpenLineBlock(values, access, &valueKind, &total);
    if (!block) return E_FAIL;
    int32_t spectra = total / std::max(S, 1);
    spectra = VQLinesUpToMaxRow(spectra, maxRow);
    // Empties the selection before the walk fills it, so no spectrum of the previous shape stays
    // selected.
    if (!correct) m_Selection.Collect(-1, spectra, type);
    {
        int32_t points = S;
        CVQMatrixAccess lines(&values, static_cast<float*>(block), access, valueKind, &points);
        for (int32_t yl = fy; yl <= ty; ++yl) {
            for (int32_t xc = fx; xc <= tx; ++xc) {
                // A point past the acquired rows walks the one taken instead.
                const int64_t at = type == 0 ? first : int64_t{yl} * W + offset + xc;
                if (at < first || at >= spectra || at > last) continue;
                const auto i = static_cast<int32_t>(at);
                int32_t lineTotal = spectra;
                float* y = lines.GetLine(i, nullptr, nullptr, S, &lineTotal, nullptr, nullptr);
                // Leaves only this map line; the walk goes on with the next one.
                if (!y) break;
                // Every walked spectrum is kept, also one the shape leaves out.
                if (kept.on) kept.Add(i, y, S);
                // Axes without float positions cannot be tested, so an ellipse or polygon then
                // takes no spectrum.
                if (type == 2 && !(ax.IsFloats() && ay.IsFloats() &&
                                   InEllipseCell(ax.Floats(), ax.Count(), ay.Floats(), ay.Count(),
                                                 xc, yl, x1, y1, x2, y2)))
                    continue;
                if (type == 15 && !(ax.IsFloats() && ay.IsFloats() &&
                                    InPolygonCell(ax.Floats(), ax.Count(), ay.Floats(), ay.Count(),
                                                  xc, yl, sorted)))
                    continue;
                if (correct) {
                    // The shorter length wins: a probe with fewer points leaves the rest of the
                    // map's line as it was.
                    std::copy(cursor.begin(), cursor.begin() + std::min<size_t>(cursor.size(), S),
                              y);
                } else {
                    for (int32_t j = 0; j < S; ++j) sum[j] += y[j];
                    m_Selection.Collect(i, spectra, type);
                }
                // The walk runs through rising indexes, so the first and last taken are also the
                // lowest and highest.
                if (firstTaken < 0) firstTaken = i;
                lastTaken = i;
                ++taken;
            }
        }
    }
    if (kept.on) kept.Store(*ctx->m_pCurrVars, image.GetID(), probe, region, S);
    // If nothing was taken the probe keeps its former spectrum, which also avoids a division by
    // zero, and MapIndex becomes -1.
    if (!correct && taken > 0) {
        CVQBlock out(probe["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, S);
        if (!out.Data()) return E_FAIL;
        for (int32_t j = 0; j < S; ++j) out.Floats()[j] = static_cast<float>(sum[j] / taken);
    }
    if (!correct) probe["MapIndex"] = firstTaken;
    // Both are -1 when no spectrum was taken, which makes a later profile deletion fail instead of
    // removing a row.
    m_nCursorFirst = firstTaken;
    m_nCursorLast = lastTaken;
    const CVQVar custom = probe["Tables"]["Custom"];
    custom["Cursor"]["Name"] = "Cursor";
    char text[64];
    static const char* const shapes[] = {"Rectangle", "Ellipse", "Polygon"};
    if (type == 0) {
        custom["Cursor"]["Value"] = "Point";
    } else {
        const char* shape = type == 1 ? shapes[0] : type == 2 ? shapes[1] : shapes[2];
        std::snprintf(text, sizeof text, taken < 2 ? "%s %i point" : "%s %i points", shape, taken);
        custom["Cursor"]["Value"] = text;
    }
    // The axes above 3, from the last down: the plane index counts axis 4
    // fastest.
    {
        int32_t along[16] = {};
        // Splits the plane index into one index per axis. With lengths 3 and 4 on axes 4 and 5,
        // plane 7 gives 7 % 3 = 1 on axis 4 and 7 / 3 = 2 on axis 5.
        for (int32_t a = 4, rest = plane; a <= std::min(highest, 15); ++a) {
            const int32_t length = std::max(lengths[a - 1], 1);
            along[a] = rest % length;
            rest /= length;
        }
        for (int32_t a = std::min(highest, 15); a >= 4; --a) {
            const int32_t at = along[a];
            const CVQVar axisNode = image["Matrix"]["Axis"][a];
            const std::string name = axisNode["Type"].GetString().c_str();
            // The axis type is the key of the table entry, so an axis without one cannot be
            // listed.
            if (name.empty()) continue;
            const std::string unit = axisNode["Unit"].GetString().c_str();
            std::string label = name;
            // The assumed unit for X, Y and Z goes into the label only; the Unit node is written
            // just for a unit the axis really has.
            if (!unit.empty())
                label = name + " (" + unit + ")";
            else if (name == "X" || name == "Y" || name == "Z")
                label = name + " (\xB5m)";
            const CVQVar entry = custom[name.c_str()];
            entry["Name"] = label.c_str();
            if (!unit.empty()) entry["Unit"] = unit.c_str();
            CVQBlock positions(axisNode["Values"], VQT_GET_BLOCK);
            if (positions.IsFloats() && at >= 0 && at < positions.Count()) {
                const double value = positions.Floats()[at];
                entry["Value"] = value;
                entry["Pos"] = value;
            }
        }
    }
    for (int32_t a = 3; a >= 2; --a) {
        if (a > highest) continue;
        const CVQVar axisNode = image["Matrix"]["Axis"][a];
        std::string name = axisNode["Type"].GetString().c_str();
        if (name.empty()) {
            const double c1 = a == 2 ? x1 : y1, c2 = a == 2 ? x2 : y2;
            // Where the axis gives no position, the cursor's own coordinate is shown.
            DescribePointsAxis(image, custom, type, AxisPositionAt(image, type, a, c1).value_or(c1),
                               AxisPositionAt(image, type, a, c2).value_or(c2), x1, x2);
            continue;
        }
        const std::string unit = axisNode["Unit"].GetString().c_str();
        const std::string shown =
            unit.empty() ? ((name == "X" || name == "Y") ? "\xB5m" : "") : unit;
        const std::string label = shown.empty() ? name : name + " (" + shown + ")";
        const CVQVar entry = custom[name.c_str()];
        entry["Name"] = label.c_str();
        if (!unit.empty()) entry["Unit"] = unit.c_str();
        const double c1 = a == 2 ? x1 : y1, c2 = a == 2 ? x2 : y2;
        const auto p1 = AxisPositionAt(image, type, a, c1);
        if (type == 0) {
            if (p1)
                entry["Value"] = *p1;
            else
                entry["Value"].Remove(1);  // no position, rather than a status as a value
        } else {
            const auto p2v = AxisPositionAt(image, type, a, c2);
            if (p1 && p2v) {
                std::snprintf(text, sizeof text, "%g ... %g", *p1, *p2v);
                entry["Value"] = text;
            }
        }
    }
    // The exposure of the last spectrum taken, when each spectrum has its own.
    {
        CVQBlock expo(image["Expo"], VQT_GET_BLOCK);
        if (expo.IsFloats() && lastTaken >= 0 && lastTaken < expo.Count())
            probe["Tables"]["Acq"]["Expo"]["Value"] = static_cast<double>(expo.Floats()[lastTaken]);
    }
    WriteGeneratedHistory(probe, "From Map", ctx);
    return 0;
}

// Mode 2 drops the mask and so restores everything, mode 1 hides all spectra outside the
// selection, and other modes hide the selection itself. A cleared mask bit means hidden, and
// repeated calls add up, since bits are only ever cleared.
int32_t CVQMapper::HideSpectra(int32_t mode, CVQStatus* ctx) {
    // Held to the end, so a cursor move on another thread cannot change the selection halfway.
    CVQLock held(&m_Selection.m_Lock);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar image = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    if (!image.Exists()) return E_FAIL;
    const char* what = mode == 2 ? "Restore hidden spectra" : "Hide cursor spectra";
    int32_t io = image.GetID();
    CVQOperationLog log(&io, "Treatment", what, "Start", 3, ctx);
    if (log.IsRefused()) return E_FAIL;
    CVQDataBackup backup(image.GetID(), 3, what, nullptr, ctx);
    const CVQVar axis0 = image["Matrix"]["Axis"][0];
    if (mode == 2) {
        axis0["Mask"].Remove(1);
        // The intensities are untouched, but MakeCursorSpectrum compares their stamp to decide
        // whether to average again, so a new mask needs a new stamp.
        RenewStamp(axis0["Values"]);
        return 0;
    }
    std::vector<uint8_t> selection;
    if (m_Selection.m_nType == 0) {
        if (m_Selection.m_nBytes <= 0 || m_Selection.m_nPoint < 0) return 0;
        selection.assign(m_Selection.m_nBytes, 0);
        if (m_Selection.m_nPoint / 8 < m_Selection.m_nBytes)
            selection[m_Selection.m_nPoint / 8] =
                static_cast<uint8_t>(1u << (m_Selection.m_nPoint % 8));
    } else {
        selection = m_Selection.m_Bits;
        if (selection.empty()) return 0;
    }
    std::vector<uint8_t> mask;
    {
        // The old mask is copied out and its block closed before a new block takes its place.
        CVQBlock old(axis0["Mask"], VQT_GET_BLOCK);
        if (old.Data())
            mask.assign(static_cast<uint8_t*>(old.Data()),
                        static_cast<uint8_t*>(old.Data()) + old.Count());
    }
    const size_t existing = mask.size();
    mask.resize(selection.size(), 0);
    // A mask of another length counts as changed even if the shared bytes agree.
    bool changed = existing != selection.size();
    for (size_t i = 0; i < selection.size(); ++i) {
        // s holds the bits to hide. With selection 0x04 and no earlier mask, hiding gives 0xFB,
        // all but spectrum 2; mode 1 inverts first and gives 0x04, spectrum 2 alone.
        const uint8_t s = mode == 1 ? static_cast<uint8_t>(~selection[i]) : selection[i];
        // Bytes the old mask did not have count as fully shown. The zeros that resize put there
        // would otherwise read as hidden spectra.
        const uint8_t next =
            i < existing ? static_cast<uint8_t>(mask[i] & ~s) : static_cast<uint8_t>(~s);
        changed = changed || next != mask[i];
        mask[i] = next;
    }
    {
        CVQBlock out(axis0["Mask"], VQT_NEW_BLOCK, VQ_BYTES, static_cast<int32_t>(mask.size()));
        if (!out.Data()) {
            backup.m_hResult = E_FAIL;
            return E_FAIL;
        }
        std::copy(mask.begin(), mask.end(), static_cast<uint8_t*>(out.Data()));
    }
    // An unchanged mask keeps its stamp, which spares a needless recomputation.
    if (changed) {
        RenewStamp(axis0["Values"]);
    }
    return 0;
}
