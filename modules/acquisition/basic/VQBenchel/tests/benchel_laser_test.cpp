// The built-in laser of the laser model (database identifier 77) on the
// monochromator persona: the power clamped to 0 ... 100, the switching
// behind the lid interlock, the cycling command that reads the laser back
// after every switch-on, and the security state read on idle.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/wire_numbers.h"
#include "modules/acquisition/basic/VQBenchel/tests/benchel_mono.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using benchel_testing::BenchelMono;

class BenchelLaser : public BenchelMono {
protected:
    BenchelLaser() : BenchelMono(77) {}
    // An enable command's flag as the controller takes it: any value but 0 is
    // on (1), 0 is off. The flag is a 16-bit value.
    template <class Command>
    static int32_t OnOff(const Command& c) {
        return c.inputs.at(QVSYSTEMLIBLib::qv_pid_parameter_value).iVal != 0 ? 1 : 0;
    }
    // The laser's state as the controller last heard it: the newest enable command.
    int32_t LastEnable() {
        const auto last = factory->Controller().Last(QVSYSTEMLIBLib::qv_std_laser_set_enable);
        return last ? OnOff(*last) : -1;
    }
    size_t Enables(int32_t value) {
        size_t n = 0;
        for (const auto& c : factory->Controller().Commands())
            if (c.command == QVSYSTEMLIBLib::qv_std_laser_set_enable && OnOff(c) == value) ++n;
        return n;
    }
    size_t Asked(const std::string& what) { return StageWorld::Count(w.Messages(), what); }
    // Messages with this text, whatever their title.
    size_t Told(const std::string& text) {
        size_t n = 0;
        for (const std::string& m : w.Messages())
            if (m.size() > text.size() &&
                m.compare(m.size() - text.size(), text.size(), text) == 0 &&
                m[m.size() - text.size() - 1] == '|')
                ++n;
        return n;
    }
    CVQVar Params() { return w.ModuleParams("VQBenchel"); }
};

TEST_F(BenchelLaser, ThePowerIsClampedToZeroToAHundredPercent) {
    struct Case {
        double asked;
        int32_t set;
    };
    for (const Case c : {Case{150.0, 100}, Case{-5.0, 0}, Case{40.0, 40}}) {
        w.Move("LaserPower", c.asked);
        EXPECT_EQ(w.Steps("LaserPower", "VQBenchel"), c.set) << c.asked;
    }
}

// A Cancel at the lid prompt ends the switching where it stands: before
// the first switch-on nothing is sent to the laser; in the second try the
// laser keeps the switch-on already sent, and no laser error is named.
TEST_F(BenchelLaser, ACancelAtTheLidPromptEndsTheSwitchingWithoutASwitchOff) {
    w.Move("Spectro", 500.0);  // binds the monochromator
    Params()["LaserPowerPos"] = 50;
    for (const bool secondTry : {false, true}) {
        SCOPED_TRACE(secondTry);
        persona.SetLidOpen(!secondTry);
        // In the second try the controller drops the first switch-on and the
        // lid is opened after it.
        bool dropped = false;
        factory->Controller().SetHandler([&, this](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                   const devicebase_testing::Values& in,
                                                   devicebase_testing::Values& out) {
            if (secondTry && !dropped && command == QVSYSTEMLIBLib::qv_std_laser_set_enable &&
                in.at(QVSYSTEMLIBLib::qv_pid_parameter_value).iVal != 0) {
                dropped = true;
                persona.SetLidOpen(true);
                return S_OK;
            }
            return persona.Handle(command, in, out);
        });
        factory->Controller().ClearRecord();
        w.prompt.ClearLog();
        w.prompt.SetFixedAnswer(2);  // Cancel
        w.Move("LaserShutter", 1.0);
        factory->Controller().SetHandler({});
        w.prompt.SetFixedAnswer(0);
        EXPECT_EQ(Asked("Open lid|Please close the lid first"), 1u);
        EXPECT_EQ(w.Messages().size(), 1u) << ::testing::PrintToString(w.Messages());
        EXPECT_EQ(Enables(1), secondTry ? 1u : 0u);
        EXPECT_EQ(Enables(0), 0u) << "no switch-off";
        EXPECT_EQ(static_cast<int32_t>(Params()["BrackSecurity"]["LaserEnable"]), 0);
    }
}

// The lid is read again 500 ms after it was first found open; from then on
// every further read follows an answered prompt, until the lid is closed
// (the laser then comes on) or the user cancels.
TEST_F(BenchelLaser, TheLidIsReadAgainAfterAPauseAndThenAfterEachAnsweredPrompt) {
    struct Case {
        int32_t openReads;  // lid reads that find it open before it closes
        int32_t answer;     // 0: the default button (OK)
        size_t prompts;
        bool on;
    };
    w.Move("Spectro", 500.0);  // binds the monochromator
    Params()["LaserPowerPos"] = 50;
    for (const Case c :
         {Case{1, 0, 0, true}, Case{2, 0, 1, true}, Case{4, 0, 3, true}, Case{3, 2, 1, false}}) {
        SCOPED_TRACE(c.openReads);
        w.Move("LaserShutter", 0.0);
        std::vector<std::chrono::milliseconds> reads;
        factory->Controller().SetHandler([&, this](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                   const devicebase_testing::Values& in,
                                                   devicebase_testing::Values& out) {
            if (static_cast<int32_t>(command) == qv_wire::kCmdInterlockLidGetStatus) {
                persona.SetLidOpen(static_cast<int32_t>(reads.size()) < c.openReads);
                reads.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.elapsed()));
            }
            return persona.Handle(command, in, out);
        });
        factory->Controller().ClearRecord();
        w.prompt.ClearLog();
        w.prompt.SetFixedAnswer(c.answer);
        w.Move("LaserShutter", 1.0);
        factory->Controller().SetHandler({});
        w.prompt.SetFixedAnswer(0);
        EXPECT_EQ(Asked("Open lid|Please close the lid first"), c.prompts);
        EXPECT_EQ(w.Messages().size(), c.prompts) << ::testing::PrintToString(w.Messages());
        ASSERT_GE(reads.size(), 2u);
        EXPECT_GE(reads[1] - reads[0], std::chrono::milliseconds(500)) << "the pause";
        EXPECT_EQ(reads.size(), static_cast<size_t>(c.on ? c.openReads + 1 : c.prompts + 1))
            << "one read per prompt after the pause";
        EXPECT_EQ(Enables(1), c.on ? 1u : 0u);
    }
}

TEST_F(BenchelLaser, WithTheLidClosedTheLaserComesOnAtTheRequestedPower) {
    Params()["LaserPowerPos"] = 60;
    w.Move("LaserShutter", 1.0);
    EXPECT_EQ(LastEnable(), 1);
    EXPECT_EQ(w.Steps("LaserPower", "VQBenchel"), 60);
    EXPECT_TRUE(w.Messages().empty()) << ::testing::PrintToString(w.Messages());
    w.Move("LaserShutter", 0.0);
    EXPECT_EQ(LastEnable(), 0);
}

// Each cycle switches the laser on at 40 %, reads it back (a laser the
// interlock keeps off is named), switches it off and counts the cycle in the
// status pane; a stop ends the command after the cycle under way.
TEST_F(BenchelLaser, TheCyclingCommandNamesALaserThatStaysOffAndEndsOnAStopWithTheLaserOff) {
    w.Move("Spectro", 500.0);  // binds the monochromator
    for (const bool lidOpen : {true, false}) {
        SCOPED_TRACE(lidOpen);
        persona.SetLidOpen(lidOpen);
        const size_t before = Enables(1);
        const size_t askedBefore = Told("Please close the lid first - Open lid");
        // A stop asked for before the command ends it after its first cycle.
        w.Ctx()->m_pStopWord->fetch_or(w.Ctx()->m_nStopMask);
        EXPECT_EQ(Oper(15, 0), 0);
        w.Ctx()->m_pStopWord->fetch_and(~w.Ctx()->m_nStopMask);
        EXPECT_EQ(Enables(1) - before, 1u) << "one cycle, switched on whatever the lid";
        EXPECT_EQ(Told("Please close the lid first - Open lid") - askedBefore, lidOpen ? 1u : 0u);
        EXPECT_EQ(LastEnable(), 0);
        EXPECT_EQ(std::string(w.Data()["Info"]["Pane"][0].GetString().c_str()), "loop 0/1000");
    }
}

// The cycling command as the first call of the module binds the
// monochromator on the move thread, as every move job does, and runs.
TEST_F(BenchelLaser, TheCyclingCommandBindsTheMonochromatorOnTheMoveThread) {
    // The thread the monochromator is made on.
    std::atomic<std::thread::id> bindingThread{};
    kestrola::com::ClassRegistry::instance().registerClass(
        QVMONOLib::CMonochromator::registration(),
        [&bindingThread](const kestrola::com::IID& iid, void** object) {
            bindingThread = std::this_thread::get_id();
            return kestrola::com::createObjectAs<QVMONOLib::CMonochromator>(iid, object);
        });
    w.Ctx()->m_pStopWord->fetch_or(w.Ctx()->m_nStopMask);
    EXPECT_EQ(Oper(15, 0), 0);
    w.Ctx()->m_pStopWord->fetch_and(~w.Ctx()->m_nStopMask);
    EXPECT_NE(bindingThread, std::thread::id()) << "bound";
    EXPECT_NE(bindingThread, std::this_thread::get_id()) << "bound on the move thread";
    EXPECT_EQ(Enables(1), 1u) << "one cycle";
    EXPECT_EQ(LastEnable(), 0);
}

// The service commands: 14 moves the laser power to the requested percent,
// 12 switches the laser on through its motor or off at once, 13 opens and
// closes the shutter; any other second parameter does nothing.
TEST_F(BenchelLaser, TheLaserAndShutterCommandsDriveTheirMotorsAndTheMonochromator) {
    w.Move("Spectro", 500.0);  // binds the monochromator
    // As a script runs them: off the GUI thread, the moves carried out on return.
    const auto command = [&](int32_t code, int32_t param) {
        int32_t result = -1;
        std::thread sender([&] { result = Oper(code, param); });
        sender.join();
        return result;
    };
    Params()["LaserPowerPos"] = 70;
    EXPECT_EQ(command(14, 0), 0);
    EXPECT_EQ(w.Steps("LaserPower", "VQBenchel"), 70);
    EXPECT_EQ(command(12, 1), 0);
    EXPECT_EQ(LastEnable(), 1);
    EXPECT_EQ(static_cast<int32_t>(Params()["BrackSecurity"]["LaserEnable"]), 1);
    const size_t on = Enables(1), off = Enables(0);
    EXPECT_EQ(command(12, 2), 0);
    EXPECT_EQ(Enables(1), on);
    EXPECT_EQ(Enables(0), off);
    EXPECT_EQ(command(12, 0), 0);
    EXPECT_EQ(LastEnable(), 0) << "off at once";
    EXPECT_EQ(command(13, 1), 0);
    EXPECT_NE(persona.Shutter(), 0) << "open";
    EXPECT_EQ(command(13, 2), 0);
    EXPECT_NE(persona.Shutter(), 0) << "left alone";
    EXPECT_EQ(command(13, 0), 0);
    EXPECT_EQ(persona.Shutter(), 0) << "closed";
    EXPECT_TRUE(w.Messages().empty()) << ::testing::PrintToString(w.Messages());
}

TEST_F(BenchelLaser, TheIdlePollReadsTheSecurityState) {
    w.Move("Spectro", 500.0);
    persona.SetLidOpen(true);
    persona.SetKeySwitchOn(false);
    persona.SetShutter(2);  // any position but 0 counts as open
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    // A move queued behind the poll returns once the poll has run.
    w.Move("Grating", 1200.0);
    const CVQVar security = Params()["BrackSecurity"];
    EXPECT_EQ(static_cast<int32_t>(security["ShutterPosition"]), 1);
    EXPECT_EQ(static_cast<int32_t>(security["KeySwitchStatus"]), 0);
    EXPECT_EQ(static_cast<int32_t>(security["InterlockLidPosition"]), 0) << "the lid is open";
    EXPECT_EQ(static_cast<int32_t>(security["LaserEnable"]), 0);
}

// A poll whose job found no monochromator to read is done with all the
// same: once the module is closed and a monochromator can be bound, the
// idle poll reads the security state again.
TEST_F(BenchelLaser, ThePollGoesOnAfterAJobThatFoundNoMonochromator) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
    Params()["Mono"] = 7;  // none registered there
    const auto poll = [&] {
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
        w.Move("Grating", 1200.0);  // returns once the poll queued before it has run
    };
    poll();
    const CVQVar security = Params()["BrackSecurity"];
    EXPECT_FALSE(security["KeySwitchStatus"].Exists()) << "nothing to read";
    ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
    Params()["Mono"] = 0;
    persona.SetKeySwitchOn(true);
    poll();
    EXPECT_EQ(static_cast<int32_t>(security["KeySwitchStatus"]), 1);
    EXPECT_EQ(static_cast<int32_t>(security["InterlockLidPosition"]), 1) << "the lid is closed";
}

// A controller that takes the laser power only at its second write, or never.
TEST_F(BenchelLaser, ThePowerIsWrittenAtMostTwiceAndAPowerNeverTakenIsNamed) {
    struct Case {
        int32_t ignored;  // writes the controller drops
        double asked;
        size_t writes;
        int32_t stored;
        size_t named;
    };
    for (const Case c : {Case{1, 70.0, 2, 70, 0}, Case{1000, 55.0, 2, 0, 1}}) {
        SCOPED_TRACE(c.ignored);
        int32_t dropped = 0;
        factory->Controller().SetHandler([&, this](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                   const devicebase_testing::Values& in,
                                                   devicebase_testing::Values& out) {
            if (command == QVSYSTEMLIBLib::qv_std_laser_set_power_rate && dropped < c.ignored) {
                ++dropped;
                return S_OK;
            }
            return persona.Handle(command, in, out);
        });
        factory->Controller().ClearRecord();
        w.prompt.ClearLog();
        w.Config()["Common"]["MotorPos"]["LaserPower"]["VQBenchel"] = 0;
        w.Move("LaserPower", c.asked);
        EXPECT_EQ(factory->Controller().CountOf(QVSYSTEMLIBLib::qv_std_laser_set_power_rate),
                  c.writes);
        EXPECT_EQ(w.Steps("LaserPower", "VQBenchel"), c.stored);
        EXPECT_EQ(Asked("Brack|Can not set laser power"), c.named);
    }
    factory->Controller().SetHandler({});
}

// A laser that does not count as on after its first switch-on is switched on
// once more; one that still stays off, or whose power the motor table does not
// hold as asked, is named and left as it is.
TEST_F(BenchelLaser, ALaserThatDoesNotComeOnIsTriedOnceMoreAndThenNamed) {
    struct Case {
        int32_t ignored;  // switch-on commands the controller drops
        int32_t asked;    // "LaserPowerPos"
        size_t switchOns;
        const char* told;
    };
    for (const Case c :
         {Case{1, 45, 2, nullptr}, Case{1000, 45, 2, "Laser error|Could not turn laser ON"},
          Case{0, 150, 2, "Laser error|Laser power can not be set"}}) {
        SCOPED_TRACE(c.ignored);
        int32_t dropped = 0;
        factory->Controller().SetHandler([&, this](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                   const devicebase_testing::Values& in,
                                                   devicebase_testing::Values& out) {
            if (command == QVSYSTEMLIBLib::qv_std_laser_set_enable &&
                in.at(QVSYSTEMLIBLib::qv_pid_parameter_value).iVal != 0 && dropped < c.ignored) {
                ++dropped;
                return S_OK;
            }
            return persona.Handle(command, in, out);
        });
        w.Move("LaserShutter", 0.0);
        factory->Controller().ClearRecord();
        w.prompt.ClearLog();
        Params()["LaserPowerPos"] = c.asked;
        w.Move("LaserShutter", 1.0);
        EXPECT_EQ(Enables(1), c.switchOns);
        EXPECT_EQ(LastEnable(), 1) << "the last command switched it on";
        EXPECT_EQ(static_cast<int32_t>(Params()["BrackSecurity"]["LaserEnable"]),
                  c.ignored > 0 ? 0 : 1)
            << "as read after the first switch-on";
        EXPECT_EQ(factory->Controller().CountOf(QVSYSTEMLIBLib::qv_std_laser_get_enable), 2u);
        if (c.told)
            EXPECT_EQ(Asked(c.told), 1u);
        else
            EXPECT_TRUE(w.Messages().empty()) << ::testing::PrintToString(w.Messages());
    }
    factory->Controller().SetHandler({});
}

// Without the built-in laser the laser motor drives the monochromator's shutter.
class BenchelShutter : public BenchelMono {};

// Opening returns at once; closing waits until the monochromator is idle.
TEST_F(BenchelShutter, WithoutTheBuiltInLaserTheLaserMotorOpensAndClosesTheShutter) {
    w.Move("Spectro", 500.0);  // binds the monochromator
    const auto busyPolls = [&] {
        size_t n = 0;
        for (const auto& c : factory->Controller().Commands())
            for (const int32_t poll : {qv_wire::kCmdMonoBusyCheck, qv_wire::kCmdAccBusyCheck,
                                       qv_wire::kCmdMovesAllDoneCheck})
                if (static_cast<int32_t>(c.command) == poll) ++n;
        return n;
    };
    factory->Controller().ClearRecord();
    w.Move("LaserShutter", 1.0);
    EXPECT_NE(persona.Shutter(), 0) << "open";
    EXPECT_EQ(busyPolls(), 0u) << "no wait after opening";
    w.Move("LaserShutter", 0.0);
    EXPECT_EQ(persona.Shutter(), 0) << "closed";
    EXPECT_GT(busyPolls(), 0u) << "the wait after closing";
    EXPECT_EQ(factory->Controller().CountOf(QVSYSTEMLIBLib::qv_std_laser_set_enable), 0u);
    EXPECT_TRUE(w.Messages().empty());
}

// The state panel mirrors the security nodes: no key, one empty field
// without a command; an open or closed shutter, a field whose click
// switches it the other way; any other shutter value, nothing.
TEST_F(BenchelLaser, TheStatePanelShowsTheShutterOnlyWithTheKeySwitchOn) {
    w.Move("Spectro", 500.0);  // binds the monochromator
    const CVQVar security = Params()["BrackSecurity"];
    const auto panel = [&] {
        return kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ExtraLaser", 0);
    };
    security["LaserEnable"] = 1;
    security["KeySwitchStatus"] = 0;
    security["ShutterPosition"] = 1;
    auto page = panel();
    ASSERT_EQ(page.widgets.size(), 1u);
    EXPECT_EQ(page.widgets[0].kind, VQW_KIND_FRAMED_LABEL);
    EXPECT_EQ(page.widgets[0].text, "");
    EXPECT_EQ(page.widgets[0].flags, 0x80);
    EXPECT_EQ(page.widgets[0].method, nullptr);
    EXPECT_EQ(w.Steps("LaserShutter", "VQBenchel"), 1) << "the laser's state in the motor table";

    security["KeySwitchStatus"] = 1;
    page = panel();
    ASSERT_EQ(page.widgets.size(), 1u);
    EXPECT_EQ(page.widgets[0].text, "Shutter open");
    EXPECT_EQ(page.widgets[0].tip, "Shutter open");
    EXPECT_EQ(page.widgets[0].flags, 0x80080);
    ASSERT_NE(page.widgets[0].method, nullptr);
    mono_testing::PersonaValues none;
    persona.Handle(QVSYSTEMLIBLib::qv_std_acc_shutter_open, {}, none);
    ASSERT_NE(persona.Shutter(), 0);
    EXPECT_EQ(kestrola::acquisition_testing::Press(&page.widgets[0], w.Ctx()), 0);
    EXPECT_EQ(persona.Shutter(), 0) << "the click closed it";

    security["ShutterPosition"] = 0;
    page = panel();
    ASSERT_EQ(page.widgets.size(), 1u);
    EXPECT_EQ(page.widgets[0].text, "Shutter closed");
    EXPECT_EQ(page.widgets[0].flags, 0x80);
    EXPECT_EQ(kestrola::acquisition_testing::Press(&page.widgets[0], w.Ctx()), 0);
    EXPECT_NE(persona.Shutter(), 0) << "the click opened it";

    security["ShutterPosition"] = 2;
    security["LaserEnable"] = 0;
    EXPECT_TRUE(panel().widgets.empty());
    EXPECT_EQ(w.Steps("LaserShutter", "VQBenchel"), 0);
}

}  // namespace
