/*
 * Plays a tiled video acquisition from a stored picture, so that a module's tile callbacks can be
 * run without a camera. The run checks the request, works out the grid and creates one tile
 * document, then announces the grid to the module. For each tile it overwrites the pixels of that
 * same document before calling the module, so a module that wants to keep a tile must copy it
 * during the callback. Settings come from the parameter tree, and the results are noted there
 * beside them.
 */
#include "acquisition_stand_in_mosaic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sdk/name_key.h"
#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace {

// The modules that take the tile callbacks, found by the key they send.
const char* ModuleOfKey(int32_t key) {
    for (const char* name : {"VQParticler", "VQGrainseek", "VQMultiWell", "VQVideoTreatment"})
        if (static_cast<int32_t>(GetHash(name)) == key) return name;
    // An unknown key ends the run with E_FAIL before a document is made.
    return nullptr;
}

// Copies only when the new block has exactly the requested length, but releases any block it was
// given, so a failed request does not leave one held.
bool PutFloats(const CVQVar& node, const std::vector<float>& values) {
    void* block = nullptr;
    const int32_t count = static_cast<int32_t>(values.size());
    const bool made = node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) == count && block;
    if (made) std::memcpy(block, values.data(), values.size() * sizeof(float));
    if (block) node.Release(block, VQT_NEW_BLOCK);
    return made;
}

// Tiles a row (or column) that cover `extent` with tiles of `field` overlapping by `overlap` %.
int32_t TileCount(double extent, double field, double overlap) {
    // The clamp to 90 % keeps the step at a tenth of the field or more, which bounds the number of
    // tiles.
    const double step = field * (1.0 - std::clamp(overlap, 0.0, 90.0) / 100.0);
    if (extent <= field || step <= 0) return 1;
    // One tile covers the first field and each further one adds a step: extent 1000, field 640 and
    // overlap 10 give step 576, 360 / 576 = 0.625, rounded up to 1, so 2 tiles. The 1e-9 stops
    // rounding noise from adding a tile when the steps fit exactly, as for extent 1216.
    return static_cast<int32_t>(std::ceil((extent - field) / step - 1e-9)) + 1;
}

}  // namespace

int32_t RunStandInMosaic(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (!root || !ctx || !ctx->m_pParamVars || static_cast<uint32_t>(key) != GetHash("Video")) return E_NOTIMPL;
    const CVQVar acq = ParamRoot(ctx)["Params"]["VQAcquisition"];
    const CVQVar config = ParamRoot(ctx)["Locals"]["VQAcquisition"]["StandIn"]["Mosaic"];
    const int32_t picture = config["Picture"].Get(-1);
    if (Int(params, "Mode") != 1 || !(static_cast<int32_t>(acq["ExtMode"]) & 1) || picture == -1)
        return E_NOTIMPL;
    const char* module = ModuleOfKey(Int(params, "Module"));
    const CVQVar source = DataNode(ctx, picture);
    const std::vector<float> values = FloatsOf(source["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> xs = FloatsOf(source["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> ys = FloatsOf(source["Matrix"]["Axis"][2]["Values"]);
    const int32_t pw = static_cast<int32_t>(xs.size()), ph = static_cast<int32_t>(ys.size());
    // The picture must hold a value for each column and row pair, because the tile loop checks its
    // indices only against pw and ph.
    if (!module || pw < 2 || ph < 2 || values.size() < static_cast<size_t>(pw) * ph) return E_FAIL;
    const int32_t tw = config["TileX"].Get(640), th = config["TileY"].Get(480);
    const float background = static_cast<float>(config["Background"].Get(0.0));
    const int32_t failAt = config["FailAt"].Get(-1);
    const double overlapX = acq["ExtOverlap"].Get(0.0);
    const double overlapY = acq["ExtOverlapY"].Exists() ? acq["ExtOverlapY"].Get(0.0) : overlapX;
    const int32_t nx = TileCount(acq["VideoX"].Get(0.0), tw, overlapX);
    const int32_t ny = TileCount(acq["VideoY"].Get(0.0), th, overlapY);
    const double stepX = tw * (1.0 - overlapX / 100.0), stepY = th * (1.0 - overlapY / 100.0);

    // The tile document, its axes around 0.
    int32_t video = -1;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &video, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const CVQVar tile = DataNode(ctx, video);
    tile["Type"] = "Video";
    std::vector<float> ax(static_cast<size_t>(tw)), ay(static_cast<size_t>(th));
    // Positions are pixel centres, symmetric about 0: 640 pixels run from -319.5 to 319.5.
    for (int32_t i = 0; i < tw; ++i) ax[static_cast<size_t>(i)] = static_cast<float>(i + 0.5 - tw / 2.0);
    for (int32_t j = 0; j < th; ++j) ay[static_cast<size_t>(j)] = static_cast<float>(j + 0.5 - th / 2.0);
    // The document is filled with background first, so it already has its full size when
    // "CallBackVideoInit" names it.
    std::vector<float> pixels(static_cast<size_t>(tw) * th, background);
    if (!PutFloats(tile["Matrix"]["Axis"][0]["Values"], pixels) || !PutFloats(tile["Matrix"]["Axis"][1]["Values"], ax) ||
        !PutFloats(tile["Matrix"]["Axis"][2]["Values"], ay))
        return E_FAIL;
    tile["Matrix"]["Axis"][1]["Type"] = "X";
    tile["Matrix"]["Axis"][2]["Type"] = "Y";
    config["VideoID"] = video;
    config["CountX"] = nx;
    config["CountY"] = ny;
    config["Tiles"].Remove(1);

    // Centres the grid on 0: 2 tiles at step 576 have centres -288 and 288, so the last centre is
    // the first one negated.
    const double firstX = -(nx - 1) * stepX / 2, firstY = -(ny - 1) * stepY / 2;
    {
        CVQParList init("VideoID", CVQPar(video), "MinX", CVQPar(firstX), "MinY", CVQPar(firstY), "MaxX",
                        CVQPar(-firstX), "MaxY", CVQPar(-firstY), "CountX", CVQPar(nx), "CountY", CVQPar(ny));
        root->CallModule(module, "CallBackVideoInit", &init, ctx, 0);
    }
    // Picture column of stage x: the axes rise by one pixel a µm from their first value.
    const double x0 = xs.front(), y0 = ys.front();
    // A stop request is seen between tiles only, and a stopped run still returns 0.
    for (int32_t k = 0; k < nx * ny && !ctx->IsStopped(); ++k) {
        const int32_t ix = k % nx, iy = k / nx;
        const double cx = firstX + ix * stepX, cy = firstY + iy * stepY;
        // Column of the tile's left edge in the picture, possibly negative. With centre -288,
        // first tile position -319.5 and picture start -499.5 it is -108, so the tile's first 108
        // columns get background.
        const int32_t c0 = static_cast<int32_t>(std::lround(cx + ax.front() - x0));
        const int32_t r0 = static_cast<int32_t>(std::lround(cy + ay.front() - y0));
        for (int32_t j = 0; j < th; ++j)
            for (int32_t i = 0; i < tw; ++i) {
                const int32_t c = c0 + i, r = r0 + j;
                pixels[static_cast<size_t>(j) * tw + i] =
                    c >= 0 && c < pw && r >= 0 && r < ph ? values[static_cast<size_t>(r) * pw + c] : background;
            }
        PutFloats(tile["Matrix"]["Axis"][0]["Values"], pixels);
        // Set afresh for each tile, as the module may change it through the pointer. The value
        // left there is noted but does not end the run.
        int32_t res = 3;
        CVQParList call("DataID", CVQPar(picture), "VideoID", CVQPar(video), "IndexX", CVQPar(ix), "IndexY",
                        CVQPar(iy), "ShiftX", CVQPar(cx), "ShiftY", CVQPar(cy), "Res",
                        CVQPar::ByPointer(VQ_INT, &res));
        const int32_t status = root->CallModule(module, "CallBackVideo", &call, ctx, 0);
        const CVQVar note = config["Tiles"][k];
        note["IndexX"] = ix;
        note["IndexY"] = iy;
        note["ShiftX"] = cx;
        note["ShiftY"] = cy;
        note["Res"] = res;
        note["Status"] = status;
        // Tested after the callback and the notes, so the failing tile is still delivered and
        // recorded. The default -1 matches no index.
        if (k == failAt) return E_FAIL;
    }
    return 0;
}
