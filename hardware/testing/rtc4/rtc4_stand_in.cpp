// A scan card behind the calls of the scan mirror: every call is recorded
// with its arguments; the correction table and the card program load only
// from files that can be read; the card reports busy for a set number of
// status polls after each list it runs.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "hardware/testing/rtc4/rtc4_control.h"

#define RTC4_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A card file the library cannot read.
constexpr int kFileMissing = 2;

std::mutex g_Lock;
std::string g_Calls;
int32_t g_nCorrection = 0, g_nProgram = 0, g_nBusy = 2, g_nBusyLeft = 0;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard guard(g_Lock);
    g_Calls += line;
    g_Calls += '\n';
}

bool Readable(const char* file) {
    std::FILE* f = file ? std::fopen(file, "rb") : nullptr;
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

RTC4_EXPORT void Rtc4StandInReset() {
    std::lock_guard guard(g_Lock);
    g_Calls.clear();
    g_nCorrection = g_nProgram = 0;
    g_nBusy = 2;
    g_nBusyLeft = 0;
}

RTC4_EXPORT int32_t Rtc4StandInCalls(char* text, int32_t size) {
    std::lock_guard guard(g_Lock);
    if (text && size > 0) {
        const size_t n = std::min(g_Calls.size(), static_cast<size_t>(size - 1));
        std::memcpy(text, g_Calls.data(), n);
        text[n] = 0;
    }
    return static_cast<int32_t>(g_Calls.size());
}

RTC4_EXPORT void Rtc4StandInSetLoadResults(int32_t correction, int32_t program) {
    std::lock_guard guard(g_Lock);
    g_nCorrection = correction;
    g_nProgram = program;
}

RTC4_EXPORT void Rtc4StandInSetBusy(int32_t polls) {
    std::lock_guard guard(g_Lock);
    g_nBusy = polls;
}

RTC4_EXPORT int load_correction_file(const char* file, int table, double kx, double ky, double angle,
                                     double xo, double yo) {
    const char* name = std::strrchr(file, '/');
    Record("load_correction_file(%s,%i,%g,%g,%g,%g,%g)", name ? name + 1 : file, table, kx, ky,
           angle, xo, yo);
    std::lock_guard guard(g_Lock);
    return g_nCorrection != 0 ? g_nCorrection : Readable(file) ? 0 : kFileMissing;
}
RTC4_EXPORT int load_program_file(const char* file) {
    const char* name = std::strrchr(file, '/');
    Record("load_program_file(%s)", name ? name + 1 : file);
    std::lock_guard guard(g_Lock);
    return g_nProgram != 0 ? g_nProgram : Readable(file) ? 0 : kFileMissing;
}
RTC4_EXPORT void set_laser_mode(int mode) { Record("set_laser_mode(%i)", mode); }
RTC4_EXPORT void set_standby(int a, int b) { Record("set_standby(%i,%i)", a, b); }
RTC4_EXPORT void set_scanner_delays(int a, int b, int c) { Record("set_scanner_delays(%i,%i,%i)", a, b, c); }
RTC4_EXPORT void set_laser_delays(int a, int b) { Record("set_laser_delays(%i,%i)", a, b); }
RTC4_EXPORT void stop_execution() { Record("stop_execution"); }
RTC4_EXPORT void goto_xy(int x, int y) { Record("goto_xy(%i,%i)", x, y); }
RTC4_EXPORT void set_start_list(int list) { Record("set_start_list(%i)", list); }
RTC4_EXPORT void set_jump_speed(double speed) { Record("set_jump_speed(%g)", speed); }
RTC4_EXPORT void jump_abs(int x, int y) { Record("jump_abs(%i,%i)", x, y); }
RTC4_EXPORT void set_end_of_list() { Record("set_end_of_list"); }
RTC4_EXPORT void execute_list(int list) {
    Record("execute_list(%i)", list);
    std::lock_guard guard(g_Lock);
    g_nBusyLeft = g_nBusy;
}
RTC4_EXPORT void start_loop() { Record("start_loop"); }
RTC4_EXPORT void laser_on_list(int ticks) { Record("laser_on_list(%i)", ticks); }
RTC4_EXPORT void long_delay(int ticks) { Record("long_delay(%i)", ticks); }
RTC4_EXPORT void set_pixel_line(int mode, int period, double dx, double dy) {
    Record("set_pixel_line(%i,%i,%g,%g)", mode, period, dx, dy);
}
RTC4_EXPORT void set_pixel(int pulse, int channel, int analog) {
    Record("set_pixel(%i,%i,%i)", pulse, channel, analog);
}
RTC4_EXPORT void get_status(uint16_t* status, uint16_t* position) {
    std::lock_guard guard(g_Lock);  // not recorded: the polls would crowd the list
    *status = g_nBusyLeft != 0 ? 1 : 0;
    if (g_nBusyLeft > 0) --g_nBusyLeft;
    if (position) *position = 0;
}
