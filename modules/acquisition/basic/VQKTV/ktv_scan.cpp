// The scan mapping, CVQDetector::Oper: an image of up to three axes whose
// points the laser spot visits while the board measures one detector value
// per point. For the time of the command the scanning-illumination module
// is the device behind "StageXY"; the scan runs as a raster (the XY device
// runs a plane and clocks the board), a line scan (one line at a time) or a
// point scan (the module moves the motor to every point).
//
// Whatever way the command ends, after its set-up, the positions, the laser
// shutter and the "StageXY" device are put back as they were.
//
// The command holds no lock of its own: a real-time display runs until the
// user stops it, and the GUI thread (which takes the stop) must not wait for
// it. Each board call and each change of the state object's fields takes
// the module lock for its own length.

#include <algorithm>
#include <climits>
#include <functional>

#include "ktv.h"
#include "ktv_lines.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

const char* const kLetters[3] = {"X", "Y", "Z"};
constexpr uint32_t kBySelector = VQM_NAME_IS_SELECTOR;

struct Axis {
    double home = 0.0;
    int32_t count = 1;
    double step = 0.0, start = 0.0, end = 0.0;
};

struct Scan {
    CVQDetector& d;
    CVQStatus* ctx;
    IVQRoot* root;
    int32_t mask = 0;
    Axis axes[3];
    int64_t total = 1;  // a grid beyond 32-bit counts cannot be made
    int32_t id = 0;
    int32_t lineAxis = 0;
    int32_t suppMode = 0;
    int32_t repetition = 0;
    int32_t lineInPlane = 0, plane = 0;
    double exposure = 0.0;  // of this pass, as the state object was given it

    CVQVar Data() const { return DataNode(ctx, id); }
    void Move(const char* motor, double target) { root->MoveStage(motor, target, ctx, 0, nullptr, 0, 0, 0); }
    void MoveXY(double x, double y) { root->MoveStage("X", x, ctx, 0, "Y", y, 0, 0); }
    int32_t Kesto(int32_t mode, double step = 0.0, double delay = 0.0, int32_t count = 0) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(step), "Delay", CVQPar(delay), "Count",
                        CVQPar(count));
        return root->CallModule("StageXY", "KESTO", &list, ctx, kBySelector);
    }
};

// Runs its action when it goes out of scope, on every path.
class ScopeGuard {
public:
    explicit ScopeGuard(std::function<void()> action) : m_Action(std::move(action)) {}
    ~ScopeGuard() {
        if (m_Action) m_Action();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    std::function<void()> m_Action;
};

void PlanAxes(Scan& s) {
    const CVQVar params = KtvParams(s.ctx);
    for (int32_t i = 0; i < 3; ++i) {
        Axis& a = s.axes[i];
        a.home = s.root->MoveMotor(kLetters[i], s.ctx, VQMF_VALUE, nullptr, nullptr);
        const int32_t size = params["Size"][i];
        if ((s.mask & (1 << i)) && size > 0) {
            a.count = size;
            a.step = params["Step"][i];
            const double width = a.step * (a.count - 1);
            a.start = (static_cast<double>(params["From"][i]) + static_cast<double>(params["To"][i]) - width) / 2;
            a.end = a.start + width;
            // Held past the 32-bit range, so three large axes cannot wrap it.
            s.total = std::min<int64_t>(s.total * a.count, int64_t{INT32_MAX} + 1);
        } else {
            a.count = 1;
            a.step = 0.0;
            a.start = a.end = a.home;
        }
    }
}

void StopVideo(Scan& s) {
    const CVQVar acquisition = ParamRoot(s.ctx)["Params"]["VQAcquisition"];
    if (static_cast<int32_t>(acquisition["RunMode"]) & 1) return;
    auto call = [&](int32_t code, int32_t i1) {
        return s.root->RootCall(code, s.ctx, i1, 0, nullptr, nullptr, nullptr, nullptr);
    };
    if (!(call(VQR_APP_FLAGS, 0) & 8)) {
        call(VQR_STOP, 0x20);
        while ((call(VQR_STATE_FLAGS, 0) & 0x20) && !s.ctx->IsStopped()) {
            VQPause(s.root, 100, s.ctx);
            call(VQR_STOP, 0x20);
        }
    }
    s.Move("Video", 0);
}

void StartDetector(Scan& s) {
    const CVQVar config = ConfigRoot(s.ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["Detector"].Get(-1);
    const int32_t p = config["Common"]["MotorPos"][selector][0];
    const CVQVar branch = config["Hardware"]["Motors"]["Detector"][p];
    CVQDetector& d = s.d;
    int32_t shutter = 0, index = 0;
    {
        std::lock_guard guard(d.lock);
        if (d.shutterPosition < 0) {
            double first = 0.0;
            d.detectorPositionIndex = VQClampToInt32(s.root->MoveMotor(
                "Detector", s.ctx, VQMS_GIVEN_VISIBLE_ENTRY | VQMF_ENTRY_INDEX, nullptr, &first));
            d.shutterPosition =
                (static_cast<int32_t>(branch["UseOrder"]) & 1) ? branch["Order"][0] : 0;
        }
        shutter = d.shutterPosition;
        index = d.detectorPositionIndex;
    }
    s.root->MoveStage("DetShutter", shutter, s.ctx, 0, nullptr, 0, 0, 0);
    s.root->MoveStage("DetShutter", shutter, s.ctx, VQMS_RESEND, nullptr, 0, 0, 0);
    const std::string module = branch["Modules"][index].GetString().c_str();
    if (!module.empty()) {
        CVQParList list("Mode", CVQPar(int32_t{0}));
        s.root->CallModule(module.c_str(), "Run", &list, s.ctx, 0);
    }
}

int32_t MakeDocument(Scan& s, int32_t p1) {
    const CVQVar params = KtvParams(s.ctx);
    if (s.total > INT32_MAX) return E_FAIL;
    const auto total = static_cast<int32_t>(s.total);
    CVQVar path;
    if (p1) {
        if (FAILED(s.root->DataOperation(VQD_NEW_ID, 0, s.ctx, &path, &s.id, 0, nullptr, nullptr, nullptr)))
            return E_FAIL;
    } else {
        s.id = params["DataID"];
        if (FAILED(s.root->DataOperation(VQD_NEW_ID_IF_MISSING, s.id, s.ctx, &path, &s.id, 0, nullptr,
                                         nullptr, nullptr)))
            return E_FAIL;
        params["DataID"] = s.id;
    }
    const CVQVar data = s.Data();
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    if (values.Call(VQ_FLOAT, &block, total, VQT_NEW_BLOCK_PAGED) != total || !block) {
        if (block) values.Release(block, VQT_NEW_BLOCK_PAGED);
        return E_FAIL;
    }
    // A new block is zero; of a paged one only its first page is in memory
    // here, so it is not written through this address: the lines are.
    values.Release(block, VQT_NEW_BLOCK_PAGED);
    int32_t k = 0;
    for (int32_t i = 0; i < 3; ++i) {
        if (!(s.mask & (1 << i))) continue;
        const Axis& a = s.axes[i];
        const CVQVar axis = data["Matrix"]["Axis"][++k];
        float* positions = nullptr;
        if (axis["Values"].Call(VQ_FLOAT, &positions, a.count, VQT_NEW_BLOCK) != a.count || !positions) {
            if (positions) axis["Values"].Release(positions, VQT_NEW_BLOCK);
            return E_FAIL;
        }
        for (int32_t e = 0; e < a.count; ++e)
            positions[e] = static_cast<float>(a.start + (a.end - a.start) * e / std::max(a.count - 1, 1));
        axis["Values"].Release(positions, VQT_NEW_BLOCK);
        axis["Type"] = kLetters[i];
        axis["Unit"] = "\xB5m";
    }
    for (int32_t i = 0; i < 3; ++i)
        if (s.axes[i].count > 1) {
            s.lineAxis = i;
            break;
        }
    const CVQVar config = ConfigRoot(s.ctx);
    const char* letter = kLetters[s.lineAxis];
    const int32_t t = config["Hardware"]["Selectors"][letter].Get(-1);
    s.suppMode = config["Hardware"]["Motors"][letter][static_cast<int32_t>(config["Common"]["MotorPos"][t][0])]["SuppMode"];
    data["Type"] = "Image";
    data["Title"] = u"KTV";
    data["Color"] = 0xFFFFFF;
    s.root->DataOperation(VQD_SHOW, s.id, s.ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return S_OK;
}

int32_t LinePoints(Scan& s) {
    return BlockSize(s.Data()["Matrix"]["Axis"][1]["Values"]);
}

int32_t Raster(Scan& s) {
    const Axis &x = s.axes[0], &y = s.axes[1], &z = s.axes[2];
    s.Kesto(0, x.step, s.exposure, x.count - 1);
    const int32_t m = LinePoints(s);
    CVQValueLines lines(s.Data(), m, VQT_ACCESS_BLOCK_PAGED_W);
    if (m <= 0 || !lines.IsOpen()) return E_FAIL;
    for (int32_t q = 0; q < lines.Lines(); ++q) {
        float* buffer = lines.Line(q);
        if (!buffer) break;
        if (s.lineInPlane == 0) {
            if (s.mask & 4) s.Move("Z", s.plane * z.step + z.start);
            s.MoveXY(x.start, y.start);
            AcquireBoard(s.d, s.ctx, -1, nullptr, 0, 0);
            AcquireBoard(s.d, s.ctx, 0, nullptr, x.count * y.count, 0);
            s.Kesto(7, y.step, 0.0, y.count);
        }
        AcquireBoard(s.d, s.ctx, 0, buffer, std::min(m, x.count), s.repetition);
        if (++s.lineInPlane >= y.count) {
            s.lineInPlane = 0;
            ++s.plane;
        }
        if (s.ctx->IsStopped()) break;
    }
    return S_OK;
}

int32_t LineOrPoints(Scan& s) {
    const int32_t j = s.lineAxis;
    const Axis& line = s.axes[j];
    const Axis &x = s.axes[0], &y = s.axes[1], &z = s.axes[2];
    if (s.suppMode) s.Kesto(j, line.step, s.exposure, line.count);
    const int32_t m = LinePoints(s);
    CVQValueLines lines(s.Data(), m, VQT_ACCESS_BLOCK_PAGED_W);
    if (m <= 0 || !lines.IsOpen()) return E_FAIL;
    for (int32_t q = 0; q < lines.Lines() && !s.ctx->IsStopped(); ++q) {
        float* buffer = lines.Line(q);
        if (!buffer) break;
        if (s.mask & 4) s.Move("Z", s.plane * z.step + z.start);
        s.MoveXY(x.start, s.lineInPlane * y.step + y.start);
        if (s.suppMode) {
            AcquireBoard(s.d, s.ctx, -1, nullptr, 0, 0);
            {
                std::lock_guard guard(s.d.lock);
                s.d.leadIn = 1;
                AcquireBoard(s.d, s.ctx, 0, nullptr, m, 0);
            }
            s.Kesto(4);
            AcquireBoard(s.d, s.ctx, 0, buffer, m, s.repetition);
        } else {
            // Every write stays within the m values of the line.
            for (int32_t e = 0; e < std::min(line.count, m); ++e) {
                s.Move(kLetters[j], e * line.step + line.start);
                AcquireBoard(s.d, s.ctx, 0, buffer + e, 1, s.repetition);
            }
        }
        if (j == 0 || j == 1) {
            int32_t& counter = j == 0 ? s.lineInPlane : s.plane;
            if (++counter >= s.axes[j + 1].count) {
                counter = 0;
                if (j == 0) ++s.plane;
            }
        }
    }
    return S_OK;
}

}  // namespace

int32_t CVQDetector::Oper(void* self, int32_t p1, int32_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(self);
    Scan s{d, ctx, KtvRoot()};
    const CVQVar params = KtvParams(ctx);
    const CVQVar setup = ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"];
    s.mask = static_cast<int32_t>(params["Axes"]) & 7;

    // The scanning-illumination module as the XY device.
    const double tandrel = static_cast<int32_t>(GetHash("VQTandrel"));
    int32_t saved = 0;
    const double before = s.root->MoveMotor("StageXY", ctx, VQMF_VALUE, nullptr, nullptr);
    if (before != tandrel) {
        saved = VQClampToInt32(before);
        if (s.root->MoveStage("StageXY", tandrel, ctx, 0, nullptr, 0, 0, 0) < 0) {
            saved = 0;
        } else {
            double target = tandrel;
            setup["StageXY"] =
                VQClampToInt32(s.root->MoveMotor("StageXY", ctx, VQMF_VISIBLE_ENTRY, nullptr, &target));
        }
    }
    ScopeGuard restoreStage([&] {
        if (!saved) return;
        s.root->MoveStage("StageXY", saved, ctx, 0, nullptr, 0, 0, 0);
        setup["StageXY"] = VQClampToInt32(s.root->MoveMotor("StageXY", ctx, VQMF_VISIBLE_ENTRY, nullptr, nullptr));
    });

    PlanAxes(s);
    if (s.total == 1) return E_FAIL;
    StopVideo(s);
    const bool shutterWasClosed =
        VQClampToInt32(s.root->MoveMotor("LaserShutter", ctx, VQMF_VALUE, nullptr, nullptr)) == 0;
    if (shutterWasClosed) s.Move("LaserShutter", 1);
    bool finished = false;
    ScopeGuard restore([&] {
        if (s.mask & 4) s.Move("Z", s.axes[2].home);
        s.MoveXY(s.axes[0].home, s.axes[1].home);
        if (shutterWasClosed) s.Move("LaserShutter", 0);
        if (finished && (p1 || ctx->IsStopped())) {
            std::lock_guard guard(d.lock);
            RunDetectorModules(d, ctx, 1);
        }
    });
    StartDetector(s);
    if (MakeDocument(s, p1) != S_OK) return E_FAIL;

    int32_t passes = 1;
    if (p1) {
        params["Accu"].SetDefault(int32_t{1});
        passes = params["Accu"];
        if (passes == 0) passes = 10000;
    }
    if (passes > 0) {
        while (!ctx->IsStopped()) {
            s.lineInPlane = s.plane = 0;
            s.exposure = DwellTime(params["Speed"]);
            {
                std::lock_guard guard(d.lock);
                d.exposure = s.exposure;
            }
            const bool raster = s.axes[0].count > 1 && s.axes[1].count > 1 && (s.suppMode & 2);
            if ((raster ? Raster(s) : LineOrPoints(s)) != S_OK) return E_FAIL;
            AcquireBoard(d, ctx, -1, nullptr, 0, 0);
            s.root->DataOperation(VQD_SHOW, s.id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
            s.repetition += p1;
            if (s.repetition >= passes) break;
        }
    }
    finished = true;
    return S_OK;
}
