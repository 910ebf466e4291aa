// "Command" {"AcqMode", "AcqSupMode"} of the stand-in sequencer. It takes what
// the caller prepared under "Cursors"/"Acq" of the current tree during the
// call, as the real sequencer must:
//
//   points  "Temp"/"Points" (float pairs): one spectrum per pair;
//   a map   cursor record 1: the rectangle "X"/0..1, "Y"/0..1, the counts
//           "Acq"/"X"/"Size" and "Y"/"Size", and the optional point mask
//           "Temp"/"Mask" (one bit per grid point): one spectrum per point.
//
// The spectra go into a new document with a "Points" axis, and the
// "AcqTrigger" hooks run with its data ID: event 2 (document made), 3
// (acquisition started) and 9 (acquisition done). What was taken is noted in
// PAR "Locals"/"VQAcquisition"/"StandIn"/"Commands"/n: "AcqMode", "AcqSupMode",
// "Points" (the pairs), "SizeX", "SizeY", "Rect" (x0 x1 y0 y1), "Mask" (the
// mask bytes when there was one), "MapModes" (every "Params"/"VQAcquisition"/
// "Map"/i/"Mode" during the call), "CursorX", "CursorY" (the modes of cursor
// 9's axes during the call), "MapX", "MapY" and "Angle" (cursor record 1's
// axis modes and the cursor's rotation, for a map) and "DataID".

#include <climits>
#include <cstdint>

#include "acquisition_stand_in_particles.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "synthetic_data.h"

namespace {

using namespace kestrola::acquisition_testing;

std::atomic<IVQRoot*> g_pParticlesRoot{nullptr};

// The block at `node` when it holds `expected` (a float-pair list, a byte
// mask); a block of another kind is none, so that its size in elements of
// one kind is never read as so many elements of another.
template <typename T>
std::vector<T> BlockCopy(const CVQVar& node, int32_t expected) {
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    std::vector<T> out;
    if (!block) return out;
    if ((kind & VQ_KIND_MASK) != expected || count <= 0) {
        node.Release(block, VQT_GET_BLOCK);
        return out;
    }
    const size_t bytes = expected == VQ_BYTES ? static_cast<size_t>(count) : static_cast<size_t>(count) * sizeof(T);
    out.resize(bytes / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), block, out.size() * sizeof(T));
    node.Release(block, VQT_GET_BLOCK);
    return out;
}

template <typename T>
void PutBlock(const CVQVar& node, int32_t kind, const std::vector<T>& values, int32_t count) {
    if (count <= 0) return;
    void* block = nullptr;
    if (node.Call(kind, &block, count, VQT_NEW_BLOCK) == count && block)
        std::memcpy(block, values.data(), values.size() * sizeof(T));
    if (block) node.Release(block, VQT_NEW_BLOCK);
}

// A document of `rows` synthetic spectra on a "Points" axis; its ID.
int32_t NewAcquisition(IVQRoot* root, CVQStatus* ctx, int32_t rows) {
    int32_t id = -1;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return -1;
    const CVQVar data = DataNode(ctx, id);
    data["Type"] = "Spectrum";
    const int32_t points = 64;
    std::vector<float> values(static_cast<size_t>(points) * rows), axis(points), index(rows);
    for (int32_t r = 0; r < rows; ++r) {
        index[r] = static_cast<float>(r + 1);
        for (int32_t i = 0; i < points; ++i)
            values[static_cast<size_t>(r) * points + i] = SyntheticSpectrum(i, points, 1.0 + r);
    }
    for (int32_t i = 0; i < points; ++i) axis[i] = 500.0f + i;
    PutBlock(data["Matrix"]["Axis"][0]["Values"], VQ_FLOAT, values, points * rows);
    PutBlock(data["Matrix"]["Axis"][1]["Values"], VQ_FLOAT, axis, points);
    data["Matrix"]["Axis"][1]["Type"] = "Spectr";
    if (rows > 1) {
        PutBlock(data["Matrix"]["Axis"][2]["Values"], VQ_FLOAT, index, rows);
        data["Matrix"]["Axis"][2]["Type"] = "Points";
    }
    return id;
}

}  // namespace

void StandInParticlesStart(IVQRoot* root) { g_pParticlesRoot = root; }

int32_t StandInCommand(CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = g_pParticlesRoot.load();
    if (!root || !ctx || !ctx->m_pParamVars) return E_FAIL;
    const CVQVar commands = ParamRoot(ctx)["Locals"]["VQAcquisition"]["StandIn"]["Commands"];
    const CVQVar note = commands[commands.GetSize()];
    note["AcqMode"] = Int(params, "AcqMode");
    note["AcqSupMode"] = Int(params, "AcqSupMode");
    const CVQVar acq = CurrentRoot(ctx)["Cursors"]["Acq"];
    const CVQVar maps = ParamRoot(ctx)["Params"]["VQAcquisition"]["Map"];
    for (int32_t i = 0; i < maps.GetSize(); ++i) note["MapModes"][i] = static_cast<int32_t>(maps[i]["Mode"]);
    note["CursorX"] = static_cast<int32_t>(acq["Values"][9]["Acq"]["X"]["Mode"]);
    note["CursorY"] = static_cast<int32_t>(acq["Values"][9]["Acq"]["Y"]["Mode"]);

    int32_t rows = 0;
    const std::vector<VQPoint> pairs = BlockCopy<VQPoint>(acq["Temp"]["Points"], VQ_PAIR);
    if (!pairs.empty()) {
        PutBlock(note["Points"], VQ_PAIR, pairs, static_cast<int32_t>(pairs.size()));
        rows = static_cast<int32_t>(pairs.size());
    } else {
        const CVQVar record = acq["Values"][1];
        const int32_t nx = record["Acq"]["X"]["Size"], ny = record["Acq"]["Y"]["Size"];
        note["SizeX"] = nx;
        note["SizeY"] = ny;
        note["MapX"] = static_cast<int32_t>(record["Acq"]["X"]["Mode"]);
        note["MapY"] = static_cast<int32_t>(record["Acq"]["Y"]["Mode"]);
        note["Angle"] = static_cast<double>(acq["Angle"]);
        for (int32_t i = 0; i < 2; ++i) {
            note["Rect"][i] = static_cast<double>(record["X"][i]);
            note["Rect"][2 + i] = static_cast<double>(record["Y"][i]);
        }
        const std::vector<uint8_t> mask = BlockCopy<uint8_t>(record["Temp"]["Mask"], VQ_BYTES);
        // A grid past what an acquisition's rows can count is no acquisition.
        const int64_t cells = static_cast<int64_t>(nx) * ny;
        rows = cells > INT32_MAX ? 0 : static_cast<int32_t>(cells);
        if (!mask.empty()) {
            PutBlock(note["Mask"], VQ_BYTES, mask, static_cast<int32_t>(mask.size()));
            rows = 0;
            for (int64_t k = 0; k < cells && k / 8 < static_cast<int64_t>(mask.size()); ++k)
                rows += (mask[k / 8] >> (k % 8)) & 1;
        }
    }
    if (rows <= 0) return 0;
    const int32_t id = NewAcquisition(root, ctx, rows);
    note["DataID"] = id;
    if (id < 0) return E_FAIL;
    for (int32_t event : {2, 3, 9}) VQCallHooks(root, "AcqTrigger", event, id, ctx);
    return 0;
}
