// One acquisition map per selected particle: a grid over the particle's
// bounding box, masked down to the points on the particle unless the map
// type asks for the full rectangle, handed to the sequencer one by one.

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <numbers>

#include "grainseek.h"
#include "particle_kernel.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_image_kind.h"

namespace {

using grainseek::kFeatureCount;

// kStepGrid and kCoverageGrid are single bits tested in mode, while kFullRectangle is a value that
// the low four bits of mode must equal.
constexpr int32_t kStepGrid = 0x1000;
constexpr int32_t kCoverageGrid = 0x2000;
constexpr int32_t kFullRectangle = 3;
constexpr int32_t kMapAcqMode = 67108992;  // bits 26 and 7

struct Range {
    double low = 0, high = 0;
};

// GetLimits takes a non-const path, so it is given a local copy of data. The span it also fills is
// not used.
Range AxisRange(const CVQVar& data, int32_t axis) {
    CVQVar path = data;
    Range r;
    double span = 0;
    Root()->GetLimits(&path, axis, &r.low, &r.high, &span, VQL_ENDS);
    return r;
}

// The integer part of a point count or a motor position, held to the
// integer range (0 for NaN).
int32_t WholeCount(double v) {
    // Only NaN differs from itself. It has to be caught first, because it fails both range tests
    // below and would reach a cast that is undefined for it.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    // The cast drops the fraction towards zero, so 2.9 gives 2.
    return static_cast<int32_t>(v);
}

// The numerical aperture of the objective in use; 1 when not above 0.
double Aperture(CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t device = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t entry = config["Common"]["MotorPos"][device][0];
    const int32_t position = WholeCount(Root()->MoveMotor("Objective", ctx, 3, nullptr, nullptr));
    const double na = config["Hardware"]["Motors"]["Objective"][entry]["NAs"][position];
    // The result is used as a divisor in SizeGrid, so a zero, negative or NaN entry is replaced by
    // 1.
    return na > 0 ? na : 1.0;
}

struct Grid {
    int32_t nx = 0, ny = 0;
};

// Grid size of one particle's box (w x h) for the mode's rule.
void SizeGrid(Grid& g, int32_t mode, double sizeX, double sizeY, double w, double h,
              CVQStatus* ctx) {
    // Stays false when neither rule applies. The grid then keeps the counts it came in with, and
    // the clamp below is skipped.
    bool computed = false;
    if ((mode & kStepGrid) && sizeX > 0 && sizeY > 0) {
        g.nx = Round(w / sizeX);
        g.ny = Round(h / sizeY);
        computed = true;
    }
    // Runs after the step rule, so with both bits set the coverage counts replace the step counts.
    if ((mode & kCoverageGrid) && sizeX > 0 && w > 0 && h > 0) {
        const double laser = Root()->MoveMotor("Laser", ctx, 0, nullptr, nullptr);
        // Diameter of the Airy disc, 1.22 * wavelength / aperture. A laser value of 532 and an
        // aperture of 0.9 give about 0.721, and a spot area of about 0.408.
        const double d = 1.22 * laser / Aperture(ctx) / 1000.0;
        double spot = d * d * std::numbers::pi / 4.0;
        if (!(spot > 0)) spot = 1.0;
        // In this mode sizeX is a percentage of the box area to cover with spots. A 20 x 10 box at
        // 100 with a spot of 0.408 needs about 490 spots.
        const double spots = w * h * sizeX / spot / 100.0;
        // The two roots multiply to the spot count and stand in the ratio w / h, which keeps the
        // point spacing equal on both axes. The 490 spots of a 20 x 10 box become about 31 x 16
        // points.
        g.nx = Round(std::sqrt(spots * w / h));
        g.ny = Round(std::sqrt(spots * h / w));
        computed = true;
    }
    if (computed) {
        g.nx = std::clamp(g.nx, 3, 256);
        g.ny = std::clamp(g.ny, 2, 256);
    }
}

// The grid points whose pixel belongs to the particle; the centre point when
// none does. False when the mask cannot be held.
bool ParticlePoints(const Grid& g, const float* record, const int32_t* labels, int64_t labelCount,
                    int32_t width, int32_t height, const Range& xr, const Range& yr,
                    std::vector<uint8_t>& bits) {
    // Multiplied in 64 bits, since counts taken straight from the caller may each be as large as
    // an int32_t allows. Both must be at least 1, or the centre point set at the end would have no
    // byte to go into.
    const int64_t points = static_cast<int64_t>(g.nx) * g.ny;
    if (points > INT32_MAX - 7) return false;  // beyond what one block holds
    try {
        // One bit a point, rounded up to whole bytes: 10 points take 2 bytes.
        bits.assign(static_cast<size_t>((points + 7) / 8), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An index no label can carry (a stored table's) owns no pixel.
    const double index = record[14];
    const int64_t label = index >= 0 && index < static_cast<double>(grainseek::kLabelBits)
                              ? static_cast<int64_t>(index) + 1
                              : -1;
    const double xa = record[10], ya = record[11], xb = record[12], yb = record[13];
    bool any = false;
    for (int32_t r = 0; r < g.ny; ++r) {
        // The first row lies on ya and the last on yb. The max keeps a one-row grid from dividing
        // by zero and puts its row on ya.
        const double y = ya + r * (yb - ya) / std::max(g.ny - 1, 1);
        // Maps the coordinate to a pixel row: with limits 0 to 10 and a height of 101, y = 2.5
        // gives row 25. An axis without extent would divide by zero, so it takes the last row.
        const int32_t row = yr.high == yr.low ? height - 1
                                              : Round((y - yr.low) * (height - 1) / (yr.high - yr.low));
        for (int32_t c = 0; c < g.nx; ++c) {
            const double x = xa + c * (xb - xa) / std::max(g.nx - 1, 1);
            const int32_t column = xr.high == xr.low
                                       ? width - 1
                                       : Round((x - xr.low) * (width - 1) / (xr.high - xr.low));
            if (row < 0 || row >= height || column < 0 || column >= width) continue;
            const int64_t at = static_cast<int64_t>(row) * width + column;
            // The label block may hold fewer entries than width x height.
            if (at >= labelCount) continue;
            const int32_t v = labels[at];
            // 0 marks background. Bits outside kLabelBits are masked off before the comparison, so
            // they do not affect which particle a pixel belongs to.
            if (v == 0 || (v & grainseek::kLabelBits) != label) continue;
            const int64_t bit = static_cast<int64_t>(r) * g.nx + c;
            // Points run row by row, lowest bit first: point 10 is bit 2 of byte 1.
            bits[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(1 << (bit % 8));
            any = true;
        }
    }
    if (!any) {
        const int64_t bit = static_cast<int64_t>(g.ny / 2) * g.nx + g.nx / 2;
        bits[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(1 << (bit % 8));
    }
    return true;
}

// The user's cursor and map list, kept while the particles are mapped.
class SavedAcquisitionState {
public:
    explicit SavedAcquisitionState(CVQStatus* ctx)
        : m_Cursor(CurrentRoot(ctx)["Cursors"]["Acq"]),
          m_Maps(ParamRoot(ctx)["Params"]["VQAcquisition"]["Map"]),
          m_SavedCursor(LocalsOf(ctx)["Temp"]["Cursor"]),
          m_SavedMaps(LocalsOf(ctx)["Temp"]["Map"]) {
        // Whether each node existed is noted before anything changes, so that the destructor can
        // leave an absent node absent.
        m_bCursor = m_Cursor.Exists();
        m_bMaps = m_Maps.Exists();
        m_SavedCursor.Remove(1);
        m_SavedMaps.Remove(1);
        if (m_bCursor) m_SavedCursor.CopyFrom(m_Cursor);
        if (m_bMaps) m_SavedMaps.CopyFrom(m_Maps);
    }
    // Runs on every way out of the caller's scope, early error returns included. The edited nodes
    // are removed before the copy back, so nothing added in between survives.
    ~SavedAcquisitionState() {
        m_Cursor.Remove(1);
        m_Maps.Remove(1);
        if (m_bCursor) m_Cursor.CopyFrom(m_SavedCursor);
        if (m_bMaps) m_Maps.CopyFrom(m_SavedMaps);
        m_SavedCursor.Remove(1);
        m_SavedMaps.Remove(1);
    }
    SavedAcquisitionState(const SavedAcquisitionState&) = delete;
    SavedAcquisitionState& operator=(const SavedAcquisitionState&) = delete;

private:
    CVQVar m_Cursor, m_Maps, m_SavedCursor, m_SavedMaps;
    bool m_bCursor = false, m_bMaps = false;
};

}  // namespace

// Checks the inputs, counts the selected particles, then for each one sizes a grid, writes its
// mask and box to the acquisition cursor, sends the command and records the measurement. Returns 0
// also when a stop request ends the loop early.
int32_t BuildParticleMaps(CVQManager& m, int32_t mode, int32_t dataID, const char16_t* name,
                          CVQStatus* ctx, double sizeX, double sizeY) {
    {
        CVQLock lock(&m.m_Lock);
        // Reset before the checks, so a call refused below leaves 0 here.
        m.m_nPointsSent = 0;
        if (m.m_nExpType == 0) m.m_nMeasuredID = dataID;
    }
    const CVQVar data = DataNode(ctx, dataID);
    std::vector<float> table;
    if (!ReadFloats(data["PartTable"], table)) return E_FAIL;
    const int32_t count = static_cast<int32_t>(table.size()) / kFeatureCount;
    std::vector<int32_t> labels;
    if ((data["PartMask"].GetKind() & VQ_KIND_MASK) != VQ_BYTES || !ReadInts(data["PartMask"], labels))
        return E_FAIL;
    int32_t width = 0, height = 0;
    if (GetMatrixKind(Root(), data, &width, &height) == 0 || height <= 1) return E_FAIL;
    if (mode & kCoverageGrid) {
        // Written as a negated comparison so that NaN is refused too.
        if (!(sizeX > 0)) return E_FAIL;
    } else if (mode & kStepGrid) {
        if (!(sizeX > 0 && sizeY > 0)) return E_FAIL;
    } else if (WholeCount(sizeX) < 2 || WholeCount(sizeY) < 2) {
        // Without a grid rule, sizeX and sizeY are the point counts themselves, and each must be
        // at least 2.
        return E_FAIL;
    }
    const Range xr = AxisRange(data, 1), yr = AxisRange(data, 2);
    int32_t selected = 0;
    for (int32_t j = 0; j < count && !ctx->IsStopped(); ++j)
        if (!ParticleExcluded(data, j)) ++selected;
    {
        CVQLock lock(&m.m_Lock);
        m.m_nMapType = mode & 0xF;
        // Holds the number of selected particles, not of grid points.
        m.m_nPointsSent = selected;
    }

    // Must be constructed before the cursor and map edits below, since it copies the state they
    // overwrite.
    SavedAcquisitionState saved(ctx);
    const CVQVar cursor = CurrentRoot(ctx)["Cursors"]["Acq"];
    const CVQVar record1 = cursor["Values"][1];
    record1["Acq"]["X"]["Mode"] &= ~2;
    record1["Acq"]["Y"]["Mode"] &= ~2;
    if (static_cast<double>(cursor["Angle"]) != 0) cursor["Angle"] = 0.0;
    const CVQVar maps = ParamRoot(ctx)["Params"]["VQAcquisition"]["Map"];
    for (int32_t i = 0; i < maps.GetSize(); ++i) maps[i]["Mode"] |= 2;

    // Declared outside the loop, so counts that SizeGrid does not recompute carry over from the
    // previous particle.
    Grid grid{WholeCount(sizeX), WholeCount(sizeY)};
    int32_t rank = 0;
    for (int32_t j = 0; j < count && !ctx->IsStopped(); ++j) {
        if (ParticleExcluded(data, j)) continue;
        {
            CVQLock lock(&m.m_Lock);
            // The rank counts selected particles only, while the index is the row in the table. A
            // particle skipped below for an empty grid still uses up a rank.
            m.m_nParticleRank = rank++;
            m.m_nParticleIndex = j;
        }
        const float* record = table.data() + static_cast<size_t>(j) * kFeatureCount;
        const double w = std::fabs(record[12] - record[10]), h = std::fabs(record[13] - record[11]);
        SizeGrid(grid, mode, sizeX, sizeY, w, h, ctx);
        // A box without width or height in coverage mode keeps the counts it
        // has; before any box had a grid those may hold no point (100 % over
        // a "SizeY" of 0), and a grid without a point is no map.
        if (grid.nx < 1 || grid.ny < 1) continue;
        const CVQVar pointMask = record1["Temp"]["Mask"];
        if ((mode & 0xF) == kFullRectangle) {
            // A full rectangle is sent without a point mask, so one left in the node has to go.
            pointMask.Remove(1);
        } else {
            std::vector<uint8_t> bits;
            if (!ParticlePoints(grid, record, labels.data(), static_cast<int64_t>(labels.size()),
                                width, height, xr, yr, bits) ||
                !WriteBlock(pointMask, VQ_BYTES, bits.data(), static_cast<int32_t>(bits.size()), 1))
                return E_FAIL;
        }
        record1["X"][0] = static_cast<double>(record[10]);
        record1["X"][1] = static_cast<double>(record[12]);
        record1["Y"][0] = static_cast<double>(record[11]);
        record1["Y"][1] = static_cast<double>(record[13]);
        SelectCursorTool("RectM", "Acq", 1, ctx);
        const int32_t oldX = record1["Acq"]["X"]["Size"], oldY = record1["Acq"]["Y"]["Size"];
        record1["Acq"]["X"]["Size"] = grid.nx;
        record1["Acq"]["Y"]["Size"] = grid.ny;
        SendAcquisitionCommand(kMapAcqMode, ctx);
        record1["Acq"]["X"]["Size"] = oldX;
        record1["Acq"]["Y"]["Size"] = oldY;
        pointMask.Remove(1);
        RecordParticleMeasurement(m, 1, name, ctx);
    }
    return 0;
}
