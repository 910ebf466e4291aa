#include "app/core/instrument/motor_keys.h"
#include "app/core/instrument/motor_moves.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "app/core/root.h"
#include "platform/os/win_constants.h"
#include "sdk/tree_stamps.h"
#include "sdk/vq_par.h"

namespace {

// The entries' keys, hashed once.
const VQMotorKeys& K = MotorKeys();

}  // namespace

namespace {

constexpr int32_t kMoveContext = 6;
constexpr int32_t kQuietMoveContext = 7;
constexpr uint32_t kOperatorStopBit = 16;

// The slot a freshly read entry is kept in, marked kept under config: the last
// kept one `same` takes for the entry (it is read again), else the one whose
// turn it is to be replaced.
template <typename Slot, size_t N, typename Same>
Slot& KeepingSlot(Slot (&slots)[N], size_t& next, const CVQVar& config, Same same) {
    Slot* place = nullptr;
    for (Slot& kept : slots)
        if (kept.bKept && same(kept)) place = &kept;
    if (!place) {
        place = &slots[next];
        next = (next + 1) % N;
    }
    place->bKept = true;
    place->config = config;
    return *place;
}

uint32_t GivenForm(uint32_t flags) {
    switch (flags & VQMS_GIVEN_FORM_MASK) {
        case VQMS_GIVEN_STEPS:
            return VQMF_STEPS;
        case VQMS_GIVEN_VISIBLE_ENTRY:
            return VQMF_VISIBLE_ENTRY;
        case VQMS_GIVEN_ENTRY_INDEX:
            return VQMF_ENTRY_INDEX;
        default:
            return VQMF_VALUE;
    }
}

int32_t Bit0(const CVQVar& node) {
    return static_cast<int32_t>(node) & 1;
}

}  // namespace

CVQMotors::CVQMotors(CVQRoot& root) : m_Root(root) {}

CVQMotors::~CVQMotors() {
    {
        std::lock_guard guard(m_QueueLock);
        m_bQuit = true;
    }
    m_QueueChanged.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

uint32_t CVQMotors::AppFlags() const {
    return m_Root.Runner().m_AppFlags.load();
}

CVQStatus* CVQMotors::Context(int32_t index) const {
    CVQCallContexts* contexts = m_Root.Contexts();
    return contexts ? contexts->Context(index) : nullptr;
}

CVQVar CVQMotors::Config(CVQStatus* ctx) const {
    if (!ctx) ctx = Context(CVQCallContexts::kGuiContext);
    return ctx && ctx->m_pConfigVars ? *ctx->m_pConfigVars : CVQVar();
}

CVQVar CVQMotors::DataRoot(CVQStatus* ctx) const {
    if (!ctx) ctx = Context(CVQCallContexts::kGuiContext);
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}

CVQVar CVQMotors::Entry(const VQMotorRef& motor, CVQStatus* ctx) const {
    return Config(ctx)[K.Hardware][K.Motors][motor.nMotor][motor.nModule];
}

bool CVQMotors::IsSimulated(const CVQVar& config, int32_t mode) const {
    const int32_t runMode = config[K.Hardware][K.RunMode];
    return (runMode & 2) || ((runMode & 1) && (mode & VQMM_SIMULATED));
}

VQMotorRef CVQMotors::ReadRef(const CVQVar& config, int32_t key, int32_t* selectorStamp) const {
    VQMotorRef ref;
    const int32_t selector = config[K.Hardware][K.Selectors][key].Get(-1);
    const CVQVar positions = config[K.Common][K.MotorPos][selector];
    *selectorStamp = StampAsItIs(positions);  // before the read: a change after it is seen
    const int32_t position = positions[0];
    const CVQVar entry = config[K.Hardware][K.Motors][key][position];
    const int32_t mode = entry[K.Mode].Get(VQMM_ABSENT);
    if (mode & VQMM_ABSENT) return ref;
    ref.nMode = mode;
    if (entry[K.Link].GetString().c_str()[0]) {
        ref.nMotor = entry[K.Link];
        ref.nModule = entry[K.Module];
    } else {
        ref.nMotor = key;
        ref.nModule = entry.GetID();
    }
    return ref;
}

VQMotorRef CVQMotors::Resolve(const char* name, uint32_t flags, CVQStatus* ctx, int32_t givenStamp) {
    if (!name) return {};
    const int32_t key =
        static_cast<int32_t>((flags & VQMS_BY_KEY) ? VQTextAsKey(name) : GetHash(name));
    const CVQVar config = Config(ctx);
    int32_t selectorStamp = 0;
    const int32_t hardwareStamp = givenStamp != 0 ? givenStamp : StampAsItIs(config[K.Hardware]);
    KeptRef found;
    {
        std::lock_guard guard(m_RefLock);
        for (const KeptRef& kept : m_KeptRefs)
            if (kept.bKept && kept.nKey == key && kept.nHardwareStamp == hardwareStamp &&
                SameNode(kept.config, config)) {
                found = kept;
                break;
            }
    }
    // The selector's position looked at outside the lock (a tree call).
    if (found.bKept && hardwareStamp != 0 &&
        StampAsItIs(config[K.Common][K.MotorPos][found.nSelector]) == found.nSelectorStamp)
        return found.ref;
    const VQMotorRef ref = ReadRef(config, key, &selectorStamp);
    // Kept only when the hardware branch did not change during the read (the
    // selector read from it is then the one whose stamp was taken).
    if (hardwareStamp == 0 || StampAsItIs(config[K.Hardware]) != hardwareStamp) return ref;
    const int32_t selector = config[K.Hardware][K.Selectors][key].Get(-1);
    std::lock_guard guard(m_RefLock);
    KeptRef& place = KeepingSlot(m_KeptRefs, m_nNextRef, config, [&](const KeptRef& kept) {
        return kept.nKey == key && SameNode(kept.config, config);
    });
    place.nKey = key;
    place.nHardwareStamp = hardwareStamp;
    place.nSelector = selector;
    place.nSelectorStamp = selectorStamp;
    place.ref = ref;
    return ref;
}

CVQMotors::EntryFacts CVQMotors::ReadFacts(const CVQVar& config, const CVQVar& entry) {
    EntryFacts f;
    f.bExists = entry.Exists() != 0;
    f.nMode = entry[K.Mode];
    f.nInterf = entry[K.Interf];
    f.nBack = entry[K.Back];
    f.nValues = entry[K.Values].GetSize();
    f.nRunMode = config[K.Hardware][K.RunMode];
    f.bDoubler = entry[K.Doubler].GetString().c_str()[0] != 0;
    // The prefix and the entry's name, cut to the text's room.
    const char prefix[] = "Move ";
    constexpr size_t head = sizeof prefix - 1;
    std::memcpy(f.szProgress, prefix, head);
    const CVQString name = entry[K.Name].GetString();
    const size_t tail = std::min(std::strlen(name.c_str()), sizeof f.szProgress - 1 - head);
    std::memcpy(f.szProgress + head, name.c_str(), tail);
    f.szProgress[head + tail] = 0;
    return f;
}

CVQMotors::EntryFacts CVQMotors::Facts(const CVQVar& config, int32_t motor, int32_t module,
                                       int32_t hardwareStamp) {
    if (hardwareStamp == 0) hardwareStamp = StampAsItIs(config[K.Hardware]);
    if (hardwareStamp != 0) {
        std::lock_guard guard(m_FactsLock);
        for (const KeptFacts& kept : m_KeptFacts)
            if (kept.bKept && kept.nMotor == motor && kept.nModule == module &&
                kept.nHardwareStamp == hardwareStamp && SameNode(kept.config, config))
                return kept.facts;
    }
    const EntryFacts facts = ReadFacts(config, config[K.Hardware][K.Motors][motor][module]);
    // Kept only when the branch did not change during the reads.
    if (hardwareStamp == 0 || StampAsItIs(config[K.Hardware]) != hardwareStamp) return facts;
    std::lock_guard guard(m_FactsLock);
    KeptFacts& place = KeepingSlot(m_KeptFacts, m_nNextFacts, config, [&](const KeptFacts& kept) {
        return kept.nMotor == motor && kept.nModule == module && SameNode(kept.config, config);
    });
    place.nMotor = motor;
    place.nModule = module;
    place.nHardwareStamp = hardwareStamp;
    place.facts = facts;
    return facts;
}

int32_t CVQMotors::StoredSteps(const CVQVar& config, const CVQVar& entry, const VQMotorRef& motor) const {
    // The entry's first steps stand in for a position never stored; they are
    // looked up only then (a stored position of the marker value exists).
    constexpr int32_t kNone = std::numeric_limits<int32_t>::min();
    const CVQVar stored = config[K.Common][K.MotorPos][motor.nMotor][motor.nModule];
    const int32_t steps = stored.Get(kNone);
    if (steps != kNone || stored.Exists()) return steps;
    return entry[K.Steps][0];
}

int32_t CVQMotors::PendingJobs() const {
    return static_cast<int32_t>(m_nQueued.load(std::memory_order_acquire));
}

double CVQMotors::MoveMotor(const char* name, CVQStatus* ctx, uint32_t flags, int32_t* state,
                            double* value) {
    int32_t ignored = 0;
    int32_t& out = state ? *state : ignored;
    if (AppFlags() & VQAF_NO_ACQUISITION) {
        out = 0;
        return 0.0;
    }
    if (flags & (VQMS_STORE_1 | VQMS_STORE_2)) {
        out = static_cast<int32_t>(m_nLastJobFlags.load());
        return (flags & VQMS_STORE_1) ? m_dStored1.load() : m_dStored2.load();
    }
    auto activity = [this] { return PendingJobs() > 0 ? 1 : (m_nBusy.load() != 0 ? 3 : 0); };
    if ((flags & VQMS_BUSY_UP) && (flags & VQMS_BUSY_DOWN)) {
        while (m_nBusy.load() != 0 && !(ctx && ctx->IsStopped()))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = activity();
        return 0.0;
    }
    if (flags & VQMS_BUSY_UP) {
        ++m_nBusy;
        out = static_cast<int32_t>(m_nLastJobFlags.load());
        return out;
    }
    if (flags & VQMS_BUSY_DOWN) {
        out = --m_nBusy;
        return out;
    }
    out = activity();
    const VQMotorRef motor = Resolve(name, flags, ctx);
    if (!motor.IsSet()) return 0.0;
    const CVQVar config = Config(ctx);
    const CVQVar entry = Entry(motor, ctx);
    if ((flags & VQMS_REFRESH) && !m_Root.Runner().IsGuiThread() &&
        !IsSimulated(config, motor.nMode))
        m_Root.Host().CallHooks("Refresh", motor.nModule, 0, ctx, 0, motor.nMotor, flags);
    double steps = StoredSteps(config, entry, motor);
    if (motor.nMode & VQMM_DISABLED) steps = 1000;
    if (value) steps = ValueToSteps(motor, GivenForm(flags), *value, ctx);
    return StepsToValue(motor, flags & VQMS_FORM_MASK, steps, ctx);
}

VQMotorPlan CVQMotors::PlanSteps(const VQMotorRef& motor, double target, uint32_t flags,
                                 CVQStatus* ctx, int32_t hardwareStamp) {
    VQMotorPlan plan;
    if (!motor.IsSet()) return plan;
    const CVQVar config = Config(ctx);
    if (hardwareStamp == 0) hardwareStamp = StampAsItIs(config[K.Hardware]);
    const EntryFacts facts = Facts(config, motor.nMotor, motor.nModule, hardwareStamp);
    if (!facts.bExists) return plan;
    const CVQVar entry = Entry(motor, ctx);
    const CVQVar temp = DataRoot(ctx)[K.Temp];
    int32_t s = ValueToSteps(motor, flags & VQMS_FORM_MASK, target, ctx, facts.nValues, hardwareStamp);
    const bool valid = Bit0(config[K.Common][K.MotorState][motor.nMotor][motor.nModule]) != 0;
    int32_t mode = facts.nMode;
    if (facts.nInterf != 0) mode &= ~VQMM_MANUAL;
    int32_t cur = StoredSteps(config, entry, motor);
    const CVQVar sent = temp[K.MotorState][motor.nModule][motor.nMotor];
    const CVQVar go = temp[K.MotorGo][motor.nModule][motor.nMotor];
    const bool resend = (flags & VQMS_RESEND) != 0;
    if (resend) s = cur;
    if (mode & VQMM_DISABLED) return plan;
    if (!valid || (flags & VQMS_NOT_VALID)) {
        if (mode & VQMM_HOMING) plan.push_back(VQ_HOME_STEPS);
        cur = s;
    } else if (s == cur && !resend) {
        const bool manual = (mode & VQMM_MANUAL) != 0;
        if ((manual || Bit0(sent)) && (manual || s == static_cast<int32_t>(go))) return plan;
        sent |= 1;
    } else if (resend) {
        sent |= 1;
    }
    go = s;
    const int32_t back = facts.nBack;
    if (!(flags & VQMS_NO_BACKLASH) && ((back > 0 && s < cur) || (back < 0 && s > cur)))
        plan.push_back(s - back);
    plan.push_back(s);
    return plan;
}

int32_t CVQMotors::MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                             const char* motor2, double target2, double extra1, double extra2) {
    if (AppFlags() & VQAF_NO_ACQUISITION) return 0;
    CVQStatus* moveCtx = Context(kMoveContext);
    CVQStatus* quietCtx = Context(kQuietMoveContext);
    if (!moveCtx || !quietCtx) return E_UNEXPECTED;
    if (quietCtx->m_nStopMask != 0) quietCtx->m_nStopMask = 0;
    if (flags & VQMS_STOP) {
        if (moveCtx->m_pStopWord) moveCtx->m_pStopWord->fetch_or(moveCtx->m_nStopMask);
        // A "Motor" hook that asks for the stop would otherwise wait for its own job.
        if (OnMotorThread()) return 0;
        while (PendingJobs() > 0 && !(ctx && ctx->IsStopped()))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
    // The move context's stop bits cleared, when any is set, once nothing is queued.
    if (PendingJobs() == 0 && moveCtx->m_pStopWord &&
        (moveCtx->m_pStopWord->load(std::memory_order_relaxed) & moveCtx->m_nStopMask) != 0)
        moveCtx->m_pStopWord->fetch_and(~moveCtx->m_nStopMask);
    if (flags & VQMS_LASER_OFFSET) {
        double laserX = 0.0;
        double laserY = 0.0;
        CVQParList params("LaserX", CVQPar(&laserX), "LaserY", CVQPar(&laserY));
        // Without the service module the targets stay as given.
        m_Root.CallModule("VQService", "OperScale", &params, ctx, 0);
        target1 -= laserX;
        target2 -= laserY;
    }
    CVQStatus* run = (flags & VQMS_CONTEXT_7) ? quietCtx : moveCtx;
    return MoveMotors(motor1, target1, run, ctx, flags, motor2, target2, extra1, extra2);
}

void CVQMotors::AskOperator(const char* name, double target, uint32_t flags, CVQStatus* caller) {
    if (!name) return;
    const uint32_t key = (flags & VQMS_BY_KEY) ? VQTextAsKey(name) : GetHash(name);
    const char* axis = nullptr;
    for (const char* known : {"X", "Y", "Z", "Temperature"})
        if (key == GetHash(known)) axis = known;
    if (!axis) return;
    char text[128];
    std::snprintf(text, sizeof text, "Please move motor <%s> to <%g>", axis, target);
    if (m_Root.ShowMessage(text, caller, "", MB_OKCANCEL, 0, 0, 0, 0) != IDOK && caller &&
        caller->m_pStopWord)
        caller->m_pStopWord->fetch_or(kOperatorStopBit);
}

int32_t CVQMotors::MoveMotors(const char* motor1, double target1, CVQStatus* run, CVQStatus* caller,
                              uint32_t flags, const char* motor2, double target2, double extra1,
                              double extra2) {
    if (!(flags & VQMS_WAIT_ON_GUI) && m_Root.Runner().IsGuiThread()) flags |= VQMS_NO_WAIT;
    // The hardware branch's stamp read once for the whole request.
    const int32_t hardwareStamp = StampAsItIs(Config(run)[K.Hardware]);
    const VQMotorRef first = Resolve(motor1, flags, run, hardwareStamp);
    const VQMotorRef second = Resolve(motor2, flags, run, hardwareStamp);
    const VQMotorPlan p = PlanSteps(first, target1, flags, run, hardwareStamp);
    const VQMotorPlan q = PlanSteps(second, target2, flags, run, hardwareStamp);
    m_dStored1 = (flags & VQMS_STORE_1) ? extra1 : 0.0;
    m_dStored2 = (flags & VQMS_STORE_2) ? extra2 : 0.0;
    auto outcome = std::make_shared<std::atomic<int32_t>>(0);
    const uint32_t jobFlags = flags & ~VQMS_FORM_MASK;
    auto queue = [&](const VQMotorRef& motor, int32_t steps, uint32_t extra) {
        QueueJob(Job{motor.nMotor, motor.nModule, steps, jobFlags | extra, run, outcome, false, hardwareStamp});
    };
    for (size_t r = 0; r < std::max(p.size(), q.size()); ++r) {
        if (r < p.size()) queue(first, p[r], r + 1 == p.size() ? VQMS_LAST_STEP : 0);
        if (r < q.size()) queue(second, q[r], r + 1 == q.size() ? VQMS_LAST_STEP : 0);
        if (first.nMode & VQMM_EXTRA_EVENT) queue(VQMotorRef{0, first.nModule, 0}, 0, 0);
        if (second.nModule != first.nModule && second.nModule != 0 &&
            (second.nMode & VQMM_EXTRA_EVENT))
            queue(VQMotorRef{0, second.nModule, 0}, 0, 0);
    }
    if (!first.IsSet() && !second.IsSet() && p.empty() && q.empty() &&
        (flags & VQMS_ASK_OPERATOR)) {
        AskOperator(motor1, target1, flags, caller);
        AskOperator(motor2, target2, flags, caller);
    }
    // Moves still queued when the caller does not wait report nothing yet.
    if ((flags & VQMS_NO_WAIT) && !(flags & VQMS_AT_ONCE)) return 0;
    return outcome->load();
}
