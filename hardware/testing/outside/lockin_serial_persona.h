#pragma once
// The EG&G lock-in on its serial line, as its manual describes the line:
// every character of a command is echoed as it arrives; the carriage return
// that ends the command is answered by CR LF, then the reply, ended by CR.
// "ID" answers the model, "XY." "x,y" and "MP." "r,theta" (decimal texts);
// any other command answers only the CR LF. Every received command is
// recorded without its CR; characters after a broken echo are kept as they
// came (received()).

#include <string>

#include "hardware/testing/mono/motor_board_persona.h"

namespace kestrola::hw::testing {

class EggSerialLockinPersona : public PtyPersona {
public:
    explicit EggSerialLockinPersona(std::string model = "7265");
    ~EggSerialLockinPersona() override;
    double x = 0.2, y = -0.1, r = 0.25, theta = 45.0;
    // From now on every echo is another character (a line that garbles).
    void GarbleEcho();
    // Every byte received so far.
    std::string received() const;

protected:
    void onByte(uint8_t byte) override;

private:
    std::string model_, pending_, received_;
    bool garble_ = false;
};

// The SR810/830/850 on its serial line: no echo; a command ends at its
// carriage return, a reply is its text ended by CR. "*IDN?" answers the
// identity, "AGAN" nothing (the auto-gain then runs for autoGainPolls
// "STB?1" polls, each answering "1" while it runs and "0" after it),
// "SNAP?1,2,3,4,5" the five values separated by commas. Every received
// command is recorded without its CR.
class Sr8xxSerialLockinPersona : public PtyPersona {
public:
    explicit Sr8xxSerialLockinPersona(
        std::string identity = "Stanford_Research_Systems,SR830,s/n7,ver1.07");
    ~Sr8xxSerialLockinPersona() override;
    double values[5] = {1.5, -2.5, 3.0, 45.0, 0.25};
    int autoGainPolls = 1;
    // Every byte received so far.
    std::string received() const;

protected:
    void onByte(uint8_t byte) override;

private:
    std::string identity_, pending_, received_;
    int running_ = 0;
};

}  // namespace kestrola::hw::testing
