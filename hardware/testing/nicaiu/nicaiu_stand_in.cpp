// "nicaiu": the NI-DAQmx calls of a thermocouple task, answering the
// temperature the test set; a test can make the device missing (the
// channel cannot be made), refuse to make tasks, make the next reads fail
// or answer them with no sample. A cleared task is no task: calls on it
// fail as the driver's do.
// Control exports:
//   NicaiuStandInSet(double celsius, int deviceMissing, int readFails)
//   NicaiuStandInRefuseTasks(int refuse)
//   NicaiuStandInCounts(int* tasksMade, int* tasksCleared)
//   NicaiuStandInNoSamples(int none)  (reads succeed with no sample)
//   NicaiuStandInRead(int32_t* perChannel, double* timeout, uint32_t* fill,
//                     uint32_t* size, int* reserved)  (the last read's arguments;
//                     reserved is 1 when a reserved pointer was passed)
//   NicaiuStandInChannel(char* physical, char* name, double* range, int32_t* words,
//                        double* junction)  (the last channel made)

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<double> g_dCelsius{21.5};
std::atomic<int> g_nDeviceMissing{0};
std::atomic<int> g_nReadFails{0};
std::atomic<int> g_nTasks{0};
std::atomic<int> g_nCleared{0};
std::atomic<int> g_nRefuseTasks{0};
std::atomic<int> g_nNoSamples{0};
// The last read's arguments.
int32_t g_nPerChannel = 0;
double g_dTimeout = 0;
uint32_t g_nFill = 0, g_nSize = 0;
int g_nReserved = 0;
const char* g_szLastError = "";
int g_nTask = 0;  // the address handed out as the task
bool g_bTaskLive = false;
// The last channel made: physical and own name, range, units, type, junction.
char g_szPhysical[64] = "", g_szChannelName[64] = "";
double g_Range[2] = {0, 0}, g_dJunction = 0;
int32_t g_Words[3] = {0, 0, 0};

bool Live(void* task) {
    if (task == &g_nTask && g_bTaskLive) return true;
    g_szLastError = "The task handle is invalid";
    return false;
}

}  // namespace

STAND_IN_EXPORT void NicaiuStandInSet(double celsius, int deviceMissing, int readFails) {
    g_dCelsius = celsius;
    g_nDeviceMissing = deviceMissing;
    g_nReadFails = readFails;
    g_nTasks = 0;
    g_nCleared = 0;
    g_nRefuseTasks = 0;
    g_nNoSamples = 0;
}

STAND_IN_EXPORT void NicaiuStandInRefuseTasks(int refuse) {
    g_nRefuseTasks = refuse;
}

STAND_IN_EXPORT void NicaiuStandInNoSamples(int none) {
    g_nNoSamples = none;
}

STAND_IN_EXPORT void NicaiuStandInRead(int32_t* perChannel, double* timeout, uint32_t* fill,
                                       uint32_t* size, int* reserved) {
    *perChannel = g_nPerChannel;
    *timeout = g_dTimeout;
    *fill = g_nFill;
    *size = g_nSize;
    *reserved = g_nReserved;
}

STAND_IN_EXPORT void NicaiuStandInChannel(char* physical, char* name, double* range, int32_t* words,
                                          double* junction) {
    std::strcpy(physical, g_szPhysical);
    std::strcpy(name, g_szChannelName);
    range[0] = g_Range[0], range[1] = g_Range[1];
    for (int i = 0; i < 3; ++i) words[i] = g_Words[i];
    *junction = g_dJunction;
}

STAND_IN_EXPORT void NicaiuStandInCounts(int* made, int* cleared) {
    *made = g_nTasks;
    *cleared = g_nCleared;
}

STAND_IN_EXPORT int32_t DAQmxCreateTask(const char*, void** task) {
    if (g_nRefuseTasks) {
        g_szLastError = "The driver could not make the task";
        return -50352;
    }
    ++g_nTasks;
    g_bTaskLive = true;
    *task = &g_nTask;
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxCreateAIThrmcplChan(void* task, const char* channel, const char* name,
                                                double minimum, double maximum, int32_t units,
                                                int32_t type, int32_t junction, double junctionValue,
                                                const char*) {
    if (!Live(task)) return -200088;
    std::snprintf(g_szPhysical, sizeof g_szPhysical, "%s", channel ? channel : "");
    std::snprintf(g_szChannelName, sizeof g_szChannelName, "%s", name ? name : "");
    g_Range[0] = minimum, g_Range[1] = maximum;
    g_Words[0] = units, g_Words[1] = type, g_Words[2] = junction;
    g_dJunction = junctionValue;
    if (g_nDeviceMissing || !channel || std::strcmp(channel, "Dev1/ai0") != 0) {
        g_szLastError = "Device identifier is invalid: Dev1";
        return -200220;
    }
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxStartTask(void* task) {
    return Live(task) ? 0 : -200088;
}

STAND_IN_EXPORT int32_t DAQmxStopTask(void* task) {
    return Live(task) ? 0 : -200088;
}

STAND_IN_EXPORT int32_t DAQmxClearTask(void* task) {
    if (!Live(task)) return -200088;
    g_bTaskLive = false;
    ++g_nCleared;
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxReadAnalogF64(void* task, int32_t perChannel, double timeout,
                                          uint32_t fill, double* samples, uint32_t size,
                                          int32_t* read, uint32_t* reserved) {
    if (!Live(task)) return -200088;
    g_nPerChannel = perChannel, g_dTimeout = timeout, g_nFill = fill, g_nSize = size;
    g_nReserved = reserved != nullptr;
    if (g_nReadFails) {
        g_szLastError = "The read timed out";
        return -200284;
    }
    const bool one = size > 0 && !g_nNoSamples;
    if (one) samples[0] = g_dCelsius;
    *read = one ? 1 : 0;
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxGetExtendedErrorInfo(char* text, uint32_t size) {
    if (text && size > 0) {
        std::strncpy(text, g_szLastError, size - 1);
        text[size - 1] = 0;
    }
    return 0;
}
