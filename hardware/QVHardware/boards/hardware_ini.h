#pragma once
// The HARDWARE.INI model of the Ordavex acquisition controller (eight
// monochromator assignments with their accessory drives, grating
// densities, input modules, chopper, phosphorimeter, lifetime and shutter
// settings), its parser and its writer, and the CRC-16/XMODEM of the file
// transfer. The parser builds a model apart and hands it over only when
// the text parsed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct QVHardwareIniModel {
    struct Assignment {
        int32_t physical = 0;  // 1 to 8, 0 none, -1 filter
        int32_t type = 0;      // 0 to 255
        int32_t address = 0;
        int32_t axis = 0;
        bool operator==(const Assignment&) const = default;
    };
    std::array<std::array<float, 3>, 8> gratings{};
    std::array<int32_t, 8> modules{};
    std::array<Assignment, 8> monos{};
    // As read: the type code with the axis in bits 8 to 15.
    std::array<std::array<int32_t, 16>, 8> accessories{};
    int32_t chopper = 0, polarizerWait = 0, turretWait = 0, noCom = 0, phosphorimeter = 0,
            lifetime = 0, shutter = 1;
    std::string model;

    // The pair {type, axis} of accessory entry n of monochromator m.
    int32_t AccessoryType(size_t m, size_t n) const { return accessories[m][n] & 0xFF; }
    int32_t AccessoryAxis(size_t m, size_t n) const { return (accessories[m][n] >> 8) & 0xFF; }
    bool operator==(const QVHardwareIniModel&) const = default;
};

// 0 when parsed; 1 when a grating density or input module is missing (the
// model is then left as it was).
int32_t QVParseHardwareIni(std::string_view text, QVHardwareIniModel* model);
std::string QVWriteHardwareIni(const QVHardwareIniModel& model);
// The family of the first known monochromator type (the turret-wait and
// no-COM flags follow from it).
void QVClassifyHardwareIni(QVHardwareIniModel* model);
// An accessory code as read into type + axis << 8.
int32_t QVAccessoryFromCode(int32_t code);

uint16_t QVCrc16Xmodem(const uint8_t* bytes, size_t count);
