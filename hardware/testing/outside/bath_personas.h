#pragma once
// Temperature controllers, baths, the titrator and the NKT laser on the far
// side of a pseudo-terminal, each speaking its instrument's protocol with a
// state of its own: a set point and limits, a sensor that follows the set
// point as a first-order lag (each reading moves it half-way), the run
// switch, the syringe position, the emission and power. Faults are injected
// by the test: silence (goSilent), the next replies replaced (ReplaceNext),
// a wrong check value, a refusal answer; and those of the transport
// (PtyPersona): a reply that streams without end, one that dribbles, each
// reply answering the request before.
//
// Every received command is recorded (commands()); text protocols record
// the line without its terminator, binary ones the frame as hex
// ("CA 00 01 20 00 DE").

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hardware/testing/mono/motor_board_persona.h"

namespace kestrola::hw::testing {

// A sensor that follows its set point: each reading moves half-way.
struct FirstOrderSensor {
    double value = 20.0;
    double target = 20.0;
    double Read() {
        value += (target - value) * 0.5;
        return value;
    }
};

std::string HexBytes(const std::vector<uint8_t>& bytes);

// Text instruments: a command is the bytes up to CR (LF and NUL dropped).
class LinePersona : public PtyPersona {
public:
    // The next `count` replies are `reply` instead of the instrument's own.
    void ReplaceNext(std::string reply, int count = 1);

protected:
    // The reply to one command line (empty: no reply).
    virtual std::string Answer(const std::string& line) = 0;
    void onByte(uint8_t byte) override;

private:
    std::string pending_;
    std::deque<std::string> replacements_;
};

// Julabo bath: "version", "in_pv_00"/"in_pv_02", "in_sp_00/03/04",
// "out_sp_00/03/04 <value>", "in_mode_05", "out_mode_04/05 <flag>".
class JulaboPersona : public LinePersona {
public:
    explicit JulaboPersona(std::string identity = "JULABO HD-4 VERSION 2.0");
    ~JulaboPersona() override;
    double SetPoint() const;
    FirstOrderSensor sensor;
    double external = 30.0;

protected:
    std::string Answer(const std::string& line) override;

private:
    std::string identity_;
    std::map<std::string, double> values_{{"00", 20.0}, {"03", 80.0}, {"04", -10.0}};
    int mode04_ = 0, mode05_ = 0;
};

// Oxford ITC502/ITC503: "X" status "X0A<a>C<c>S00H1L0", "C<d>", "A<d>",
// "R1" temperature, "R0" set point (ITC502 "R+02935" for 293.5 K, ITC503
// "R293.50"), "T<value>" ("?T" outside 77-300 K).
class ItcPersona : public LinePersona {
public:
    explicit ItcPersona(int model);
    ~ItcPersona() override;
    int Control() const;
    int Auto() const;
    double SetPointKelvin() const;
    double kelvin = 293.5;

protected:
    std::string Answer(const std::string& line) override;

private:
    std::string reading(double k) const;
    int model_;
    int control_ = 0, auto_ = 0;
    double setPoint_ = 293.5;
};

// NESLAB AC200: "R VE", "R T1"/"R T2", "R SP", "R HA 0", "R LA 0",
// "W SP <v>", "W HA 0 <v>", "W LA 0 <v>", "W GO 1", "W RR -1"; writes are
// answered "$".
class Ac200Persona : public LinePersona {
public:
    Ac200Persona();
    ~Ac200Persona() override;
    double SetPoint() const;
    bool Running() const;
    FirstOrderSensor sensor;

protected:
    std::string Answer(const std::string& line) override;

private:
    double high_ = 90.0, low_ = -20.0;
    bool running_ = false;
};

// NESLAB RTE-111: "RU" ("C" or "F"), "RT", "RR", "RS", "RH", "RL", "RW",
// "SS<v>", "SH<v>", "SL<v>", "SO1"/"SO0", "SW1"/"SW0", "Sr0"/"Sr1";
// errors begin with "!".
class Rte111Persona : public LinePersona {
public:
    explicit Rte111Persona(char units = 'C');
    ~Rte111Persona() override;
    double SetPoint() const;
    FirstOrderSensor sensor;

protected:
    std::string Answer(const std::string& line) override;

private:
    char units_;
    double high_ = 90.0, low_ = -20.0;
    bool power_ = false;
};

// Quantum Northwest: "[F1 VN ?]", "[F1 ID ?]", "[F1 CT ?]", "[F1 PT ?]",
// "[F1 TT ?]", "[F1 TT S <v>]", "[F1 MT ?]", "[F1 LT ?]", "[F1 TC +/-]",
// "[F1 PS +/-]"; the sample changer "[F2 DI]", "[F2 DL <n>]", "[F2 PL ?]",
// "[F2 ?]" (busy for BusyPolls checks after a move).
class QnwPersona : public LinePersona {
public:
    QnwPersona();
    ~QnwPersona() override;
    double SetPoint() const;
    int Position() const;
    void SetBusyPolls(int polls);
    FirstOrderSensor sensor;

protected:
    std::string Answer(const std::string& line) override;

private:
    int position_ = 1;
    int busyPolls_ = 0, remaining_ = 0;
};

// Hamilton Microlab: "1a" ("1a"), "a..." commands acknowledged with 0x06,
// queries and moves followed by a text; "aU" answers the firmware text,
// "a<u>YQP" the syringe position in steps, "aF" "Y" when ready.
class MicrolabPersona : public LinePersona {
public:
    explicit MicrolabPersona(std::string firmware = "DV02.03");
    ~MicrolabPersona() override;
    int Syringe(char unit) const;
    void SetReady(bool ready);

protected:
    std::string Answer(const std::string& line) override;

private:
    std::string firmware_;
    std::map<char, int> syringe_;
    bool ready_ = true;
};

// The "!101" Peltier controller: raw frames of 15 characters and their
// check value; answers "@" + characters 2 to 7 + "00" + eight value
// characters + two-digit check + CR.
class PeltierPersona : public PtyPersona {
public:
    PeltierPersona();
    ~PeltierPersona() override;
    double Register(int reg) const;
    // Answers carry a check value off by one.
    void SetWrongCheck(bool wrong);
    // The next answer is `reply` instead of the controller's own.
    void ReplaceNext(std::string reply);

protected:
    void onByte(uint8_t byte) override;

private:
    std::string pending_;
    std::deque<std::string> replacements_;
    std::map<int, double> registers_{{1, 22.5}, {9, 31.25}, {3, 20.0}, {31, 80.0}, {32, -10.0}};
    bool wrongCheck_ = false;
};

// The NESLAB binary baths (RTE-7 and Thermo NESLAB): frames CA 00 01 cmd n
// data cs, a trailing CR ignored. Reads 0x20/0x21/0x70/0x60/0x40 answer
// nine bytes with the qualifier and the value in counts of the factor;
// writes 0xF0/0xE0/0xC0 store; 0x09 answers the status (bit 3 of its first
// byte: running); 0x81 switches (01 on, 00 off, 02 unchanged) and answers
// fourteen bytes.
class NeslabFramePersona : public PtyPersona {
public:
    NeslabFramePersona();
    ~NeslabFramePersona() override;
    double Value(uint8_t readCommand) const;
    void SetValue(uint8_t readCommand, double value);
    bool Running() const;
    // The qualifier of value replies (0x11: tenths, 0x21: hundredths).
    void SetQualifier(uint8_t qualifier);
    void SetBadChecksum(bool bad);
    // Replies carry this command byte instead of the request's.
    void SetWrongCommand(bool wrong);
    // Replies carry this command byte (-1: the request's, or its wrong one).
    void SetReplyCommand(int command);
    // Value replies announce this many data bytes (still nine bytes long).
    void SetValueCount(uint8_t count);
    // On/off replies carry this first data byte instead of the state (-1: the state).
    void SetSwitchByte(int byte);

protected:
    void onByte(uint8_t byte) override;

private:
    void frame(const std::vector<uint8_t>& request);
    void reply(std::vector<uint8_t> bytes);

    std::vector<uint8_t> pending_;
    std::map<uint8_t, double> values_{
        {0x20, 21.5}, {0x21, 24.0}, {0x70, 20.0}, {0x60, 80.0}, {0x40, -10.0}};
    bool running_ = false;
    uint8_t qualifier_ = 0x11;
    bool badChecksum_ = false, wrongCommand_ = false;
    int replyCommand_ = -1;
    uint8_t valueCount_ = 3;
    int switchByte_ = -1;
};

// The NKT laser's main module at address 15: read 0x64 answers a two-byte
// version code (0x5E 0x01, sent escaped) and the version text, read 0x37 the power in tenths, writes 0x30 and 0x37 are
// acknowledged (type 3).
class NktPersona : public PtyPersona {
public:
    NktPersona();
    ~NktPersona() override;
    int Emission() const;
    void SetEmission(int emission);
    int PowerTenths() const;
    void SetPowerTenths(int tenths);
    void SetBadCrc(bool bad);
    // Replies with an escape byte followed by an invalid byte.
    void SetMalformedEscape(bool malformed);

protected:
    void onByte(uint8_t byte) override;

private:
    void message(const std::vector<uint8_t>& bytes);
    void reply(std::vector<uint8_t> message);

    std::vector<uint8_t> pending_;
    bool inFrame_ = false, escaped_ = false;
    int emission_ = 0, power_ = 500;
    bool badCrc_ = false, malformed_ = false;
};

}  // namespace kestrola::hw::testing
