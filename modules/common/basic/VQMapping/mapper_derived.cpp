// Derived data of a spectral image: shaping after the source, the generated
// history and the set-if-changed stores.

#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_data_codes.h"

// Gives the data whose ID the slot holds, or one with a new ID, which is then stored in the slot,
// and sets its type on each call. The context and its current variables must be there, as both are
// used untested.
CVQVar DerivedData(IVQRoot* root, const CVQVar& slot, const char* type, CVQStatus* ctx) {
    int32_t id = slot.Get(0);
    CVQVar path;
    // With no data ID to give the list keeps what it had: no failed ID is
    // stored, and the next pass asks again. The node of the failed ID names
    // no document, so what the caller writes there is dropped.
    if (SUCCEEDED(root->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &path, &id, 0, nullptr,
                                      nullptr, nullptr)) &&
        id > VQ_FIRST_KEY)
        slot = id;
    else
        id = -1;
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    data["Type"] = type;
    return data;
}

// Returns 1 when it wrote and 0 when not, so callers can join several results with |=. A missing
// node counts as changed even for the value 0, which it would otherwise seem to hold already.
int32_t CVQMapper::SetIfChanged(const CVQVar& node, int32_t value) {
    if (node.Exists() && node.Get(0) == value) return 0;
    node.Exchange(value, 1);
    return 1;
}

// The comparison is exact, so the smallest difference counts as a change, and a NaN is written
// again each time because it equals nothing.
int32_t CVQMapper::SetIfChanged(const CVQVar& node, double value) {
    if (node.Exists() && node.Get(0.0) == value) return 0;
    node.Set(value, 1);
    return 1;
}

// Stores -1 instead of the new value, so the node keeps reporting a change for other values until
// something else writes it. A missing node reads as 0 and therefore matches a value of 0.
int32_t CVQMapper::ResetIfChanged(const CVQVar& node, int32_t value) {
    if (node.Get(0) == value) return 0;
    node = -1;
    return 1;
}

// Shapes the derived data after the source axes from first up to, but not including, end; source
// axis first becomes derived axis 1. The point count is given on every call, but the copying is
// done only when the matrix stamp or the number of axes asked for differs from the record.
int32_t CVQMapper::SetupDerived(const CVQVar& source, const CVQVar& matrix, const CVQVar& derived,
                                const CVQVar& record, int32_t first, int32_t end, int32_t* points,
                                bool keepTypeAndUnit) {
    CVQVar path = source;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    m_pRoot->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &p3);
    int32_t axes = 0;
    while (axes < 15 && lengths[axes] > 0) ++axes;
    // lengths[k - 1] belongs to axis k, so the last usable axis number equals axes: with 3 axes
    // and an end of 16, stop is 4 and axes 2 and 3 are taken from first = 2.
    const int32_t stop = std::min(end, axes + 1);
    // Saturated, as the matrix size is: a damaged image may claim more than a count holds.
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    // Lengths of 1000, 50 and 40 with first = 2 give 50 * 40 = 2000 points. Capping after each
    // factor keeps the next product within 64 bits.
    int64_t n = 1;
    for (int32_t k = first; k < stop; ++k) n = std::min(n * lengths[k - 1], kLargest);
    if (points) *points = static_cast<int32_t>(n);
    // The results are joined with |= and not ||, so both record entries are brought up to date
    // even when the first has already changed.
    int32_t changed = SetIfChanged(record["ParentDirty"], StampOf(matrix));
    changed |= SetIfChanged(record["ParentDim"], end - first);
    if (!changed) return 0;
    const CVQVar to = derived["Matrix"]["Axis"];
    int32_t k = first;
    for (; k < stop; ++k) to[k - first + 1].CopyFrom(matrix["Axis"][k]);
    // Axis 0 and the k - first copied axes stay; those beyond are left from an earlier shape with
    // more axes.
    while (to.GetSize() > k - first + 1) {
        const int32_t before = to.GetSize();
        to[to.GetSize() - 1].Remove(1);
        if (to.GetSize() == before) break;
    }
    const CVQVar from0 = matrix["Axis"][0], to0 = to[0];
    // These entries of axis 0 describe the source's own points and would not fit the derived ones.
    // Keys are compared by their hash, which is what GetID gives for a named entry.
    const int32_t skip[] = {
        static_cast<int32_t>(GetHash("Values")), static_cast<int32_t>(GetHash("Stamp")),
        static_cast<int32_t>(GetHash("Mask")), static_cast<int32_t>(GetHash("Real")),
        static_cast<int32_t>(GetHash("LookUp"))};
    const int32_t type = static_cast<int32_t>(GetHash("Type")),
                  unit = static_cast<int32_t>(GetHash("Unit"));
    for (int32_t i = 0; i < from0.GetSize(); ++i) {
        const int32_t key = from0[i].GetID();
        if (std::find(std::begin(skip), std::end(skip), key) != std::end(skip)) continue;
        // Maps that take their type and unit from another axis pass false here, so that the
        // source's intensity type and unit are not put in first.
        if (!keepTypeAndUnit && (key == type || key == unit)) continue;
        to0[key].CopyFrom(from0[i]);
    }
    derived["Tables"].CopyFrom(source["Tables"]);
    // The copied tables bring the source's whole history with them, so it can be cut to its first
    // entry only after the copy.
    const CVQVar history = derived["Tables"]["History"];
    while (history.GetSize() > 1) {
        const int32_t before = history.GetSize();
        history[before - 1].Remove(1);
        if (history.GetSize() == before) break;
    }
    derived["Parent"] = source.GetID();
    derived["ParentType"] = first;
    if (source["Angle"].Exists()) derived["Angle"].CopyFrom(source["Angle"]);
    // Clears the stored stamp of the values: MakeCursorMap then finds any stamp other than 0
    // changed after a reshaping.
    record["Intensity"] = 0;
    // A sub-type is an integer or a text key: compared as the key it reads as.
    const CVQVar subType = source["SubType"], ownSubType = derived["SubType"];
    if (subType.Exists() && (!ownSubType.Exists() || subType.Get(0) != ownSubType.Get(0)))
        ownSubType.CopyFrom(subType);
    return 0;
}

// Overwrites entry 0 and drops the others, so the derived data ends up with a single history entry
// that tells how it was made.
void CVQMapper::WriteGeneratedHistory(const CVQVar& derived, const char* text, CVQStatus* ctx) {
    const CVQVar entry = derived["Tables"]["History"][0];
    entry["Name"] = "Generated";
    entry["Params"] = text;
    entry["Value"] = "";
    const int32_t flags =
        m_pRoot->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The user's name and level are recorded only when the program's flag asks for it and the
    // configuration is at hand; otherwise what the entry held before stays.
    if ((flags & 0x1000000) && ctx && ctx->m_pConfigVars) {
        const CVQVar user = (*ctx->m_pConfigVars)["Common"]["Temp"]["User"];
        entry["User"].CopyFrom(user["Name"]);
        entry["Level"].CopyFrom(user["Level"]);
    }
    const CVQVar history = derived["Tables"]["History"];
    while (history.GetSize() > 1) {
        const int32_t before = history.GetSize();
        history[before - 1].Remove(1);
        if (history.GetSize() == before) break;
    }
    const int32_t id = derived.GetID();
    // An ID of 0 is left out, as it names no data.
    if (id && ctx && ctx->m_pCurrVars) (*ctx->m_pCurrVars)["BackUp"][id].Remove(1);
}

// Gives the indexes of the points nearest to both ends, smaller first, whichever way the range or
// the axis runs: on 100, 200, 300 a range from 290 to 110 gives 0 and 2. Both may be the same
// point. On failure *from and *to are left as they were.
int32_t CVQMapper::FindRangeIndexes(const CVQVar& data, int32_t axis, double start, double end,
                                    int32_t* from, int32_t* to) {
    CVQBlock values(data["Matrix"]["Axis"][axis]["Values"], VQT_GET_BLOCK);
    if (!values.IsFloats() || values.Count() <= 0) return E_FAIL;
    int32_t a = m_pRoot->FindNearest(values.Floats(), values.Count(), start);
    int32_t b = m_pRoot->FindNearest(values.Floats(), values.Count(), end);
    if (a > b) std::swap(a, b);
    *from = a;
    *to = b;
    return 0;
}

// Type 2 returns the value as it is, without looking at the axis. Other types move it to the
// nearest axis point, and an axis without float values gives no position.
std::optional<double> CVQMapper::AxisPositionAt(const CVQVar& data, int32_t type, int32_t axis,
                                                double value) {
    if (type == 2) return value;
    CVQBlock values(data["Matrix"]["Axis"][axis]["Values"], VQT_GET_BLOCK);
    if (!values.IsFloats() || values.Count() <= 0) return std::nullopt;
    const int32_t i = m_pRoot->FindNearest(values.Floats(), values.Count(), value);
    // The clamp keeps the read inside the block whatever index the search returns.
    return values.Floats()[std::clamp(i, 0, values.Count() - 1)];
}
