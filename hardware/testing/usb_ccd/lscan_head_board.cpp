/*
 * Makes the fixture look as if one head board alone were plugged in: fixed levels are set once,
 * while two converter channels work out their voltage at each read from the fixture's power
 * register and DAC 12.
 */
#include "hardware/testing/usb_ccd/lscan_head_board.h"

namespace kestrola::hw::testing {

LScanHeadBoard::LScanHeadBoard(LScanFixturePersona& fixture, Kind kind) : fixture_(fixture) {
    fixture_.setBoardId(kind == Kind::toshiba ? 5 : kind == Kind::hamamatsu ? 6 : 4);
    fixture_.setHealthySupplies(false);
    fixture_.setAdcVolts(72, 3, 3.3);
    fixture_.setReg(0x80, 0x01);
    // The fixture stores this callback and runs it under its own lock, which must therefore be
    // recursive. It captures this, so the head board must outlive those reads.
    auto output = [this] {
        if (!(fixture_.reg(0xB1) & 0x40)) return 0.0;
        return fixture_.dacOutput(12) * factor_.load();
    };
    fixture_.setAdcSource(72, 5, output);
    fixture_.setAdcSource(72, 6, output);
}

void LScanHeadBoard::setStaticLevel(double volts) { fixture_.setAdcVolts(72, 3, volts); }

void LScanHeadBoard::setOutputFactor(double factor) { factor_ = factor; }

}  // namespace kestrola::hw::testing
