// The Z-drive stand-in: a focus drive that moves at once by relative steps.
// Entry points (each answers 0 on success, a negative code on failure):
//   ZDriveConnect()            finds the drive
//   ZDriveMounted(int*)        1 when mounted
//   ZDriveStepSize(double*)    micrometres per step
//   ZDriveValue(double*)       position in micrometres
//   ZDriveValueInteger(int*)   the value object as an integer
//   ZDriveSetValue(double)     writes the value
//   ZDriveMoveRelative(int)    moves by that many steps

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/zdrive/zdrive_control.h"

#define ZDRIVE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Drive {
    std::mutex lock;
    bool present = true, mounted = true;
    double step = 0.025, value = 0;
    int32_t offset = 0;
    std::map<std::string, int32_t> failures;
    std::vector<std::string> log;
};

Drive& D() {
    static Drive drive;
    return drive;
}

bool Fails(const char* name) {
    auto it = D().failures.find(name);
    if (it == D().failures.end() || it->second == 0) return false;
    --it->second;
    return true;
}

void Note(const std::string& entry) {
    D().log.push_back(entry);
}

constexpr int32_t kFailure = -2147467259;  // E_FAIL

}  // namespace

ZDRIVE_EXPORT void ZDriveStandInReset() {
    std::lock_guard guard(D().lock);
    D().present = D().mounted = true;
    D().step = 0.025;
    D().value = 0;
    D().offset = 0;
    D().failures.clear();
    D().log.clear();
}

ZDRIVE_EXPORT void ZDriveStandInSet(int32_t present, int32_t mounted, double stepSize, double value,
                                    int32_t offset) {
    std::lock_guard guard(D().lock);
    D().present = present != 0;
    D().mounted = mounted != 0;
    D().step = stepSize;
    D().value = value;
    D().offset = offset;
}

ZDRIVE_EXPORT void ZDriveStandInFail(const char* name, int32_t times) {
    std::lock_guard guard(D().lock);
    D().failures[name] = times;
}

ZDRIVE_EXPORT int32_t ZDriveStandInLogCount() {
    std::lock_guard guard(D().lock);
    return static_cast<int32_t>(D().log.size());
}

ZDRIVE_EXPORT int32_t ZDriveStandInLogEntry(int32_t i, char* text, int32_t size) {
    std::lock_guard guard(D().lock);
    if (i < 0 || i >= static_cast<int32_t>(D().log.size()) || size <= 0) return 0;
    std::snprintf(text, static_cast<size_t>(size), "%s", D().log[static_cast<size_t>(i)].c_str());
    return static_cast<int32_t>(D().log[static_cast<size_t>(i)].size());
}

ZDRIVE_EXPORT int32_t ZDriveConnect() {
    std::lock_guard guard(D().lock);
    Note("Connect");
    return D().present && !Fails("Connect") ? 0 : kFailure;
}

ZDRIVE_EXPORT int32_t ZDriveMounted(int32_t* mounted) {
    std::lock_guard guard(D().lock);
    if (Fails("Mounted")) return kFailure;
    *mounted = D().mounted ? 1 : 0;
    return 0;
}

ZDRIVE_EXPORT int32_t ZDriveStepSize(double* step) {
    std::lock_guard guard(D().lock);
    if (Fails("StepSize")) return kFailure;
    *step = D().step;
    return 0;
}

ZDRIVE_EXPORT int32_t ZDriveValue(double* value) {
    std::lock_guard guard(D().lock);
    if (Fails("Value")) return kFailure;
    *value = D().value;
    return 0;
}

ZDRIVE_EXPORT int32_t ZDriveValueInteger(int32_t* value) {
    std::lock_guard guard(D().lock);
    if (Fails("ValueInteger")) return kFailure;
    *value = D().offset;
    return 0;
}

ZDRIVE_EXPORT int32_t ZDriveSetValue(double value) {
    std::lock_guard guard(D().lock);
    if (Fails("SetValue")) return kFailure;
    char entry[64];
    std::snprintf(entry, sizeof entry, "SetValue(%g)", value);
    Note(entry);
    D().value = value;
    return 0;
}

ZDRIVE_EXPORT int32_t ZDriveMoveRelative(int32_t steps) {
    std::lock_guard guard(D().lock);
    if (Fails("MoveRelative")) return kFailure;
    Note("MoveRelative(" + std::to_string(steps) + ")");
    D().value += steps * (D().step > 0 ? D().step : 0.025);
    return 0;
}
