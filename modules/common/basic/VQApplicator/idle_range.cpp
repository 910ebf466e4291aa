// The idle pass (Z depth, range parameters, histogram), the data range panel
// and the histogram block.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/basic/VQApplicator/area_tools.h"
#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panel_builder.h"
#include "sdk/name_key.h"
#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

IVQRoot* Root() {
    return ApplicatorRoot();
}

bool IsImageArea(const CVQVar& area) {
    return IsImageStyle(area["Style"]);
}

// Without a root the answer is 0, so callers that test flag bits see all of them clear.
int32_t General(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0) {
    return Root() ? Root()->RootCall(code, ctx, i1, i2, nullptr, nullptr, nullptr, nullptr) : 0;
}

}  // namespace

// Gives the depth of the active area to the image areas whose active data have the same parent, so
// that sibling images show the same Z. An area without a depth, or data without a parent, leaves
// everything as it is.
int32_t CVQDataManager::SetZ(CVQStatus* ctx) {
    const CVQVar area = ActiveArea(ctx);
    const int32_t depth = area["Depth"].Get(-1);
    if (depth < 0 || !IsImageArea(area)) return 0;
    const int32_t parent = DataNode(ctx, CommandDataID(ctx))["Parent"];
    if (parent == 0) return 0;
    const CVQVar areas = CurrentRoot(ctx)["Areas"];
    for (int32_t i = 0; i < areas.GetSize(); ++i) {
        const CVQVar other = areas[i];
        // ActData is the index of the data an area shows at present. Other data loaded in the same
        // area do not count for the match.
        const int32_t id = other["Datas"][static_cast<int32_t>(other["ActData"])]["ID"];
        if (static_cast<int32_t>(DataNode(ctx, id)["Parent"]) == parent && IsImageArea(other))
            other["Depth"] = depth;
    }
    return 0;
}

int32_t SetZProc(void* object, int32_t, int32_t, CVQStatus* ctx) {
    return static_cast<CVQDataManager*>(object)->SetZ(ctx);
}

// Finds the real smallest and largest byte of the value axis and keeps them next to the axis,
// marked with the stamp of the values. The caller fills low and high beforehand: other axes, other
// kinds and a postponed scan return S_OK with those numbers untouched.
int32_t CVQDataManager::ByteValueLimits(const CVQVar& data, int32_t axis, int32_t kind, double* low,
                                        double* high, CVQStatus* ctx) {
    if (axis != 0 || kind < VQ_GRAY || kind > VQ_PIXEL) return S_OK;
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar cache = axis0["Stamp"]["VLimits"];
    const int32_t stamp = axis0["Values"].GetStamp();
    // The stamp alone is not enough: a cache that was never written must not pass for one that
    // belongs to the present values.
    if (static_cast<int32_t>(cache["Dirty"]) == stamp && cache["Dirty"].Exists()) {
        *low = static_cast<int32_t>(cache["Minz"]);
        *high = cache["Maxz"].Get(255);
        return S_OK;
    }
    // With one of these state bits set the scan is put off. The cache is not marked, so a later
    // pass still does the work.
    if (General(VQR_STATE_FLAGS, ctx, 0, 0) & 3) return S_OK;
    void* block = nullptr;
    const int32_t count = axis0["Values"].Call(0, &block, 0, VQT_GET_BLOCK);
    if (!block) return E_FAIL;  // the cache stays stale: the next pass scans again
    cache["Dirty"] = stamp;
    const int32_t size = kind == VQ_GRAY ? 1 : kind == VQ_RGB ? 3 : 4;
    // At most three channels take part. With four bytes per element, element 2 contributes bytes
    // 8, 9 and 10, while byte 11 is skipped and cannot distort the limits.
    const int32_t channels = std::min(size, 3);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    int32_t lo = 255, hi = 0;
    for (int64_t e = 0; e < count; ++e)
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t v = bytes[e * size + c];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    axis0["Values"].Release(block, VQT_GET_BLOCK);
    cache["Minz"] = static_cast<double>(lo);
    cache["Maxz"] = static_cast<double>(hi);
    *low = lo;
    *high = hi;
    return S_OK;
}

// Keeps the editable rows of Sizes in step with the data and reports where they differ. A row
// holds size, from, to and step; row 0 is the value axis and has just from and to. In the result,
// 1 means another size is wanted, 2 that it is larger than the present one, and 4 that a limit
// differs. Fresh data overwrite the rows, so a difference that remains was entered after the last
// reload.
int32_t CVQDataManager::UpdateRangeParameters(const CVQVar& data, CVQStatus* ctx) {
    if (!Root()) return 0;
    const int32_t stamp = data.GetStamp();
    int32_t bits = 0;
    int32_t lengths[15] = {};
    int32_t kind = 0;
    // The cap matches the length of the lengths array. The loop below also visits row n itself, so
    // the arrays of seen values need 16 places.
    const int32_t n = std::min(Root()->GetMatrixSize(const_cast<CVQVar*>(&data), nullptr, lengths,
                                                     &kind, nullptr, nullptr),
                               15);
    const CVQVar rows = ModuleParams(ctx)["Sizes"];
    const bool real = data["Matrix"]["Axis"][0]["Real"].Exists();
    for (int32_t r = n; r >= 0; --r) {
        double low = 0, high = 0, span = 0;
        Root()->GetLimits(const_cast<CVQVar*>(&data), r, &low, &high, &span, 8);
        // For byte images the scanned limits replace the ones from GetLimits before anything is
        // compared.
        if (r == 0) ByteValueLimits(data, 0, kind & VQ_KIND_MASK, &low, &high, ctx);
        const int32_t size = r >= 1 ? lengths[r - 1] : 0;
        if (low != m_aSeenLow[r] || high != m_aSeenHigh[r] || size != m_aSeenSize[r]) {
            m_aSeenLow[r] = low;
            m_aSeenHigh[r] = high;
            m_aSeenSize[r] = size;
            // Dropping the flag reloads this row and the ones still to come, even when the stamp
            // of the data is unchanged. Higher rows were already compared in this pass and keep
            // what was entered.
            m_bRangeStampValid = false;
        }
        const CVQVar row = rows[r];
        if (!m_bRangeStampValid || stamp != m_nRangeStamp) {
            if (r >= 1) {
                row[0] = size;
                // The step is the distance between neighbouring points: 101 points from 0 to 100
                // give 1. The lower bound of 1 avoids a division by zero for a single point.
                row[3] = std::fabs(high - low) / std::max(size - 1, 1);
            }
            row[1] = low;
            row[2] = high;
        }
        if (r >= 1) {
            const int32_t wanted = row[0];
            // With 100 points, a wanted size of 50 sets 1, and a wanted size of 200 sets 1 and 2.
            // BuildRangePanel offers binning for the first case alone.
            if (wanted != size) bits |= 1;
            if (size < wanted) bits |= 2;
            // When the value axis has a Real node, a size change above axis 1 is not offered. This
            // also clears size bits from higher rows, but row 1 comes later and can set them
            // again.
            if (r > 1 && wanted != size && real) bits &= ~3;
        }
        if (static_cast<double>(row[1]) != low || static_cast<double>(row[2]) != high) bits |= 4;
    }
    m_nRangeStamp = stamp;
    m_bRangeStampValid = true;
    // BuildRangePanel reads this word to enable its buttons, so they reflect the last idle pass.
    m_nRangeWord = bits;
    return bits;
}

// Turns the two cursor values into the indices of the nearest points on the horizontal axis, both
// ends included. When the axis cannot be read or is empty, first and last keep the values the
// caller gave them.
int32_t CVQDataManager::CursorIndexRange(const CVQVar& data, const CVQVar& cursors, int32_t* first,
                                         int32_t* last, CVQStatus*) {
    bool ok = false;
    const std::vector<float> x = FloatsOf(data["Matrix"]["Axis"][1]["Values"], &ok);
    if (!ok || x.empty()) return E_FAIL;
    const int32_t n = static_cast<int32_t>(x.size());
    *first = Root()->FindNearest(x.data(), n, static_cast<double>(cursors[0]));
    *last = Root()->FindNearest(x.data(), n, static_cast<double>(cursors[1]));
    // The cursors may stand in either order, while the loop over the bins needs the smaller index
    // first.
    if (*last < *first) std::swap(*first, *last);
    return S_OK;
}

// Runs the depth and range steps each time, then brings the histogram of the active image up to
// date if its panel is open. If source, limits and bin count are those of the last histogram, just
// the mean and the palette follow the cursors. Otherwise the source is counted again and the
// histogram data are refilled or created.
int32_t CVQDataManager::OnIdle(CVQStatus* ctx) {
    SetZ(ctx);
    const int32_t id = CommandDataID(ctx);
    const CVQVar data = DataNode(ctx, id);
    UpdateRangeParameters(data, ctx);
    if (!m_bHistoShown) return 0;
    // The same state bit that BuildHistogramPanel tests, read afresh because m_bHistoShown dates
    // from the last time the panel was built.
    if (static_cast<int32_t>(CurrentRoot(ctx)["Widgets"][ApplicatorKey()]["Histogram"]) & 0x400)
        return 0;
    const CVQVar area = ActiveArea(ctx);
    if (!IsImageArea(area)) return 0;
    const CVQVar histoArea = CurrentRoot(ctx)["Areas"]["Histogram"];
    const int32_t stamp = data["Matrix"]["Axis"][0].GetStamp();
    const double low = area["Limits"][0][0];
    const double high = area["Limits"][0][1];
    int32_t histoID = histoArea["Datas"][0]["ID"];
    histoArea["CursorTool"] = static_cast<int32_t>(GetHash("Histo"));
    // The histogram itself has become the current data. It is closed instead of being counted as a
    // source for itself.
    if (histoID != 0 && id == histoID) {
        Root()->DataOperation(VQD_CLOSE, histoID, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr);
        return 0;
    }
    if (!data.Exists()) return 0;
    // Kept for the two limit labels that BuildHistogramPanel draws.
    m_aHistoRange[0] = low;
    m_aHistoRange[1] = high;
    ModuleLocals(ctx)["Temp"]["HistMin"] = low;
    ModuleLocals(ctx)["Temp"]["HistMax"] = high;
    // An image with equal limits gets a span of 1, so the divisions below stay defined and all its
    // values fall into bin 0.
    const double span = high - low == 0 ? 1.0 : high - low;
    const int32_t type = data["Matrix"]["Axis"][0]["Type"];
    // The cursor pair is stored per type of the value axis, so images with different quantities
    // keep separate thresholds.
    const CVQVar cursors = CurrentRoot(ctx)["Cursors"]["Histo"]["Values"][3][type];
    // Indices 0 to 255 cover every bin, as there are never more than 256. They stand unless
    // thresholds are on and a histogram exists.
    int32_t first = 0, last = 255;
    // A stored 5 counts as 8 and 1000 as 256. The lower bound also keeps bins - 1, a divisor
    // below, above zero.
    const int32_t bins = std::clamp(ModuleParams(ctx)["HistoSize"].Get(256), 8, 256);
    const CVQVar palette = area["Palette"];
    const bool thresholds = static_cast<int32_t>(palette["Mode"]) & 1;
    // No histogram yet (an ID of 0 names the current data, the image itself):
    // the mean covers every bin until there is one.
    const CVQVar histo = histoID != 0 ? DataNode(ctx, histoID) : CVQVar();
    const bool histoExists = histoID != 0 && histo.Exists();
    if (thresholds && histoExists) CursorIndexRange(histo, cursors, &first, &last, ctx);

    // Mean value weighted by the counts, over bins first to last inclusive: counts 1 and 3 at
    // values 10 and 20 give 70 / 4 = 17.5. A range without counts gives 0. The result goes to the
    // HistoMean node, which the panel shows.
    auto mean = [&](const CVQVar& h) {
        const std::vector<float> x = FloatsOf(h["Matrix"]["Axis"][1]["Values"]);
        const std::vector<float> counts = FloatsOf(h["Matrix"]["Axis"][0]["Values"]);
        const int32_t n = static_cast<int32_t>(std::min(x.size(), counts.size()));
        double sum = 0, weight = 0;
        for (int32_t k = std::max(first, 0); k < std::min(last + 1, n); ++k) {
            sum += static_cast<double>(counts[k]) * x[k];
            weight += counts[k];
        }
        ModuleParams(ctx)["HistoMean"] = weight != 0 ? sum / weight : 0.0;
    };

    // The key stands for the histogram built last; one closed since (it was
    // made the current data, or closed by the user) is built again.
    if (m_bHistoValid && histoExists && stamp == m_nHistoStamp &&
        low == m_aHistoKey[0] && high == m_aHistoKey[1] && bins == m_nHistoBins) {
        // The mean is worked out again only when the cursors have moved to other bins.
        if (first != m_aMeanRange[0] || last != m_aMeanRange[1]) {
            m_aMeanRange[0] = first;
            m_aMeanRange[1] = last;
            mean(histo);
        }
        // While the histogram is current, the cursors drive the palette, whose limits run from 0
        // to 255 over the image range. With limits 100 and 300, a cursor at 150 gives 50 * 255 /
        // 200 = 63.75.
        palette["Min"] = (static_cast<double>(cursors[0]) - low) * 255 / span;
        palette["Max"] = (static_cast<double>(cursors[1]) - low) * 255 / span;
        return 0;
    }
    m_nHistoBins = bins;
    // For a new source or range the direction is reversed: the palette limits are kept and the
    // cursors placed to match. A Min of 63.75 with limits 100 and 300 puts the cursor back at 150.
    if (palette["Min"].Exists()) {
        cursors[0] = static_cast<double>(palette["Min"]) * span / 255 + low;
        cursors[1] = static_cast<double>(palette["Max"]) * span / 255 + low;
    }
    m_nHistoStamp = stamp;
    m_aHistoKey[0] = low;
    m_aHistoKey[1] = high;
    m_bHistoValid = false;  // until this pass has written the histogram: a failed one is retried

    std::vector<float> x(static_cast<size_t>(bins));
    // The points include both limits: 8 bins from 0 to 70 lie at 0, 10, 20 and so on up to 70.
    for (int32_t k = 0; k < bins; ++k) x[k] = static_cast<float>(low + k * span / (bins - 1));
    // Counted in double, because a float stops growing at 16777216 when 1 is added, which a large
    // image can reach.
    std::vector<double> counts(static_cast<size_t>(bins), 0.0);

    // Count the source line by line.
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    // A line is as long as the first axis has values, of whatever kind of
    // numbers they are; without them the source has no lines.
    const int32_t points =
        data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    if (points <= 0) return E_FAIL;
    void* block = nullptr;
    int32_t kindWord = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kindWord);
    if (!block) return E_FAIL;
    {
        // Integer division: an incomplete last line is not counted.
        int32_t lines = total / points;
        const int32_t maxRow = data["Temp"]["MaxRow"];
        lines = VQLinesUpToMaxRow(lines, maxRow);
        int32_t linePoints = points;
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED,
                               kindWord & VQ_KIND_MASK, &linePoints);
        for (int32_t j = 0; j < lines; ++j) {
            // Set anew for each line, as GetLine receives its address and the loop bound must not
            // depend on what it leaves there.
            int32_t lineTotal = lines;
            const float* line =
                access.GetLine(j, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
            // If a line cannot be had or the data have gone, counting stops, and the counts
            // collected so far still go into the histogram.
            if (!line || !data.Exists()) break;
            for (int32_t i = 0; i < points; ++i) {
                const double v = line[i];
                if (!(v >= low && v <= high)) continue;  // also a value that is no number
                // The inverse of the axis formula above: with 8 bins from 0 to 70, the value 30
                // gives 7 * 30 / 70 = 3, the bin whose point is 30. Bins are thus centred on their
                // points, and the clamp keeps the index inside the array.
                const int32_t bin = std::clamp(Round((bins - 1) * (v - low) / span), 0, bins - 1);
                counts[bin] += 1;
            }
        }
    }
    // Starts as the present ID, so that comparing the two later tells whether this pass created
    // the histogram.
    int32_t newID = histoID;
    CVQVar path;
    // The histogram shown so far is refilled; only a missing one is made anew,
    // and only once the source is counted: a pass that fails leaves no data.
    Root()->DataOperation(VQD_NEW_ID_IF_MISSING, histoID, ctx, &path, &newID, 0, nullptr, nullptr,
                          nullptr);
    if (newID <= 0) return E_FAIL;
    const CVQVar h = DataNode(ctx, newID);
    h["Type"] = "Histo";
    h["Mode"].SetDefault(1);
    h["Title"] = u"Histogram";
    h["PalID"] = static_cast<int32_t>(CurrentRoot(ctx)["ActArea"]);
    const CVQVar axes = h["Matrix"]["Axis"];
    // A histogram made by this pass that cannot hold its blocks goes again.
    auto fail = [&] {
        if (newID != histoID) h.Remove(1);
        return E_FAIL;
    };
    std::vector<float> countsF(counts.begin(), counts.end());
    void* out = nullptr;
    axes[0]["Values"].Call(VQ_FLOAT, &out, bins, VQT_NEW_BLOCK);
    if (!out) return fail();
    std::copy(countsF.begin(), countsF.end(), static_cast<float*>(out));
    // The block is filled before it is released; the pointer must not be used afterwards.
    axes[0]["Values"].Release(out, VQT_NEW_BLOCK);
    axes[0]["Type"] = "Number of pixels";
    axes[0]["Unit"] = "au";
    void* axisBlock = nullptr;
    axes[1]["Values"].Call(VQ_FLOAT, &axisBlock, bins, VQT_NEW_BLOCK);
    if (!axisBlock) return fail();
    std::copy(x.begin(), x.end(), static_cast<float*>(axisBlock));
    axes[1]["Values"].Release(axisBlock, VQT_NEW_BLOCK);
    // The horizontal axis of the histogram carries the values of the image, so it takes over their
    // type and unit.
    axes[1]["Type"].CopyFrom(data["Matrix"]["Axis"][0]["Type"]);
    axes[1]["Unit"].CopyFrom(data["Matrix"]["Axis"][0]["Unit"]);
    // If there was a histogram before, first and last were found on its old axis. The next pass
    // looks them up on the new axis and repeats the mean if they differ.
    mean(h);
    m_aMeanRange[0] = first;
    m_aMeanRange[1] = last;
    // Set after both blocks are written, so each earlier failure return leaves the flag false and
    // the next pass counts again.
    m_bHistoValid = true;
    // A refilled histogram is already on display; only a newly created one has to be shown.
    if (newID != histoID)
        Root()->DataOperation(VQD_SHOW, newID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return 0;
}

int32_t IdlePass(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQDataManager*>(object)->OnIdle(ctx);
}

// Lays out a five-column grid with one line per axis, from the highest down to the value axis, and
// a row of buttons. The fields edit the Sizes rows that UpdateRangeParameters compares with the
// data, so an entry affects the buttons after the next idle pass and a rebuild of the panel.
void CVQDataManager::BuildRangePanel(CVQPanel& panel, CVQStatus* ctx) {
    const CVQVar data = DataNode(ctx, CommandDataID(ctx));
    const int32_t n = Root() ? std::min(Root()->GetMatrixSize(const_cast<CVQVar*>(&data), nullptr,
                                                              nullptr, nullptr, nullptr, nullptr),
                                        15)
                             : 0;
    panel.Section("Data range", nullptr, 0x400, 1, true);
    panel.Identity(kRowRange);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    panel.Open();
    panel.Identity(kRowRange + 1);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 5);
    panel.Open();
    // An empty heading above the column of axis letters.
    panel.Add(VQW_KIND_SMALL_LABEL);
    panel.Add(VQW_KIND_SMALL_LABEL, "Size");
    panel.Add(VQW_KIND_SMALL_LABEL, "Step");
    for (const char* title : {"From", "To"})
        panel.LinkWithEntry(title, 4194304, 0, "Copy from graph", 75,
                            "&CVQDataManager::Oper,GetParam_(VQI_DM_COPY_GRAPH),GetParam_()");
    const CVQVar rows = ModuleParams(ctx)["Sizes"];
    for (int32_t k = std::max(n, 0); k >= 0; --k) {
        const std::string type = data["Matrix"]["Axis"][k]["Type"].GetString().c_str();
        // The first letter of the axis type labels the line; an axis without a type gets an empty
        // label, which still fills its cell.
        const std::string letter = type.empty() ? "" : type.substr(0, 1);
        panel.Add(VQW_KIND_SMALL_LABEL, letter.c_str());
        panel.Property(VQWP_SIZE, 1.5, 0);
        const CVQVar row = rows[k];
        if (k >= 1) {
            const CVQVar size = row[0], step = row[3];
            panel.Add(VQW_KIND_EDIT, nullptr, &size, 0x8000001, 4);
            panel.NoCommand();
            panel.Property(VQWP_SIZE, 6, 0);
            panel.Property(VQWP_NEXT_OPTIONS, 2048);
            panel.Add(VQW_KIND_EDIT, nullptr, &step, 0x8000001, 0);
            panel.NoCommand();
            panel.Property(VQWP_SIZE, 6, 0);
        } else {
            // The value axis has no size or step. Two empty labels take their cells, so that its
            // limits stay under From and To.
            panel.Add(VQW_KIND_LABEL);
            panel.Add(VQW_KIND_LABEL);
        }
        for (int32_t e : {1, 2}) {
            const CVQVar edge = row[e];
            panel.Add(VQW_KIND_EDIT, nullptr, &edge, 0x8000001, 5);
            panel.NoCommand();
            panel.Property(VQWP_SIZE, 6, 0);
        }
    }
    const int32_t bits = m_nRangeWord;
    struct Button {
        const char* caption;
        int32_t code;
        bool enabled;
        const char* command;
    };
    // Extract and Scale need a changed limit, Size any changed size, and Bin a smaller one. Going
    // from 100 to 50 points gives bits 1 and enables Size and Bin; going to 200 gives 3 and
    // enables Size alone.
    const Button buttons[] = {
        {"Extract", 71, (bits & 4) != 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_EXTRACT),GetParam_()"},
        {"Scale", 73, (bits & 4) != 0,
         "&CVQDataManager::Oper,GetParam_(VQI_DM_RESCALE),GetParam_()"},
        {"Size", 72, (bits & 1) != 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_RESIZE),GetParam_()"},
        {"Bin", 74, (bits & 3) == 1, "&CVQDataManager::Oper,GetParam_(VQI_DM_BIN),GetParam_()"}};
    panel.Add(VQW_KIND_LABEL);
    for (const Button& b : buttons) {
        panel.Add(VQW_KIND_BUTTON, b.caption, nullptr,
                  0x2000000 | 0x800 | 0x30 | 1 | (b.enabled ? 0 : VQWF_DISABLED));
        panel.Oper(b.code, 0, b.command);
        panel.Property(VQWP_SIZE, 6, 0);
    }
    panel.Close();
    panel.Close();
    panel.Close();
}

int32_t BuildRangePanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    // General gives 0 without a root, so in that case no panel is built either.
    if (!widger || !(General(VQR_APP_FLAGS, ctx) & 0x200000)) return 0;
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    static_cast<CVQDataManager*>(object)->BuildRangePanel(panel, ctx);
    return 0;
}

// Builds the frame, the histogram area and the fields for limits, bins and mean. It computes
// nothing itself: the numbers come from OnIdle, and the fields write to the nodes that OnIdle
// reads on its next pass.
void CVQDataManager::BuildHistogramPanel(CVQPanel& panel, CVQStatus* ctx) {
    const CVQVar root = CurrentRoot(ctx);
    const CVQVar state = panel.WidgetState("Histogram");
    state.SetDefault(0x80400);
    // Bit 0x400 is taken out of the fixed options so that the stored state alone decides it. The
    // default state 0x80400 gives 0x88400, and a state with the bit cleared gives 0x88000.
    const int32_t window =
        panel.Add(VQW_KIND_FRAME, "Histogram", &state,
                  static_cast<uint32_t>((0x80400 & ~0x400) | 0x8000) |
                      static_cast<uint32_t>(static_cast<int32_t>(state) & 0x10010400),
                  1);
    // OnIdle skips all histogram work while this is false, which saves counting the image for a
    // panel nobody sees.
    m_bHistoShown = window != 0 && !(static_cast<int32_t>(state) & 0x400);
    panel.Open();
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &state, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    const CVQVar area = root["Areas"]["Histogram"];
    const int32_t histoKey = static_cast<int32_t>(GetHash("Histo"));
    if (area["Style"].Exists()) area["Style"] |= 0x1000;
    // A missing Type marks an area that was not set up yet. Once it is written, later builds leave
    // the cursor and tool choices alone.
    if (!area["Type"].Exists()) {
        area["Type"] = "Histo";
        area["Style"].SetDefault(0xF000);
        area["Cursor"].SetDefault(histoKey);
        area["CursorTool"].SetDefault(histoKey);
        area["ActTool"].SetDefault(histoKey);
        root["Cursors"]["Histo"]["ActIndex"].SetDefault(3);
    }
    panel.Add(VQW_KIND_AREA, "Histogram", &area, 3, 0, 10);
    panel.Identity(kRowHisto);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    panel.Open();
    // Text of a limit label: 254.9 becomes 254, while 0.25 keeps its decimals, since truncation
    // would hide small ranges.
    auto limit = [](double v) {
        char text[64];
        // Whole numbers truncated, also past the 32-bit range.
        if (std::fabs(v) > 1.5)
            std::snprintf(text, sizeof text, "%.0f", std::trunc(v));
        else
            std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    panel.Add(VQW_KIND_LABEL, limit(m_aHistoRange[0]).c_str());
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    panel.Add(VQW_KIND_LABEL, limit(m_aHistoRange[1]).c_str());
    panel.Close();
    panel.Identity(kRowHisto + 1);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 4);
    panel.Open();
    panel.LinkWithEntry("Limits", 0, 0, "Initialize", 100,
                        "&CVQDataManager::Oper,GetParam_(VQI_DM_HISTO_INIT),GetParam_()");
    const int32_t type = DataNode(ctx, CommandDataID(ctx))["Matrix"]["Axis"][0]["Type"];
    // The same cursor pair that OnIdle uses for this type, so an edited limit moves the threshold
    // there.
    const CVQVar cursors = root["Cursors"]["Histo"]["Values"][3][type];
    for (int32_t c = 0; c < 2; ++c) {
        const CVQVar value = cursors[c];
        panel.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000001, 0);
        panel.NoCommand();
        panel.Property(VQWP_SIZE, 3, 0);
    }
    const CVQVar mode = ActiveArea(ctx)["Palette"]["Mode"];
    panel.Add(VQW_KIND_CHECK, nullptr, &mode, 0, 1, 0, nullptr, "Apply thresholds to image");
    panel.NoCommand();
    panel.Add(VQW_KIND_LABEL, "Bins");
    const CVQVar size = ModuleParams(ctx)["HistoSize"];
    // The number as entered, before the clamp in OnIdle. An entry of 300 stays in the field and
    // gets the other colour value, while the histogram is built with 256 bins.
    const int32_t stored = size.Get(256);
    panel.Add(VQW_KIND_EDIT, nullptr, &size, 0x8000001, 4, 256, nullptr, "From 8 to 256");
    panel.NoCommand();
    panel.Property(VQWP_SIZE, 3, 0);
    panel.Property(VQWP_COLOURS, stored < 8 || stored > 256 ? 255 : 0, 0);
    panel.Add(VQW_KIND_LABEL);
    panel.Add(VQW_KIND_LABEL);
    panel.Property(VQWP_NEXT_OPTIONS, 2048);
    panel.Add(VQW_KIND_LABEL, "Mean");
    const CVQVar meanNode = ModuleParams(ctx)["HistoMean"];
    panel.Add(VQW_KIND_EDIT, nullptr, &meanNode, 0x8000001, 0);
    panel.NoCommand();
    panel.Property(VQWP_SIZE, 3, 0);
    panel.Close();
    panel.Close();
}
