#pragma once
// The motor service: every movable or switchable part of the instrument is a
// motor, a named entry in the configuration tree whose position is counted in
// steps and which one module drives. The service converts between physical
// values, table entries and steps, plans each move (homing, backlash
// approach) and hands the steps one by one to the driving modules' "Motor"
// hooks on its own worker thread "RunMotor".
//
// A failed move keeps the last known position and clears the motor's valid
// bit; a caller that waits for its moves gets the failure back from MoveStage.
//
// The service borrows the root; destroy it before the root (the worker thread
// counts itself out through the root's general call when it ends).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/root_services.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQRoot;

// A motor as a request names it: the motor key, the module that drives it and
// its entry's mode; motor 0 when nothing resolved.
struct VQMotorRef {
    int32_t nMotor = 0;
    int32_t nModule = 0;
    int32_t nMode = 0;
    bool IsSet() const { return nMotor != 0; }
};

// The steps of one motor's move in order: a homing, a backlash approach, the target.
struct VQMotorPlan {
    int32_t aSteps[3] = {};
    size_t nCount = 0;
    size_t size() const { return nCount; }
    bool empty() const { return nCount == 0; }
    int32_t operator[](size_t i) const { return aSteps[i]; }
    void push_back(int32_t steps) { aSteps[nCount++] = steps; }
};

class CVQMotors final : public IVQMotorService {
public:
    explicit CVQMotors(CVQRoot& root);
    ~CVQMotors() override;
    CVQMotors(const CVQMotors&) = delete;
    CVQMotors& operator=(const CVQMotors&) = delete;

    // IVQMotorService
    double MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state,
                     double* value) override;
    int32_t MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                      const char* motor2, double target2, double extra1, double extra2) override;
    int32_t JobCount() const override { return m_nJobCount.load(); }

    // Conversions of one motor entry (the tree entry of the motor and module).
    // hardwareStamp: the stamp of the configuration's hardware branch as the
    // caller read it for this request, 0 to read it here.
    VQMotorRef Resolve(const char* name, uint32_t flags, CVQStatus* ctx, int32_t hardwareStamp = 0);
    int32_t ValueToSteps(const VQMotorRef& motor, uint32_t form, double value, CVQStatus* ctx);
    double StepsToValue(const VQMotorRef& motor, uint32_t form, double steps, CVQStatus* ctx);
    double ConvertLinear(const VQMotorRef& motor, bool toValue, double x, CVQStatus* ctx,
                         int32_t hardwareStamp = 0);
    VQMotorPlan PlanSteps(const VQMotorRef& motor, double target, uint32_t flags, CVQStatus* ctx,
                          int32_t hardwareStamp = 0);
    int32_t PendingJobs() const;
    bool OnMotorThread() const;
    // Sleeps until no move is queued or running: true then, false when
    // `bound` passed first (a guard against a hang; tests wait on it).
    bool WaitUntilIdle(std::chrono::milliseconds bound);
    // The widget system's running-command counter (add +1 or -1), which a
    // move on the mover's context counts in while its driver runs; the widget
    // system sets it when it starts. Process-wide: there is one counter.
    static void SetRunningCommands(std::function<void(int32_t)> add);

private:
    struct Job {
        int32_t nMotor = 0;
        int32_t nModule = 0;
        int32_t nSteps = 0;
        uint32_t nFlags = 0;
        CVQStatus* pCtx = nullptr;
        std::shared_ptr<std::atomic<int32_t>> pOutcome;  // the first failure of the caller's moves
        // Tried by its waiting caller, queued while nothing else was: it
        // holds the front of the queue meanwhile, so the order stays the
        // queue's; only a simulated step (no hook, the position stored) runs
        // there, anything else goes to the motor thread.
        bool bByCaller = false;
        // The hardware branch's stamp its plan was read with: a step its
        // caller runs at once reads the entry as the plan did; 0 reads it.
        int32_t nHardwareStamp = 0;
    };
    // What a move reads of the motor's entry and of the hardware branch,
    // kept with the branch's stamp (the entry lies in it): any change there
    // reads them again.
    struct EntryFacts {
        bool bExists = false;
        bool bDoubler = false;  // a doubler is named
        int32_t nMode = 0, nInterf = 0, nBack = 0, nValues = 0, nRunMode = 0;
        char szProgress[160] = {};  // "Move <Name>", cut to the room
    };
    struct KeptFacts {
        bool bKept = false;
        CVQVar config;
        int32_t nMotor = 0, nModule = 0, nHardwareStamp = 0;
        EntryFacts facts;
    };
    struct LinearTable {
        std::vector<float> steps;
        std::vector<float> values;
    };
    // What the spectrograph's conversion reads: the instrument's constants
    // for the current grating, its linearisation table and the drive form.
    struct SpectroForm {
        double af = 0, bf = 0, df = 0, ef = 0, delta = 0, grooves = 0;
        bool sineDrive = false;
        std::shared_ptr<const LinearTable> table;
    };
    // The form last read, kept with the change stamps of the configuration
    // nodes it was read from (the hardware branch and the positions of the
    // instrument and grating motors and their selectors): any change there
    // reads it again; the spectrograph's own moves change none of them.
    struct KeptSpectroForm {
        SpectroForm form;
        IVQTree* tree = nullptr;  // none kept
        int32_t nMotor = 0, nModule = 0;
        std::vector<CVQVar> watched;
        std::vector<int32_t> stamps;
    };

    int32_t MoveMotors(const char* motor1, double target1, CVQStatus* run, CVQStatus* caller,
                       uint32_t flags, const char* motor2, double target2, double extra1,
                       double extra2);
    void AskOperator(const char* name, double target, uint32_t flags, CVQStatus* caller);
    void QueueJob(Job job);
    int32_t RunJob(const Job& job);
    // RunJob's answer to a caller for a step that is the motor thread's.
    static constexpr int32_t kHandOver = INT32_MIN;
    int32_t RunMotorStep(const Job& job, const CVQVar& entry, const EntryFacts& facts);
    EntryFacts Facts(const CVQVar& config, int32_t motor, int32_t module, int32_t hardwareStamp);
    static EntryFacts ReadFacts(const CVQVar& config, const CVQVar& entry);
    int32_t ValueToSteps(const VQMotorRef& motor, uint32_t form, double value, CVQStatus* ctx,
                         int32_t count, int32_t hardwareStamp);
    int32_t LinearSteps(const VQMotorRef& motor, double x, CVQStatus* ctx, int32_t hardwareStamp);
    void RunDoubler(const Job& job, const std::string& doubler, CVQStatus* ctx);
    void StorePosition(const CVQVar& config, int32_t motor, int32_t module, int32_t steps);
    void Progress(const char* text, CVQStatus* ctx);  // none: the progress ends
    void ThreadLoop();
    void StartThread(CVQStatus* ctx);
    void WaitForEmptyQueue(CVQStatus* ctx);
    bool IsSimulated(const CVQVar& config, int32_t mode) const;
    std::shared_ptr<const LinearTable> Linearisation(int32_t grating);
    double Interpolate(const LinearTable& table, bool toValue, double x, double offset) const;
    // The spectrograph's form, false when a module converts (nothing kept).
    bool SpectroFormOf(const VQMotorRef& motor, CVQStatus* ctx, SpectroForm* form,
                       int32_t hardwareStamp);
    bool ReadSpectroForm(const VQMotorRef& motor, CVQStatus* ctx, SpectroForm* form);
    // The nodes the form is read from, whose stamps tell a change.
    void SpectroFormNodes(CVQStatus* ctx, std::vector<CVQVar>* nodes);
    // Bit k set: entry k of the motor's table is hidden (skipped or off this side).
    uint32_t HiddenMask(const CVQVar& entry, const VQMotorRef& motor, CVQStatus* ctx) const;

    CVQVar Entry(const VQMotorRef& motor, CVQStatus* ctx) const;
    // The motor's stored position in steps, else its entry's first steps.
    int32_t StoredSteps(const CVQVar& config, const CVQVar& entry, const VQMotorRef& motor) const;
    CVQVar Config(CVQStatus* ctx) const;
    CVQVar DataRoot(CVQStatus* ctx) const;
    CVQStatus* Context(int32_t index) const;
    uint32_t AppFlags() const;

    CVQRoot& m_Root;
    std::atomic<int32_t> m_nJobCount{0};
    std::mutex m_TableLock;
    std::shared_ptr<const LinearTable> m_pTable;
    std::mutex m_FormLock;
    KeptSpectroForm m_KeptForm;  // under m_FormLock

    // The motors last resolved, each kept with the change stamps of the
    // nodes it was read from: the hardware branch (selectors, entries) and
    // the position branch of its selector. A move of the motor itself
    // changes neither; any change there resolves it again.
    struct KeptRef {
        bool bKept = false;
        CVQVar config;  // the configuration root it was read under
        int32_t nKey = 0, nSelector = -1;
        int32_t nHardwareStamp = 0, nSelectorStamp = 0;
        VQMotorRef ref;
    };
    static constexpr size_t kKeptRefs = 4;
    VQMotorRef ReadRef(const CVQVar& config, int32_t key, int32_t* selectorStamp) const;
    std::mutex m_RefLock;
    KeptRef m_KeptRefs[kKeptRefs];  // under m_RefLock
    size_t m_nNextRef = 0;          // under m_RefLock: the one replaced next
    // The last step's progress text and the stamp the document's "Info" kept
    // around its general call, when that call changed nothing there.
    struct SentProgress {
        CVQStatus* pCtx = nullptr;
        CVQVar info;
        int32_t nStamp = 0;  // 0: none kept
        char szText[160] = {};
    };
    std::mutex m_ProgressLock;
    SentProgress m_SentProgress;  // under m_ProgressLock
    std::mutex m_FactsLock;
    KeptFacts m_KeptFacts[kKeptRefs];  // under m_FactsLock
    size_t m_nNextFacts = 0;           // under m_FactsLock
    int32_t m_nTableGrating = -1;
    std::atomic<uint32_t> m_nLastJobFlags{0};
    std::atomic<double> m_dStored1{0.0};
    std::atomic<double> m_dStored2{0.0};
    std::atomic<int32_t> m_nBusy{0};

    // The motor queue: the running job stays at the front until it is done.
    // m_nQueued is its length, changed under the lock, read without it by
    // PendingJobs and by the brief watches before a wait.
    mutable std::mutex m_QueueLock;
    std::condition_variable m_QueueChanged;
    std::deque<Job> m_Queue;
    std::atomic<size_t> m_nQueued{0};
    std::atomic<size_t> m_nByCaller{0};  // queued steps their callers run
    int32_t m_nSleepers = 0;  // under m_QueueLock: callers asleep until the queue is empty
    std::thread m_Thread;
    std::thread::id m_ThreadId;
    std::atomic<int32_t>* m_pQuitWord = nullptr;
    bool m_bQuit = false;
    bool m_bStarted = false;
};
