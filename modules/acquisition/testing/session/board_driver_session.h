#pragma once
// The program with a spectrometer driver on the serial motor-controller
// board, as a person runs it: the stage mirrored with the stand-in sequencer
// (which shows the driver's panels on the Acquisition tab when
// KESTROLA_STAND_IN_DRIVERS names it), the board persona on "COM3" through
// the program's own serial-port map, the program on an X display of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/program/tests/user_session_support.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "platform/os/registry.h"

namespace kestrola::acquisition_testing {

class BoardDriverSession : public kestrola::testing::UserSessionFixture {
protected:
    // Prepares the display, the tree and the registry; `drivers` is the list
    // the stand-in loads.
    void Prepare(const std::string& prefix, int firstDisplay, const std::string& drivers) {
        StartDisplay(prefix, firstDisplay);
        if (IsSkipped()) return;
        tree = MirrorStageWithStandIn(std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                                      "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
        kestrola::os::resetRegistryForTests(scratch / "home/config/kestrola/registry", tree / "REGISTRY");
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, port == 3 ? board.devicePath()
                                                                 : "/nonexistent/tty" + std::to_string(port));
        environment.push_back("KESTROLA_STAND_IN_DRIVERS=" + drivers);
    }
    // Starts the program, widens it and opens the Acq tab; false when it did not show.
    bool StartOnAcqTab() {
        StartProgramFrom(tree / "Kestrola", {}, "program.log");
        if (!WaitFor([&] { return MainShown().has_value(); }, 60)) return false;
        X("xdotool windowsize " + MainWindow() + " 1260 980");
        if (!WaitFor([&] { const auto main = MainShown(); return main && main->width == 1260; }, 30))
            return false;
        Click(WaitForWindow(kestrola::testing::Tab("Acq"), "of the Acq tab"));
        return true;
    }

    std::filesystem::path tree;
    kestrola::hw::testing::SorvexPersona board;
};

}  // namespace kestrola::acquisition_testing
