// VQAutoCalibration in the assembled program under a test clock and zone:
// which procedures the accessory selector offers, expiry of the alignment and
// calibration, the logs, the procedures' start across the GUI-thread question
// and the call-thread pass, and the laser spot handed to "OperScale".

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::kSkinModes;
using kestrola::acquisition_testing::ShapeUnderSkin;
using kestrola::acquisition_testing::LinkModules;
using kestrola::acquisition_testing::Press;
using kestrola::acquisition_testing::StageWorld;
namespace fs = std::filesystem;

namespace {

// The name loads the module and addresses requests to it; its hash is the key of the module's
// nodes.
constexpr const char* kModule = "VQAutoCalibration";

// Uses the process time zone, so it belongs after the fixture has set TZ. StampTime converts
// stamps the same way, with daylight saving left to the library, so a test instant and a stamp of
// the same wall time are the same second.
std::time_t Local(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Gives each test a world of its own with the module loaded, both procedures offered and the logs
// looked for in the world's folder. The zone is fixed first because the stamps are read as local
// time; with the machine's own zone the tests would depend on where they run.
class CalibrationTest : public ::testing::Test {
protected:
    CalibrationTest() : w("auto-calibration") {
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
        LinkModules(fs::path(KESTROLA_DEVICE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                    w.folder / "tree/MODULES/ACQUISITION/BASIC");
        // Both procedures are on offer with no listing skipped. A test that needs another choice
        // calls Offer again before it builds a hook.
        Offer({true, true}, 0);
        w.Load(kModule);
        SetupNode()["LogFolder"] = w.folder.string().c_str();
    }
    // The zone belongs to the whole process, so it is taken back for the tests that follow; tzset
    // makes the C library read the changed variable.
    ~CalibrationTest() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    // The same signed value serves as index under "Setup", "Params", "Widgets" and "Devices" and
    // as the offset added to command keys.
    int32_t Key() const { return static_cast<int32_t>(GetHash(kModule)); }
    CVQVar SetupNode() { return w.Config()["Setup"][Key()]; }
    // The module listed for the alignment and for the calibration.
    void Offer(std::vector<bool> listings, int32_t skip) {
        // The old record is removed first, so a shorter list does not inherit listings from a
        // longer one. The skip value works by position bits: 1 hides the first listing and 8 the
        // fourth. A false listing is filled with the hash of another name, which keeps the
        // positions of those after it.
        const CVQVar record = w.Config()["Hardware"]["Motors"]["Accessory"][0];
        record.Remove(1);
        for (size_t j = 0; j < listings.size(); ++j)
            record["Values"][static_cast<int32_t>(j)] =
                listings[j] ? Key() : static_cast<int32_t>(GetHash("VQOther"));
        record["Skip"] = skip;
    }
    // Sets the module's clock through a function the module exports for tests. Afterwards
    // w.clock.advance moves the time on from there.
    void SetTime(std::time_t when) {
        const std::string file = (w.folder / "tree/MODULES/ACQUISITION/BASIC/VQAutoCalibration.so").string();
        // RTLD_NOLOAD gives a handle only to a library that is already loaded, so the call reaches
        // the running module's clock and not a second copy. The dlclose below gives back just the
        // reference taken here.
        void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        // A fatal assertion leaves this helper only; the calling test goes on with the clock as it
        // was.
        ASSERT_NE(module, nullptr);
        auto set = reinterpret_cast<void (*)(int64_t, CVQStatus*)>(::dlsym(module, "VQAutoCalibrationSetTimeForTests"));
        ASSERT_NE(set, nullptr);
        set(static_cast<int64_t>(when), w.Ctx());
        ::dlclose(module);
    }
    // The status-bar entries: "AA" or "AC" with their colour's command value.
    std::vector<std::string> Entries() {
        // Building the status bar runs the validity checks, so calling this can itself change the
        // stored statuses; the tests read those after it. The alignment comes before the
        // calibration, which is why front() and back() pick them when both are offered.
        std::vector<std::string> entries;
        for (const auto& widget : BuildHook(*w.world, w.Ctx(), "Statusbar", 0).widgets)
            if (widget.kind == VQW_KIND_FRAMED_LABEL)
                entries.push_back(widget.text + (widget.p2 == 3 ? " green" : " red"));
        return entries;
    }
    double Laser() { return w.Root().MoveMotor("Laser", w.Ctx(), 2, nullptr, nullptr); }
    StageWorld w;
};

TEST_F(CalibrationTest, TheSelectorListingsOfferTheProcedures) {
    // With listings 0 and 3 the skip value 8 hides the second one and leaves the alignment. The
    // value 1 hides the first, and the listing at 3 still offers the calibration, so a hidden
    // listing keeps its place in the count. The entries are red because no result was stored.
    const struct {
        std::vector<bool> listings;
        int32_t skip;
        std::vector<std::string> entries;
    } rows[] = {{{true}, 0, {"AA red"}},
                {{true, false, false, true}, 8, {"AA red"}},
                {{true, false, false, true}, 1, {"AC red"}},
                {{false}, 0, {}}};
    for (const auto& row : rows) {
        Offer(row.listings, row.skip);
        EXPECT_EQ(Entries(), row.entries);
    }
}

TEST_F(CalibrationTest, AnAlignmentExpiresAfterItsDaysAndComesBackWithMoreDays) {
    // The recorded laser has to equal the current position, or the check would return before it
    // looks at the stamp.
    SetupNode()["AutoAlignmentLaser"] = Laser();
    SetupNode()["AutoAlignmentStatus"] = 2;
    SetupNode()["AutoAlignmentTimeStamp"] = "2016-05-01 08:00";
    SetupNode()["AutoAlignmentExpirationTime"] = 10;
    // One minute short of ten full days after the stamp.
    SetTime(Local(2016, 5, 11, 7, 59));
    EXPECT_EQ(Entries().front(), "AA green");
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["AutoAlignmentStatus"]), 2);
    // Now exactly 10 * 86400 seconds have passed, and the limit itself already counts as expired.
    w.clock.advance(std::chrono::minutes(1));  // 2016-05-11 08:00 local time
    EXPECT_EQ(Entries().front(), "AA red");
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["AutoAlignmentStatus"]), -2);
    // Thirty days put the limit at May 31. The clock has not moved, so the return to green comes
    // from the setting alone, and the status -2 is written back to 2.
    SetupNode()["AutoAlignmentExpirationTime"] = 30;
    EXPECT_EQ(Entries().front(), "AA green");
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["AutoAlignmentStatus"]), 2);
}

TEST_F(CalibrationTest, ACalibrationStampWithoutTimeIsMissingAndCleared) {
    // The entry's index is computed from the motors' positions, as the module does it, so the test
    // does not depend on where the simulated motors start.
    const int32_t i = static_cast<int32_t>(10 * Laser() + w.Root().MoveMotor("Grating", w.Ctx(), 2, nullptr, nullptr));
    // "2016-05-11" alone parses with no day (the 11 is taken as the minute).
    SetupNode()["CalibrationTable"][i] = "2016-05-11";
    // Status 2 gets the check past the status test; without it the stamp would not be read and
    // nothing would be cleared.
    SetupNode()["CalibrationStatus"][i] = 2;
    EXPECT_EQ(Entries().back(), "AC red");
    EXPECT_STREQ(SetupNode()["CalibrationTable"][i].GetString().c_str(), "");
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][i]), 0);
    // Fields out of their ranges make the stamp unusable too.
    for (const char* stamp : {"2016-05--3 12:20", "2016-13-11 12:20", "2016-05-32 12:20", "2016-05-11 24:00",
                              "2016-05-11 12:60", "1899-05-11 12:20"}) {
        SCOPED_TRACE(stamp);
        // Stamp and status are stored anew in each round because the round before cleared them. In
        // "2016-05--3 12:20" the first two dashes are separators and the third becomes the sign of
        // the day, giving -3.
        SetupNode()["CalibrationTable"][i] = stamp;
        SetupNode()["CalibrationStatus"][i] = 2;
        EXPECT_EQ(Entries().back(), "AC red");
        EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][i]), 0);
    }
    SetupNode()["CalibrationTable"][i] = "2016-05-11 12:20";
    SetupNode()["CalibrationStatus"][i] = 2;
    // 24 hours from May 11 12:20 end at May 12 12:20, so the clock starts one minute before and
    // the advance reaches the limit exactly.
    SetupNode()["AutoCalibrationExpirationTime"] = 24;
    SetTime(Local(2016, 5, 12, 12, 19));
    EXPECT_EQ(Entries().back(), "AC green");
    w.clock.advance(std::chrono::minutes(1));
    EXPECT_EQ(Entries().back(), "AC red");
    // Expiry marks the entry -2, whereas the unusable stamps above brought it to 0; only the
    // expired one can become valid again by a longer expiration.
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][i]), -2);
}

// Damaged stamps: a word, or a field too long for a number, is no stamp. The
// calibration's entry is cleared; the alignment's is only shown red.
TEST_F(CalibrationTest, AStampWithAFieldPastTheNumberRangeIsNoStamp) {
    const int32_t i = static_cast<int32_t>(10 * Laser() + w.Root().MoveMotor("Grating", w.Ctx(), 2, nullptr, nullptr));
    SetTime(Local(2016, 6, 1, 0, 0));
    SetupNode()["AutoAlignmentLaser"] = Laser();
    // The long numbers are 2^32 plus a fitting value: 4294967301 would wrap to month 5, 4294967307
    // to day 11, 4294967308 to hour 12 and 4294967316 to minute 20. Cut to 32 bits without a
    // check, each stamp would look usable. The last number exceeds 64 bits too.
    const struct {
        const char* stamp;
        bool usable;
    } cases[] = {{"2016-05-11 12:20", true},          {"Undefined", false},
                 {"2016-4294967301-11 12:20", false},  {"2016-05-4294967307 12:20", false},
                 {"2016-05-11 4294967308:20", false},  {"2016-05-11 12:4294967316", false},
                 {"2016-05-11 12:99999999999999999999", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Both procedures get the same stamp again in each round, since a damaged one wipes the
        // calibration's entry.
        SetupNode()["AutoAlignmentStatus"] = 2;
        SetupNode()["AutoAlignmentTimeStamp"] = c.stamp;
        SetupNode()["CalibrationStatus"][i] = 2;
        SetupNode()["CalibrationTable"][i] = c.stamp;
        EXPECT_EQ(Entries(), (std::vector<std::string>{c.usable ? "AA green" : "AA red", c.usable ? "AC green" : "AC red"}));
        // The alignment check returns on a bad stamp without writing, so status and text survive;
        // the calibration check resets its pair.
        EXPECT_EQ(static_cast<int32_t>(SetupNode()["AutoAlignmentStatus"]), 2);
        EXPECT_STREQ(SetupNode()["AutoAlignmentTimeStamp"].GetString().c_str(), c.stamp);
        EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][i]), c.usable ? 2 : 0);
        EXPECT_STREQ(SetupNode()["CalibrationTable"][i].GetString().c_str(), c.usable ? c.stamp : "");
    }
}

// The calibration of the laser at 2 and the grating at 1 is entry 21.
TEST_F(CalibrationTest, TheCalibrationEntryIsTenTimesTheLaserPlusTheGrating) {
    // Position 2 for the laser and 1 for the grating give different products in the two orders, 21
    // and 12, so exchanged factors cannot pass unnoticed.
    w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 2;
    const CVQVar grating = w.Config()["Hardware"]["Motors"]["Grating"]["VQSim"];
    // Describes a second grating at 1000 steps; the stored motor position of 1000 then reads back
    // as grating 1, which the assertion below confirms.
    grating["Values"][1] = 600.0;
    grating["Steps"][1] = 1000;
    w.Config()["Common"]["MotorPos"]["Grating"]["VQSim"] = 1000;
    ASSERT_EQ(Laser(), 2);
    ASSERT_EQ(w.Root().MoveMotor("Grating", w.Ctx(), 2, nullptr, nullptr), 1);
    SetTime(Local(2016, 6, 1, 0, 0));
    // Both candidate entries are made valid first, so the colour has to come from the one whose
    // status is changed next.
    for (const int32_t i : {12, 21}) {
        SetupNode()["CalibrationTable"][i] = "2016-05-11 12:20";
        SetupNode()["CalibrationStatus"][i] = 2;
    }
    // Status 1 is neither 2 nor -2: red here means entry 21 was read, as entry 12 is still valid.
    SetupNode()["CalibrationStatus"][21] = 1;
    EXPECT_EQ(Entries().back(), "AC red");
    // Both entries are marked expired, and the check turns back to 2 only the entry it looked at.
    SetupNode()["CalibrationStatus"][21] = -2;
    SetupNode()["CalibrationStatus"][12] = -2;
    EXPECT_EQ(Entries().back(), "AC green");
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][21]), 2);
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][12]), -2);
}

// An alignment that moved the mirror (a procedure leaves "AAMirrorMoved" 1)
// spoils every valid calibration of the first 100 entries at the next idle
// pass, once; expired ones stay expired and entries past 99 are not looked at.
TEST_F(CalibrationTest, AMovedMirrorSpoilsTheValidCalibrationsOnce) {
    const CVQVar status = SetupNode()["CalibrationStatus"];
    // Runs the module's "Idle" hook once, without waiting for a real idle pass.
    const auto idle = [&] { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); };
    // Index 99 is the last entry looked at and 100 the first left alone. Status -2 and 1 show that
    // only a valid 2 becomes -1.
    const struct {
        int32_t index, before, after;
    } rows[] = {{0, 2, -1}, {5, -2, -2}, {7, 1, 1}, {99, 2, -1}, {100, 2, 2}};
    for (const auto& row : rows) status[row.index] = row.before;
    idle();  // no move: nothing changes
    for (const auto& row : rows) EXPECT_EQ(static_cast<int32_t>(status[row.index]), row.before) << row.index;
    SetupNode()["AAMirrorMoved"] = 1;
    idle();
    for (const auto& row : rows) EXPECT_EQ(static_cast<int32_t>(status[row.index]), row.after) << row.index;
    // The pass resets the flag, and this is what limits the effect to one pass.
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["AAMirrorMoved"]), 0);
    // With the flag back at 0, a fresh 2 has to survive the next pass.
    status[0] = 2;  // a calibration run since: the move was taken into account already
    idle();
    EXPECT_EQ(static_cast<int32_t>(status[0]), 2);
}

// A laser and grating whose entry number lies past the integer range have no
// calibration: not the entry an unchecked conversion would land on (the
// range's ends), which are both valid here.
TEST_F(CalibrationTest, AnEntryNumberPastTheIntegerRangeHasNoCalibration) {
    SetTime(Local(2016, 6, 1, 0, 0));
    // Both ends of the range are filled with valid entries, so an index clamped or converted to
    // either end would show green.
    for (const int32_t i : {INT32_MIN, INT32_MAX}) {
        SetupNode()["CalibrationTable"][i] = "2016-05-11 12:20";
        SetupNode()["CalibrationStatus"][i] = 2;
    }
    // Ten times 300000000 is 3000000000, above the largest 32-bit value 2147483647; the negative
    // position passes the lower end likewise. The check then stops at kNoCalibrationEntry.
    for (const int32_t steps : {300000000, -300000000}) {
        w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = steps;
        ASSERT_EQ(Laser(), steps);
        EXPECT_EQ(Entries().back(), "AC red") << steps;
    }
}

// The status bar as declared, one line a call: widgets "kind flags a text
// tip", properties "property code a b", commands "command p1 p2 key".
class StatusBarRecorder final : public kestrola::acquisition_testing::RecordedWidgets<
                                    kestrola::acquisition_testing::DeclaredWidget> {
public:
    // A missing text or tip is written as an empty string and the separating spaces stay, so an
    // opening without either reads "1 0 0" followed by two spaces. The node, the second number and
    // the image are not recorded.
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t,
                      const char*, const void* tip) override {
        char line[200];
        // The # form puts 0x before a number other than zero and writes zero as a plain 0, as the
        // expected lines show. A line longer than the buffer would be cut, not overrun it.
        std::snprintf(line, sizeof line, "%d %#x %d %s %s", kind, flags, a,
                      text ? static_cast<const char*>(text) : "", tip ? static_cast<const char*>(tip) : "");
        lines.emplace_back(line);
        widgets.emplace_back();
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        // The values arrive as doubles; as integers they print without decimals, so the green
        // colour reads 720640.
        lines.push_back("property " + std::to_string(code) + " " + std::to_string(static_cast<int64_t>(a)) +
                        " " + std::to_string(static_cast<int64_t>(b)));
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t p1, int32_t p2, int32_t key) override {
        // The object and the procedure are left out because their addresses differ from run to
        // run; the codes and the key identify the command.
        lines.push_back("command " + std::to_string(p1) + " " + std::to_string(p2) + " " +
                        std::to_string(key));
        return 0;
    }
    std::vector<std::string> lines;
};

TEST_F(CalibrationTest, TheStatusBarEntriesDeclareTheirColoursCommandsAndLogs) {
    // One day after the stamp the alignment is valid, while no calibration is stored. The bar thus
    // shows one green and one red entry, and both variants of colours and commands appear in a
    // single build.
    SetupNode()["AutoAlignmentLaser"] = Laser();
    SetupNode()["AutoAlignmentStatus"] = 2;
    SetupNode()["AutoAlignmentTimeStamp"] = "2016-05-01 08:00";
    SetTime(Local(2016, 5, 2, 8, 0));
    auto key = [this](const char* command) {
        // The sum is formed in unsigned arithmetic, where it may wrap, and only then turned into
        // the signed key; a signed sum of two hashes could overflow.
        return std::to_string(static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(Key())));
    };
    // The order matters: the property for the next options comes before its label, colours and
    // command after it. Lines of kind 1 and 2 are the openings and closes. 16777215 and 255 are
    // the two red values 0xFFFFFF and 0x0000FF. The command value is 3 for the valid entry and 2
    // for the other, and the log buttons pass 0.
    const std::vector<std::string> expected = {
        "property 2 1 0",
        "37 0x800c0 0 AA AutoAlignment",
        "property 1 0 720640",
        "command 5 3 " + key("PROC(Oper,VQI_SCRIPT_START_AUTOALIGNEMENT,3)"),
        "1 0 0  ",
        "20 0x101000 1  ",
        "1 0 0  ",
        "4 0 0 Show Alignment Log ",
        "command 6 0 " + key("&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_ALIGNMENT_LOG),GetParam_()"),
        "2 0 0  ",
        "2 0 0  ",
        "property 2 1 0",
        "37 0x800c0 0 AC AutoCalibration",
        "property 1 16777215 255",
        "command 3 2 " + key("PROC(Oper,VQI_SCRIPT_START_AUTOCALIBRATION,2)"),
        "1 0 0  ",
        "20 0x101000 1  ",
        "1 0 0  ",
        "4 0 0 Show Calibration Log ",
        "command 1 0 " + key("&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_CALIBRATION_LOG),GetParam_()"),
        "2 0 0  ",
        "2 0 0  ",
    };
    EXPECT_EQ(BuildHook<StatusBarRecorder>(*w.world, w.Ctx(), "Statusbar", 0).lines, expected);
}

// Which results count, and what the decisions write back.
TEST_F(CalibrationTest, TheDecisionsFollowTheLaserTheStatusesAndTheSignsOfTheExpirations) {
    const int32_t i = static_cast<int32_t>(10 * Laser() + w.Root().MoveMotor("Grating", w.Ctx(), 2, nullptr, nullptr));
    // Far later than both stamps, so a positive expiration in the rows has passed, and only the
    // zero and negative ones test the sign rules.
    SetTime(Local(2030, 1, 1, 0, 0));
    SetupNode()["AutoAlignmentTimeStamp"] = "2016-05-01 08:00";
    SetupNode()["CalibrationTable"][i] = "2016-05-11 12:20";
    // The laser offset touches only the alignment, as the calibration is looked up by the current
    // positions. With -5 days the alignment test "days > 0" fails and it stays valid; with -1 hour
    // the calibration's limit lies an hour before its stamp and has passed. The row with status -2
    // and no expiration shows both results restored to 2.
    const struct {
        double laserOffset;
        int32_t status, days, hours;
        const char* alignment;
        int32_t alignmentAfter;
        const char* calibration;
        int32_t calibrationAfter;
    } rows[] = {
        // Recorded with another laser: red, nothing written.
        {1, 2, 0, 0, "AA red", 2, "AC green", 2},
        {1, -2, 0, 0, "AA red", -2, "AC green", 2},
        // Statuses other than 2 and -2 stay as they are.
        {0, 1, 0, 0, "AA red", 1, "AC red", 1},
        {0, 0, 0, 0, "AA red", 0, "AC red", 0},
        {0, -1, 0, 0, "AA red", -1, "AC red", -1},
        // No days, or fewer than none, never expire; any hours but none do.
        {0, 2, -5, -1, "AA green", 2, "AC red", -2},
        {0, -2, 0, 0, "AA green", 2, "AC green", 2},
        {0, 2, 10, 24, "AA red", -2, "AC red", -2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.laserOffset << " " << row.status << " " << row.days << " "
                                          << row.hours);
        // Each row stores its own inputs again, because the checks of the row before may have
        // rewritten the statuses. The stamps are usable throughout and so need no renewal.
        SetupNode()["AutoAlignmentLaser"] = Laser() + row.laserOffset;
        SetupNode()["AutoAlignmentStatus"] = row.status;
        SetupNode()["AutoAlignmentExpirationTime"] = row.days;
        SetupNode()["CalibrationStatus"][i] = row.status;
        SetupNode()["AutoCalibrationExpirationTime"] = row.hours;
        EXPECT_EQ(Entries(), (std::vector<std::string>{row.alignment, row.calibration}));
        EXPECT_EQ(static_cast<int32_t>(SetupNode()["AutoAlignmentStatus"]), row.alignmentAfter);
        EXPECT_EQ(static_cast<int32_t>(SetupNode()["CalibrationStatus"][i]), row.calibrationAfter);
    }
}

TEST_F(CalibrationTest, ALogOf150RunsKeepsTheLast100AndTheDialogShowsTheNewestFirst) {
    {
        // The inner block closes the file, so its lines are on disk before the log is read.
        std::ofstream log(w.folder / "CalibrationLog.csv");
        log << "Run,Laser,Status\n";
        for (int run = 1; run <= 150; ++run) log << run << ",532,2\n";
    }
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    // Pressing the button copies the log's last lines into the module's parameters; the dialog
    // hook builds its table from there.
    Press(bar.Find(VQW_KIND_BUTTON, "Show Calibration Log"), w.Ctx());
    const CVQVar logs = w.Par()["Params"][Key()]["Logs"];
    ASSERT_EQ(logs.GetSize(), 100);
    // Of 150 runs the first 50 are dropped. The copied lines keep the file's order, oldest first,
    // and the dialog turns it round.
    EXPECT_STREQ(logs[0].GetString().c_str(), "51,532,2");
    EXPECT_STREQ(logs[99].GetString().c_str(), "150,532,2");
    const auto dialog = BuildHook(*w.world, w.Ctx(), "Dialog", 0);
    std::vector<std::string> cells;
    for (const auto& widget : dialog.widgets)
        if (widget.kind == VQW_KIND_LABEL) cells.push_back(widget.text);
    ASSERT_GE(cells.size(), 3u);
    EXPECT_EQ(cells[0], "150") << "newest first";
    // 100 lines by the three columns of the title.
    EXPECT_EQ(cells.size(), 300u);
    // The window carries the close command itself, so pressing it ends the dialog.
    Press(dialog.Find(VQW_KIND_FLOATING, "Calibration Log"), w.Ctx());
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "Dialog", 0).widgets.empty()) << "closed";
}

// A file whose last run line has no line break keeps one run line more;
// the cells follow the title's columns whatever each run line holds.
TEST_F(CalibrationTest, TheAlignmentLogKeepsItsLastRunsAndShowsTheTitlesColumns) {
    // The title has three columns, so each run line gives three cells. Missing values are filled
    // with empty cells, "1,2," with its carriage return ends in an empty cell, and a line without
    // a comma gives three empty ones. The unfinished line ",x,y" counts as a line and, being the
    // last, comes first.
    const struct {
        std::string body;
        int32_t kept;
        std::vector<std::string> cells;  // newest line first
    } rows[] = {{"", 0, {}},
                {"2016-05-11 12:20,2\n", 1, {"2016-05-11 12:20", "2", ""}},
                {"1,2,\r\n,x,y", 2, {"", "x", "y", "1", "2", ""}},
                {"no separator\n", 1, {"", "", ""}}};
    const CVQVar params = w.Par()["Params"][Key()];
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        // A line left at index 5 lies beyond what these files hold, so it would show in the size
        // if the old lines were not removed before copying.
        params["AALogs"][5] = "left from before";
        // The temporary stream is destroyed at the end of the statement, which writes and closes
        // the file before the log is opened.
        std::ofstream(w.folder / "AlignmentLog.csv") << "Date,Laser,Status\n" << row.body;
        const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
        Press(bar.Find(VQW_KIND_BUTTON, "Show Alignment Log"), w.Ctx());
        EXPECT_STREQ(params["AAHeader"].GetString().c_str(), "Date,Laser,Status");
        EXPECT_EQ(params["AALogs"].GetSize(), row.kept);
        const auto dialog = BuildHook(*w.world, w.Ctx(), "Dialog", 0);
        ASSERT_NE(dialog.Find(VQW_KIND_FLOATING, "Alignment Log"), nullptr);
        std::vector<std::string> titles, cells;
        for (const auto& widget : dialog.widgets) {
            if (widget.kind == VQW_KIND_SMALL_LABEL) titles.push_back(widget.text);
            if (widget.kind == VQW_KIND_LABEL) cells.push_back(widget.text);
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"Date", "Laser", "Status"}));
        EXPECT_EQ(cells, row.cells);
        // Closed again so that the next round's dialog comes from its own press.
        Press(dialog.Find(VQW_KIND_FLOATING, "Alignment Log"), w.Ctx());
    }

    // With a final line break 100 runs remain, 51 to 150; without it 101, from 50.
    struct Ending {
        const char* last;
        int32_t kept;
        const char* first;
    } const endings[] = {{"\n", 100, "51,532,2"}, {"", 101, "50,532,2"}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.kept);
        {
            std::ofstream log(w.folder / "AlignmentLog.csv");
            // The title is written without a line break and each run puts one in front of itself,
            // so the ending alone decides whether the file closes with one.
            log << "Run,Laser,Status";
            for (int run = 1; run <= 150; ++run) log << "\n" << run << ",532,2";
            log << ending.last;
        }
        const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
        Press(bar.Find(VQW_KIND_BUTTON, "Show Alignment Log"), w.Ctx());
        ASSERT_EQ(params["AALogs"].GetSize(), ending.kept);
        EXPECT_STREQ(params["AALogs"][0].GetString().c_str(), ending.first);
        EXPECT_STREQ(params["AALogs"][ending.kept - 1].GetString().c_str(), "150,532,2");
        Press(BuildHook(*w.world, w.Ctx(), "Dialog", 0).Find(VQW_KIND_FLOATING, "Alignment Log"), w.Ctx());
    }
}

// A log that cannot be read (here a folder in its place) opens no dialog and
// leaves the copied lines as they were.
TEST_F(CalibrationTest, AnUnreadableLogOpensNoDialogAndKeepsTheLinesShownBefore) {
    const CVQVar params = w.Par()["Params"][Key()];
    // A title and a line as an earlier log would have left them; they are what must survive the
    // failed reading.
    params["Header"] = "Run,Status";
    params["Logs"][0] = "1,2";
    // A folder under the log's name exists but cannot be read as a file, which makes the failure
    // independent of the user's access rights.
    fs::create_directory(w.folder / "CalibrationLog.csv");
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    Press(bar.Find(VQW_KIND_BUTTON, "Show Calibration Log"), w.Ctx());
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "Dialog", 0).widgets.empty());
    EXPECT_STREQ(params["Header"].GetString().c_str(), "Run,Status");
    ASSERT_EQ(params["Logs"].GetSize(), 1);
    EXPECT_STREQ(params["Logs"][0].GetString().c_str(), "1,2");
}

// Each log's dialog: its window, the table's size, the grid of two cells per
// title under the log's block, and the close command that ends the dialog.
TEST_F(CalibrationTest, EachLogsDialogIsDeclaredWithItsOwnTableAndBlock) {
    // The two logs share the structure of their dialog but differ in window title, table name,
    // width and layout block. The table name also serves as the key of the scroll area's node.
    const struct {
        const char* file;
        const char* button;
        const char* title;
        const char* table;
        double width, height;
        int32_t block;
    } logs[] = {{"CalibrationLog.csv", "Show Calibration Log", "Calibration Log", "Calibration", 160, 100, 412},
                {"AlignmentLog.csv", "Show Alignment Log", "Alignment Log", "Alignment", 100, 100, 459}};
    for (const auto& log : logs) {
        SCOPED_TRACE(log.title);
        // Four titles and a single run line with four values; the counts below follow from these.
        std::ofstream(w.folder / log.file) << "Date,Laser,Status,Note\n1,2,3,4\n";
        Press(BuildHook(*w.world, w.Ctx(), "Statusbar", 0).Find(VQW_KIND_BUTTON, log.button), w.Ctx());
        const auto dialog = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "Dialog", 0);
        ASSERT_FALSE(dialog.widgets.empty());
        EXPECT_TRUE(dialog.Balanced());
        const auto& window = dialog.widgets.front();
        EXPECT_EQ(window.kind, VQW_KIND_FLOATING);
        EXPECT_EQ(window.text, log.title);
        EXPECT_EQ(window.flags, 0x800000u);
        EXPECT_EQ(window.a, 1);
        // The window's node lies under the module's key and the window's title, so each log has a
        // node of its own for its window.
        EXPECT_EQ(window.node.GetID(), CVQVar(*w.Ctx()->m_pCurrVars)["Widgets"][Key()][log.title].GetID());
        EXPECT_EQ(window.p1, 2);
        // The module's key is added to the hash of the command text in unsigned arithmetic, as for
        // the other commands.
        EXPECT_EQ(window.key, static_cast<int32_t>(
                                  GetHash("&CVQCalibration::Oper,GetParam_(VQI_DIALOG_RETURN),GetParam_(0)") +
                                  static_cast<uint32_t>(Key())));
        const auto scrolls = dialog.Of(VQW_KIND_SCROLL);
        ASSERT_EQ(scrolls.size(), 1u);
        EXPECT_EQ(scrolls[0]->node.GetID(), CVQVar(*w.Ctx()->m_pCurrVars)["Widgets"][Key()][log.table].GetID());
        EXPECT_EQ(scrolls[0]->flags, 3u);
        EXPECT_EQ(scrolls[0]->a, 3);
        // The pointer difference gives the scroll area's index; plus one it is the number of
        // widgets declared up to and including it. A size property with that count was set
        // directly after the scroll area and before the next widget.
        const size_t scrollAt = static_cast<size_t>(scrolls[0] - dialog.widgets.data()) + 1;
        bool sized = false;
        for (const auto& p : dialog.properties)
            sized |= p.code == VQWP_SIZE && p.after == scrollAt && p.a == log.width && p.b == log.height;
        EXPECT_TRUE(sized);
        const auto grids = dialog.Of(VQW_KIND_GRID);
        ASSERT_EQ(grids.size(), 1u);
        // Two cells for each of the four titles.
        EXPECT_EQ(grids[0]->a, 8);
        // The block number is added to the module's key, which keeps the layouts of the two logs
        // apart.
        EXPECT_EQ(grids[0]->layout, static_cast<int64_t>(Key() + log.block));
        // Four titles and, for the one run line, four values; each of these eight texts has its
        // separator.
        EXPECT_EQ(dialog.Of(VQW_KIND_SMALL_LABEL).size(), 4u);
        EXPECT_EQ(dialog.Of(VQW_KIND_LABEL).size(), 4u);
        EXPECT_EQ(dialog.Of(VQW_KIND_SEPARATOR).size(), 8u);
        Press(BuildHook(*w.world, w.Ctx(), "Dialog", 0).Find(VQW_KIND_FLOATING, log.title), w.Ctx());
        EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "Dialog", 0).widgets.empty());
    }
}

// Only "OptimizeLaserPosition" is a request of the module; a command code
// no constant names does nothing, and a second log shown while a dialog is
// open takes its place.
TEST_F(CalibrationTest, OtherRequestsAndCommandCodesDoNothing) {
    // Names a host might send to a module; with an empty parameter list each has to be refused by
    // its name alone.
    for (const char* request : {"PreClose", "Close", "Setup", "Oper"}) {
        CVQParList none;
        EXPECT_EQ(w.Call(kModule, request, &none), E_NOTIMPL) << request;
    }
    std::ofstream(w.folder / "AlignmentLog.csv") << "Date,Laser\n1,2\n";
    std::ofstream(w.folder / "CalibrationLog.csv") << "Date,Laser,Status\n1,2,3\n";
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    const auto* alignment = bar.Find(VQW_KIND_BUTTON, "Show Alignment Log");
    const auto* calibration = bar.Find(VQW_KIND_BUTTON, "Show Calibration Log");
    ASSERT_TRUE(alignment && alignment->method && calibration);
    // Opens a dialog first, so that a code that wrongly closed or replaced it would be noticed.
    Press(alignment, w.Ctx());
    // The title of the window now shown, or an empty text when the hook declares nothing.
    auto shown = [&] {
        const auto dialog = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "Dialog", 0);
        return dialog.widgets.empty() ? std::string() : dialog.widgets.front().text;
    };
    ASSERT_EQ(shown(), "Alignment Log");
    // 0 and 8 lie just outside the codes 1 to 7, -1 and 100 further away.
    for (const int32_t code : {0, 8, -1, 100}) {
        // Starts at -1, so the 0 expected below must have come from the command.
        int32_t result = -1;
        // A thread of its own takes the command off the GUI thread, the pass on which procedures
        // start. Joining it before the checks makes its result readable here.
        std::thread call([&] { result = alignment->method(alignment->object, code, 0, w.Ctx()); });
        call.join();
        EXPECT_EQ(result, 0) << code;
        EXPECT_EQ(shown(), "Alignment Log") << code;
    }
    // The alignment's dialog is deliberately left open.
    Press(calibration, w.Ctx());
    EXPECT_EQ(shown(), "Calibration Log");
}

// A missing log opens nothing and keeps what was shown; an empty one clears
// the title and the lines; a title without a separator gives no column,
// whatever the run lines hold.
TEST_F(CalibrationTest, MissingEmptyAndSeparatorlessLogs) {
    const CVQVar params = w.Par()["Params"][Key()];
    // A missing file and an empty one are told apart: the first leaves the old title and line, the
    // second opens a dialog with no title and no lines. With "Runs" as title both run lines are
    // kept in the parameters although the table has no column to show them in.
    const struct {
        const char* content;  // nullptr: no file
        bool opens;
        const char* header;
        int32_t kept;
    } rows[] = {{nullptr, false, "Run,Status", 1}, {"", true, "", 0}, {"Runs\n1,2\n3,4\n", true, "Runs", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content ? row.content : "(none)");
        params["Header"] = "Run,Status";
        // Clears what the previous row copied, so exactly one old line is there before the press.
        params["Logs"].Remove(1);
        params["Logs"][0] = "1,2";
        fs::remove(w.folder / "CalibrationLog.csv");
        if (row.content) std::ofstream(w.folder / "CalibrationLog.csv") << row.content;
        Press(BuildHook(*w.world, w.Ctx(), "Statusbar", 0).Find(VQW_KIND_BUTTON, "Show Calibration Log"), w.Ctx());
        const auto dialog = BuildHook(*w.world, w.Ctx(), "Dialog", 0);
        EXPECT_STREQ(params["Header"].GetString().c_str(), row.header);
        EXPECT_EQ(params["Logs"].GetSize(), row.kept);
        if (!row.opens) {
            EXPECT_TRUE(dialog.widgets.empty());
            EXPECT_STREQ(params["Logs"][0].GetString().c_str(), "1,2");
            // Without a dialog there is no window to check or to press.
            continue;
        }
        ASSERT_NE(dialog.Find(VQW_KIND_FLOATING, "Calibration Log"), nullptr);
        // Neither title nor value labels may appear, since the title yields no columns.
        for (const auto& widget : dialog.widgets)
            EXPECT_TRUE(widget.kind != VQW_KIND_SMALL_LABEL && widget.kind != VQW_KIND_LABEL) << widget.text;
        Press(dialog.Find(VQW_KIND_FLOATING, "Calibration Log"), w.Ctx());
    }
}

// Without a log folder in the settings the procedures' logs are those of the
// user's data folder (the environment's data home), where the procedures
// append them.
TEST_F(CalibrationTest, WithoutALogFolderTheLogsAreThoseOfTheUsersDataFolder) {
    // Asserted to be set, because a null pointer cannot be made into a path.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const fs::path folder = fs::path(dataHome) / "kestrola";
    fs::create_directories(folder);
    SetupNode()["LogFolder"] = "";
    // A decoy in the folder the setting named before; its title would appear if the cleared
    // setting were still followed.
    std::ofstream(w.folder / "AlignmentLog.csv") << "Elsewhere\n";
    std::ofstream(folder / "AlignmentLog.csv") << "Date,Laser\n2016-05-11 12:20,2\n";
    std::ofstream(folder / "CalibrationLog.csv") << "Date,Status\n";
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    Press(bar.Find(VQW_KIND_BUTTON, "Show Alignment Log"), w.Ctx());
    // The second log does not overwrite the first: the alignment's lines go to "AAHeader" and
    // "AALogs", the calibration's to "Header" and "Logs".
    Press(bar.Find(VQW_KIND_BUTTON, "Show Calibration Log"), w.Ctx());
    const CVQVar params = w.Par()["Params"][Key()];
    EXPECT_STREQ(params["AAHeader"].GetString().c_str(), "Date,Laser");
    ASSERT_EQ(params["AALogs"].GetSize(), 1);
    EXPECT_STREQ(params["AALogs"][0].GetString().c_str(), "2016-05-11 12:20,2");
    EXPECT_STREQ(params["Header"].GetString().c_str(), "Date,Status");
    // These files lie in the environment's data folder and not in the path built from the world's
    // folder, so the test takes them away itself.
    fs::remove(folder / "AlignmentLog.csv");
    fs::remove(folder / "CalibrationLog.csv");
}

TEST_F(CalibrationTest, TheCalibrationAsksOnTheGuiPassAndStartsOnTheCallThreadPass) {
    const fs::path folder = w.folder / "tree/MODULES/ACQUISITION/BASIC";
    // Both forms of the script exist, and the ".vbs" one is expected to be chosen.
    std::ofstream(folder / "AutoCalibration.vbs") << "' procedure";
    std::ofstream(folder / "AutoCalibration.vbc") << "' compiled";
    SetupNode()["AutoAlignmentLaser"] = Laser() + 1;  // aligned with another laser: asked first
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    const auto* entry = bar.Find(VQW_KIND_FRAMED_LABEL, "AC");
    ASSERT_NE(entry, nullptr);
    // The scripts the script module was asked to start are listed under this node; its size counts
    // the starts.
    const CVQVar started = w.Par()["Params"]["VQScript"]["Started"];
    for (const int32_t answer : {7, 6}) {  // No, then Yes
        w.prompt.SetFixedAnswer(answer);
        // Called directly on the test's thread, which stands for the GUI thread: it asks the
        // question and remembers the answer, but starts nothing.
        entry->method(entry->object, entry->p1, entry->p2, w.Ctx());  // the GUI-thread pass
        EXPECT_EQ(started.GetSize(), 0) << "nothing starts on the GUI thread";
        Press(entry, w.Ctx());  // the call-thread pass
        // After a no the second pass does nothing; after a yes it adds one start.
        EXPECT_EQ(started.GetSize(), answer == 7 ? 0 : 1);
    }
    ASSERT_EQ(started.GetSize(), 1);
    EXPECT_NE(std::string(started[0].GetString().c_str()).find("AutoCalibration.vbs"), std::string::npos);
    // Compares the files themselves, so a different spelling of the same path is accepted.
    EXPECT_TRUE(fs::equivalent(fs::path(started[0].GetString().c_str()), folder / "AutoCalibration.vbs"))
        << started[0].GetString().c_str();
    EXPECT_NE(w.Messages().front().find("AutoCalibration warning|It is recommended"), std::string::npos);
    // A call-thread pass alone (a replayed command) follows the last answer.
    Press(entry, w.Ctx());
    EXPECT_EQ(started.GetSize(), 2) << "the earlier yes still holds";
    // A new no replaces the remembered yes. Two call-thread passes follow to show that it holds
    // for later ones as well, just as the yes did.
    w.prompt.SetFixedAnswer(7);
    entry->method(entry->object, entry->p1, entry->p2, w.Ctx());
    Press(entry, w.Ctx());
    Press(entry, w.Ctx());
    EXPECT_EQ(started.GetSize(), 2) << "after a no nothing starts";
}

// The warning is asked only with the alignment function enabled and the
// instrument not aligned for the current laser (another laser, or an expired
// or failed alignment); without it the call-thread pass starts at once.
TEST_F(CalibrationTest, TheWarningIsAskedOnlyWhenTheAlignmentIsOfferedAndNotValidForTheLaser) {
    // Only the ".vbc" form is present, so it is the one expected to start.
    std::ofstream(w.folder / "tree/MODULES/ACQUISITION/BASIC/AutoCalibration.vbc") << "' compiled";
    // The first row is the aligned case. The next three each break one condition: another laser,
    // an expired status, no result. The last would ask twice over but for the alignment not being
    // offered.
    const struct {
        bool alignmentOffered;
        double laserOffset;  // of "AutoAlignmentLaser" from the laser's position
        int32_t status;
        bool asked;
    } rows[] = {{true, 0, 2, false}, {true, 1, 2, true}, {true, 0, -2, true},
                {true, 0, 0, true},  {false, 1, -2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.alignmentOffered) + " " + std::to_string(row.laserOffset) + " " +
                     std::to_string(row.status));
        Offer({true, true}, row.alignmentOffered ? 0 : 1);  // the alignment's listing skipped
        SetupNode()["AutoAlignmentLaser"] = Laser() + row.laserOffset;
        SetupNode()["AutoAlignmentStatus"] = row.status;
        const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
        const auto* entry = bar.Find(VQW_KIND_FRAMED_LABEL, "AC");
        ASSERT_NE(entry, nullptr);
        const CVQVar started = w.Par()["Params"]["VQScript"]["Started"];
        // Starts from the row before are removed, so the size below counts only this row.
        started.Remove(1);
        // Answering no makes the two outcomes exclusive: a question means no start, and a start
        // means there was no question.
        w.prompt.SetFixedAnswer(7);  // No, when asked
        // The messages add up over the rows, so the count before the passes is the base.
        const size_t messages = w.Messages().size();
        entry->method(entry->object, entry->p1, entry->p2, w.Ctx());  // the GUI-thread pass
        Press(entry, w.Ctx());                                         // the call-thread pass
        // At most one message over both passes: the call-thread pass does not ask again.
        EXPECT_EQ(w.Messages().size(), messages + (row.asked ? 1 : 0));
        EXPECT_EQ(started.GetSize(), row.asked ? 0 : 1);
        if (!row.asked && started.GetSize() == 1) {
            EXPECT_NE(std::string(started[0].GetString().c_str()).find("AutoCalibration.vbc"), std::string::npos);
        }
    }
}

// The alignment (code 5) and its service pad (code 7) start their script on
// the call-thread pass only, the ".vbs" file before the ".vbc" one, handing
// the script module the file where it was found; with neither, each pass
// shows the "not found" message naming the ".vbc" file, the calibration's
// (code 3) too, without its question.
TEST_F(CalibrationTest, TheAlignmentScriptsStartFromTheCallThreadOrAreReportedMissing) {
    const fs::path folder = w.folder / "tree/MODULES/ACQUISITION/BASIC";
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    const auto* entry = bar.Find(VQW_KIND_FRAMED_LABEL, "AA");
    ASSERT_NE(entry, nullptr);
    const CVQVar started = w.Par()["Params"]["VQScript"]["Started"];
    // From row to row fewer files are present: both, then the compiled one, then none. The rows
    // without files hold the start of the message, made of its title, a bar and the text.
    const struct {
        int32_t code;
        const char* name;
        std::vector<const char*> files;
        const char* expected;  // the script started, or the message's start
    } rows[] = {{5, "AutoAlignment", {".vbs", ".vbc"}, "AutoAlignment.vbs"},
                {5, "AutoAlignment", {".vbc"}, "AutoAlignment.vbc"},
                {7, "AAPad", {".vbc"}, "AAPad.vbc"},
                {7, "AAPad", {}, "AutoAlignment error|AutoAlignment Service Pad module not found : "},
                {5, "AutoAlignment", {}, "AutoAlignment error|AutoAlignment module not found : "},
                {3, "AutoCalibration", {}, "AutoCalibration error|AutoCalibration module not found : "}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.files.size()));
        // Both forms are removed first, so a row finds only the files it lists.
        for (const char* extension : {".vbs", ".vbc"}) fs::remove(folder / (std::string(row.name) + extension));
        for (const char* extension : row.files) std::ofstream(folder / (std::string(row.name) + extension)) << "'";
        started.Remove(1);
        const size_t messages = w.Messages().size();
        // The commands share one procedure and object and differ by code, so a copy of the
        // alignment's entry with another code reaches the pad and the calibration too.
        auto pass = *entry;
        pass.p1 = row.code;
        pass.method(pass.object, pass.p1, pass.p2, w.Ctx());  // the GUI-thread pass
        EXPECT_EQ(started.GetSize(), 0);
        Press(&pass, w.Ctx());  // the call-thread pass
        if (row.files.empty()) {
            EXPECT_EQ(started.GetSize(), 0);
            const auto shown = w.Messages();
            // Unlike the calibration's question, a missing script is reported on both passes, so
            // two messages are expected.
            ASSERT_EQ(shown.size(), messages + 2) << "one message on each pass";
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            EXPECT_EQ(shown.back().rfind(row.expected, 0), 0u) << shown.back();
            EXPECT_NE(shown.back().find(std::string(row.name) + ".vbc"), std::string::npos);
        } else {
            ASSERT_EQ(started.GetSize(), 1);
            const std::string path = started[0].GetString().c_str();
            // Compares the end of the path, as the folder before it belongs to the world.
            EXPECT_EQ(path.substr(path.size() - std::string(row.expected).size()), row.expected);
            // The script module is handed the file that was found, where it is.
            EXPECT_TRUE(fs::is_regular_file(fs::path(path))) << path;
            EXPECT_EQ(w.Messages().size(), messages);
        }
    }
}

// A script module that cannot be loaded starts no procedure: the call-thread
// pass says so under the procedure's title instead of seeming to have begun.
TEST_F(CalibrationTest, AProcedureTheScriptModuleCannotStartIsTold) {
    const fs::path folder = w.folder / "tree/MODULES/ACQUISITION/BASIC";
    // Taken out of the world's tree before anything is started; the assertion makes sure there was
    // a file to remove.
    ASSERT_TRUE(fs::remove(folder / "VQScript.so"));
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    const auto* entry = bar.Find(VQW_KIND_FRAMED_LABEL, "AA");
    ASSERT_NE(entry, nullptr);
    w.prompt.SetFixedAnswer(6);  // Yes, should the calibration ask
    const struct {
        int32_t code;
        const char* name;
        const char* title;
    } rows[] = {{3, "AutoCalibration", "AutoCalibration error"},
                {5, "AutoAlignment", "AutoAlignment error"},
                {7, "AAPad", "AutoAlignment error"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The procedure's own script is found, so the message must be about the script module and
        // not about a missing file.
        std::ofstream(folder / (std::string(row.name) + ".vbs")) << "'";
        auto pass = *entry;
        pass.p1 = row.code;
        pass.method(pass.object, pass.p1, pass.p2, w.Ctx());  // the GUI-thread pass
        // Counted after the first pass, so a question asked there is not taken for the expected
        // message.
        const size_t messages = w.Messages().size();
        Press(&pass, w.Ctx());  // the call-thread pass
        const auto shown = w.Messages();
        // One new message, naming under the procedure's title the script that did not start.
        ASSERT_EQ(shown.size(), messages + 1);
        EXPECT_EQ(shown.back().rfind(std::string(row.title) + "|The script module could not start ", 0), 0u)
            << shown.back();
        EXPECT_NE(shown.back().find(std::string(row.name) + ".vbs"), std::string::npos) << shown.back();
    }
}

// Code 4: the chosen validation script is stored with its full path once it
// opens for reading; Cancel and a file that cannot be opened keep the
// previous one.
TEST_F(CalibrationTest, AValidationScriptIsStoredOnlyWhenChosenAndReadable) {
    const fs::path script = w.folder / "Validation.vbs";
    std::ofstream(script) << "' validation";
    const auto bar = BuildHook(*w.world, w.Ctx(), "Statusbar", 0);
    const auto* entry = bar.Find(VQW_KIND_FRAMED_LABEL, "AC");
    ASSERT_NE(entry, nullptr);
    // A stored path that the module has no reason to open here; it only has to come through the
    // first two rows unchanged.
    const std::string old = "/old/Validation.vbs";
    SetupNode()["AutoCalibrationScript"] = old.c_str();
    // The order matters: the two answers that must keep the old path come before the one that
    // replaces it.
    const struct {
        std::string answer;  // empty: Cancel
        std::string stored;
    } rows[] = {{"", old}, {(w.folder / "Missing.vbs").string(), old}, {script.string(), script.string()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // The answer is laid ready before the command, which would otherwise find none when it
        // opens the file dialog. The dialog takes UTF-16 text, while the stored path is compared
        // as UTF-8.
        ASSERT_TRUE(w.AnswerDialog(kModule, kestrola::ui::ScriptedDialog::file,
                                   kestrola::os::utf8ToUtf16(row.answer)));
        // Code 4 is run through the procedure and object of the calibration's entry, as the bar
        // has no button for it.
        entry->method(entry->object, 4, 0, w.Ctx());
        EXPECT_EQ(std::string(SetupNode()["AutoCalibrationScript"].GetString().c_str()), row.stored);
    }
    // Takes the prepared answer back once the rows are done.
    w.AnswerDialog(kModule, kestrola::ui::ScriptedDialog::file, std::nullopt);
}

// The headers of the service frame and of the configuration page by the
// skin's layout bits: the expander in the title row or in a row of its own,
// the fold pictures of the title and of the toolbar.
TEST_F(CalibrationTest, TheFrameHeadersFollowTheSkinsLayoutBits) {
    // Both lists run parallel to kSkinModes: element i is the shape expected under mode i, so a
    // mode added there needs a line in each.
    const std::string frames[] = {"F'AutoAlignment'(+80004x80005)(G(ILIx80000)G(",
                                  "F'AutoAlignment'(G(+80000x80000))(G(ILIG(+80000x80000))G(",
                                  "F'AutoAlignment'(+80005)(G(ILI+80000)G(", "F'AutoAlignment'(+80004)(G(ILI)G("};
    const std::string pages[] = {"F'AutoAlignment'(+80004)(G(", "F'AutoAlignment'(+80005)(G(",
                                 "F'AutoAlignment'(+80005)(G(", "F'AutoAlignment'(+80004)(G("};
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(kSkinModes[i]);
        // The shape is asked for only up to the length of the expected text, so the comparison
        // covers the header and leaves the rest of the frame to other tests.
        EXPECT_EQ(ShapeUnderSkin(*w.world, w.Ctx(), "RightService", 0, kSkinModes[i], frames[i].size()), frames[i]);
        EXPECT_EQ(ShapeUnderSkin(*w.world, w.Ctx(), "ConfigTree", Key(), kSkinModes[i], pages[i].size()), pages[i]);
    }
}

TEST_F(CalibrationTest, AUniformImageCentresTheSpotInTheMiddleOfItsSquare) {
    LinkModules(fs::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                w.folder / "tree/MODULES/ACQUISITION/BASIC");
    int32_t id = 0;
    // Creates an empty document and receives its number, by which the request names the image.
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    // Takes a new block of n floats, fills it by index and gives it back with the same block type;
    // the values are written before the release.
    auto fill = [](const CVQVar& node, int32_t n, auto value) {
        float* block = nullptr;
        node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < n; ++i) block[i] = value(i);
        node.Release(block, VQT_NEW_BLOCK);
    };
    // All pixels are equal, so the threshold 0.95 * 200 = 190 lets the whole inner part of the
    // search square through.
    fill(axes[0]["Values"], 640 * 480, [](int32_t) { return 200.0f; });
    // Each axis value equals its index, so a position found can be read as a pixel position.
    fill(axes[1]["Values"], 640, [](int32_t i) { return static_cast<float>(i); });
    fill(axes[2]["Values"], 480, [](int32_t i) { return static_cast<float>(i); });
    CVQParList request("VideoID", CVQPar(id), "Channel", CVQPar(0));
    // No "Threshold" is passed here, so the share of the peak is the default.
    EXPECT_EQ(w.Call(kModule, "OptimizeLaserPosition", &request), 0);
    const CVQVar service = w.Par()["Params"]["VQService"];
    // The square of side 240 from (200, 120), eroded symmetrically: its middle.
    EXPECT_NEAR(service["LaserX"].Get(0.0), 200 + 119.5, 0.01);
    EXPECT_NEAR(service["LaserY"].Get(0.0), 120 + 119.5, 0.01);
    // An unknown image number is answered with -1, which tells it apart from an image without a
    // spot, E_FAIL.
    CVQParList missing("VideoID", CVQPar(id + 100));
    EXPECT_EQ(w.Call(kModule, "OptimizeLaserPosition", &missing), -1);
    // A channel the image does not have finds nothing and stores nothing.
    service["LaserX"] = -1.0;
    for (const int32_t channel : {1, -1, 5000000}) {
        SCOPED_TRACE(channel);
        CVQParList other("VideoID", CVQPar(id), "Channel", CVQPar(channel));
        EXPECT_EQ(w.Call(kModule, "OptimizeLaserPosition", &other), E_FAIL);
        EXPECT_EQ(service["LaserX"].Get(0.0), -1.0);
    }
}

// Channel 1 of a two-channel image is matrix lines H to 2H - 1, and a
// "MaxRow" keeps the lines after it out (the largest lets all through).
TEST_F(CalibrationTest, TheSpotIsSoughtOnTheChannelsLinesUpToTheDocumentsRowLimit) {
    LinkModules(fs::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                w.folder / "tree/MODULES/ACQUISITION/BASIC");
    int32_t id = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = w.Data()["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    auto fill = [](const CVQVar& node, int32_t n, auto value) {
        float* block = nullptr;
        node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < n; ++i) block[i] = value(i);
        node.Release(block, VQT_NEW_BLOCK);
    };
    // Channel 0 dark; on channel 1 a 20 x 20 spot at columns 300-319, lines 200-219.
    fill(axes[0]["Values"], 640 * 960, [](int32_t i) {
        // The block holds both channels one below the other, 960 lines of 640 values; dividing by
        // 640 gives the matrix line.
        const int32_t line = i / 640, column = i % 640;
        const bool spot = line >= 480 + 200 && line < 480 + 220 && column >= 300 && column < 320;
        return spot ? 1000.0f : 0.0f;
    });
    fill(axes[1]["Values"], 640, [](int32_t i) { return static_cast<float>(i); });
    fill(axes[2]["Values"], 480, [](int32_t i) { return static_cast<float>(i); });
    const CVQVar service = w.Par()["Params"]["VQService"];
    const struct {
        int32_t channel, maxRow, result;
    } cases[] = {{1, 0, 0}, {1, INT32_MAX, 0}, {1, 480 + 219, 0}, {1, 480 + 99, E_FAIL}, {0, 0, E_FAIL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", MaxRow " << c.maxRow);
        data["Temp"]["MaxRow"] = c.maxRow;
        // A value no found position can have here, so an unchanged node shows that nothing was
        // handed over.
        service["LaserX"] = -1.0;
        service["LaserY"] = -1.0;
        CVQParList request("VideoID", CVQPar(id), "Channel", CVQPar(c.channel));
        EXPECT_EQ(w.Call(kModule, "OptimizeLaserPosition", &request), c.result);
        // The middle of columns 300 to 319. The erosion takes a cell from each side per pass, 20 x
        // 20, 18 x 18 and so on down to 8 x 8, and thus leaves the centre where it is.
        EXPECT_NEAR(service["LaserX"].Get(0.0), c.result == 0 ? 309.5 : -1.0, 0.01);
        EXPECT_NEAR(service["LaserY"].Get(0.0), c.result == 0 ? 209.5 : -1.0, 0.01);
    }
}


// An 8-bit grey image is read as its pixel values; a threshold not above 0
// is 0.95 of the peak; axes that are no floats, or a one-line image, find
// nothing and store nothing.
TEST_F(CalibrationTest, TheSpotIsFoundOnGreyImagesAndBadImagesFindNothing) {
    LinkModules(fs::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                w.folder / "tree/MODULES/ACQUISITION/BASIC");
    const CVQVar service = w.Par()["Params"]["VQService"];
    // A 64 x 48 image, dark but for a 12 x 12 spot of 200 at columns 30-41,
    // lines 20-31, 100 around it on columns 26-45, lines 16-35.
    auto image = [&](int32_t kind, int32_t axisKind, int32_t lines) {
        int32_t id = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
        void* block = nullptr;
        axes[0]["Values"].Call(kind, &block, 64 * lines, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < 64 * lines; ++i) {
            const int32_t line = i / 64, column = i % 64;
            // The inner square is tested first, as it lies within the larger one. Against the
            // threshold of 0.95 * 200 = 190 the surrounding 100 does not count.
            const float v = (line >= 20 && line < 32 && column >= 30 && column < 42)   ? 200.0f
                            : (line >= 16 && line < 36 && column >= 26 && column < 46) ? 100.0f
                                                                                       : 0.0f;
            // The block's element size follows its kind: grey pixels are single bytes, and writing
            // floats there would run past its end.
            if (kind == VQ_GRAY) static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(v);
            else static_cast<float*>(block)[i] = v;
        }
        axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
        for (const int32_t axis : {1, 2}) {
            // The first axis always has the image's 64 columns, the second as many values as there
            // are lines.
            const int32_t n = axis == 1 ? 64 : lines;
            void* values = nullptr;
            axes[axis]["Values"].Call(axisKind, &values, n, VQT_NEW_BLOCK);
            for (int32_t i = 0; i < n; ++i) {
                if (axisKind == VQ_FLOAT) static_cast<float*>(values)[i] = static_cast<float>(i);
                else static_cast<double*>(values)[i] = i;
            }
            axes[axis]["Values"].Release(values, VQT_NEW_BLOCK);
        }
        return id;
    };
    // The thresholds 0 and -2 must act like 0.95. Taken as they are, they would give a limit of 0
    // or below and the search would find nothing. With one line the search square has side 0,
    // under its minimum of 4.
    const struct {
        const char* name;
        int32_t kind, axisKind, lines;
        double threshold;
        int32_t result;
    } cases[] = {
        {"grey, 0.95", VQ_GRAY, VQ_FLOAT, 48, 0.95, 0},
        {"grey, no threshold", VQ_GRAY, VQ_FLOAT, 48, 0, 0},
        {"floats, a negative threshold", VQ_FLOAT, VQ_FLOAT, 48, -2, 0},
        {"double axes", VQ_FLOAT, VQ_DOUBLE, 48, 0.95, E_FAIL},
        {"one line", VQ_FLOAT, VQ_FLOAT, 1, 0.95, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = image(c.kind, c.axisKind, c.lines);
        service["LaserX"] = -1.0;
        service["LaserY"] = -1.0;
        // The threshold is passed in each case, even as 0, so the replacement is tested on a value
        // given and not on a missing one.
        CVQParList request("VideoID", CVQPar(id), "Channel", CVQPar(0), "Threshold", CVQPar(c.threshold));
        EXPECT_EQ(w.Call(kModule, "OptimizeLaserPosition", &request), c.result);
        // The spot's middle; nothing stored on a failure.
        EXPECT_NEAR(service["LaserX"].Get(0.0), c.result == 0 ? 35.5 : -1.0, 0.01);
        EXPECT_NEAR(service["LaserY"].Get(0.0), c.result == 0 ? 25.5 : -1.0, 0.01);
    }
}

// A colour image holds three bytes a pixel; its channels 0, 1 and 2 are
// the planes of those bytes, H lines each, read one byte a pixel.
TEST_F(CalibrationTest, TheSpotIsFoundOnEachPlaneOfAColourImage) {
    LinkModules(fs::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                w.folder / "tree/MODULES/ACQUISITION/BASIC");
    const CVQVar service = w.Par()["Params"]["VQService"];
    // A 64 x 48 image, dark but for a 12 x 12 spot of 200 at columns 30-41,
    // lines 20-31, on plane `lit` only.
    auto image = [&](int32_t lit) {
        int32_t id = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
        uint8_t* block = nullptr;
        // The count is in pixels: 64 * 48 of them, each with three bytes.
        axes[0]["Values"].Call(VQ_RGB, &block, 64 * 48, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < 64 * 48; ++i) {
            const int32_t line = i / 64, column = i % 64;
            const bool spot = line >= 20 && line < 32 && column >= 30 && column < 42;
            for (int32_t plane = 0; plane < 3; ++plane)
                block[3 * i + plane] = spot && plane == lit ? 200 : 0;
        }
        axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
        for (const int32_t axis : {1, 2}) {
            const int32_t n = axis == 1 ? 64 : 48;
            float* values = nullptr;
            axes[axis]["Values"].Call(VQ_FLOAT, &values, n, VQT_NEW_BLOCK);
            for (int32_t i = 0; i < n; ++i) values[i] = static_cast<float>(i);
            axes[axis]["Values"].Release(values, VQT_NEW_BLOCK);
        }
        return id;
    };
    for (const int32_t lit : {0, 1, 2}) {
        const int32_t id = image(lit);
        for (const int32_t channel : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "plane " << lit << " lit, channel " << channel);
            service["LaserX"] = -1.0;
            service["LaserY"] = -1.0;
            CVQParList request("VideoID", CVQPar(id), "Channel", CVQPar(channel));
            const int32_t expected = channel == lit ? 0 : E_FAIL;
            EXPECT_EQ(w.Call(kModule, "OptimizeLaserPosition", &request), expected);
            EXPECT_NEAR(service["LaserX"].Get(0.0), expected == 0 ? 35.5 : -1.0, 0.01);
            EXPECT_NEAR(service["LaserY"].Get(0.0), expected == 0 ? 25.5 : -1.0, 0.01);
        }
    }
}

// The texts of the service panel's frames: a time stamp, "Undefined" (kept
// for the alignment, only shown for the calibration) and the status as
// stored, "NOT ALIGNED" for another laser; the service pad row only with the
// service modules; each frame only with its procedure, the page only with
// the alignment.
TEST_F(CalibrationTest, TheServiceFramesShowStampsAndStatusesOfTheirProcedures) {
    // Lists what a hook shows in order: label texts as they are, frames and buttons in brackets.
    // Labels holding a single space are left out, but an empty label stays, since an unknown
    // status is shown that way.
    const auto Texts = [&](const char* hook, int32_t subKey) {
        std::vector<std::string> texts;
        for (const auto& widget : BuildHook(*w.world, w.Ctx(), hook, subKey).widgets)
            if (widget.kind == VQW_KIND_LABEL && widget.text != " ") texts.push_back(widget.text);
            else if (widget.kind == VQW_KIND_FRAME || widget.kind == VQW_KIND_BUTTON) texts.push_back("[" + widget.text + "]");
        return texts;
    };
    const double laser = Laser();
    const int32_t i = static_cast<int32_t>(10 * laser + w.Root().MoveMotor("Grating", w.Ctx(), 2, nullptr, nullptr));
    // Another laser outweighs the alignment's status, even an unknown one such as 7. Statuses -1,
    // 0 and 1 read as not done, -2 as expired, and the others give an empty text. The
    // calibration's text does not depend on the recorded laser.
    const struct {
        double alignedLaser;
        int32_t alignment, calibration;
        const char* alignmentText;
        const char* calibrationText;
    } cases[] = {{laser, 2, 2, "ALIGNED", "CALIBRATED"},          {laser, -1, 1, "NOT ALIGNED", "NOT CALIBRATED"},
                 {laser, 0, 0, "NOT ALIGNED", "NOT CALIBRATED"},  {laser, -2, -2, "EXPIRED", "EXPIRED"},
                 {laser, 7, 3, "", ""},                           {laser + 1, 2, 2, "NOT ALIGNED", "CALIBRATED"},
                 {laser + 1, 7, -3, "NOT ALIGNED", ""}};
    for (const auto& c : cases) {
        SetupNode()["AutoAlignmentLaser"] = c.alignedLaser;
        SetupNode()["AutoAlignmentStatus"] = c.alignment;
        SetupNode()["CalibrationStatus"][i] = c.calibration;
        // Both stamps are emptied in each round, because building the panel writes "Undefined"
        // into the alignment's.
        SetupNode()["CalibrationTable"][i] = "";
        SetupNode()["AutoAlignmentTimeStamp"] = "";
        EXPECT_EQ(Texts("RightService", 0),
                  (std::vector<std::string>{"[AutoAlignment]", "Last run on :", "Undefined", "Current status :",
                                            c.alignmentText, "[AutoCalibration]", "Last run on :", "Undefined",
                                            "Current status :", c.calibrationText}))
            << c.alignment << " " << c.calibration;
        EXPECT_STREQ(SetupNode()["AutoAlignmentTimeStamp"].GetString().c_str(), "Undefined");
        EXPECT_STREQ(SetupNode()["CalibrationTable"][i].GetString().c_str(), "");
    }
    SetupNode()["AutoAlignmentLaser"] = laser;
    SetupNode()["AutoAlignmentStatus"] = 2;
    SetupNode()["CalibrationStatus"][i] = 2;
    SetupNode()["AutoAlignmentTimeStamp"] = "2016-05-01 08:00";
    SetupNode()["CalibrationTable"][i] = "2016-05-02 09:30";
    // Switches the service modules on, which adds the pad's row; it is set back to 0 before the
    // later counts.
    w.Data()["Info"]["Modules"] = 2;
    const auto panel = BuildHook(*w.world, w.Ctx(), "RightService", 0);
    const auto* pad = panel.Find(VQW_KIND_BUTTON, "Service Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->flags, 0xc0);
    EXPECT_EQ(pad->tip, "Start AutoAlignment Service Pad");
    EXPECT_EQ(pad->p1, 7);
    // The empty text after the pad's button is a label of its own, and it shifts the calibration's
    // texts to positions 7 to 11.
    EXPECT_EQ(Texts("RightService", 0),
              (std::vector<std::string>{"[AutoAlignment]", "Last run on :", "2016-05-01 08:00", "Current status :",
                                        "ALIGNED", "[Service Pad]", "", "[AutoCalibration]", "Last run on :",
                                        "2016-05-02 09:30", "Current status :", "CALIBRATED"}));
    // A stamp whose date has a zero part is not shown.
    SetupNode()["CalibrationTable"][i] = "2016-00-02 09:30";
    // Position 9 is the calibration's stamp while the pad's row is shown. Month 0 makes the date
    // unusable although day and year are given.
    EXPECT_EQ(Texts("RightService", 0)[9], "Undefined");
    w.Data()["Info"]["Modules"] = 0;

    // The module's first listing offers the alignment, its second the calibration.
    Offer({true, false}, 0);
    EXPECT_EQ(Texts("RightService", 0).front(), "[AutoAlignment]");
    // One frame alone has five texts: its title and two pairs of a caption and a value.
    EXPECT_EQ(Texts("RightService", 0).size(), 5u);
    EXPECT_FALSE(BuildHook(*w.world, w.Ctx(), "ConfigTree", Key()).widgets.empty());
    // The skip value 1 hides the first listing and leaves the calibration, whose settings are not
    // on this page; hence the page is empty.
    Offer({true, true}, 1);
    EXPECT_EQ(Texts("RightService", 0).front(), "[AutoCalibration]");
    EXPECT_EQ(Texts("RightService", 0).size(), 5u);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "ConfigTree", Key()).widgets.empty());
    Offer({false, false}, 0);
    EXPECT_TRUE(BuildHook(*w.world, w.Ctx(), "RightService", 0).widgets.empty());
}

// The frames' toolbars and the service pad run the module's commands under
// the keys of their command texts; the page's fields only store into their
// nodes, under the module's key.
TEST_F(CalibrationTest, TheFrameCommandsAndThePageFieldsAreBoundAsDeclared) {
    const auto key = [this](const char* command) {
        return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(Key()));
    };
    // The pad's row needs the service modules; without them one of the five expected commands
    // would be missing.
    w.Data()["Info"]["Modules"] = 2;
    using Recorder = kestrola::testing::RecordingWidger;
    const auto panel = BuildHook<Recorder>(*w.world, w.Ctx(), "RightService", 0);
    // In the order of declaration: log and run of the alignment, its pad, then log and run of the
    // calibration. The code and the constant's name in the command text belong together.
    const struct {
        int32_t kind;
        const char* image;
        const char* tip;
        uint32_t flags;
        int32_t p1;
        const char* command;
    } expected[] = {
        {VQW_KIND_IMAGE, "log", "Show log file", 0x80000, 6,
         "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_ALIGNMENT_LOG),GetParam_()"},
        {VQW_KIND_IMAGE, "Run", "Run AutoAlignment", 0x800c0, 5,
         "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_START_AUTOALIGNEMENT),GetParam_()"},
        {VQW_KIND_BUTTON, "", "Start AutoAlignment Service Pad", 0xc0, 7,
         "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_START_AUTOALIGNEMENT_PAD),GetParam_()"},
        {VQW_KIND_IMAGE, "log", "Show log file", 0x80000, 1,
         "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_CALIBRATION_LOG),GetParam_()"},
        {VQW_KIND_IMAGE, "Run", "Run AutoCalibration", 0x800c0, 3,
         "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_START_AUTOCALIBRATION),GetParam_()"},
    };
    // The pointers refer to the recorder's own list, so the panel has to outlive them.
    std::vector<const Recorder::Widget*> commands;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_IMAGE || widget.kind == VQW_KIND_BUTTON) commands.push_back(&widget);
    // Fatal, because the loop below reads the expected rows by the same index.
    ASSERT_EQ(commands.size(), std::size(expected));
    for (size_t k = 0; k < commands.size(); ++k) {
        SCOPED_TRACE(expected[k].command);
        const auto& widget = *commands[k];
        EXPECT_EQ(widget.kind, expected[k].kind);
        EXPECT_EQ(widget.image, expected[k].image);
        EXPECT_EQ(widget.tip, expected[k].tip);
        EXPECT_EQ(widget.flags, expected[k].flags);
        ASSERT_NE(widget.method, nullptr);
        EXPECT_EQ(widget.p1, expected[k].p1);
        // These commands pass 0, unlike the status-bar entries with their 2 or 3.
        EXPECT_EQ(widget.p2, 0);
        EXPECT_EQ(widget.key, key(expected[k].command));
    }
    w.Data()["Info"]["Modules"] = 0;

    const auto page = BuildHook<Recorder>(*w.world, w.Ctx(), "ConfigTree", Key());
    const CVQVar device = w.Config()["Hardware"]["Devices"][Key()];
    // In the page's order: the port's choice, the four numbers of the device, then the expiration,
    // which lies under "Setup" and not under the device.
    const CVQVar fields[] = {device["Port"], device["1su"], device["2su"], device["absX"], device["absY"],
                             SetupNode()["AutoAlignmentExpirationTime"]};
    size_t field = 0;
    for (const auto& widget : page.widgets) {
        if (widget.kind != VQW_KIND_EDIT && widget.kind != VQW_KIND_COMBO) continue;
        // Stops before an extra field would be compared past the end of the list.
        ASSERT_LT(field, std::size(fields));
        SCOPED_TRACE(field);
        EXPECT_EQ(widget.kind, field == 0 ? VQW_KIND_COMBO : VQW_KIND_EDIT);
        EXPECT_EQ(widget.flags, field == 0 ? 0x8000001u : 0x8000000u);
        ASSERT_TRUE(widget.hasNode);
        EXPECT_EQ(widget.node.GetID(), fields[field].GetID());
        // Compares the whole key path as well as the identifier, so the field is bound to the same
        // place in the tree.
        EXPECT_TRUE(widget.node.m_nCount == fields[field].m_nCount &&
                    std::equal(widget.node.m_aKeys, widget.node.m_aKeys + widget.node.m_nCount,
                               fields[field].m_aKeys));
        // Bound without a method: a change is only stored, and no command of the module runs.
        EXPECT_TRUE(widget.bound);
        EXPECT_EQ(widget.method, nullptr);
        EXPECT_EQ(widget.key, Key());
        ++field;
    }
    // The loop would also end quietly with too few fields; the count shows that none is missing.
    EXPECT_EQ(field, std::size(fields));
}

// A new configuration gets the alignment hardware's settings on the page's
// first pass; what is already there stays.
TEST_F(CalibrationTest, TheAlignmentPageInitialisesOnlyWhatIsMissing) {
    const CVQVar device = w.Config()["Hardware"]["Devices"][Key()];
    // Clears the device's settings so that the page meets a new configuration.
    device.Remove(1);
    SetupNode()["AutoAlignmentExpirationTime"].Remove(1);
    // One value is set in advance to something other than its default, to show that initialising
    // passes it over.
    device["absY"] = 321;
    // Building the page is what writes the missing settings; the checks below read them
    // afterwards.
    const auto page = BuildHook(*w.world, w.Ctx(), "ConfigTree", Key());
    EXPECT_EQ(static_cast<int32_t>(device["Port"]), 1);
    EXPECT_STREQ(device["PortParam"].GetString().c_str(), "115200,n,8,1");
    EXPECT_EQ(static_cast<int32_t>(device["PortTimeOut"]), 500);
    EXPECT_EQ(static_cast<int32_t>(device["1su"]), 40);
    EXPECT_EQ(static_cast<int32_t>(device["2su"]), 40);
    EXPECT_EQ(static_cast<int32_t>(device["absX"]), 500);
    EXPECT_EQ(static_cast<int32_t>(device["absY"]), 321);
    // Existence is checked apart from the value, so that a 0 read from a missing node cannot pass
    // for a stored one.
    EXPECT_TRUE(SetupNode()["AutoAlignmentExpirationTime"].Exists());
    EXPECT_EQ(static_cast<int32_t>(SetupNode()["AutoAlignmentExpirationTime"]), 0);
    std::vector<std::string> labels;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_LABEL) labels.push_back(widget.text);
    std::vector<std::string> expected = {"Port"};
    // The nine port names follow the "Port" caption directly, as the choices of the combo box,
    // before the captions of the other fields.
    for (int n = 1; n <= 9; ++n) expected.push_back("COM" + std::to_string(n));
    for (const char* label : {"Offset X", "Offset Y", "Factory X", "Factory Y", "Expiration time (days)"})
        expected.push_back(label);
    EXPECT_EQ(labels, expected);
    // The total also covers the widgets without a label text, so an added or lost one is noticed
    // here.
    EXPECT_EQ(page.widgets.size(), 32u);
}

}  // namespace

namespace {

// The first call registers the five hooks in order, each with the one
// command object and the module as owner; the configuration page alone under
// the module's key.
TEST(CalibrationStart, RegistersItsFiveHooksInOrderWithOneObject) {
    // What one registration call carried, copied out because the call's pointers need not outlast
    // it.
    struct Registration {
        std::string name;
        int32_t subKey, kind;
        void* object;
        VQHookProc proc;
    };
    std::vector<Registration> seen;
    // A plain test with a world of its own: the fixture loads the module in its constructor,
    // before a recorder could be put in place.
    StageWorld w("auto-calibration-hooks");
    const int32_t key = static_cast<int32_t>(GetHash(kModule));
    CVQRoot& root = w.world->Root();
    // Passes a registration on to the host with the call's own arguments. It serves twice: inside
    // the recorder and afterwards as the plain handler.
    const auto registerHook = [&root](VQGeneralCall& c, int32_t& r) {
        r = root.Host().RegisterHook(static_cast<const char*>(c.p1), VQPointerAsProc<VQHookProc>(c.p2), c.p3,
                                     c.i1, c.i2, static_cast<const int32_t*>(c.p4));
        return true;
    };
    // The handler in place is taken out first, so that the recorder can be registered under the
    // same code.
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    ASSERT_TRUE(root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
        // The fourth pointer leads to the owner's key and may be null; comparing it keeps
        // registrations by other modules out of the list.
        if (c.p4 && *static_cast<const int32_t*>(c.p4) == key)
            seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2, c.p3, VQPointerAsProc<VQHookProc>(c.p2)});
        // The recorder still carries the registration out, so the module loads as usual and only a
        // copy is kept.
        return registerHook(c, r);
    }));
    w.Load(kModule);
    // The recorder refers to local variables, so it is replaced by the plain handler once the
    // module is loaded.
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, registerHook);
    const std::vector<std::tuple<std::string, int32_t, int32_t>> expected = {
        {"Statusbar", 0, VQH_BUILDER},    {"Idle", 0, VQH_CALL},           {"Dialog", 0, VQH_BUILDER},
        {"RightService", 0, VQH_BUILDER}, {"ConfigTree", key, VQH_BUILDER}};
    // Fatal, as the loop reads the expected list by index; the order of the hooks is part of what
    // is checked.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].name);
        EXPECT_EQ(std::tuple(seen[i].name, seen[i].subKey, seen[i].kind), expected[i]);
        EXPECT_EQ(seen[i].object, seen[0].object) << "one command object";
        EXPECT_NE(seen[i].proc, nullptr);
    }
    // A later call by the module's own name is a request like any other.
    CVQParList none;
    // The first call with the module's name was made by the loading; this one must neither succeed
    // nor register.
    EXPECT_EQ(w.Call(kModule, kModule, &none), E_NOTIMPL);
    EXPECT_EQ(seen.size(), expected.size()) << "nothing registered again";
}

}  // namespace
