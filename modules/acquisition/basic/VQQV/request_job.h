#pragma once
// One data request run as a job of the worker thread: the outcome its caller
// waits for, and the run of its body on the worker.

#include <atomic>
#include <cstdint>

#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/zone_copy.h"
#include "sdk/vq_status.h"

namespace vqqv {

// The outcome of one job, shared by its caller and the worker: whichever
// lets go last frees it. The job runs on its own copy of the caller's call
// status and writes into the caller's buffer only through the gate, so a
// caller that stopped waiting is never written to.
struct JobResult {
    std::atomic<HRESULT> hr{E_FAIL};
    std::atomic<int32_t> format{kFormatThirtyTwoBit};
    std::atomic<bool> done{false};
    CVQRequestGate gate;
    CVQStatus status;
    CVQStatus* ctx = nullptr;
    std::atomic<int32_t> holders{2};
    void Release() {
        if (--holders == 0) delete this;
    }
};

// Runs the body, `body(int32_t* format) -> HRESULT`, with the request's gate
// as `current`. The request ends done and the worker lets go of it however
// the body ends: one that throws leaves E_FAIL, and its caller, who waits
// for `done`, is not left waiting for a job that is over.
template <typename Body>
void RunRequestJob(JobResult& out, CVQRequestGate*& current, Body&& body) {
    struct Finish {
        JobResult& out;
        CVQRequestGate*& current;
        ~Finish() {
            current = nullptr;
            out.done = true;
            out.Release();
        }
    } finish{out, current};
    current = &out.gate;
    int32_t written = kFormatThirtyTwoBit;
    out.hr = body(&written);
    out.format = written;
}

}  // namespace vqqv
