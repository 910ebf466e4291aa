#pragma once
// What the microscope drivers on the board link share at their start and in
// their "GetDiode" service: a motor record written by one rule (selector
// entry, "ID", "Name" and the forced "Mode" bits at every start, the user's
// bits 0 and 16 kept, every other value only where it is missing), and the
// caller's "Value" of the service found in its parameter list.

#include <cstdint>
#include <vector>

#include "sdk/vq_par.h"
#include "sdk/vq_tree.h"

struct VQRecordValue {
    const char* name;
    double value;
};

struct VQMotorRecord {
    const char* id;
    const char* name;
    int32_t newMode, startMode;
    std::vector<VQRecordValue> values;  // created in this order
    std::vector<int32_t> steps;
    std::vector<double> stopValues;
    std::vector<const char*> stopNames;
};

// Hardware/Selectors/<id> and Hardware/Motors/<id>/<module> under `config`.
void WriteMotorRecord(const CVQVar& config, int32_t moduleKey, const VQMotorRecord& record);

// The "Value" entry of a "GetDiode" call: through its pointer when it holds
// one, else the entry itself; the closing entry when no entry is named
// "Value"; `local` when there is no list.
int32_t* DiodeValue(CVQParList* params, int32_t& local);
