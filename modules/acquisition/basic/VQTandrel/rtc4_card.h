#pragma once
// The calls the scan mirror makes on the RTC4 scan card's library
// ("RTC4DLL.DLL", opened as RTC4DLL.so or libRTC4DLL.so), resolved by name.
// A library that lacks one of them counts as not loaded. 16-bit values of
// the card travel as int; the library keeps the card's own meaning of them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct VQRtc4Calls {
    // The loads answer a 16-bit error code, 0 for success.
    uint16_t (*load_correction_file)(const char* file, int table, double kx, double ky, double angle,
                                     double xOffset, double yOffset) = nullptr;
    uint16_t (*load_program_file)(const char* file) = nullptr;
    void (*set_laser_mode)(int mode) = nullptr;
    void (*set_standby)(int half, int pulse) = nullptr;
    void (*set_scanner_delays)(int jump, int mark, int polygon) = nullptr;
    void (*set_laser_delays)(int on, int off) = nullptr;
    void (*stop_execution)() = nullptr;
    void (*goto_xy)(int x, int y) = nullptr;
    void (*set_start_list)(int list) = nullptr;
    void (*set_jump_speed)(double speed) = nullptr;
    void (*jump_abs)(int x, int y) = nullptr;
    void (*set_end_of_list)() = nullptr;
    void (*execute_list)(int list) = nullptr;
    void (*start_loop)() = nullptr;
    void (*laser_on_list)(int ticks) = nullptr;
    void (*long_delay)(int ticks) = nullptr;
    void (*set_pixel_line)(int mode, int period, double dx, double dy) = nullptr;
    void (*set_pixel)(int pulse, int channel, int analog) = nullptr;
    void (*get_status)(uint16_t* status, uint16_t* position) = nullptr;
};

// Binds the library once per process: -2 when it is bound already, -1 when
// it cannot be opened from the folders or lacks a call, else 0. Every entry
// point the library is known to have is looked up into one table (295 slots,
// the card-numbered "n_" variants among them); the calls above are taken
// from it.
int32_t BindRTC4(const std::vector<std::filesystem::path>& folders);
const VQRtc4Calls& Rtc4();
size_t Rtc4EntryCount();
size_t Rtc4BoundEntries();
