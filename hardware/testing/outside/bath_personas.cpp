#include "hardware/testing/outside/bath_personas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrola::hw::testing {

namespace {

std::string format(const char* f, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, f, v);
    return buffer;
}

double number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

uint8_t neslabChecksum(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    uint8_t sum = 0;
    for (size_t i = from; i < from + count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(~sum);
}

uint16_t crc16(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char piece[4];
        std::snprintf(piece, sizeof piece, "%02X", b);
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

// --- text instruments -----------------------------------------------------------

void LinePersona::ReplaceNext(std::string reply, int count) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < count; ++i) replacements_.push_back(reply);
}

void LinePersona::onByte(uint8_t byte) {
    if (byte == '\n' || byte == 0) return;
    if (byte != '\r') {
        pending_ += static_cast<char>(byte);
        return;
    }
    const std::string line = pending_;
    pending_.clear();
    record(line);
    std::string reply = Answer(line);
    if (!replacements_.empty()) {
        reply = replacements_.front();
        replacements_.pop_front();
    }
    send(reply);
}

JulaboPersona::JulaboPersona(std::string identity) : identity_(std::move(identity)) {}
JulaboPersona::~JulaboPersona() {
    stop();
}

double JulaboPersona::SetPoint() const {
    std::lock_guard guard(lock_);
    return values_.at("00");
}

std::string JulaboPersona::Answer(const std::string& line) {
    if (line == "version") return identity_ + "\r";
    if (line == "in_pv_00") return format("%.2f\r", sensor.Read());
    if (line == "in_pv_02") return format("%.2f\r", external);
    if (line.rfind("in_sp_", 0) == 0) return format("%.2f\r", values_[line.substr(6)]);
    if (line.rfind("out_sp_", 0) == 0 && line.size() > 10) {
        values_[line.substr(7, 2)] = number(line.substr(10));
        if (line.substr(7, 2) == "00") sensor.target = values_["00"];
        return {};
    }
    if (line == "in_mode_05") return std::to_string(mode05_) + "\r";
    if (line.rfind("out_mode_04 ", 0) == 0) mode04_ = std::atoi(line.c_str() + 12);
    if (line.rfind("out_mode_05 ", 0) == 0) mode05_ = std::atoi(line.c_str() + 12);
    return {};
}

ItcPersona::ItcPersona(int model) : model_(model) {}
ItcPersona::~ItcPersona() {
    stop();
}

int ItcPersona::Control() const {
    std::lock_guard guard(lock_);
    return control_;
}

int ItcPersona::Auto() const {
    std::lock_guard guard(lock_);
    return auto_;
}

double ItcPersona::SetPointKelvin() const {
    std::lock_guard guard(lock_);
    return setPoint_;
}

std::string ItcPersona::reading(double k) const {
    if (model_ == 502) {
        char text[32];
        const long tenths = std::lround(k * 10.0);
        std::snprintf(text, sizeof text, "R+%04ld%ld\r", tenths / 10, tenths % 10);
        return text;
    }
    return format("R%.2f\r", k);
}

std::string ItcPersona::Answer(const std::string& line) {
    if (line.empty()) return {};
    switch (line[0]) {
        case 'X': {
            char text[32];
            std::snprintf(text, sizeof text, "X0A%dC%dS00H1L0\r", auto_, control_);
            return text;
        }
        case 'C':
            control_ = std::atoi(line.c_str() + 1);
            return "C\r";
        case 'A':
            auto_ = std::atoi(line.c_str() + 1);
            return "A\r";
        case 'R':
            return reading(line == "R0" ? setPoint_ : kelvin);
        case 'T': {
            double k = number(line.substr(1));
            if (model_ == 502) k /= 10.0;
            if (k < 77.0 || k > 300.0 || (control_ != 1 && control_ != 3)) return "?T\r";
            setPoint_ = k;
            return "T\r";
        }
        default:
            return "?" + line + "\r";
    }
}

Ac200Persona::Ac200Persona() = default;
Ac200Persona::~Ac200Persona() {
    stop();
}

double Ac200Persona::SetPoint() const {
    std::lock_guard guard(lock_);
    return sensor.target;
}

bool Ac200Persona::Running() const {
    std::lock_guard guard(lock_);
    return running_;
}

std::string Ac200Persona::Answer(const std::string& line) {
    if (line == "R VE") return "Ver 2.1\r";
    if (line == "R T1") return format("T1 %.2f\r", sensor.Read());
    if (line == "R T2") return format("T2 %.2f\r", sensor.value + 1.0);
    if (line == "R SP") return format("SP %.2f\r", sensor.target);
    if (line == "R HA 0") return format("HA %.2f\r", high_);
    if (line == "R LA 0") return format("LA %.2f\r", low_);
    if (line.rfind("W SP ", 0) == 0) {
        sensor.target = number(line.substr(5));
        return "$\r";
    }
    if (line.rfind("W HA 0 ", 0) == 0) {
        high_ = number(line.substr(7));
        return "$\r";
    }
    if (line.rfind("W LA 0 ", 0) == 0) {
        low_ = number(line.substr(7));
        return "$\r";
    }
    if (line == "W GO 1") running_ = true;
    if (line == "W RR -1") running_ = false;
    if (line == "W GO 1" || line == "W RR -1") return "$\r";
    if (line.empty()) return {};
    return "?\r";
}

Rte111Persona::Rte111Persona(char units) : units_(units) {}
Rte111Persona::~Rte111Persona() {
    stop();
}

double Rte111Persona::SetPoint() const {
    std::lock_guard guard(lock_);
    return sensor.target;
}

std::string Rte111Persona::Answer(const std::string& line) {
    if (line == "RU") return std::string(1, units_) + "\r";
    if (line == "RT") return format("%.1f\r", sensor.Read());
    if (line == "RR") return format("%.1f\r", sensor.value + 2.0);
    if (line == "RS") return format("%.1f\r", sensor.target);
    if (line == "RH") return format("%.1f\r", high_);
    if (line == "RL") return format("%.1f\r", low_);
    if (line == "RW") return power_ ? "1\r" : "0\r";
    if (line.size() > 2 && line[0] == 'S' && (line[1] == 'S' || line[1] == 'H' || line[1] == 'L')) {
        const double value = number(line.substr(2));
        (line[1] == 'S' ? sensor.target : line[1] == 'H' ? high_ : low_) = value;
        return "\r";
    }
    if (line == "SO1" || line == "SO0") return "\r";
    if (line == "SW1" || line == "SW0") {
        power_ = line == "SW1";
        return "\r";
    }
    if (line == "Sr0" || line == "Sr1") return "\r";
    return "!\r";
}

QnwPersona::QnwPersona() = default;
QnwPersona::~QnwPersona() {
    stop();
}

double QnwPersona::SetPoint() const {
    std::lock_guard guard(lock_);
    return sensor.target;
}

int QnwPersona::Position() const {
    std::lock_guard guard(lock_);
    return position_;
}

void QnwPersona::SetBusyPolls(int polls) {
    std::lock_guard guard(lock_);
    busyPolls_ = polls;
}

std::string QnwPersona::Answer(const std::string& line) {
    if (line == "[F1 VN ?]") return "[F1 VN 4.1]";
    if (line == "[F1 ID ?]") return "[F1 ID TC-125]";
    if (line == "[F1 CT ?]") return format("[F1 CT %+.2f]", sensor.Read());
    if (line == "[F1 PT ?]") return format("[F1 PT %+.2f]", sensor.value + 0.5);
    if (line == "[F1 TT ?]") return format("[F1 TT %+.2f]", sensor.target);
    if (line == "[F1 MT ?]") return "[F1 MT +105.00]";
    if (line == "[F1 LT ?]") return "[F1 LT -20.00]";
    if (line.rfind("[F1 TT S ", 0) == 0) {
        sensor.target = number(line.substr(9));
        return "[F1 TT S]";
    }
    if (line == "[F1 TC +]" || line == "[F1 TC -]" || line == "[F1 PS +]" || line == "[F1 PS -]")
        return line;
    if (line == "[F2 DI]") return "[F2 DI]";
    if (line.rfind("[F2 DL ", 0) == 0) {
        position_ = std::atoi(line.c_str() + 7);
        remaining_ = busyPolls_;
        return {};
    }
    if (line == "[F2 PL ?]") return "[F2 DL " + std::to_string(position_) + "]";
    if (line == "[F2 ?]") {
        if (remaining_ > 0) {
            --remaining_;
            return "[F2 BUSY]";
        }
        return "[F2 OK]";
    }
    if (line.empty()) return {};
    return "?";
}

MicrolabPersona::MicrolabPersona(std::string firmware) : firmware_(std::move(firmware)) {}
MicrolabPersona::~MicrolabPersona() {
    stop();
}

int MicrolabPersona::Syringe(char unit) const {
    std::lock_guard guard(lock_);
    const auto it = syringe_.find(unit);
    return it == syringe_.end() ? 0 : it->second;
}

void MicrolabPersona::SetReady(bool ready) {
    std::lock_guard guard(lock_);
    ready_ = ready;
}

std::string MicrolabPersona::Answer(const std::string& line) {
    const std::string ack = "\x06";
    if (line == "1a") return "1a\r";
    if (line.size() < 2 || line[0] != 'a') return {};
    if (line == "aXR") return ack;
    if (line == "aU") return ack + firmware_ + "\r";
    if (line == "aF") return ack + (ready_ ? "Y\r" : "N\r");
    const char unit = line[1];
    if (line.size() > 3 && (line[2] == 'P' || line[2] == 'D') && line.back() == 'R') {
        const int steps = std::atoi(line.substr(3, line.size() - 4).c_str());
        syringe_[unit] += line[2] == 'P' ? steps : -steps;
        return ack + "\r";
    }
    if (line.size() == 5 && line.substr(2) == "YQP")
        return ack + std::to_string(syringe_[unit]) + "\r";
    if (line.size() == 5 && line.substr(2) == "LQP") return ack + "2\r";
    return ack + "\r";
}

// --- the "!101" Peltier controller ---------------------------------------------------

PeltierPersona::PeltierPersona() = default;
PeltierPersona::~PeltierPersona() {
    stop();
}

double PeltierPersona::Register(int reg) const {
    std::lock_guard guard(lock_);
    const auto it = registers_.find(reg);
    return it == registers_.end() ? 0.0 : it->second;
}

void PeltierPersona::SetWrongCheck(bool wrong) {
    std::lock_guard guard(lock_);
    wrongCheck_ = wrong;
}

void PeltierPersona::ReplaceNext(std::string reply) {
    std::lock_guard guard(lock_);
    replacements_.push_back(std::move(reply));
}

void PeltierPersona::onByte(uint8_t byte) {
    if (pending_.empty() && byte != '!') return;
    pending_ += static_cast<char>(byte);
    if (pending_.size() < 15) return;
    uint8_t x = 0;
    for (size_t i = 0; i < 15; ++i) x ^= static_cast<uint8_t>(pending_[i]);
    char check[4];
    std::snprintf(check, sizeof check, "%x", x);
    if (pending_.size() < 15 + std::string(check).size()) return;
    const std::string frame = pending_;
    pending_.clear();
    record(frame);
    if (frame.substr(15) != check) return;  // a bad frame gets no answer
    const int operation = frame[4] - '0';
    const int reg = std::atoi(frame.substr(5, 2).c_str());
    if (operation == 2) registers_[reg] = std::strtod(frame.substr(7, 8).c_str(), nullptr);
    const double value = registers_.count(reg) ? registers_[reg] : 0.0;
    char text[16];
    std::snprintf(text, sizeof text, "%+08.3f", value);
    std::string answer = "@" + frame.substr(1, 6) + "00" + std::string(text).substr(0, 8);
    uint8_t ax = 0;
    for (char c : answer) ax ^= static_cast<uint8_t>(c);
    if (wrongCheck_) ax = static_cast<uint8_t>(ax + 1);
    char answerCheck[4];
    std::snprintf(answerCheck, sizeof answerCheck, "%02x", ax);
    if (!replacements_.empty()) {
        send(replacements_.front());
        replacements_.pop_front();
        return;
    }
    send(answer + answerCheck + "\r");
}

// --- the NESLAB binary baths ----------------------------------------------------------

NeslabFramePersona::NeslabFramePersona() = default;
NeslabFramePersona::~NeslabFramePersona() {
    stop();
}

double NeslabFramePersona::Value(uint8_t readCommand) const {
    std::lock_guard guard(lock_);
    const auto it = values_.find(readCommand);
    return it == values_.end() ? 0.0 : it->second;
}

void NeslabFramePersona::SetValue(uint8_t readCommand, double value) {
    std::lock_guard guard(lock_);
    values_[readCommand] = value;
}

bool NeslabFramePersona::Running() const {
    std::lock_guard guard(lock_);
    return running_;
}

void NeslabFramePersona::SetQualifier(uint8_t qualifier) {
    std::lock_guard guard(lock_);
    qualifier_ = qualifier;
}

void NeslabFramePersona::SetBadChecksum(bool bad) {
    std::lock_guard guard(lock_);
    badChecksum_ = bad;
}

void NeslabFramePersona::SetWrongCommand(bool wrong) {
    std::lock_guard guard(lock_);
    wrongCommand_ = wrong;
}

void NeslabFramePersona::SetReplyCommand(int command) {
    std::lock_guard guard(lock_);
    replyCommand_ = command;
}

void NeslabFramePersona::SetValueCount(uint8_t count) {
    std::lock_guard guard(lock_);
    valueCount_ = count;
}

void NeslabFramePersona::SetSwitchByte(int byte) {
    std::lock_guard guard(lock_);
    switchByte_ = byte;
}

void NeslabFramePersona::onByte(uint8_t byte) {
    if (pending_.empty() && byte != 0xCA) return;  // the CR after a frame
    pending_.push_back(byte);
    if (pending_.size() < 5 || pending_.size() < static_cast<size_t>(6 + pending_[4])) return;
    const std::vector<uint8_t> request = pending_;
    pending_.clear();
    record(HexBytes(request));
    if (neslabChecksum(request, 1, 4 + request[4]) != request.back()) return;
    frame(request);
}

void NeslabFramePersona::reply(std::vector<uint8_t> bytes) {
    if (wrongCommand_) bytes[3] = static_cast<uint8_t>(bytes[3] ^ 0x01);
    if (replyCommand_ >= 0) bytes[3] = static_cast<uint8_t>(replyCommand_);
    uint8_t cs = neslabChecksum(bytes, 1, bytes.size() - 1);
    if (badChecksum_) cs = static_cast<uint8_t>(cs + 1);
    bytes.push_back(cs);
    send(std::string(bytes.begin(), bytes.end()));
}

void NeslabFramePersona::frame(const std::vector<uint8_t>& request) {
    const uint8_t command = request[3];
    const int factor = (qualifier_ & 0xF0) == 0x20 ? 100 : (qualifier_ & 0xF0) == 0x10 ? 10 : 1;
    auto valueReply = [&](uint8_t cmd, double value) {
        const auto count = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * factor)));
        reply({0xCA, 0x00, 0x01, cmd, valueCount_, qualifier_, static_cast<uint8_t>(count >> 8),
               static_cast<uint8_t>(count & 0xFF)});
    };
    switch (command) {
        case 0x20:
        case 0x21:
        case 0x70:
        case 0x60:
        case 0x40:
            valueReply(command, values_[command]);
            return;
        case 0xF0:
        case 0xE0:
        case 0xC0: {
            const auto count = static_cast<int16_t>(request[5] << 8 | request[6]);
            const uint8_t read = command == 0xF0 ? 0x70 : command == 0xE0 ? 0x60 : 0x40;
            values_[read] = static_cast<double>(count) / factor;
            valueReply(command, values_[read]);
            return;
        }
        case 0x09:
            reply({0xCA, 0x00, 0x01, 0x09, 0x05, static_cast<uint8_t>(running_ ? 0x08 : 0x00), 0, 0,
                   0, 0});
            return;
        case 0x81: {
            if (request[5] != 0x02) running_ = request[5] == 0x01;
            std::vector<uint8_t> bytes = {0xCA, 0x00, 0x01,
                                          0x81, 0x08,
                                          static_cast<uint8_t>(switchByte_ >= 0 ? switchByte_
                                                               : running_      ? 1
                                                                               : 0)};
            for (int i = 0; i < 7; ++i) bytes.push_back(0);
            reply(bytes);
            return;
        }
        default:
            reply({0xCA, 0x00, 0x01, command, 0x00});
            return;
    }
}

// --- the NKT laser ---------------------------------------------------------------------

NktPersona::NktPersona() = default;
NktPersona::~NktPersona() {
    stop();
}

int NktPersona::Emission() const {
    std::lock_guard guard(lock_);
    return emission_;
}

void NktPersona::SetEmission(int emission) {
    std::lock_guard guard(lock_);
    emission_ = emission;
}

int NktPersona::PowerTenths() const {
    std::lock_guard guard(lock_);
    return power_;
}

void NktPersona::SetPowerTenths(int tenths) {
    std::lock_guard guard(lock_);
    power_ = tenths;
}

void NktPersona::SetBadCrc(bool bad) {
    std::lock_guard guard(lock_);
    badCrc_ = bad;
}

void NktPersona::SetMalformedEscape(bool malformed) {
    std::lock_guard guard(lock_);
    malformed_ = malformed;
}

void NktPersona::onByte(uint8_t byte) {
    if (byte == 0x0D) {
        inFrame_ = true;
        escaped_ = false;
        pending_.clear();
        return;
    }
    if (!inFrame_) {
        // A byte outside any frame is recorded too: the laser would see it.
        record("stray " + HexBytes({byte}));
        return;
    }
    if (byte == 0x0A) {
        inFrame_ = false;
        message(pending_);
        return;
    }
    if (escaped_) {
        pending_.push_back(static_cast<uint8_t>(byte - 0x40));
        escaped_ = false;
    } else if (byte == 0x5E) {
        escaped_ = true;
    } else {
        pending_.push_back(byte);
    }
}

void NktPersona::message(const std::vector<uint8_t>& bytes) {
    record(HexBytes(bytes));
    if (bytes.size() < 6 || crc16(bytes) != 0) return;
    const uint8_t type = bytes[2], reg = bytes[3];
    if (type == 4 && reg == 0x64) {
        std::vector<uint8_t> m = {0x42, 0x0F, 8, 0x64, 0x5E, 0x01};
        for (char c : std::string("SuperK 1.2")) m.push_back(static_cast<uint8_t>(c));
        reply(m);
    } else if (type == 4 && reg == 0x37) {
        reply({0x42, 0x0F, 8, 0x37, static_cast<uint8_t>(power_ & 0xFF),
               static_cast<uint8_t>(power_ >> 8)});
    } else if (type == 5 && reg == 0x30 && bytes.size() >= 7) {
        emission_ = bytes[4];
        reply({0x42, 0x0F, 3, 0x30});
    } else if (type == 5 && reg == 0x37 && bytes.size() >= 8) {
        power_ = bytes[4] | bytes[5] << 8;
        reply({0x42, 0x0F, 3, 0x37});
    }
}

void NktPersona::reply(std::vector<uint8_t> m) {
    uint16_t crc = crc16(m);
    if (badCrc_) crc = static_cast<uint16_t>(crc ^ 0x0100);
    m.push_back(static_cast<uint8_t>(crc >> 8));
    m.push_back(static_cast<uint8_t>(crc & 0xFF));
    std::string frame = "\x0D";
    for (uint8_t b : m) {
        if (b == 0x0D || b == 0x0A || b == 0x5E) {
            frame += '\x5E';
            frame += static_cast<char>(b + 0x40);
        } else {
            frame += static_cast<char>(b);
        }
    }
    if (malformed_) frame.insert(frame.size() - 1, "\x5E\x41");
    frame += '\x0A';
    send(frame);
}

}  // namespace kestrola::hw::testing
