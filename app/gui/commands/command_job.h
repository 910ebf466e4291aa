#pragma once
// A command on its way to a call thread: six named-parameter records in a
// fixed order (declaration flags, method, object, parameter 1, parameter 2,
// call context), pushed to the thread's job queue as one job.

#include <cstdint>

#include "sdk/vq_par.h"
#include "sdk/vq_widger.h"

struct CVQStatus;

struct VQCommandJob {
    static constexpr int32_t kRecords = 6;

    uint32_t flags = 0;
    VQCommandProc method = nullptr;
    void* object = nullptr;
    int32_t param1 = 0;
    int32_t param2 = 0;
    CVQStatus* ctx = nullptr;

    void ToRecords(CVQPar (&records)[kRecords]) const;
    // False when the records do not form a command job.
    static bool FromRecords(const CVQPar* records, int32_t count, VQCommandJob& job);
};
