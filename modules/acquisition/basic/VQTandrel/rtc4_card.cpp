#include "rtc4_card.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/os/dynamic_library.h"

namespace {

// Every entry point of the card's library, in the order they are bound. A
// name not marked single is looked up first with the "n_" prefix (the call
// that names its card by number) and then as written.
struct EntryName {
    const char* name;
    bool single;
};
constexpr EntryName kEntryNames[] = {
    {"getmemory", true}, {"get_waveform", false}, {"measurement_status", false},
    {"load_varpolydelay", false}, {"load_program_file", false}, {"load_correction_file", false},
    {"load_z_table", false}, {"list_nop", false}, {"set_end_of_list", false},
    {"jump_abs_3d", false}, {"jump_abs", false}, {"mark_abs_3d", false}, {"mark_abs", false},
    {"jump_rel_3d", false}, {"jump_rel", false}, {"mark_rel_3d", false}, {"mark_rel", false},
    {"write_8bit_port_list", false}, {"write_da_1_list", false}, {"write_da_2_list", false},
    {"set_matrix_list", false}, {"set_defocus_list", false}, {"set_control_mode_list", false},
    {"set_offset_list", false}, {"long_delay", false}, {"laser_on_list", false},
    {"set_jump_speed", false}, {"set_mark_speed", false}, {"set_laser_delays", false},
    {"set_scanner_delays", false}, {"set_list_jump", false}, {"set_input_pointer", false},
    {"list_call", false}, {"list_return", false}, {"z_out_list", false},
    {"set_standby_list", false}, {"timed_jump_abs", false}, {"timed_mark_abs", false},
    {"timed_jump_rel", false}, {"timed_mark_rel", false}, {"set_laser_timing", false},
    {"set_wobbel_xy", false}, {"set_wobbel", false}, {"set_fly_x", false}, {"set_fly_y", false},
    {"set_fly_rot", false}, {"fly_return", false}, {"calculate_fly", false},
    {"write_io_port_list", false}, {"select_cor_table_list", false}, {"set_wait", false},
    {"simulate_ext_start", false}, {"write_da_x_list", false}, {"set_pixel_line", false},
    {"set_pixel", false}, {"set_extstartpos_list", false}, {"laser_signal_on_list", false},
    {"laser_signal_off_list", false}, {"set_firstpulse_killer_list", false},
    {"set_io_cond_list", false}, {"clear_io_cond_list", false}, {"list_jump_cond", false},
    {"list_call_cond", false}, {"save_and_restart_timer", false},
    {"set_ext_start_delay_list", false}, {"set_trigger", false}, {"arc_rel", false},
    {"arc_abs", false}, {"get_input_pointer", false}, {"select_rtc", true},
    {"rtc4_count_cards", true}, {"get_status", false}, {"read_status", false},
    {"get_startstop_info", false}, {"get_marking_info", false}, {"get_dll_version", true},
    {"set_start_list_1", false}, {"set_start_list_2", false}, {"set_start_list", false},
    {"execute_list_1", false}, {"execute_list_2", false}, {"execute_list", false},
    {"write_8bit_port", false}, {"write_io_port", false}, {"auto_change", false},
    {"auto_change_pos", false}, {"aut_change", true}, {"start_loop", false}, {"quit_loop", false},
    {"set_list_mode", false}, {"stop_execution", false}, {"read_io_port", false},
    {"write_da_1", false}, {"write_da_2", false}, {"set_max_counts", false}, {"get_counts", false},
    {"set_matrix", false}, {"set_offset", false}, {"goto_xyz", false}, {"goto_xy", false},
    {"get_hex_version", false}, {"disable_laser", false}, {"enable_laser", false},
    {"stop_list", false}, {"restart_list", false}, {"get_xyz_pos", false}, {"get_xy_pos", false},
    {"select_list", false}, {"z_out", false}, {"set_firstpulse_killer", false},
    {"set_standby", false}, {"laser_signal_on", false}, {"laser_signal_off", false},
    {"set_delay_mode", false}, {"set_piso_control", false}, {"select_status", false},
    {"get_encoder", false}, {"select_cor_table", false}, {"execute_at_pointer", false},
    {"get_head_status", false}, {"simulate_encoder", false}, {"set_hi", false},
    {"release_wait", false}, {"get_wait_status", false}, {"set_control_mode", false},
    {"set_laser_mode", false}, {"set_ext_start_delay", false}, {"home_position", false},
    {"set_rot_center", false}, {"dsp_start", false}, {"write_da_x", false}, {"read_ad_x", false},
    {"read_pixel_ad", false}, {"get_z_distance", false}, {"get_io_status", false},
    {"get_time", false}, {"set_defocus", false}, {"set_softstart_mode", false},
    {"set_softstart_level", false}, {"control_command", false}, {"load_cor", true},
    {"load_pro", true}, {"get_serial_number", false}, {"get_rtc_version", false},
    {"get_hi_data", true}, {"auto_cal", false}, {"get_list_space", false}, {"teachin", true},
    {"get_value", false}, {"set_io_bit", false}, {"clear_io_bit", false}, {"move_to", false},
};

constexpr size_t EntryCount() {
    size_t count = 0;
    for (const EntryName& e : kEntryNames) count += e.single ? 1 : 2;
    return count;
}
static_assert(EntryCount() == 295, "the card library's entry points, card-numbered variants counted");

kestrola::os::DynamicLibrary g_Library;  // never closed: the card keeps running its lists
std::array<void*, EntryCount()> g_Entries{};  // filled in the list's order, null where absent
VQRtc4Calls g_Calls;
bool g_bBound = false;

// The slot of the plain variant of a name, or null for a name not listed.
void* PlainEntry(const char* name) {
    size_t slot = 0;
    for (const EntryName& e : kEntryNames) {
        if (!e.single) ++slot;  // the "n_" variant comes first
        if (std::strcmp(e.name, name) == 0) return g_Entries[slot];
        ++slot;
    }
    return nullptr;
}

template <typename Function>
bool Take(Function& call, const char* name) {
    call = reinterpret_cast<Function>(PlainEntry(name));
    return call != nullptr;
}

}  // namespace

const VQRtc4Calls& Rtc4() {
    return g_Calls;
}

size_t Rtc4EntryCount() {
    return g_Entries.size();
}

size_t Rtc4BoundEntries() {
    size_t bound = 0;
    for (void* entry : g_Entries) bound += entry != nullptr;
    return bound;
}

int32_t BindRTC4(const std::vector<std::filesystem::path>& folders) {
    if (g_bBound) return -2;
    if (!g_Library.openByName("RTC4DLL.DLL", folders)) return -1;
    size_t slot = 0;
    for (const EntryName& e : kEntryNames) {
        if (!e.single) g_Entries[slot++] = g_Library.symbol(("n_" + std::string(e.name)).c_str());
        g_Entries[slot++] = g_Library.symbol(e.name);
    }
    VQRtc4Calls c;
    const bool all =
        Take(c.load_correction_file, "load_correction_file") &&
        Take(c.load_program_file, "load_program_file") && Take(c.set_laser_mode, "set_laser_mode") &&
        Take(c.set_standby, "set_standby") && Take(c.set_scanner_delays, "set_scanner_delays") &&
        Take(c.set_laser_delays, "set_laser_delays") && Take(c.stop_execution, "stop_execution") &&
        Take(c.goto_xy, "goto_xy") && Take(c.set_start_list, "set_start_list") &&
        Take(c.set_jump_speed, "set_jump_speed") && Take(c.jump_abs, "jump_abs") &&
        Take(c.set_end_of_list, "set_end_of_list") && Take(c.execute_list, "execute_list") &&
        Take(c.start_loop, "start_loop") && Take(c.laser_on_list, "laser_on_list") &&
        Take(c.long_delay, "long_delay") && Take(c.set_pixel_line, "set_pixel_line") &&
        Take(c.set_pixel, "set_pixel") && Take(c.get_status, "get_status");
    if (!all) {  // a call the mirror makes is missing: the card counts as not loaded
        g_Entries.fill(nullptr);
        g_Library.close();
        return -1;
    }
    g_Calls = c;
    g_bBound = true;
    return 0;
}
