// Colour maps from the map cursor ranges, computed progressively and only
// when their inputs changed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "modules/common/basic/VQMapping/map_points.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "platform/os/case_compare.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_par.h"
#include "sdk/vq_max_row.h"

namespace {

// On the program's clock, so a test clock also moves the change watch.
int64_t NowMs(IVQRoot* root, CVQStatus* ctx) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(VQProcessClock(root, ctx).now().time_since_epoch()).count();
}

// The text for the progress display. Layers outside 0 to 2 take the nearest one: -1 reads as red,
// 5 as blue.
const char* LayerText(int32_t layer) {
    static const char* const texts[3] = {"Red cursor mapping.", "Green cursor mapping.",
                                         "Blue cursor mapping."};
    return texts[std::clamp(layer, 0, 2)];
}

}  // namespace

// Shapes the map after the image, then compares every input with the map's record and returns 0 if
// none changed. Otherwise it computes the points from coarse to fine, and finally writes type,
// unit, label and history. The record takes the new inputs before the computing starts, so each
// way out that leaves the map unfinished must put -1 into it, or the next pass would take the map
// as current.
int32_t CVQMapper::MakeCursorMap(const CVQMapRequest& q, CVQStatus* ctx) {
    const CVQVar& image = q.image;
    const CVQVar& map = q.map;
    const CVQVar record = map["MapParam"];
    int32_t count = 0;
    // Kinds 2 and 3 get the type and unit of the spectral axis at the end, so SetupDerived must
    // not bring those of the intensities.
    const bool keepType = q.kind != 2 && q.kind != 3;
    // Image axis 1 is the spectral one; from axis 2 on they become the map's axes, and count is
    // the product of their lengths.
    SetupDerived(image, image["Matrix"], map, record, 2, 16, &count, keepType);
    const CVQVar values = image["Matrix"]["Axis"][0]["Values"];
    int32_t changed = 0;
    // Renewed stamps are kept but are no change: later passes compare with them.
    const int32_t stampChanged = SetIfChanged(record["Intensity"], StampOf(values));
    if (!q.renewed) changed |= stampChanged;
    changed |= SetIfChanged(record["Base"], q.baseline ? 1 : 0);
    changed |= SetIfChanged(record["Integral"], q.kind);
    changed |= SetIfChanged(record["Option"], q.options);
    const int32_t maxRow = image["Temp"]["MaxRow"];
    changed |= SetIfChanged(record["MaxRow"], maxRow);
    // Kept apart from the other changes: a cursor that moved but still falls on the same axis
    // points needs no new map. On points 1000 and 1002, moving from 1000.2 to 1000.4 keeps the
    // index.
    int32_t cursorChanged = SetIfChanged(record["CursorFrom"], q.from);
    cursorChanged |= SetIfChanged(record["CursorTo"], q.to);
    // A map that could not be computed is out of date: the next pass tries again.
    const auto fail = [&record] {
        // The next pass compares its kind and options with these two entries, and -1 makes them
        // differ.
        record["Integral"] = -1;
        record["Option"] = -1;
        return E_FAIL;
    };
    int32_t from = record["From"], to = record["To"];
    if (changed || cursorChanged) {
        if (FindRangeIndexes(image, 1, q.from, q.to, &from, &to) != 0) return fail();
        changed |= SetIfChanged(record["From"], from);
        changed |= SetIfChanged(record["To"], to);
    }
    if (!changed) return 0;

    const int32_t id = image.GetID();
    // What the request looks like at the start; the watch in the loop compares with these values
    // to notice that the user has gone on to something else.
    const int32_t kindSeen = q.kindNode.Get(0), modeSeen = q.modeNode.Get(0);
    const int32_t stateBit =
        m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1;
    const int32_t rangeStamp = StampOf(q.rangeNode);
    int32_t probeStamp = StampOf(q.probeValues);
    const int32_t moveType = Params(ctx)["MoveType"];
    const int64_t start = NowMs(m_pRoot, ctx);

    CVQBlock mapValues(map["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, count);
    if (!mapValues.Data() || mapValues.Count() < count) return fail();
    float* out = mapValues.Floats();
    // Points that are not reached, such as spectra not yet acquired, stay at 0.
    std::fill(out, out + count, 0.0f);
    CVQBlock axis(image["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return fail();
    const int32_t s = axis.Count();
    // At least 1, so an image without a second map axis counts as one column wide.
    const int32_t width =
        std::max(image["Matrix"]["Axis"][2]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 1);
    // Read as the kind the block holds: grey and colour pixels give floats.
    int32_t kind = 0, total = 0;
    void* block = OpenLineBlock(values, VQT_GET_BLOCK_PAGED, &kind, &total);
    if (!block) return fail();
    // The block holds all spectra one after the other: 2000000 values at 1000 points each are 2000
    // spectra. The lower limit avoids a division by zero on an empty axis.
    const int32_t spectra = total / std::max(s, 1);
    const bool acquiring = maxRow != 0 && maxRow != -1;
    const int32_t lastUsed = VQLinesUpToMaxRow(spectra, maxRow);
    const CVQVar axis0 = image["Matrix"]["Axis"][0];
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t points = s;
    int32_t result = 0;
    bool interrupted = false, progressShown = false;
    {
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                               &points, &mask, &real, &lookUp);
        // The smaller count keeps both the line read and the map point written in range when the
        // axes and the block disagree.
        const int32_t n = std::min(count, spectra);
        int32_t p = 0, col = 0, pass = 0, step = FirstMapStep(n, acquiring), prevStep = step;
        int64_t lastReport = start;
        int32_t done = 0;
        bool first = true;
        // What is set here holds for the whole map; the spectrum, its index, column, step and
        // hidden flag are filled in for each point below.
        CVQMapPointArgs a;
        a.x = axis.Floats();
        a.points = s;
        a.map = out;
        a.mapCount = count;
        a.from = from;
        a.to = to;
        a.baseline = q.baseline;
        a.kind = q.kind;
        a.options = q.options;
        a.width = width;
        // Kinds from 4 on belong to the registered modules while any are registered.
        const CVQVar types = MapTypes(ctx);
        const int32_t registered = types.GetSize();
        uint32_t moduleKey = 0;
        int32_t entryKey = 0;
        if (registered > 0 && q.kind > 3) {
            // Kind 4 is the first registered entry. An entry without "Module" is served by the
            // module whose key is the entry's own.
            const CVQVar entry = types[q.kind - 4];
            entryKey = entry.GetID();
            moduleKey = static_cast<uint32_t>(entry["Module"].Exists() ? entry["Module"].Get(0)
                                                                        : entryKey);
            if (q.kind - 4 >= registered) moduleKey = 0;  // no such module: the value stays 0
            // The module gets the address of value and writes its result there, so a module that
            // writes nothing gives 0. The arrays are passed by pointer and not copied, which is
            // why const is cast away.
            a.external = [&, moduleKey, entryKey](const float* x, const float* y, int32_t size,
                                                  int32_t index) {
                double value = 0.0;
                if (!moduleKey) return value;
                CVQParList params("DataID", CVQPar(id), "Map", CVQPar::ByPointer(VQ_DOUBLE, &value),
                                  "X", CVQPar::ByPointer(VQ_FLOAT, const_cast<float*>(x)), "Y",
                                  CVQPar::ByPointer(VQ_FLOAT, const_cast<float*>(y)), "Size",
                                  CVQPar(size), "Index", CVQPar(index), "Module",
                                  CVQPar(entryKey));
                m_pRoot->CallModule(VQKeyAsText(moduleKey), "GetMap", &params, ctx,
                                    VQM_NAME_IS_KEY);
                return value;
            };
        }
        // NextMapPoint moves the point, column, pass and step on, also for points skipped below
        // because they lie past the last usable spectrum, so the loop always advances to the end
        // of the fourth pass.
        while (pass < 4) {
            if (p < lastUsed && p < n) {
                int32_t lineTotal = spectra, flags = 0;
                const float* y =
                    access.GetLine(p, nullptr, nullptr, s, &lineTotal, nullptr, &flags);
                // The image may be gone by now; this is asked before the line is looked at.
                if (!image.Exists()) break;
                if (!y) {  // a line that cannot be read leaves the map out of date
                    result = fail();
                    interrupted = true;
                    break;
                }
                // A finer step begins, so the coarser picture is complete and a redraw is asked
                // for.
                if (!first && step != prevStep) {
                    map["Temp"]["Redraw"] += 1;
                    map["Temp"]["MaxRow"].Remove(1);
                    map["Matrix"]["Axis"][0]["Stamp"]["Limits"].Remove(1);
                    // Stops only once: the mode bit is set here, so a later pass runs through all
                    // its steps. The -1 in "Option" makes that pass compute although no input has
                    // changed.
                    if (!(record["ShowMode"].Get(0) & 1)) {
                        record["ShowMode"] |= 1;
                        record["Option"] = -1;
                        break;  // the coarse picture is shown; the next pass goes on
                    }
                }
                const int64_t now = (done & 255) == 0 ? NowMs(m_pRoot, ctx) : lastReport;
                // From the first second on, the run is given up when the kind, the mode, the
                // active data or the range has changed or a stop is asked for. Shorter runs finish
                // without this test.
                if ((done & 255) == 0 && now - start >= 1000) {
                    if (q.kindNode.Get(0) != kindSeen || q.modeNode.Get(0) != modeSeen ||
                        q.active.Get(-1) != id || StampOf(q.rangeNode) != rangeStamp ||
                        (ctx && ctx->IsStopped())) {
                        record["Integral"] = -1;
                        record["Option"] = -1;
                        result = E_FAIL;
                        interrupted = true;
                        break;
                    }
                    const int32_t probeNow = StampOf(q.probeValues);
                    // New probe values do not end the map: the probe is refreshed in between and
                    // its stamp remembered, so each change is handled once.
                    if (probeNow != probeStamp) {
                        probeStamp = probeNow;
                        RefreshProbe(false, ctx);
                    }
                }
                if ((done & 255) == 0 && moveType == 0 && !stateBit)
                    m_pRoot->RootCall(VQR_WAIT_AREAS, ctx, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr);
                // At most one report a second. The progress call is left out when the context's
                // flag or the program's state bit forbids it, but the redraw is asked for either
                // way.
                if ((done & 255) == 0 && now - lastReport >= 1000) {
                    lastReport = now;
                    if (!(ctx && (ctx->m_nFlags & 1)) && !stateBit) {
                        m_pRoot->RootCall(VQR_PROGRESS, ctx, done, count,
                                          const_cast<char*>(LayerText(q.layer)), nullptr, nullptr,
                                          nullptr);
                        progressShown = true;
                    }
                    map["Temp"]["Redraw"] += 1;
                    map["Matrix"]["Axis"][0]["Stamp"]["Limits"].Remove(1);
                }
                a.y = y;
                // Bit 0 of the flags that come with a line marks a hidden point.
                a.hidden = (flags & 1) != 0;
                a.block = step;
                a.index = p;
                a.column = col;
                ComputeMapPoint(a);
                ++done;
                first = false;
                prevStep = step;
            }
            NextMapPoint(&p, &col, &pass, &step, width, n, acquiring);
        }
    }
    // The time is stored for a complete run only; a stop after the coarse picture is not marked as
    // interrupted but shows by the -1 in "Option".
    if (!interrupted && (record["Option"].Get(0) != -1))
        Locals(ctx)["Temp"]["Time"] = static_cast<int32_t>(NowMs(m_pRoot, ctx) - start);
    // The closing call with -1 for both numbers is made only if progress was reported before.
    if (progressShown)
        m_pRoot->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    // The list is asked for again, since the loop above has called into modules and the program in
    // the meantime.
    const CVQVar types = MapTypes(ctx);
    if (types.GetSize() > 0 && q.kind > 3) {
        const int32_t at = q.kind - 4;
        if (at < types.GetSize()) {
            const CVQVar entry = types[at];
            const int32_t entryKey = entry.GetID();
            const uint32_t moduleKey = static_cast<uint32_t>(
                entry["Module"].Exists() ? entry["Module"].Get(0) : entryKey);
            // After the points, the module is called once more with "Mode" 1 and the map's own ID,
            // now without a spectrum. Registered kinds return from this block, so the built-in
            // labels and units below are not written for them.
            CVQParList params("Mode", CVQPar(int32_t{1}), "DataID", CVQPar(map.GetID()), "Module",
                              CVQPar(entryKey));
            m_pRoot->CallModule(VQKeyAsText(moduleKey), "GetMap", &params, ctx, VQM_NAME_IS_KEY);
        }
        WriteGeneratedHistory(map, "From Map", ctx);
        return result;
    }
    const CVQVar mapAxis = map["Matrix"]["Axis"][0];
    const CVQVar imageAxis0 = image["Matrix"]["Axis"][0], imageAxis1 = image["Matrix"]["Axis"][1];
    // These kinds describe their values in terms of the spectral axis; the others, except kind 1,
    // keep the type and unit of the intensities.
    if (q.kind == 2 || q.kind == 3) {
        if (imageAxis1["Type"].Exists()) mapAxis["Type"].CopyFrom(imageAxis1["Type"]);
        if (imageAxis1["Unit"].Exists()) mapAxis["Unit"].CopyFrom(imageAxis1["Unit"]);
    } else if (q.kind != 1) {
        if (imageAxis0["Type"].Exists()) mapAxis["Type"].CopyFrom(imageAxis0["Type"]);
        if (imageAxis0["Unit"].Exists()) mapAxis["Unit"].CopyFrom(imageAxis0["Unit"]);
    }
    // Kinds 4 and 5 come here only when no module is registered. The range test keeps the index
    // inside the label table.
    if (q.kind >= 0 && q.kind < 6) mapAxis["Label"] = kMapKindLabels[q.kind];
    // The unit of kind 1 is the product of both axes. Count units are written out first, in any
    // case of letters: "1/cm" and "cnt" give "1/cm x counts".
    if (q.kind == 1) {
        std::string y = imageAxis0["Unit"].GetString().c_str();
        if (kestrola::os::equalsNoCase(y.c_str(), "Cnt"))
            y = "counts";
        else if (kestrola::os::equalsNoCase(y.c_str(), "Cnt/sec"))
            y = "counts/s";
        const std::string unit = std::string(imageAxis1["Unit"].GetString().c_str()) + " x " + y;
        mapAxis["Unit"] = unit.c_str();
    }
    // The history is written for an interrupted map too; the result tells the caller which of the
    // two it was.
    WriteGeneratedHistory(map, "From Map", ctx);
    return result;
}
