#pragma once
// A line-scan head (imager) board alone on the fixture: Toshiba (board id
// 5) or Hamamatsu (6, or 4 with I2C). Its supplies sit mid-range, its
// logic levels read as a healthy board's through the fixture's power
// register and register 0x80, the Toshiba sensor supply at a settable
// static level on converter 72 channel 3, and its sensor output (72 channel
// 5) and the Hamamatsu main power (channel 6) follow fixture DAC 12 by a
// settable factor while the head supply (power register bit 6) is on.

#include <atomic>

#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"

namespace kestrola::hw::testing {

class LScanHeadBoard {
public:
    enum class Kind { toshiba, hamamatsu, hamamatsuI2C };
    LScanHeadBoard(LScanFixturePersona& fixture, Kind kind);
    void setStaticLevel(double volts);
    // The output's factor over the DAC (1 healthy).
    void setOutputFactor(double factor);

private:
    LScanFixturePersona& fixture_;
    std::atomic<double> factor_{1.0};
};

}  // namespace kestrola::hw::testing
