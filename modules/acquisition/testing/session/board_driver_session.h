#pragma once
// The program with a spectrometer driver on the serial motor-controller
// board, as a person runs it: the stage mirrored with the stand-in sequencer
// (which shows the driver's panels on the Acquisition tab when
// KESTROLA_STAND_IN_DRIVERS names it), the board persona on "COM3" through
// the program's own serial-port map, the program on an X display of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program/tests/user_session_support.h"
#include "hardware/testing/serial_instrument.h"
#include "modules/acquisition/testing/session/instrument_drivers.h"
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
        KeepInstrumentDrivers(tree, drivers);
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
        if (!ResizeMainWindow(1260, 980))
            return false;
        Click(WaitForWindow(kestrola::testing::Tab("Acq"), "of the Acq tab"));
        return true;
    }

    // The "Debug" frame's row of the drivers' pages (motor name, its
    // position, the step target), unfolded: the target typed and entered
    // moves the named motor. Empty when the row is not shown.
    std::vector<kestrola::testing::ShownWindow> EnterDebugTarget(const std::string& motor, const std::string& target) {
        using kestrola::testing::ShownWindow;
        const ShownWindow debug = Unfold("Debug");
        std::vector<ShownWindow> edits;
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && w.y > debug.y && w.y < debug.y + debug.height) edits.push_back(w);
        const auto named = std::find_if(edits.begin(), edits.end(), [&](const ShownWindow& e) { return e.text == motor; });
        if (named == edits.end()) return {};
        const int row = named->y;
        edits.erase(std::remove_if(edits.begin(), edits.end(), [row](const ShownWindow& e) { return e.y != row; }),
                    edits.end());
        std::sort(edits.begin(), edits.end(), [](const ShownWindow& a, const ShownWindow& b) { return a.x < b.x; });
        if (edits.size() != 3) return {};
        DoubleClickAt(edits[2].CentreX(), edits[2].CentreY());
        Key("ctrl+a");
        Type(target);
        Key("Return");
        return edits;
    }
    // Waits until the edit shown at `at` reads `text`.
    bool WaitForEditText(const kestrola::testing::ShownWindow& at, const std::string& text, int seconds = 60) {
        return WaitFor(
            [&] {
                return Find([&](const kestrola::testing::ShownWindow& e) {
                           return e.kind == "edit" && e.x == at.x && e.y == at.y && e.text == text;
                       }).has_value();
            },
            seconds);
    }

    std::filesystem::path tree;
    kestrola::hw::testing::SorvexPersona board;
};

}  // namespace kestrola::acquisition_testing
