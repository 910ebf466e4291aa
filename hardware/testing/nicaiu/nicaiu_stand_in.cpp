// "nicaiu": the NI-DAQmx calls of a thermocouple task, answering the
// temperature the test set; a test can make the device missing (the
// channel cannot be made) or make the next reads fail. Control exports:
//   NicaiuStandInSet(double celsius, int deviceMissing, int readFails)
//   NicaiuStandInCounts(int* tasksMade, int* tasksCleared)

#include <atomic>
#include <cstdint>
#include <cstring>

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<double> g_dCelsius{21.5};
std::atomic<int> g_nDeviceMissing{0};
std::atomic<int> g_nReadFails{0};
std::atomic<int> g_nTasks{0};
std::atomic<int> g_nCleared{0};
const char* g_szLastError = "";
int g_nTask = 0;  // the address handed out as the task

}  // namespace

STAND_IN_EXPORT void NicaiuStandInSet(double celsius, int deviceMissing, int readFails) {
    g_dCelsius = celsius;
    g_nDeviceMissing = deviceMissing;
    g_nReadFails = readFails;
    g_nTasks = 0;
    g_nCleared = 0;
}

STAND_IN_EXPORT void NicaiuStandInCounts(int* made, int* cleared) {
    *made = g_nTasks;
    *cleared = g_nCleared;
}

STAND_IN_EXPORT int32_t DAQmxCreateTask(const char*, void** task) {
    ++g_nTasks;
    *task = &g_nTask;
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxCreateAIThrmcplChan(void*, const char* channel, const char*, double,
                                                double, int32_t, int32_t, int32_t, double,
                                                const char*) {
    if (g_nDeviceMissing || !channel || std::strcmp(channel, "Dev1/ai0") != 0) {
        g_szLastError = "Device identifier is invalid: Dev1";
        return -200220;
    }
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxStartTask(void*) {
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxStopTask(void*) {
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxClearTask(void*) {
    ++g_nCleared;
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxReadAnalogF64(void*, int32_t, double, uint32_t, double* samples,
                                          uint32_t size, int32_t* read, uint32_t*) {
    if (g_nReadFails) {
        g_szLastError = "The read timed out";
        return -200284;
    }
    if (size > 0) samples[0] = g_dCelsius;
    *read = size > 0 ? 1 : 0;
    return 0;
}

STAND_IN_EXPORT int32_t DAQmxGetExtendedErrorInfo(char* text, uint32_t size) {
    if (text && size > 0) {
        std::strncpy(text, g_szLastError, size - 1);
        text[size - 1] = 0;
    }
    return 0;
}
