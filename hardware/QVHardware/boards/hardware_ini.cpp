#include "hardware/QVHardware/boards/hardware_ini.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "hardware/QVHardware/mono/mw_based_controller.h"

namespace {

// The token cursor: blanks, tabs, CR and LF separate; ";" comments to the
// end of the line.
class Tokens {
public:
    explicit Tokens(std::string_view text) : m_Text(text) {}
    std::optional<std::string> Word() {
        skip();
        if (m_At >= m_Text.size()) return std::nullopt;
        const size_t start = m_At;
        while (m_At < m_Text.size() && !separator(m_Text[m_At]) && m_Text[m_At] != ';') ++m_At;
        std::string word(m_Text.substr(start, m_At - start));
        if (word.size() > 79) word.resize(79);
        return word;
    }
    std::optional<double> Number() {
        const auto word = Word();
        if (!word) return std::nullopt;
        return std::atof(word->c_str());
    }
    // A number as a 32-bit integer (truncated, held to the range).
    std::optional<int32_t> Integer() {
        const auto v = Number();
        if (!v) return std::nullopt;
        return kestrola::hw::TruncInt32(*v);
    }
    std::optional<int32_t> Hex() {
        const auto word = Word();
        if (!word) return std::nullopt;
        unsigned value = 0;
        std::sscanf(word->c_str(), "%x", &value);
        return static_cast<int32_t>(value);
    }

private:
    static bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skip() {
        while (m_At < m_Text.size()) {
            if (separator(m_Text[m_At])) {
                ++m_At;
            } else if (m_Text[m_At] == ';') {
                while (m_At < m_Text.size() && m_Text[m_At] != '\n') ++m_At;
            } else {
                break;
            }
        }
    }
    std::string_view m_Text;
    size_t m_At = 0;
};

struct CrcTable {
    uint16_t entry[256];
    CrcTable() {
        for (int b = 0; b < 256; ++b) {
            uint16_t crc = static_cast<uint16_t>(b << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            entry[b] = crc;
        }
    }
};
const CrcTable kTable;

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char buffer[256];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

}  // namespace

uint16_t QVCrc16Xmodem(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kTable.entry[(crc >> 8) ^ bytes[i]]);
    return crc;
}

int32_t QVAccessoryFromCode(int32_t code) {
    switch (code) {
        case 0x11:
            return 0x111;
        case 0x12:
            return 0x211;
        case 0x13:
            return 0x311;
        case 0x30:
        case 0x32:
        case 0x34:
        case 0x73:
        case 0x74:
            return code | 0x100;
        case 0x31:
        case 0x33:
        case 0x35:
        case 0x70:
        case 0x71:
        case 0x72:
            return code | 0x200;
        case 0x50:
            return 0x150;
        case 0x52:
            return 0x152;
        case 0x53:
            return 0x252;
        case 0x54:
            return 0x352;
        case 0x55:
            return 0x250;
        case 0x56:
            return 0x350;
        default:
            return code;
    }
}

int32_t QVParseHardwareIni(std::string_view text, QVHardwareIniModel* target) {
    QVHardwareIniModel model = *target;
    Tokens t(text);
    auto skip = [&](int n) {
        for (int i = 0; i < n; ++i) t.Word();
    };
    auto integer = [&](int32_t* into) {
        if (const auto v = t.Integer()) *into = *v;
    };
    auto signedByte = [&](int32_t* into) {
        if (const auto v = t.Integer()) *into = static_cast<int8_t>(*v);
    };
    skip(1);  // 1: connected
    if (const auto w = t.Word()) model.model = *w == "-" ? std::string() : *w;
    skip(1);  // 3: instrument type
    for (size_t m = 0; m < 8; ++m) {
        auto& mono = model.monos[m];
        signedByte(&mono.physical);
        if (const auto v = t.Integer()) mono.type = *v & 0xFF;
        if (const auto v = t.Hex()) mono.address = *v;
        signedByte(&mono.axis);
        for (size_t n = 0; n < 16; ++n)
            if (const auto v = t.Hex()) model.accessories[m][n] = QVAccessoryFromCode(*v);
    }
    int32_t chopper = model.chopper;
    integer(&chopper);
    model.chopper = chopper & 0xFF;
    skip(8);  // 6 to 13
    integer(&model.shutter);
    skip(2);  // 15: the safety limits
    skip(7);  // 16 to 22
    if (const auto v = t.Integer()) model.polarizerWait = *v == 3500 ? 1 : 0;
    skip(1);  // 24: the turret wait
    integer(&model.phosphorimeter);
    skip(6);  // 26 to 31
    if (const auto w = t.Word()) {
        std::string lower = *w;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        model.lifetime = lower == "lifetime.ini" ? 1 : 0;
    }
    skip(5);  // 33 to 37
    for (auto& row : model.gratings)
        for (float& density : row) {
            const auto v = t.Number();
            if (!v) return 1;
            // Held to the float's range: a larger finite number has no float.
            constexpr double kMost = std::numeric_limits<float>::max();
            density = static_cast<float>(std::isfinite(*v) ? std::clamp(*v, -kMost, kMost) : *v);
        }
    for (int32_t& module : model.modules) {
        const auto v = t.Integer();
        if (!v) return 1;
        module = *v;
    }
    *target = model;
    return 0;
}

void QVClassifyHardwareIni(QVHardwareIniModel* model) {
    int32_t family = 0;
    int32_t count = 0;
    for (const auto& mono : model->monos) {
        if (!family) {
            if (mono.type == 10 || mono.type == 11 || mono.type == 19 || mono.type == 25)
                family = 3;
            if (mono.type == 41 || mono.type == 42 || mono.type == 43 || mono.type == 48)
                family = 1;
        }
        if (mono.type == 43 || mono.type == 48) model->turretWait = 1;
        if (mono.type != 0 && mono.type != 255) ++count;
    }
    const size_t at = model->model.find("RK8-");
    if (family == 1 && at != std::string::npos &&
        static_cast<int32_t>(model->model.size()) - 4 == count && model->monos[0].physical == 5)
        model->noCom = 1;
}

std::string QVWriteHardwareIni(const QVHardwareIniModel& m) {
    std::string s;
    s += format("        ; for ver >= %d.%02d\n", 5, 8);
    s += "1       ; nonzero when hardware is connected (ignored)\n\n";
    s += format("%-8s; model number string (ignored)\n", m.model.empty() ? "-" : m.model.c_str());
    s += "1       ; instrument_type (ignored)\n\n";
    for (const char* line :
         {"        ; 8 Monochromator assignments in logical order (EX1, EX2, EM1, ...)\n",
          "        ; Each entry has format:\n",
          "        ;  line 1:  physical#  mono_type  hardware_address  hardware_axis\n",
          "        ;  line 2:  accessory types (in Hex) by sequential addresses that\n",
          "        ;           would be used in a multiplexed drive, If not a\n",
          "        ;           multiplexed drive, the order is unimportant. The first\n",
          "        ;           entry is always the drive type\n", "        ;\n",
          "        ; where: physical# is 1, 2, ... 8, OR 0 for no mono, OR -1 for filter\n",
          "        ;        mono_type is as defined in mono.prm\n",
          "        ;        hardware_address is 0 (for none) or Hex address of the\n",
          "        ;               driver as appropriate\n",
          "        ;        hardware_axis is 0 for single axis drivers,\n",
          "        ;               and 1, 2, etc. for multi-axis drivers\n",
          "        ;   NOTE: no two physical# should be the same unless 0 or -1\n"})
        s += line;
    for (size_t i = 0; i < 8; ++i) {
        const auto& mono = m.monos[i];
        s += format("%d %d %X %d\n", mono.physical, mono.type, mono.address, mono.axis);
        s += " ";
        for (size_t n = 0; n < 16; ++n) {
            s += format("%X ", m.AccessoryType(i, n));
            if (n % 4 == 3 && n != 15) s += " ";
        }
        s += "\n\n";
    }
    const bool newChopper = m.chopper > 3;
    s += format("%d       ; chopper type can be 0 - No chopper\n", m.chopper);
    for (const char* line :
         {"        ;     1 - 4-blade chopper\n", "        ;     2 - 8-blade chopper\n",
          "        ;     3 - double chopper\n", "        ;     4 - new 4-blade chopper\n",
          "        ;     5 - new 8-blade chopper\n"})
        s += line;
    s += format("%-8s; starting dac value for single chopper\n", newChopper ? "1" : "2");
    s += "        ;     1 for new type, 2 for old style\n";
    s += "1500    ; time (msec < 8000) to wait for chopper to move\n";
    s += "500     ; time (msec < 8000) to wait for chopper to stop\n";
    s += format("%-8s; single chopper max wait for speed to settle (msec < 65000)\n",
                newChopper ? "2000" : "16000");
    s += "        ;     2000 for new type, 16000 for old type\n";
    s += format("%-8s; min_chop_pulse (setting chopper - msec > 1)\n",
                m.chopper == 3 ? "100" : "10");
    s += "        ;     100 for double type, 10 for all others\n";
    s += format("%-8s; max_chop_pulse (setting chopper - msec > min_chop_pulse)\n",
                m.chopper == 3 ? "800" : "400");
    s += "        ;     800 for double type, 400 for all others\n";
    s += "2       ; off_time_chop_pulse (setting chopper - msec > 1)\n";
    s += "10      ; number of times to repeat each pulse (>= 2)\n\n";
    s += format("%d       ; shutter_logical_type (ignored)\n", m.shutter);
    s += "        ;     1 auto shutter\n        ;     0 no shutter\n        ;    -1 manual "
         "shutter\n\n";
    s += "1.0 1.0 ; low and high safety shutter limits in scan units of EM1 (ignored)\n\n";
    s +=
        "7       ; PC interrupt line for timer or cti card\n        ; Must not be 5 on XT's!!!\n\n";
    s += "6500    ; HV settling time in msec\n\n";
    s += "10      ; wait for gain change relays in msec\n";
    s += "100     ; wait for shutter operation in msec\n";
    s += "5000    ; minimum off time for chattering shutter in msec\n\n";
    s += "4000    ; wait for filter wheel operation in msec (ignored)\n";
    s += "15000   ; wait for mirror operation in msec\n";
    s += format("%-8s; wait for polarizer to turn in msec\n", m.polarizerWait ? "3500" : "16000");
    s += "        ;     3500 for the fast polarizer\n";
    bool turret = m.turretWait != 0;
    for (const auto& mono : m.monos) turret = turret || mono.type == 43 || mono.type == 48;
    s += format("%-8s; wait for turret operation in msec\n", turret ? "45000" : "10000");
    s += "        ;     45000 for the large drives, 10000 for the others\n\n";
    s += format("%d       ; 1 -> phos is there, 2 -> external trigger, 0 -> not there\n",
                m.phosphorimeter);
    s += format("%-8s; serial port of the phosphorimeter controller (COM1, COM2 or NOCOM)\n",
                m.noCom ? "NOCOM" : "COM2");
    s += "3       ; interrupt line of that port\n";
    s += "19200   ; phos <= 19.2k standard baud 9600\n";
    s += format("%-8s; time for phos source mirror to move if present\n",
                m.phosphorimeter == 2 ? "5000" : "0");
    s += "        ; 0 if absent, 5000 if present\n";
    s += "30      ; minimum time per flash (msec)\n";
    s += "20      ; reference detector window time (microseconds)\n\n";
    s += m.lifetime ? "lifetime.ini\n\n" : "nolife.ini\n\n";
    s += "3               ; array detector is mounted on mono: (ignored)\n";
    s += "                ;     0 assumed Emission 1\n                ;     1 Excitation 1\n";
    s += "                ;     2 Excitation 2\n                ;     3 Emission 1\n";
    s += "                ;     4 Emission 2\n\n";
    s += "0               ; array is on port on mono: (ignored)\n";
    s += "                ;     0 front\n                ;     1 side\n\n";
    s += "3               ; array powered shutter port on mono: (ignored)\n";
    s += "                ;     0 none\n                ;     1 front entrance\n";
    s += "                ;     2 side entrance\n                ;     3 on detector\n\n";
    s += format("%-16.1f; output focal length (ignored)\n", 1000.0);
    s += "0.              ; angle of incline of focal plane (ignored)\n\n";
    for (size_t i = 0; i < 8; ++i)
        s += format("%11.6f %11.6f %11.6f ; act. grating virtual mono %d\n", m.gratings[i][0],
                    m.gratings[i][1], m.gratings[i][2], static_cast<int>(i));
    for (size_t i = 0; i < 8; ++i)
        s += format("%d     ; input module %d\n", m.modules[i], static_cast<int>(i));
    return s;
}
