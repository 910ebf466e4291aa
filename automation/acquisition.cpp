// Acquisition requests (Acq, GetAcqID): the caller's arguments folded into
// the acquisition settings and handed to the sequencer, or to the service
// module for a detector image; background requests run on the control's
// own thread and are stopped alone.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/host_bridge.h"
#include "automation/job_thread.h"
#include "automation/script_dialogs.h"
#include "platform/com/com_ptr.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// Bit 26 (0x4000000) of the acquisition mode: Acq clears it when Mode holds the 10 part and sets
// it otherwise, and background runs clear it too.
constexpr int32_t kBit26 = 67108864;

// The background thread "RunRTD", its jobs and its own stop word.
struct Background {
    std::mutex lock;
    std::condition_variable wake;
    int32_t jobs = 0;
    bool running = false;
    ComPtr<CVQAutomationCtrl> control;
    IVQRoot* root = nullptr;
    CVQStatus status;
    std::atomic<uint32_t> stop{0};
    std::atomic<int32_t> busy{0};
    std::atomic<int32_t>* quitWord = nullptr;
    std::atomic<bool> end{false};  // tests end the thread themselves
    std::thread thread;
};

Background& State() {
    static Background* state = new Background;  // the thread may outlive statics
    return *state;
}

// The error list says which module an acquisition request needed; a
// module that is there and refused says why itself.
void ReportMissingModule(IVQRoot* root, const char* module, CVQStatus* status) {
    if (VQIsModuleLoaded(root, module, status)) return;
    const std::string text = std::string("Acq: the acquisition module ") + module +
                             " is not installed; no acquisition was made.";
    root->ReportError("VQAutomation", 0, text.c_str(), 0, 0, status, 0);
}

}  // namespace

void RunBackgroundJobs() {
    Background& s = State();
    for (;;) {
        ComPtr<CVQAutomationCtrl> control;
        {
            std::unique_lock guard(s.lock);
            // The thread ends on the test flag or on bit 0 of the quit word. The wait is limited
            // to 100 ms so that a quit word set without a notify is still noticed.
            auto quit = [&] { return s.end.load() || (s.quitWord && (s.quitWord->load() & 1)); };
            while (s.jobs == 0 && !quit()) s.wake.wait_for(guard, std::chrono::milliseconds(100));
            if (quit()) break;
            // The reference copied under the lock keeps the control alive through a run made
            // without the lock, even if Acq stores another control meanwhile.
            control = s.control;
        }
        if (control) {
            try {
                control->RunBackgroundAcquisition();
            } catch (...) {
                // An exception leaving a thread function would terminate the process, so it ends
                // here as a message and the loop goes on.
                if (s.root) s.root->ShowMessage("RunRTD", &s.status, "Exception", MB_OK, 0, 0, 0, 0);
            }
        }
        std::lock_guard guard(s.lock);
        // A job is counted until its run has ended, so the count includes the one in progress; the
        // check keeps it from falling below zero.
        if (s.jobs > 0) --s.jobs;
    }
    FinishJobThread(s);
}

void CVQAutomationCtrl::RunBackgroundAcquisition() {
    Background& s = State();
    s.busy.store(1);
    // Also when the request throws: a stop waits while the word is 1.
    struct NotBusy {
        std::atomic<int32_t>& busy;
        ~NotBusy() { busy.store(0); }
    } notBusy{s.busy};
    const CVQVar settings = Parameters()["Params"]["VQAcquisition"];
    // A background run takes mode and exposure from the stored settings and fixes the accumulation
    // at 1 and both limits at 0; the arguments of the Acq call that queued it are not used.
    int32_t mode = (static_cast<int32_t>(settings["AcqMode"]) & ~kBit26) | 0x10;
    int32_t ext = 16384;
    const double expo = settings["Expo"].Get(0.0);
    int32_t id = -1;
    CVQParList params("AcqExtMode", CVQPar(ext), "AcqMode", CVQPar(mode), "Expo", CVQPar(expo),
                      "Accum", CVQPar(1), "DataID", CVQPar::ByPointer(VQ_INT, &id), "From",
                      CVQPar(0.0), "To", CVQPar(0.0));
    // GetAcqID reads this word, so it answers -1 until the run returns; id also stays -1 when the
    // module writes nothing into it.
    SharedState().acqDataID.store(-1);
    CVQStatus status;
    {
        std::lock_guard guard(s.lock);
        // Acq may replace the shared record during a run, so the call works on its own copy. The
        // copy still points at s.stop, so a stop reaches it.
        status = s.status;
    }
    if (s.root) s.root->CallModule("VQAcquisition", "Acq", &params, &status, 0);
    SharedState().acqDataID.store(id);
}

HRESULT CVQAutomationCtrl::Acq(int32_t Mode, double IntegrationTime, int32_t AccumulationNum,
                               double From, double To, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const CVQVar C = CurrentData(), P = Parameters();
    const CVQVar settings = P["Params"]["VQAcquisition"];
    int32_t acqMode = settings["AcqMode"];
    int32_t acqExt = settings["AcqExt"];
    bool range = false;

    int32_t r = Mode;
    struct Part {
        int32_t value;
        void (*apply)(int32_t& mode, int32_t& ext, bool& range);
    };
    // Mode is a sum of decimal parts, taken largest first and each at most once; in ascending
    // order a small part would also match a larger request. Example 1002013: 1000000 clears
    // 0x20000000, 2000 sets 0x100000 in the extension and 13 remains; then 10 clears kBit26 and 3
    // selects the switch case.
    static const Part parts[] = {
        {2000000, [](int32_t& m, int32_t&, bool&) { m |= 0x20000000; }},
        {1000000, [](int32_t& m, int32_t&, bool&) { m &= ~0x20000000; }},
        {200000, [](int32_t& m, int32_t&, bool&) { m |= 0x8000; }},
        {100000, [](int32_t& m, int32_t&, bool&) { m &= ~0x8000; }},
        {2000, [](int32_t&, int32_t& e, bool&) { e |= 0x100000; }},
        {1000, [](int32_t&, int32_t&, bool& g) { g = true; }},
        {400, [](int32_t& m, int32_t&, bool&) { m |= 0x40; }},
        {300, [](int32_t& m, int32_t&, bool&) { m |= 0x40; }},
        {200, [](int32_t& m, int32_t&, bool&) { m |= 0x20; }},
        {100, [](int32_t& m, int32_t&, bool&) { m &= ~0x60; }},
    };
    for (const Part& part : parts)
        if (r >= part.value) {
            r -= part.value;
            part.apply(acqMode, acqExt, range);
        }
    if (r >= 10) {
        r -= 10;
        acqMode &= ~kBit26;
        RequestEmbeddedAreaType(21);
    } else {
        acqMode |= kBit26;
    }

    if (r == 2 || r == 3) {
        // Remainder 2 always uses the stored exposure and accumulation; remainder 3 does so only
        // when the caller passes -1 as integration time.
        if (r == 2 || IntegrationTime == -1) {
            IntegrationTime = settings["Expo"].Get(0.0);
            AccumulationNum = settings["Accum"];
        }
        const std::string unit =
            NodeText(C["Info"]["NameUnits"][static_cast<int32_t>(C["Info"]["IndexUnit"])]);
        // For remainders 2 and 3 the stored limits replace the caller's From and To, whatever was
        // passed.
        From = root->ConvertUnits(settings["Unit"]["FromW"][0].Get(0.0), unit.c_str(), "nm",
                                  nullptr, nullptr, 0, nullptr, 0, 0);
        To = root->ConvertUnits(settings["Unit"]["ToW"][0].Get(0.0), unit.c_str(), "nm", nullptr,
                                nullptr, 0, nullptr, 0, 0);
        // Equal limits mean no range, so a stored mode without bit 0x1 must zero both, or request
        // would set that bit.
        if (!(acqMode & 0x1)) From = To = 0;
    }
    // Tested after the settings are read, so a stored exposure of 0 sets the bit just as a 0
    // argument does.
    if (IntegrationTime == 0) acqMode |= 0x200000;

    auto request = [&] {
        // Mode 1000 with From 500 and To 600: case 0 clears 0x1, then this sets it again and adds
        // 0x1000000 for the 1000 part. With equal limits the 1000 part has no effect.
        if (To != From) {
            acqMode |= 0x1;
            if (range) acqMode |= 0x1000000;
        }
        int32_t id = -1;
        SharedState().acqDataID.store(-1);
        CVQParList params("AcqExtMode", CVQPar(acqExt), "AcqMode", CVQPar(acqMode), "Expo",
                          CVQPar(IntegrationTime), "Accum", CVQPar(AccumulationNum), "DataID",
                          CVQPar::ByPointer(VQ_INT, &id), "From", CVQPar(From), "To", CVQPar(To));
        // Cases 2, 3 and 9 keep bit 0x4 as stored in the settings, so they too can go to
        // VQService; case 0 clears it and case 1 sets it.
        const char* module = (acqMode & 0x4) ? "VQService" : "VQAcquisition";
        const int32_t answer = root->CallModule(module, "Acq", &params, status, 0);
        SharedState().acqDataID.store(id);
        // A request nobody took is a failure the script hears of, never a 0.
        if (FAILED(answer)) {
            *result = -1;
            ReportMissingModule(root, module, status);
        }
    };
    switch (r % 10) {
        case 0:
            acqMode &= ~(0x1 | 0x2 | 0x4 | 0x80);
            request();
            return S_OK;
        case 1:
            acqMode |= 0x4;
            request();
            return S_OK;
        case 2:
        case 9: request(); return S_OK;
        case 3:
            acqMode |= 0x80;
            request();
            return S_OK;
        case 4: {
            const int32_t detector =
                VQClampToInt32(root->MoveMotor("Detector", status, 0, nullptr, nullptr));
            // Only a key names a detector's parameters: without a selected
            // detector a small number would pick a module by its position.
            if (static_cast<uint32_t>(detector) >= static_cast<uint32_t>(VQ_FIRST_KEY))
                *result = P["Params"][detector]["CurTemp"];
            return S_OK;
        }
        case 5: {
            Background& s = State();
            bool start = false;
            {
                std::lock_guard guard(s.lock);
                s.status = *status;
                s.stop.store(0);
                // This must follow the copy of the record, which would overwrite the pointer with
                // the caller's. With a word of its own, a background run can be stopped without
                // touching the caller's.
                s.status.m_pStopWord = &s.stop;
                s.root = root;
                s.control = ComPtr<CVQAutomationCtrl>(this);
                // A request from inside a background acquisition (a script on
                // its trigger) queues nothing, or each job would queue the next.
                if (s.thread.get_id() != std::this_thread::get_id()) ++s.jobs;
                if (!s.running) {
                    s.running = true;
                    start = true;
                }
            }
            if (start) StartJobThread(s, root, status, RunBackgroundJobs);
            s.wake.notify_all();
            return S_OK;
        }
        case 6:
            root->ShowMessage("Not implemented Acq(6)", status, "Active X", MB_OK, 0, 0, 0, 0);
            *result = -1;
            return S_OK;
        case 7: {
            CVQParList params("Mode", CVQPar(IntegrationTime));
            root->CallModule("VQTandrel", "Run", &params, status, 0);
            return S_OK;
        }
        case 8: {
            root->RootCall(VQR_STOP, status, 0x10, 0, nullptr, nullptr, nullptr, nullptr);
            Background& s = State();
            // Setting the record's mask bits in the background stop word asks the run to end, and
            // the call returns only after busy has left 1. When no run is in progress the word is
            // left alone.
            if (s.busy.load() == 1) {
                uint32_t mask;
                {
                    std::lock_guard guard(s.lock);
                    mask = s.status.m_nStopMask;
                }
                s.stop.fetch_or(mask);
                while (s.busy.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return S_OK;
        }
        default:
            *result = -1;  // a negative request
            return S_OK;
    }
}

HRESULT CVQAutomationCtrl::GetAcqID(int32_t* result) {
    *result = -1;
    if (!EnsureRoot()) return S_OK;
    const int32_t id = SharedState().acqDataID.load();
    const CVQVar C = CurrentData();
    const int32_t type = C["Datas"][id]["Type"];
    // The item's Type selects the area to look in; FileType becomes 1 only when that area lists
    // the item.
    if (C["Areas"][type]["Datas"][id].Exists()) C["Datas"][id]["FileType"] = 1;
    *result = id;
    return S_OK;
}

void EndBackgroundThreadForTests() { EndJobThread(State()); }

int32_t BackgroundJobsForTests() {
    Background& s = State();
    std::lock_guard guard(s.lock);
    return s.jobs;
}

// Passes a stop on through the parameter tree: STOP is set to 1 when the record reports a stop,
// and nothing here resets it.
void CVQAutomationCtrl::CheckScriptStop(CVQStatus* status) {
    if (status && status->IsStopped() && status->m_pParamVars)
        (*status->m_pParamVars)["Params"]["VQScript"]["STOP"] = 1;
}

}  // namespace VQAUTOMATIONLib
