// The surface follow-up from a topography of the active video image, and
// the video-contrast measure with its live-video worker.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "accessory.h"
#include "focus_measures.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_block.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

IVQRoot* Root() {
    return g_Accessory.Root();
}

std::vector<float> FloatBlock(const CVQVar& values, bool& ok) {
    std::vector<float> copy = FloatsOf(values);
    ok = !copy.empty();
    return copy;
}

// The live-video worker: a thread per live video, counted with the root
// while it runs and joined when the video is stopped (the module has no
// closing step that could end a kept worker before the program's state goes).
struct VideoWorker {
    std::thread thread;
    ~VideoWorker() {
        if (thread.joinable()) thread.join();
    }
};
VideoWorker g_Worker;

// The height at (ix + fx, iy + fy) of the map's lines, read as lines of the
// map (its "Mask", "Real" and "LookUp" tables apply): 0 with `h` set, 1 when
// line iy cannot be obtained or is absent, E_FAIL when the heights cannot be
// read. An absent line iy + 1 leaves line iy alone.
int32_t SurfaceHeight(const CVQVar& axis, int32_t maxRow, int32_t nx, int32_t ix, double fx, int32_t iy,
                      double fy, double& h) {
    const CVQVar values = axis["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (!block) return E_FAIL;
    if ((kind & VQ_KIND_MASK) != VQ_FLOAT) {  // never read as floats
        values.Release(block, VQT_GET_BLOCK_PAGED);
        return E_FAIL;
    }
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t points = nx;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT, &points, &mask, &real,
                           &lookUp);
    const int32_t lines = VQLinesUpToMaxRow(count / nx, maxRow);
    // A line the map marks absent comes back zeroed: no heights, not heights of 0.
    auto pointOf = [&](int32_t line, bool& got) {
        int32_t total = lines, flags = 0;
        const float* row = line < lines ? access.GetLine(line, nullptr, nullptr, nx, &total, nullptr, &flags)
                                        : nullptr;
        got = row != nullptr && !(flags & 1);
        return got ? (1 - fx) * row[ix] + fx * row[ix + 1] : 0.0;
    };
    bool got = false;
    h = pointOf(iy, got);
    if (!got) return 1;
    const double next = pointOf(iy + 1, got);
    if (got) h = next * fy + (1 - fy) * h;
    return 0;
}

}  // namespace

int32_t FindTopography(CVQStatus* ctx) {
    const CVQVar current = CurrentRoot(ctx);
    const int32_t video = current["ActDataType"]["Video"].Get(-1);
    if (video == 0 || video == -1) return 0;
    const CVQVar entry = current["Datas"][video];
    if (!entry.Exists()) return 0;
    const int32_t id = entry.GetID();
    if (id == 0 || id == -1) return 0;
    const int32_t topo = current["Depends"][id]["Topo"][0];
    if (topo == 0 || topo == -1 || !current["Datas"][topo].Exists()) return 0;
    return topo;
}

// 1: the scan goes on (from `start`, which may be replaced); 0: done; E_FAIL.
// `mode` is the command's mode in surface mode, -1 in surface + spectral.
int32_t CVQAutofocus::SurfaceFollowUp(double& start, double offset, int32_t mode, double* z, CVQStatus* ctx) {
    const int32_t topo = FindTopography(ctx);
    const CVQVar data = CurrentRoot(ctx)["Datas"][topo];
    if (!topo || !data["XYZ"].Exists()) return 1;
    const CVQVar xyz = data["XYZ"];
    const double dz = start - xyz[2].Get(0.0);
    const double x = Root()->MoveMotor("X", ctx, 0, nullptr, nullptr) - xyz[0].Get(0.0);
    const double y = Root()->MoveMotor("Y", ctx, 0, nullptr, nullptr) - xyz[1].Get(0.0);
    if (dz < -0.5 || dz > 0.5) {
        if (m_nSurfaceMessage != 1) Root()->ReportError("Autofocus", 0, "Z position was modified", 0, 0, ctx, 0);
        m_nSurfaceMessage = 1;
        return 1;
    }
    const CVQVar axes = data["Matrix"]["Axis"];
    bool ok = false;
    const std::vector<float> xs = FloatBlock(axes[1]["Values"], ok);
    if (!ok) return E_FAIL;
    const std::vector<float> ys = FloatBlock(axes[2]["Values"], ok);
    if (!ok) return E_FAIL;
    auto grid = [](const std::vector<float>& a, double v, int32_t& i, double& f) {
        const auto count = static_cast<int32_t>(a.size());
        f = 0;
        if (count < 2 || a[static_cast<size_t>(count - 1)] == a[0]) {
            i = -10;
            return;
        }
        const double g = (v - a[0]) * (count - 1) / (a[static_cast<size_t>(count - 1)] - a[0]);
        // Far outside the map (or no number): out of range before the
        // conversion, which is undefined beyond the int range.
        if (!(g > -3.0 && g < count + 2.0)) {
            i = -10;
            return;
        }
        i = static_cast<int32_t>(std::trunc(g));
        f = g - i;
    };
    int32_t ix = 0, iy = 0;
    double fx = 0, fy = 0;
    grid(xs, x, ix, fx);
    grid(ys, y, iy, fy);
    const auto nx = static_cast<int32_t>(xs.size()), ny = static_cast<int32_t>(ys.size());
    if (ix < -2 || ix > nx + 1 || iy < -2 || iy > ny + 1) {
        if (m_nSurfaceMessage != 2)
            Root()->ReportError("Autofocus", 0, "XY position is out of measured range", 0, 0, ctx, 0);
        m_nSurfaceMessage = 2;
        return 1;
    }
    m_nSurfaceMessage = 0;
    if (iy < 0) {
        iy = 0;
        fy = 0;
    }
    if (iy > ny - 1) iy = ny - 1;
    if (ix < 0) {
        ix = 0;
        fx = 0;
    }
    if (ix >= nx - 1) {
        ix = nx - 2;
        fx = 1;
    }
    double h = 0;
    const int32_t heights = SurfaceHeight(axes[0], data["Temp"]["MaxRow"], nx, ix, fx, iy, fy, h);
    if (heights == E_FAIL) return E_FAIL;
    if (heights == 0) start = h;
    if (mode < 0) return 1;
    const double final = start + offset;
    if (mode == 2) {
        CVQParList kesto("Mode", CVQPar(5), "Step", CVQPar(final));
        Root()->CallModule("StageXY", "KESTO", &kesto, ctx, VQM_NAME_IS_SELECTOR);
    } else {
        Root()->MoveStage("Z", final, ctx, 0, nullptr, 0, 0, 0);
    }
    if (z) *z = final;
    return 0;
}

void CVQAutofocus::VideoJob(CVQStatus* ctx) {
    if (Skip(ctx) & 4) return;
    m_nVideoState = 1;
    CVQParList video("Mode", CVQPar(8));
    Root()->CallModule("VQAcquisition", "Video", &video, ctx, 0);
    m_nVideoState = -1;
}

double CVQAutofocus::VideoFocus(CVQStatus* ctx, int32_t action) {
    if (Skip(ctx) & 4) return 0;
    IVQRoot* root = Root();
    auto liveBit = [&] {
        return (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) != 0;
    };
    if (action == 1) {
        if (liveBit()) {
            m_nVideoState = 0;
            return 0;
        }
        std::lock_guard guard(m_VideoLock);
        if (g_Worker.thread.joinable()) g_Worker.thread.join();
        // The live video runs under a stop word of its own: a stop that comes
        // before the video is up still ends it.
        m_VideoStop = 0;
        m_nVideoState = 1;
        CVQStatus saved = *ctx;
        saved.m_pStopWord = &m_VideoStop;
        saved.m_nStopMask = 1;
        // Counted with the root, so that the program's end waits for it; an
        // exception in the job is shown, not the end of the program.
        root->RootCall(VQR_THREAD_COUNT, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
        g_Worker.thread = std::thread([this, root, saved]() mutable {
            try {
                VideoJob(&saved);
            } catch (...) {
                m_nVideoState = -1;
                root->ShowMessage("Video", &saved, "Exception", MB_OK, 0, 0, 0, 0);
            }
            root->RootCall(VQR_THREAD_COUNT, &saved, -1, 0, nullptr, nullptr, nullptr, nullptr);
        });
        // The video comes up in its time; the frames are waited for per measure.
        VQPause(root, 5000, ctx);
        return 0;
    }
    if (action == -1) {
        if (m_nVideoState.load() < 1) return 0;
        CurrentRoot(ctx)["Info"]["Pane"][0] = "Please set system in acquisition mode";
        m_VideoStop = 1;
        // The stop is asked again at every step: a live video that comes up
        // after the first request clears it as it starts and would run on.
        for (int waited = 0; waited < 10000 && !ctx->IsStopped(); waited += 200) {
            CVQParList stop("Mode", CVQPar(2));
            root->CallModule("VQVideo", "Run", &stop, ctx, 0);
            if (m_nVideoState.load() <= 0 && !liveBit()) break;
            VQPause(root, 200, ctx);
        }
        // The video saw its stop word: the worker ends.
        std::lock_guard guard(m_VideoLock);
        if (g_Worker.thread.joinable()) g_Worker.thread.join();
        return 0;
    }
    // One frame: the first document whose frame counter grows, else the active video.
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar datas = current["Datas"];
    const int32_t count = datas.GetSize();
    if (count <= 0) return 0;
    CVQVar target = datas[current["ActDataType"]["Video"].Get(-1)];
    std::vector<std::pair<int32_t, int32_t>> frames;
    for (int32_t i = 0; i < count; ++i) {
        const CVQVar d = datas[i];
        frames.emplace_back(d.GetID(), static_cast<int32_t>(d["Frame"]));
    }
    for (int waited = 0; waited < 5000; waited += 10) {
        bool grown = false;
        for (const auto& [id, frame] : frames) {
            if (frame < 1) continue;
            if (static_cast<int32_t>(datas[id]["Frame"]) > frame) {
                target = datas[id];
                grown = true;
                break;
            }
        }
        if (grown) break;
        VQPause(root, 10, ctx);
    }
    int32_t lengths[VQ_MAX_AXES] = {};
    if (!target.Exists() || root->GetMatrixSize(&target, nullptr, lengths, nullptr, nullptr, nullptr) != 2) {
        root->ReportError("Video AF", 0, "Video image is not found", 0, 0, ctx, 0);
        return -1;
    }
    const int32_t width = lengths[0], height = lengths[1];
    const CVQVar values = target["Matrix"]["Axis"][0]["Values"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    const int32_t bytes = kind == 1 ? 1 : kind == 2 ? 3 : kind == 3 ? 4 : 0;
    if (bytes == 0 || width / 16 < 1 || height / 16 < 1) {
        root->ReportError("Video AF", 1, "Wrong image format", 0, 0, ctx, 0);
        return -2;
    }
    void* block = nullptr;
    const int32_t got = values.Call(kind, &block, 0, VQT_GET_BLOCK);
    // Counted in 64 bits: a damaged image's axes may claim more pixels than
    // an integer holds, and its block must still hold them all.
    if (!block || got < static_cast<int64_t>(width) * height) {
        if (block) values.Release(block, VQT_GET_BLOCK);
        return E_FAIL;
    }
    const double contrast = VideoContrast(static_cast<const uint8_t*>(block), width, height, bytes);
    values.Release(block, VQT_GET_BLOCK);
    return contrast;
}
