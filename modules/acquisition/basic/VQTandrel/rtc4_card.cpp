#include "rtc4_card.h"

#include "platform/os/dynamic_library.h"

namespace {

kestrola::os::DynamicLibrary g_Library;  // never closed: the card keeps running its lists
VQRtc4Calls g_Calls;
bool g_bBound = false;

template <typename Function>
bool Resolve(Function& slot, const char* name) {
    slot = g_Library.function<Function>(name);
    return slot != nullptr;
}

}  // namespace

const VQRtc4Calls& Rtc4() {
    return g_Calls;
}

int32_t BindRTC4(const std::vector<std::filesystem::path>& folders) {
    if (g_bBound) return -2;
    if (!g_Library.openByName("RTC4DLL.DLL", folders)) return -1;
    VQRtc4Calls c;
    const bool all =
        Resolve(c.load_correction_file, "load_correction_file") &&
        Resolve(c.load_program_file, "load_program_file") &&
        Resolve(c.set_laser_mode, "set_laser_mode") && Resolve(c.set_standby, "set_standby") &&
        Resolve(c.set_scanner_delays, "set_scanner_delays") &&
        Resolve(c.set_laser_delays, "set_laser_delays") &&
        Resolve(c.stop_execution, "stop_execution") && Resolve(c.goto_xy, "goto_xy") &&
        Resolve(c.set_start_list, "set_start_list") && Resolve(c.set_jump_speed, "set_jump_speed") &&
        Resolve(c.jump_abs, "jump_abs") && Resolve(c.set_end_of_list, "set_end_of_list") &&
        Resolve(c.execute_list, "execute_list") && Resolve(c.start_loop, "start_loop") &&
        Resolve(c.laser_on_list, "laser_on_list") && Resolve(c.long_delay, "long_delay") &&
        Resolve(c.set_pixel_line, "set_pixel_line") && Resolve(c.set_pixel, "set_pixel") &&
        Resolve(c.get_status, "get_status");
    if (!all) {
        g_Library.close();
        return -1;
    }
    g_Calls = c;
    g_bBound = true;
    return 0;
}
