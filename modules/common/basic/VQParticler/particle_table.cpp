// The particle table in the tree: statistics, filter limits and order,
// result rows and classes, feature distributions, the threshold histogram,
// the probe and the selected particle.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "particler.h"
#include "sdk/name_key.h"
#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

// Replaces a node's values by `count` floats. A block of any other length counts as a failure, and
// a block that was obtained is released on both paths.
bool PutFloats(const CVQVar& node, const float* data, int32_t count) {
    void* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) {
        if (block) node.Release(block, VQT_NEW_BLOCK);
        return false;
    }
    std::memcpy(block, data, static_cast<size_t>(count) * sizeof(float));
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

// A particle is excluded when its bit is set in either of the two sets, the selection or the
// filter classes. Particle 37 is bit 5 of word 1.
bool Excluded(const CVQVar& data, int32_t i) {
    const int32_t word = i / 32, bit = 1 << (i % 32);
    return ((static_cast<int32_t>(data["SelMode"][word]) | static_cast<int32_t>(data["ClassMode"][word])) & bit) != 0;
}

// Inclusion of n particles from their bit sets, each word read once.
std::vector<bool> IncludedOf(const CVQVar& data, int32_t n) {
    std::vector<bool> included(static_cast<size_t>(std::max(n, 0)), true);
    const bool sel = data["SelMode"].Exists(), cls = data["ClassMode"].Exists();
    // With neither bit set present everyone is included, and the tree is not read word by word.
    if (!sel && !cls) return included;
    for (int32_t w = 0; w * 32 < n; ++w) {
        const int32_t bits = (sel ? static_cast<int32_t>(data["SelMode"][w]) : 0) |
                             (cls ? static_cast<int32_t>(data["ClassMode"][w]) : 0);
        if (!bits) continue;
        // The last word may reach past the particles: with n = 40, word 1 has only bits 0 to 7 in
        // use, and the others must not index the vector.
        for (int32_t b = 0; b < 32 && w * 32 + b < n; ++b)
            if (bits & (1 << b)) included[static_cast<size_t>(w * 32 + b)] = false;
    }
    return included;
}

// Shows data `id` in slot `slot` of its area. The display lists the data an
// area shows under their own IDs: an entry already at the slot (one whose
// data has gone, or one holding only drawing options) takes the ID, so the
// slot goes on naming the data; an area its page has not set up with the
// data's type yet lists the data all the same, instead of its going to a
// free area.
void ShowInSlot(IVQRoot* root, const CVQVar& area, int32_t slot, int32_t id, const char* type, CVQStatus* ctx) {
    const CVQVar entries = area["Datas"];
    if (!entries[id].Exists() && entries[slot].Exists()) entries[slot].Call(id, nullptr, 0, VQT_SET_KEY);
    if (static_cast<int32_t>(area["Type"]) != static_cast<int32_t>(GetHash(type))) entries[id]["ID"] = id;
    root->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}

const char* const kFeatureNames[11] = {"X pos",         "Y pos",       "Area",       "Diameter",
                                       "Perimeter",     "Major axis",  "Minor Axis", "Ellipse ratio",
                                       "Circularity",   "Brightness",  "Image"};

}  // namespace

CVQVar CVQManager::ParticleData(const CVQStatus* ctx) const {
    const CVQVar cur = *ctx->m_pCurrVars;
    return cur["Datas"][cur["ActDataType"]["Gradient"].Get(-1)];
}

// Returns a copy taken under the lock, so a caller can walk the order while another thread
// replaces it.
std::vector<int32_t> CVQManager::Order() {
    std::lock_guard lock(m_Lock);
    return m_RowOrder;
}

// Turns a display position into a particle index. A position outside the order is taken as an
// index itself, then held to 0 .. count - 1; a negative count stands for the remembered particle
// count. With the order 2, 0, 1 and count 3, position 0 gives 2 and position 5 gives 2 as well. An
// empty table gives 0, so callers must check for particles themselves.
int32_t CVQManager::ParticleAt(int32_t position, int32_t count) {
    int32_t index = position;
    {
        std::lock_guard lock(m_Lock);
        if (position >= 0 && position < static_cast<int32_t>(m_RowOrder.size()))
            index = m_RowOrder[static_cast<size_t>(position)];
    }
    return std::clamp(index, 0, std::max(0, (count < 0 ? m_nParticleCount.load() : count) - 1));
}

// `line` counts from the first row shown, not from the start of the order. The answer comes from
// the rows RefreshResultRows stored last, so it matches what that pass put into the tree.
int32_t CVQManager::ShownParticle(int32_t line, int32_t fallback) {
    std::lock_guard lock(m_Lock);
    if (line < 0 || line >= static_cast<int32_t>(m_VisibleRows.size())) return fallback;
    return m_VisibleRows[static_cast<size_t>(line)];
}

// Fills "Stat" with the mean, deviation and median of each column over the included particles, and
// renews the row order that ParticleAt and Order read. Without a table the old statistics are
// removed rather than left standing.
int32_t CVQManager::ComputeTableStatistics(CVQStatus* ctx) {
    const CVQVar P = ParticleData(ctx), S = Settings(ctx);
    const CVQVar L = LocalsOf(ctx)["Temp"];
    if (!P["PartTable"].Exists()) {
        L["Stat"].Remove(1);
        return 0;
    }
    // The newest stamp of all inputs stands for the whole: if it equals the remembered one, the
    // table need not be read again.
    const int32_t stamp = std::max({P["PartTable"].GetStamp(), S.GetStamp(), P["SelMode"].GetStamp(),
                                    P["ClassMode"].GetStamp()});
    if (stamp == m_nStatStamp) return 0;
    m_nStatStamp = stamp;
    bool isFloat = false;
    const std::vector<float> table = FloatsOf(P["PartTable"], &isFloat);
    if (!isFloat || table.empty()) return E_FAIL;
    // The division drops an incomplete record at the end: 47 floats make 3 particles, and the last
    // 2 floats are ignored.
    const int32_t n = static_cast<int32_t>(table.size()) / kColumns;
    m_nParticleCount = n;
    const std::vector<bool> included = IncludedOf(P, n);
    const int32_t sortColumn = S["SelCol"];
    const int32_t filter = S["Filter"];
    std::vector<float> column(static_cast<size_t>(n));
    for (int32_t c = 0; c < kColumns; ++c) {
        // Records lie one after another, so a column is gathered with a stride of kColumns: column
        // 3 of particle 2 is element 2 * 15 + 3 = 33.
        for (int32_t i = 0; i < n; ++i) column[static_cast<size_t>(i)] = table[static_cast<size_t>(i) * kColumns + c];
        const CVQColumnStats st = ColumnStatistics(column, included);
        L["Stat"][0][c] = st.mean;
        L["Stat"][1][c] = st.deviation;
        L["Stat"][2][c] = st.median;
        // Without a complete record there is no range to start the limits at.
        if ((filter & (1 << c)) && n > 0) {
            S["Limits"][0][c].SetDefault(st.minimum);
            S["Limits"][1][c].SetDefault(st.maximum);
        }
        if (c == sortColumn) {
            // Bit c of the settings' "SelMode" asks for descending order in column c; it is not
            // the particles' "SelMode", which holds exclusion bits. The sort runs before the lock
            // is taken, so readers wait only for the move. A sort column outside 0 .. 14 leaves
            // the previous order in place.
            std::vector<int32_t> order = SortOrder(table.data(), n, c, (static_cast<int32_t>(S["SelMode"]) >> c) & 1);
            std::lock_guard lock(m_Lock);
            m_RowOrder = std::move(order);
        }
    }
    return 0;
}

// Tests one record against the active limits and lists the columns it satisfies. The index is not
// checked here, so it must name a complete record of `table`. Limits of inactive columns stay 0,
// which does no harm because PassesFilters skips those columns.
bool CVQManager::TestParticleFilters(std::string* text, int32_t index, const float* table, CVQStatus* ctx) {
    const CVQVar S = Settings(ctx);
    const uint32_t filter = static_cast<uint32_t>(static_cast<int32_t>(S["Filter"]));
    double lo[kColumns] = {}, hi[kColumns] = {};
    for (int32_t c = 0; c < kColumns; ++c)
        if (filter & (1u << c)) {
            lo[c] = S["Limits"][0][c];
            hi[c] = S["Limits"][1][c];
        }
    return PassesFilters(&table[static_cast<size_t>(index) * kColumns], filter, lo, hi, text);
}

// On entry `rows` holds the number of lines wanted, on return the number filled. It is zeroed at
// once, so that the early returns report no rows. The pass fills the visible lines, renews the
// filter bits of all particles and then computes the line colours.
int32_t CVQManager::RefreshResultRows(int32_t* rows, CVQStatus* ctx) {
    const int32_t wanted = *rows;
    *rows = 0;
    const CVQVar P = ParticleData(ctx), S = Settings(ctx);
    const CVQVar L = LocalsOf(ctx)["Temp"];
    if (!P["PartTable"].Exists()) return 0;
    // The inputs of the rows and their colours: the table, the settings, the
    // selection, the colour area (its layers' data, and for "Score" the
    // mapping's layer colours) and the spectra data.
    const CVQVar cur = *ctx->m_pCurrVars;
    static const char* const kColourAreas[3] = {"Map", "Score", "Band"};
    const int32_t choice = std::clamp(static_cast<int32_t>(S["ID"]), 0, 2);
    const CVQVar A = cur["Areas"][kColourAreas[choice]];
    const CVQVar layers = A["Datas"];
    int32_t areaStamp = layers.GetStamp();
    if (choice == 1) areaStamp = std::max(areaStamp, (*ctx->m_pParamVars)["Params"]["VQMapping"]["Colors"].GetStamp());
    for (int32_t i = 0; i < layers.GetSize(); ++i)
        areaStamp = std::max(areaStamp, cur["Datas"][static_cast<int32_t>(layers[i]["ID"])].GetStamp());
    const CVQVar spim = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    // These values are compared one by one beside the stamp, since choosing another layer, style
    // or spectra data need not make any of the stamped inputs newer.
    const int32_t area[4] = {A["ActData"], A["Style"], A["ImageMode"], spim.Exists() ? spim.GetID() : -1};
    // "ClassMode" is left out on purpose of the comparison: this method writes it further down,
    // and its own result must not count as a changed input.
    const int32_t stamp =
        std::max({areaStamp, P["PartTable"].GetStamp(), S.GetStamp(), P["SelMode"].GetStamp()});
    if (stamp == m_nRowsStamp && std::equal(area, area + 4, m_nRowsArea) && m_nRowsRemembered >= 0 &&
        wanted == m_nRowsWanted) {
        *rows = m_nRowsRemembered;
        return 0;
    }
    m_nRowsStamp = stamp;
    std::copy(area, area + 4, m_nRowsArea);
    m_nRowsWanted = wanted;
    bool isFloat = false;
    const std::vector<float> table = FloatsOf(P["PartTable"], &isFloat);
    if (!isFloat) return E_FAIL;
    const int32_t n = static_cast<int32_t>(table.size()) / kColumns;
    m_nParticleCount = n;
    if (n == 0) {
        // No complete record: no rows, also on the unchanged passes after.
        m_nRowsRemembered = 0;
        return 0;
    }
    int32_t slv = S["Slv"];
    // The first row shown can lie past the end after the table has shrunk: with 20 particles, 25
    // becomes 19. Writing it back changes the settings, so the remembered stamp is taken again;
    // otherwise the next call would see this correction as a new input.
    if (slv < 0 || slv >= n) {
        slv = std::clamp(slv, 0, n - 1);
        S["Slv"] = slv;
        m_nRowsStamp = std::max({areaStamp, P["PartTable"].GetStamp(), S.GetStamp(), P["SelMode"].GetStamp()});
    }
    // Near the end fewer lines are left than wanted: with 20 particles and first row 15, a wish
    // for 10 lines gives 5.
    const int32_t count = std::min(wanted, n - slv);
    const uint32_t filter = static_cast<uint32_t>(static_cast<int32_t>(S["Filter"]));
    double lo[kColumns], hi[kColumns];
    // The limits are read from the tree once here, as the filter loop below uses them for every
    // particle.
    for (int32_t c = 0; c < kColumns; ++c) {
        lo[c] = S["Limits"][0][c];
        hi[c] = S["Limits"][1][c];
    }
    std::vector<int32_t> visible(static_cast<size_t>(std::max(count, 0)));
    for (int32_t r = 0; r < count; ++r) {
        // No count is passed, so ParticleAt clamps to m_nParticleCount, which was set from this
        // same table above; the index is therefore valid for the record read below.
        const int32_t k = ParticleAt(slv + r);
        visible[static_cast<size_t>(r)] = k;
        L["Index"][r] = k;
        for (int32_t c = 0; c < kColumns; ++c) L["Part"][r][c] = static_cast<double>(table[static_cast<size_t>(k) * kColumns + c]);
        std::string text;
        // Only the text matters here, for example "1,3" when the filters on the first and third
        // columns are met; pass or fail goes into the class bits below.
        TestParticleFilters(&text, k, table.data(), ctx);
        L["Class"][r] = text.c_str();
    }
    std::vector<int32_t> copy(static_cast<size_t>(n));
    const int32_t words = (n + 31) / 32;
    std::vector<int32_t> classBits(static_cast<size_t>(words), 0);
    // Covers all particles, not just the visible lines, because the statistics and the
    // distribution exclude by these bits too. A set bit means that at least one active filter
    // failed.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = ParticleAt(i);
        copy[static_cast<size_t>(i)] = k;
        if (!PassesFilters(&table[static_cast<size_t>(k) * kColumns], filter, lo, hi, nullptr))
            classBits[static_cast<size_t>(k / 32)] |= 1 << (k % 32);
    }
    // Only words that differ are written. The other updates compare the stamp of "ClassMode", and
    // rewriting equal bits could make them compute everything again.
    for (int32_t w = 0; w < words; ++w)
        if (static_cast<int32_t>(P["ClassMode"][w]) != classBits[static_cast<size_t>(w)]) P["ClassMode"][w] = classBits[static_cast<size_t>(w)];
    {
        std::lock_guard lock(m_Lock);
        m_VisibleRows = std::move(visible);
        m_RowOrderCopy = std::move(copy);
    }
    if (n - slv != 0) {
        // The colours are computed into a local array and copied under the lock only on success,
        // so a failure keeps the previous colours and the lock is not held during the computation.
        int32_t colours[256] = {};
        if (ComputeParticleColors(P, count, slv, colours, 256, n, ctx) == 0) {
            std::lock_guard lock(m_Lock);
            std::copy(colours, colours + 256, m_RowColours);
        }
    }
    ++m_nRefreshCounter;
    m_nRowsRemembered = count;
    *rows = count;
    // The probe on the selected particle's line among those with a spectrum,
    // unless the core's state holds the cursors.
    if (!(m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 2)) {
        // "SelPart" is a position in the display order, so it is translated to a particle first;
        // the cursor's point counts from 1.
        const int32_t selected = ParticleAt(S["SelPart"], n);
        cur["Cursors"]["Probe"]["Values"][0]["Points"][0] = ParticleRank(spim, selected) + 1;
    }
    return 0;
}

// Gathers one column of the included particles, lets FeatureDistribution compute figures and bins,
// and stores two curves in "HistoSelP": the distribution in slot 0 and its running sum in slot 1.
// Without a table both data are closed and the figures removed.
int32_t CVQManager::UpdateFeatureStatistics(CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar P = ParticleData(ctx), S = Settings(ctx), L = LocalsOf(ctx);
    const CVQVar area = cur["Areas"]["HistoSelP"];
    if (!P["PartTable"].Exists()) {
        // Both IDs are read first: closing the first data takes its entry
        // out of the area's list, and the second moves into its place.
        const int32_t shown[2] = {area["Datas"][0]["ID"].Get(-1), area["Datas"][1]["ID"].Get(-1)};
        for (const int32_t id : shown)
            if (id != -1 && id != 0) m_pRoot->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        area["Datas"].Remove(1);
        L["Temp"]["StatH"].Remove(1);
        L["PartCount"] = 0;
        return 0;
    }
    const int32_t stamp = std::max({P["PartTable"].GetStamp(), S.GetStamp(), P["SelMode"].GetStamp(),
                                    P["ClassMode"].GetStamp()});
    if (stamp == m_nFeatureStamp) return 0;
    m_nFeatureStamp = stamp;
    ++m_nCalls;
    bool isFloat = false;
    const std::vector<float> table = FloatsOf(P["PartTable"], &isFloat);
    if (!isFloat) return E_FAIL;
    const int32_t n = static_cast<int32_t>(table.size()) / kColumns;
    m_nParticleCount = n;
    // The clamp keeps the column inside a record of 15 floats, as it indexes the record directly
    // below.
    const int32_t col = std::clamp(static_cast<int32_t>(S["SelHist"]), 0, 14);
    const bool correct = (static_cast<int32_t>(S["Mode"]) & 0x10) != 0;
    // The frame size is needed for the clip correction only. When a stored size is 0, the spans of
    // axes 1 and 2 are used instead.
    double Lx = P["Part"]["Limits"][6], Ly = P["Part"]["Limits"][7];
    if (correct && (Lx == 0 || Ly == 0)) {
        double lo = 0, hi = 0, span = 0;
        CVQVar path = P;
        m_pRoot->GetLimits(&path, 1, &lo, &hi, &span, 0);
        Lx = hi - lo;
        m_pRoot->GetLimits(&path, 2, &lo, &hi, &span, 0);
        Ly = hi - lo;
    }
    std::vector<float> values;
    std::vector<double> weights;
    double corrected = 0;
    const std::vector<bool> included = IncludedOf(P, n);
    for (int32_t i = 0; i < n; ++i) {
        if (!included[static_cast<size_t>(i)]) continue;
        const float* r = &table[static_cast<size_t>(i) * kColumns];
        // Values and weights grow in step, so entry k of both belongs to the same particle.
        // Without correction the weights stay empty, which FeatureDistribution takes as a weight
        // of 1 each.
        values.push_back(r[col]);
        if (correct) {
            // The bins weigh a particle by its kept (single-precision) share
            // of the frame; the corrected count sums the full-precision one.
            const double w = std::fabs(r[10] - r[12]), h = std::fabs(r[11] - r[13]);
            // The larger a particle's extent, the smaller the share of positions where it fits
            // whole into the frame. In a 100 x 80 frame a 10 x 8 particle has 90 * 72 / 8000 =
            // 0.81 and counts as about 1.23. A frame without area gives 1, avoiding a division by
            // zero.
            const double p = Lx * Ly == 0 ? 1.0 : (std::fabs(Lx) - w) * (std::fabs(Ly) - h) / std::fabs(Lx * Ly);
            const double most = std::numeric_limits<float>::max();
            const float kept = static_cast<float>(std::clamp(p, -most, most));
            // The floor of 0.1 limits a weight to 10, also for a particle as wide as the frame,
            // whose share would be 0.
            weights.push_back(1.0 / std::max(static_cast<double>(kept), 0.1));
            corrected += 1.0 / std::max(p, 0.1);
        }
    }
    const double perc[3] = {S["Perc"][0].Get(10.0), S["Perc"][1].Get(50.0), S["Perc"][2].Get(90.0)};
    const CVQDistribution d = FeatureDistribution(values, weights, perc, S["Bin"].Get(10));
    m_nSelectedCount = d.count;
    L["PartCount"] = d.count;
    L["CorrPartCount"] = correct ? VQClampToInt32(corrected) : 0;
    const CVQVar stat = L["Temp"]["StatH"];
    stat[0] = d.mean;
    stat[1] = d.deviation;
    stat[2] = d.median;
    for (int k = 0; k < 3; ++k) stat[3 + k] = d.percentile[k];
    std::vector<float> positions(d.positions.begin(), d.positions.end()), counts(d.counts.begin(), d.counts.end());
    for (int slot = 0; slot < 2; ++slot) {
        // The sum is made in place, so slot 0 has to be stored before: counts 1, 3, 2 become 1, 4,
        // 6.
        if (slot == 1)
            for (size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
        int32_t id = area["Datas"][slot]["ID"].Get(-1);
        CVQVar path;
        m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = cur["Datas"][id];
        data["Type"] = "HistoSel";
        if (!PutFloats(data["Matrix"]["Axis"][1]["Values"], positions.data(), static_cast<int32_t>(positions.size())) ||
            !PutFloats(data["Matrix"]["Axis"][0]["Values"], counts.data(), static_cast<int32_t>(counts.size())))
            return E_FAIL;
        ShowInSlot(m_pRoot, area, slot, id, "HistoSel", ctx);
        // Columns 10 to 14 share the last name, as the list ends at index 10.
        data["Matrix"]["Axis"][1]["Type"] = kFeatureNames[std::min(col, 10)];
        // Columns 0 to 6 are lengths except for the area in column 2; the escapes are the Latin-1
        // micro sign and superscript two. The later columns have no unit, and one left from an
        // earlier choice is removed.
        if (col <= 6) data["Matrix"]["Axis"][1]["Unit"] = col == 2 ? "\xB5m\xB2" : "\xB5m";
        else data["Matrix"]["Axis"][1]["Unit"].Remove(1);
        data["Matrix"]["Axis"][0]["Type"] = "Number";
        if (slot == 1) {
            const std::string title = std::string("Cumulative Distribution of ") + kFeatureNames[std::min(col, 10)];
            std::u16string wide(title.begin(), title.end());
            data["Title"] = wide.c_str();
        }
        if (area["Datas"][id].Exists()) {
            area["Datas"][id]["Color"].SetDefault(slot ? 0x2020C0 : 0xC04020);
            area["ActData"].SetDefault(0);
        }
    }
    return 0;
}

// Counts the image's values into 256 bins between its limits, stores the histogram for "HistoGrad"
// and proposes a threshold from its valley. It runs again only when the stamp of the values
// changes.
int32_t CVQManager::UpdateThresholdHistogram(CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar area = cur["Areas"]["HistoGrad"];
    if (!area.Exists()) return 0;
    area["Datas"][0]["LineOption"].SetDefault(8);
    const CVQVar image = ParticleData(ctx);
    const CVQVar values = image["Matrix"]["Axis"][0]["Values"];
    const int32_t stamp = values.GetStamp();
    if (stamp == m_nHistogramStamp) return 0;
    m_nHistogramStamp = stamp;
    // The values line by line (floats, or 8-bit grey pixels as their values),
    // the lines limited by "MaxRow" and the axis' tables.
    const int32_t points = image["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    kind &= VQ_KIND_MASK;
    // The point count divides the total below, so zero or less is refused here together with empty
    // blocks and kinds other than float and grey.
    if (!block || points <= 0 || total <= 0 || (kind != VQ_FLOAT && kind != VQ_GRAY)) {
        if (block) values.Release(block, VQT_GET_BLOCK);
        return E_FAIL;
    }
    std::vector<float> v;
    {
        const CVQVar axis0 = image["Matrix"]["Axis"][0];
        const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
        int32_t width = points, lines = total / points;
        const int32_t maxRow = image["Temp"]["MaxRow"];
        lines = VQLinesUpToMaxRow(lines, maxRow);
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK, kind, &width, &mask, &real,
                               &lookUp);
        access.SetLineCount(&values, 1, 0, &lines);
        v.reserve(static_cast<size_t>(lines) * points);
        for (int32_t line = 0; line < lines; ++line) {
            int32_t bound = lines;
            const float* row = access.GetLine(line, nullptr, nullptr, points, &bound, nullptr, nullptr);
            if (!row) break;  // a line that cannot be read ends the walk
            v.insert(v.end(), row, row + points);
        }
    }
    double minimum = 0, maximum = 1, span = 0;
    CVQVar path = image;
    m_pRoot->GetLimits(&path, 0, &minimum, &maximum, &span, 0);
    const CVQVar L = LocalsOf(ctx)["Temp"];
    L["HistMin"] = minimum;
    L["HistMax"] = maximum;
    std::vector<float> counts(256, 0.0f), bins(256);
    double n = 0, sum = 0, squares = 0;
    for (float x : v) {
        // A 0, and a pixel that holds no number (no grey level), is not counted.
        if (x == 0 || std::isnan(x)) continue;
        const int32_t b = HistogramBin(x, minimum, maximum);
        // Values of bin 231 are left out of the count, the mean and the deviation alike.
        if (b == 231) continue;
        counts[static_cast<size_t>(b)] += 1;
        n += 1;
        sum += x;
        squares += static_cast<double>(x) * x;
    }
    // The skipped bin takes the mean of its neighbours, 50 between 40 and 60, so that
    // ThresholdValley does not find a false valley at the gap.
    counts[231] = (counts[230] + counts[232]) / 2;
    // With nothing counted the sums are 0 too, so dividing by 1 gives a mean and deviation of 0
    // instead of NaN.
    if (n == 0) n = 1;
    L["Thr1"] = sum / n;
    // Rounding can push the variance of nearly equal values slightly below 0; the absolute value
    // keeps the root defined.
    L["Thr2"] = std::sqrt(std::fabs(squares / n - (sum / n) * (sum / n)));
    for (int32_t k = 0; k < 256; ++k) bins[static_cast<size_t>(k)] = static_cast<float>(k);
    int32_t id = area["Datas"][0]["ID"].Get(-1);
    CVQVar out;
    m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &out, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = cur["Datas"][id];
    data["Type"] = "HistoGrad";
    if (!PutFloats(data["Matrix"]["Axis"][1]["Values"], bins.data(), 256) ||
        !PutFloats(data["Matrix"]["Axis"][0]["Values"], counts.data(), 256))
        return E_FAIL;
    data["Matrix"]["Axis"][1]["Type"] = "Bin";
    data["PalID"] = static_cast<int32_t>(GetHash("VideoP"));
    ShowInSlot(m_pRoot, area, 0, id, "HistoGrad", ctx);
    const int32_t thr = ThresholdValley(counts);
    // A result of -1 means no valley was found, and the threshold already stored stays.
    if (thr >= 0) L["Thr"] = thr;
    return 0;
}

// Moves the probe to the particle in display row `row`: its point number among the included
// particles and, when the table holds the record, its X and Y. SelectParticleAtProbe goes the
// opposite way.
int32_t CVQManager::PlaceProbeOnParticle(int32_t row, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar P = ParticleData(ctx);
    const CVQVar spim = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    const int32_t k = ParticleAt(row);
    // An excluded particle on the clicked line refuses the click; a row off
    // the lines shown (a script's) is judged by its own particle.
    const int32_t line = row - static_cast<int32_t>(Settings(ctx)["Slv"]);
    if (spim.Exists() && Excluded(spim, ShownParticle(line, k))) return 0;
    // The spectra data number only included particles, in table order. For particle 3 with
    // particle 1 excluded, two come before it and the probe gets point 3.
    int32_t before = 0;
    for (int32_t i = 0; i < k; ++i) before += !Excluded(spim, i);
    // The core's state bit 0x2 keeps the probe where it is.
    if (m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x2) return 0;
    const CVQVar probe = cur["Cursors"]["Probe"]["Values"][0];
    probe["Points"][0] = before + 1;
    bool isFloat = false;
    const std::vector<float> table = FloatsOf(P["PartTable"], &isFloat);
    if (!isFloat) return E_FAIL;
    // The whole record must lie within the table before its first two floats are read as the
    // position.
    if (static_cast<size_t>(k + 1) * kColumns <= table.size()) {
        probe["X"][0] = static_cast<double>(table[static_cast<size_t>(k) * kColumns]);
        probe["Y"][0] = static_cast<double>(table[static_cast<size_t>(k) * kColumns + 1]);
        m_bProbeMovedByModule = true;
    }
    return 0;
}

// Finds the particle nearest to x, y, sets the probe's point number and makes the particle's row
// the selected one, scrolling it into view where needed.
int32_t CVQManager::SelectParticleAtProbe(CVQStatus* ctx, double x, double y) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar P = ParticleData(ctx), S = Settings(ctx);
    const CVQVar spim = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    bool isFloat = false;
    const std::vector<float> table = FloatsOf(P["PartTable"], &isFloat);
    if (!isFloat || table.empty()) return E_FAIL;
    // The search is limited to the first 10000 particles, and later ones cannot be picked.
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(table.size()) / kColumns, 10000);
    int32_t nearest = 0, before = 0, included = 0;
    double best = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double dx = table[static_cast<size_t>(i) * kColumns] - x, dy = table[static_cast<size_t>(i) * kColumns + 1] - y;
        const double d = dx * dx + dy * dy;
        // Squared distances order the same way as distances, so no root is needed. The strict
        // comparison lets the lowest index win a tie.
        if (i == 0 || d < best) {
            best = d;
            nearest = i;
            before = included;
        }
        // Counting after the comparison means that `before` holds the included particles ahead of
        // the nearest one, without the particle itself.
        included += !Excluded(spim, i);
    }
    cur["Cursors"]["Probe"]["Values"][0]["Points"][0] = before + 1;
    // If the order does not contain the particle, its own index serves as the row, the same
    // fallback ParticleAt uses.
    int32_t row = nearest;
    {
        std::lock_guard lock(m_Lock);
        const size_t limit = std::min<size_t>(static_cast<size_t>(n), m_RowOrder.size());
        for (size_t p = 0; p < limit; ++p)
            if (m_RowOrder[p] == nearest) {
                row = static_cast<int32_t>(p);
                break;
            }
    }
    if (static_cast<int32_t>(S["SelPart"]) != row) {
        S["SelPart"] = row;
        const int32_t slv = S["Slv"], rows = m_nVisibleRows;
        // The first row moves only as far as needed: with 10 lines from row 5, row 30 makes 21 the
        // first row and so becomes the last line.
        if (row < slv) S["Slv"] = row;
        else if (row >= slv + rows) S["Slv"] = std::max(0, row - rows + 1);
    }
    return 0;
}

// Returns and remembers whether the particle in this row is excluded. The result stays 1 when no
// particle data depend on the table or the row is outside the order.
int32_t CVQManager::UpdateSelectedParticleExcluded(int32_t row, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar P = ParticleData(ctx);
    const CVQVar spim = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    int32_t flag = 1;
    const std::vector<int32_t> order = Order();
    if (cur["Depends"][P.GetID()]["Particle"].GetSize() > 0 && row >= 0 && row < static_cast<int32_t>(order.size())) {
        const int32_t p = order[static_cast<size_t>(row)];
        // The result is the masked bit and not 0 or 1: an excluded particle 37 gives 32, so
        // callers should test for nonzero.
        flag = (static_cast<int32_t>(spim["SelMode"][p / 32]) | static_cast<int32_t>(spim["ClassMode"][p / 32])) & (1 << (p % 32));
    }
    m_nSelectedExcluded = flag;
    return flag;
}
