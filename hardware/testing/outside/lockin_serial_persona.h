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

}  // namespace kestrola::hw::testing
