#pragma once
// The fixture of a driver on two serial motor-controller boards: the driver
// staged in the assembled program with the motors it drives itself taken
// from the simulation, board 0's persona on "COM4" and board 1's on "COM3"
// (the search goes from COM9 down, so each board finds its own), the test
// clock installed. Header-only.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "modules/acquisition/testing/point_detector_world.h"

namespace kestrola::acquisition_testing {

class SorvexDriverTest : public ::testing::Test {
protected:
    using SorvexPersona = kestrola::hw::testing::SorvexPersona;

    SorvexDriverTest(const char* world, const char* driver,
                     std::initializer_list<const char*> ownMotors)
        : module(driver), w(world) {
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, "/nonexistent/tty" + std::to_string(port));
        board0.mapToPort(4);
        board1.mapToPort(3);
        for (const char* own : ownMotors) w.Config()["Hardware"]["Motors"][own]["VQSim"].Remove(1);
        w.Load(module.c_str());
        w.Config()["Hardware"]["RunMode"] = 0;
        Device()["SkipPort"] = 0x1FF & ~((1 << 6) | (1 << 5));  // COM3 and COM4 only
    }

    static int32_t Key(const char* name) { return static_cast<int32_t>(GetHash(name)); }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"][module.c_str()]; }
    CVQVar Motor(const char* name) {
        return w.Config()["Hardware"]["Motors"][name][module.c_str()];
    }
    CVQVar Pos(const char* name) { return w.Config()["Common"]["MotorPos"][name][module.c_str()]; }
    // One call of the driver's "Motor" hook, as the motor service makes it.
    int32_t Hook(const char* motor, int32_t target) {
        return w.world->Root().Host().CallHooks("Motor", Key(module.c_str()), 0, w.Ctx(), 0,
                                                Key(motor), target);
    }
    // The last kind-1 move frame of an address that is no stop: {steps, speed, accel}.
    static std::vector<int32_t> LastMove(SorvexPersona& board, int32_t addr) {
        std::vector<int32_t> out;
        for (const std::string& f : board.FramesWith(0x90)) {
            const auto* b = reinterpret_cast<const uint8_t*>(f.data());
            const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16);
            if (b[2] == addr && steps != 0) out = {steps, b[8] | (b[9] << 8), b[10] | (b[11] << 8)};
        }
        return out;
    }
    int CountErrors(const std::string& text) {
        int n = 0;
        for (const std::string& e : w.Errors()) n += e.find(text) != std::string::npos;
        return n;
    }

    const std::string module;
    SorvexPersona board0, board1;
    PointDetectorWorld w;
};

}  // namespace kestrola::acquisition_testing
