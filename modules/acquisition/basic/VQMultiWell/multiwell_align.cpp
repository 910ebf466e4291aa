// The module's worker threads with their live-video job, and the plate
// wizard: alignment on the reference markers and the set-up of the plate's
// dimensions from points the user aligns under live video.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "multiwell.h"
#include "sdk/vq_motor_codes.h"

namespace {

// Runs live video on two background workers and leads the user through aligning a plate or setting
// it up. StartLiveVideo queues a job with its own copy of the call status, LiveVideoJob makes the
// video call on the worker's thread, and StopLiveVideo repeats the stop request while a job is
// pending. PlateWizard starts video on worker 0, collects stage positions through posted messages,
// then either fits the stage adjustment (mode 0) or writes the plate's dimensions into the
// parameters (mode 1). Once it has started video, it requests the stop on its failure path as
// well.
struct Worker {
    CVQJobQueue queue;
    // Each queued job's own copy of its starter's call status: the starter's
    // record is reused by other commands once its call has returned.
    std::mutex copiesLock;
    std::list<std::unique_ptr<CVQStatus>> copies;
    std::atomic<std::thread::id> id{};
    std::atomic<bool> started{false};
    // Set after the worker loop has returned, so that StopWorkers can tell whether a join will
    // come back promptly.
    std::atomic<bool> ended{false};
    std::thread thread;
};

Worker& Workers(int32_t which) {
    static Worker workers[2];
    return workers[which & 1];
}

void LiveVideoJob(CVQManager& m, CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t accessory = config["Hardware"]["Selectors"]["Accessory"].Get(-1);
    const int32_t position = config["Common"]["MotorPos"][accessory][0];
    // An accessory position with bit 4 set in its Skip value gets no live video; the job ends
    // before the running flag is raised.
    if (static_cast<int32_t>(config["Hardware"]["Motors"]["Accessory"][position]["Skip"]) & 4) return;
    // Clears the running flag when the job is left, by an exception too. A flag left at 1 would
    // keep LiveVideoPending true and make StopLiveVideo wait out its limit.
    struct Flag {
        std::atomic<int32_t>& word;
        ~Flag() { word = 0; }
    } flag{m.m_nVideoJob};
    m.m_nVideoJob = 1;
    multiwell::CallMode(m.Root(), "VQAcquisition", "Video", 8, ctx);
}

VQStagePoint Measure(IVQRoot* root, CVQStatus* ctx) {
    return {root->MoveMotor("Xabs", ctx, VQMF_VALUE, nullptr, nullptr),
            root->MoveMotor("Yabs", ctx, VQMF_VALUE, nullptr, nullptr),
            root->MoveMotor("Z", ctx, VQMF_VALUE, nullptr, nullptr)};
}

// Micrometres to millimetres rounded to 0.1 mm, halves away from zero.
double ToMillimetres(double um) { return std::round(um / 100.0) / 10.0; }

// Height is left out because two markers one above the other give no direction in the plate's
// plane. The comparison is exact, so the smallest difference counts as another place.
bool SamePlace(const VQStagePoint& a, const VQStagePoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void CVQManager::StartLiveVideo(int32_t which, CVQStatus* ctx) {
    if (CoreState(ctx) & 0x20) return;
    Worker& w = Workers(which);
    w.queue.m_pOwner = this;
    // A call on the worker's own thread returns here, since its job would have to wait behind the
    // one making the call.
    if (w.started.load() && w.id.load() == std::this_thread::get_id()) return;
    CVQStatus* copy = nullptr;
    {
        std::lock_guard guard(w.copiesLock);
        w.copies.push_back(std::make_unique<CVQStatus>(*ctx));
        copy = w.copies.back().get();
    }
    // The queue carries a bare pointer; the list owns the copy until the job's Release erases it,
    // or until the refused push below does.
    CVQPar job = CVQPar::ByPointer(0x1000, copy);
    if (!w.queue.Push(&job, 1)) {
        std::lock_guard guard(w.copiesLock);
        w.copies.remove_if([copy](const auto& held) { return held.get() == copy; });
        return;
    }
    bool expected = false;
    // The first caller wins the exchange and starts the thread; later callers are done once their
    // job is queued. The first job is pushed before the thread exists, so the loop finds it
    // waiting.
    if (!w.started.compare_exchange_strong(expected, true)) return;
    VQRegisterWorker(Root(), w.queue, ctx);
    w.thread = std::thread([this, &w] {
        w.id = std::this_thread::get_id();
        VQRunWorkerLoop(w.queue, "Video", Root(), nullptr, [this, &w](const CVQPar* record, int32_t n) {
            if (n <= 0) return;
            auto* own = static_cast<CVQStatus*>(record[0].m_pValue);
            // Frees the job's status copy however the job ends. It takes the lock because
            // StartLiveVideo may be adding to the list on another thread.
            struct Release {
                Worker& w;
                CVQStatus* own;
                ~Release() {
                    std::lock_guard guard(w.copiesLock);
                    w.copies.remove_if([this](const auto& held) { return held.get() == own; });
                }
            } release{w, own};
            LiveVideoJob(*this, own);
        });
        w.ended = true;
    });
}

void CVQManager::StopWorkers() {
    // The program is closing: the workers end on their own stop word, as the
    // program's may be gone before they next look at it.
    for (int32_t which = 0; which < 2; ++which) {
        Worker& w = Workers(which);
        if (!w.started.load() || !w.thread.joinable()) continue;
        w.queue.Stop();
        // Waits at most 400 x 5 ms, about 2 seconds, for each worker.
        for (int32_t i = 0; i < 400 && !w.ended.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A std::thread that is still joinable when destroyed terminates the process, so the
        // static worker's thread is either joined or detached here.
        if (w.ended.load())
            w.thread.join();
        else
            w.thread.detach();  // still inside a "Video" call
    }
}

bool CVQManager::LiveVideoPending() const {
    if (m_nVideoJob.load()) return true;
    // A job stays in its queue while it runs; one queued but not begun would
    // start its live video after the stop.
    for (int32_t which = 0; which < 2; ++which) {
        const Worker& w = Workers(which);
        if (w.started.load() && !w.queue.IsStopped() && w.queue.NotedSize() > 0) return true;
    }
    return false;
}

void CVQManager::StopLiveVideo(CVQStatus* ctx) {
    // A stop that reaches the video module before its live request has begun
    // would be lost: it is sent again until the job has ended and no job is
    // queued (at most 10 s).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pending is tested again right after the request, which saves the pause when the stop has
    // taken effect. Past the limit the method returns even if a job is still pending.
    while (LiveVideoPending() && std::chrono::steady_clock::now() < limit) {
        multiwell::CallMode(Root(), "VQVideo", "Run", 2, ctx);
        if (!LiveVideoPending()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Mode 0 aligns the plate on its markers, mode 1 defines its dimensions. The parameters hold
// millimetres and the stage works in micrometres, hence the factor 1000 on reading and
// ToMillimetres on writing. Returns 0, or E_FAIL when cancelled or impossible.
int32_t CVQManager::PlateWizard(int32_t mode, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar params = Params(ctx);
    const CVQVar align = params["Align"];
    const int32_t n = std::clamp<int32_t>(align["Refs"], 0, 3);
    VQStagePoint origin{static_cast<double>(align["Org"][0]) * 1000,
                        static_cast<double>(align["Org"][1]) * 1000,
                        static_cast<double>(align["Org"][2]) * 1000};
    VQStagePoint nominal[3];
    for (int32_t j = 0; j < n; ++j)
        nominal[j] = {static_cast<double>(align["Ref"][j][0]) * 1000,
                      static_cast<double>(align["Ref"][j][1]) * 1000,
                      static_cast<double>(align["Ref"][j][2]) * 1000};
    const char* title = mode == 1 ? "Plate setup" : "Plate alignment";
    if (mode == 0) {
        // The old adjustment goes first, so an alignment that fails or is cancelled leaves the
        // plate without one.
        SetAdjustment(nullptr);
        if (n == 0) {
            auto adjustment = std::make_unique<VQStageAdjustment>();
            const VQStagePoint zero{};
            // Without markers the stored origin is the single measured point for nominal zero. The
            // plate counts as aligned at once, with no video and no questions.
            FitStageAdjustment(*adjustment, &origin, &zero, 1);
            SetAdjustment(std::move(adjustment));
            m_nState = VQ_MW_ALIGNED;
            return 0;
        }
        bool coincide = false;
        for (int32_t a = 0; a < n; ++a)
            for (int32_t b = a + 1; b < n; ++b) coincide |= SamePlace(nominal[a], nominal[b]);
        if (coincide) {
            ShowMessageWait("Markers must be at different places", "Wrong configuration",
                            VQ_MW_MSG_OK, ctx);
            m_nState = VQ_MW_IDLE;
            return E_FAIL;
        }
    }

    m_nState = VQ_MW_ALIGNING;
    StartLiveVideo(0, ctx);
    // Common exit for a failed or cancelled wizard. A null text ends it without a message, for
    // cases where the user has just answered a question.
    auto fail = [&](const char* text, const char* boxTitle) {
        StopLiveVideo(ctx);
        if (text) ShowMessageWait(text, boxTitle, VQ_MW_MSG_OK, ctx);
        m_nState = VQ_MW_IDLE;
        m_nFillLevel = 0;
        return E_FAIL;
    };
    // Asks the user to align one point; false when the wizard is cancelled.
    auto locate = [&](const std::string& text, VQStagePoint& point) {
        PostMessage(text.c_str(), title, VQ_MW_MSG_POSTED | VQ_MW_MSG_KEEP | VQ_MW_MSG_OKCANCEL);
        const int32_t answer = WaitAnswer(ctx);
        if (answer == 1) {
            point = Measure(root, ctx);
            return true;
        }
        if (mode == 0) return false;
        // 7 is the No button: the setup goes on with the position the stage has at that moment.
        // Other answers end it.
        if (ShowMessageWait("Are you sure you want to cancel the plate setup?<%1\n>All setup "
                            "information will be lost.",
                            "Warning", VQ_MW_MSG_YESNO, ctx) == 7) {
            point = Measure(root, ctx);
            return true;
        }
        return false;
    };
    const char* prefix = "Please locate and precisely align ";
    // Slots 0 to 2 take the markers, 3 to 6 the first well's left, right, top and bottom edges, 7
    // and 8 the last well's left and top edges, and 9 the load position.
    VQStagePoint measured[10];
    for (int32_t i = 0; i < n; ++i) {
        if (mode == 0) {
            ShowMessageWait("Stage is moving", title, VQ_MW_MSG_WAIT, ctx);
            MoveStageSafely(nominal[i].x + origin.x, nominal[i].y + origin.y,
                            nominal[i].z + origin.z, ctx);
        }
        char text[256];
        std::snprintf(text, sizeof text, "%sreference marker %i", prefix, i + 1);
        if (!locate(text, measured[i])) {
            if (mode == 0)
                return fail("Plate alignment has been cancelled.<%1\n>Plate is not aligned.", "Warning");
            return fail(nullptr, nullptr);
        }
        // The first marker corrects the origin before the next move. With a nominal x of 10000, an
        // origin of 5000 and a measured 15200, the origin becomes 5200 and the following markers
        // are approached 200 micrometres further along.
        if (mode == 0 && i == 0)
            origin = {measured[0].x - nominal[0].x, measured[0].y - nominal[0].y,
                      measured[0].z - nominal[0].z};
    }

    if (mode == 1) {
        const int32_t w = params["W"], h = params["H"];
        const struct {
            const char* edge;
            bool last;
        } edges[] = {{"left", false}, {"right", false}, {"top", false}, {"bottom", false},
                     {"left", true},  {"top", true}};
        for (int32_t k = 0; k < 7; ++k) {
            char text[512];
            if (k < 6) {
                const std::string well = edges[k].last ? WellDisplayName(h - 1, w - 1, ctx)
                                                       : WellDisplayName(0, 0, ctx);
                std::snprintf(text, sizeof text, "%sthe %s edge of well <%%1'%s'>", prefix,
                              edges[k].edge, well.c_str());
            } else {
                std::snprintf(text, sizeof text,
                              "%sload position.<%%1\n>Highest part of plate must be below objective.",
                              prefix);
            }
            if (!locate(text, measured[3 + k])) return fail(nullptr, nullptr);
        }
        StopLiveVideo(ctx);
        const VQStagePoint* P = measured;
        // Left edge to left edge, so the well's width drops out. Twelve columns whose outer left
        // edges lie 99000 micrometres apart give 99000 / 11 = 9000, stored as 9.0 mm. A single
        // column or row has no spacing and avoids the division by zero.
        params["Spacing"][0] = w >= 2 ? ToMillimetres((P[7].x - P[3].x) / (w - 1)) : 0.0;
        params["Spacing"][1] = h >= 2 ? ToMillimetres((P[8].y - P[5].y) / (h - 1)) : 0.0;
        params["WellSize"][0] = ToMillimetres(std::fabs(P[4].x - P[3].x));
        params["WellSize"][1] = ToMillimetres(std::fabs(P[6].y - P[5].y));
        params["WellSize"][2] = 0;
        // The centre of the first well becomes the plate's origin, and the markers are stored
        // relative to it.
        const double cx = (P[4].x + P[3].x) / 2, cy = (P[6].y + P[5].y) / 2;
        // Without markers the origin takes the height measured at the first well's edges.
        const double z0 = n > 0 ? P[0].z : (P[3].z + P[4].z + P[5].z + P[6].z) / 4;
        align["Org"][0] = ToMillimetres(cx);
        align["Org"][1] = ToMillimetres(cy);
        align["Org"][2] = ToMillimetres(z0);
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t k = 0; k < 3; ++k) {
                const double v[3] = {P[j].x - cx, P[j].y - cy, P[j].z - z0};
                // Entries beyond the marker count are set to 0, so no marker of an earlier setup
                // stays behind.
                align["Ref"][j][k] = j < n ? ToMillimetres(v[k]) : 0.0;
            }
        for (int32_t k = 0; k < 3; ++k)
            params["Load"][k] = ToMillimetres(k == 0 ? P[9].x : k == 1 ? P[9].y : P[9].z);
        m_nState = VQ_MW_IDLE;
        m_nFillLevel = 0;
        // Without markers the origin just stored is enough for an alignment, so this must follow
        // the writes to "Org".
        if (n == 0) PlateWizard(0, ctx);
        if (ShowMessageWait("Plate dimensions successfully defined.<%1\n>Do you want to save the "
                            "definition to file?",
                            "Plate wizard", VQ_MW_MSG_YESNO, ctx) == 6)
            LoadSaveConfigFile(0, ctx);
        return 0;
    }

    // Alignment: check the measured markers against the nominal ones.
    const VQStagePoint* M = measured;
    const VQStagePoint* R = nominal;
    const char* impossible = "Alignment is impossible. Please re-try";
    // The rotation from the nominal to the measured marker line, within
    // -pi .. pi: two directions on either side of 180 degrees are close.
    auto angle = [&](int32_t j) {
        const double turn =
            std::atan2(M[j].y - M[0].y, M[j].x - M[0].x) - std::atan2(R[j].y - R[0].y, R[j].x - R[0].x);
        // For example, a measured direction of 179 degrees against a nominal one of -179 differs
        // by 358 and comes out as -2.
        return std::remainder(turn, 2 * M_PI);
    };
    auto askSure = [&](const char* text) {
        return ShowMessageWait(text, title, VQ_MW_MSG_YESNO, ctx) == 6;
    };
    auto misfitOk = [&](int32_t j, double a) {
        const double c = std::cos(a), s = std::sin(a);
        const double rx = R[j].x - R[0].x, ry = R[j].y - R[0].y;
        // Turns the nominal line by its own angle and subtracts the measured one, so what remains
        // is the difference in length. Markers nominally 100 mm apart along x but measured 106 mm
        // apart leave -6000, beyond the 5000 micrometre limit, and the user is asked.
        const double ex = M[0].x - M[j].x + c * rx - s * ry, ey = M[0].y - M[j].y + s * rx + c * ry;
        if (std::fabs(ex) <= 5000 && std::fabs(ey) <= 5000) return true;
        return askSure("Marker alignment is not exact.<%1\n>Are you sure the configuration is correct?");
    };
    const char* highAngle = "Alignment angle has high value.<%1\n>Are you sure the configuration is correct?";
    if (n >= 2) {
        // Coinciding points have no direction, so the angle below would mean nothing.
        if (SamePlace(M[1], M[0])) return fail(impossible, title);
        const double a01 = angle(1);
        // The limit of 0.2 radians is about 11.5 degrees.
        if (std::fabs(a01) > 0.2 && !askSure(highAngle)) return fail(nullptr, nullptr);
        if (!misfitOk(1, a01)) return fail(nullptr, nullptr);
        if (n == 3) {
            if (SamePlace(M[2], M[0]) || SamePlace(M[2], M[1])) return fail(impossible, title);
            const double a02 = angle(2);
            // Two small angles can still disagree: 0.1 and -0.15 each pass the limit, but differ
            // by 0.25, so the three markers do not fit one rotation.
            if ((std::fabs(a01) > 0.2 || std::fabs(a02 - a01) > 0.2) && !askSure(highAngle))
                return fail(nullptr, nullptr);
            if (!misfitOk(2, a02)) return fail(nullptr, nullptr);
        }
    }
    auto adjustment = std::make_unique<VQStageAdjustment>();
    if (!FitStageAdjustment(*adjustment, M, R, n)) return fail(impossible, title);
    // Stored before the state changes, so a thread that sees the plate aligned finds its
    // adjustment.
    SetAdjustment(std::move(adjustment));
    m_nState = VQ_MW_ALIGNED;
    StopLiveVideo(ctx);
    ShowMessageWait("Plate is now aligned.", title, VQ_MW_MSG_OK, ctx);
    return 0;
}
