/*
 * Exercises the CQVNoctane family of USB CCD controllers against a simulated board: a
 * NoctanePersona on the fake bus answers vendor requests and bulk reads, and its log shows what
 * the controller sent. A typical test calls board(), prepares the persona's answers, runs
 * qv_std_init, defines areas, calls startFrame() and then getResult(), and compares the handed-out
 * points, the output parameters and the logged requests. The order matters: replies that the
 * initialisation asks for must be set before it, and clearLog() moves the starting point of later
 * request counts. The fixture's controller_ and persona_ are shared by its helpers, and calling
 * board() again replaces both. The later tests use the same set-up for triggers, I2C board
 * detection, diagnostics, the electron multiplying variant and the selection by product id.
 */
#include <algorithm>
#include <cmath>

#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/QVHardware/tests/trigger_line_texts.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/com/error_info.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::Fx2I2cRecorder;
using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::NoctanePersona;
using kestrola::hw::testing::NoctaneTriggerLine;

// Holds the simulated board beside the controller that UsbCcdTest connects. The helpers follow the
// order of an acquisition: board(), then seriesOf() if there is more than one frame,
// defineAreas(), startFrame(). Several helpers use ASSERT in a void function, which on failure
// leaves the helper but not the test that called it, so the first failure in the output is the one
// to look at.
class NoctaneTest : public UsbCcdTest {
protected:
    // Every board of a test on its own product id: a board once attached
    // stays on the fake bus.
    template <class Controller = CQVNoctane>
    Controller& board(uint16_t productId = 0, const std::string& firmware = "V1.05") {
        // Product id 0 stands for "take the next free one", so the first board of a test is 7, the
        // second 8. An id passed explicitly does not advance the counter: after board(7) the
        // counter still stands at 7, and a following board() would take 7 again.
        if (productId == 0) productId = nextProduct_++;
        // The persona goes on the bus before the controller connects to the same product id.
        // Assigning it destroys the persona of an earlier board() call, along with its log and
        // replies, so anything needed from the old board has to be read before this point.
        persona_ = std::make_unique<NoctanePersona>(usb_, productId, firmware);
        auto& ccd = connect<Controller>(productId);
        // For product 7 the name becomes "U:,7,", the same form as the connection string that the
        // selection test passes in its context.
        ccd.SetDeviceName("U:," + std::to_string(productId) + ",");
        // The limit for a read-out that waits for its frame. The test of a board that never sends
        // shortens it to milliseconds, since it would otherwise wait this long before the result
        // fails.
        ccd.SetReadTimeout(std::chrono::seconds(20));
        return ccd;
    }
    // An unchecked cast: it holds as long as controller_ is a CQVNoctane or derives from it. It is
    // null-based once a test has called controller_.reset(), so use it before that.
    CQVNoctane& ccd() { return static_cast<CQVNoctane&>(*controller_); }
    // Each area is {x origin, y origin, x size, y size, x bin, y bin}, with origins counted from 1
    // as a client gives them. {5, 1, 2, 1, 1, 1} is thus two columns starting at the fifth, one
    // row high, unbinned.
    void defineAreas(std::initializer_list<std::array<int32_t, 6>> areas) {
        // The format command announces how many areas will follow, so it comes before the first
        // area is defined.
        ASSERT_EQ(run(qv_std_mcd_define_acq_format,
                      {{qv_pid_acq_format, Variant(int32_t(1))},
                       {qv_pid_ccd_num_areas, Variant(int32_t(areas.size()))}}),
                  S_OK);
        // Incremented before use, so the areas are numbered 1, 2, 3 in list order. The result
        // names, such as 0002:AREA2:1, are built on the same numbers.
        int32_t n = 0;
        for (const auto& a : areas)
            ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(++n)},
                                                   {qv_pid_ccd_area_x_origin, Variant(a[0])},
                                                   {qv_pid_ccd_area_y_origin, Variant(a[1])},
                                                   {qv_pid_ccd_area_x_size, Variant(a[2])},
                                                   {qv_pid_ccd_area_y_size, Variant(a[3])},
                                                   {qv_pid_ccd_area_x_bin, Variant(a[4])},
                                                   {qv_pid_ccd_area_y_bin, Variant(a[5])}}),
                      S_OK);
    }
    // Data size, buffer and start with the shutter open.
    void startFrame(bool open = true) {
        // The three commands build on one another: the board tells the frame's size, the ready
        // command prepares a buffer of that size, and the start lets the board send into it.
        // Starting without the first two would leave the read without a fitting buffer.
        ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(open)}}), S_OK);
    }
    // The board's own time base on, and a series of `count` frames.
    void seriesOf(int32_t count, bool timeBased = true) {
        // The mode is set before the count because it decides what the count turns into: with the
        // board's time base off, a series of 10 goes to the board as 1.
        ASSERT_EQ(run(qv_std_set_operating_mode_value,
                      {{qv_pid_value_token, Variant(int32_t(qvDevOpModeAcqHWTimeBased))},
                       {qv_pid_parameter_value, Variant(timeBased)}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(count)}}), S_OK);
    }
    // Lengths in bytes of the bulk transfers in the order they were posted, whether or not they
    // were ever completed. The log is counted from the last clearLog(), so a test that wants the
    // transfers of one frame clears it first or uses a new board.
    std::vector<uint32_t> bulkReads() {
        std::vector<uint32_t> lengths;
        for (const auto& e : persona_->board().log())
            if (e.kind == Fx2LogEntry::Kind::bulkPosted) lengths.push_back(e.length);
        return lengths;
    }
    // A running total of vendor requests. Tests take it before and after a command to prove that
    // the command sent exactly one request, or none.
    size_t requestCount() { return persona_->board().requests().size(); }
    // Bytes of the n-th request (from 0) with this code and index. Both at() calls in the tests
    // and this one throw when there are fewer requests, so a request that was never sent fails the
    // test instead of reading past the end.
    std::vector<uint8_t> data(uint8_t request, uint16_t index, size_t n = 0) {
        return persona_->board().requests(request, index).at(n).data;
    }

    // Replaced by each board() call. It outlives controller_.reset(), which lets a test look at
    // the log after the controller is gone.
    std::unique_ptr<NoctanePersona> persona_;
    // Used and advanced by board() when no product id is given, so that the boards of one test do
    // not meet on the fake bus.
    uint16_t nextProduct_ = 7;
};

// --- initialisation -------------------------------------------------------------------

TEST_F(NoctaneTest, InitDownloadsTheTablesTheBoardAsksForOnce) {
    // The upper-case name and the words before "Block" are part of the case: the file is still
    // recognised, its name is reported in lower case, and the number after "Block" is taken as 3.
    writeFile("BCON0001.ST", "Table Block 3\n0000ABCD\n12345678\n");
    // The extension fits but the name is none of a table's, so this file must stay out of the list
    // of two checked below.
    writeFile("readme.st", "Block 1\n00000001\n");
    // Lines closed with carriage return and line feed must parse like the others, and the G makes
    // the word invalid hexadecimal.
    writeFile("econ0002.st", "Block 1\r\n0000001G\r\n");
    auto& noctane = board();
    // Parameter 116 at 1 is how the board asks for its tables. The initialisation answers by
    // sending them and setting the parameter back to 0, so the order is persona first, then init.
    persona_->setParameter(116, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(noctane.TableFiles().size(), 2u);
    EXPECT_EQ(std::filesystem::path(noctane.TableFiles()[0]).filename(), "bcon0001.st");
    EXPECT_EQ(std::filesystem::path(noctane.TableFiles()[1]).filename(), "econ0002.st");
    const auto tables = persona_->board().requests(0xB5);
    ASSERT_EQ(tables.size(), 2u);
    // The request's value packs two numbers: 16 times the table's own number plus the block
    // number. Here that is 16 + 3 = 19, and for the second file 32 + 1 = 33.
    EXPECT_EQ(tables[0].value, 1 * 16 + 3);
    EXPECT_EQ(tables[0].index, 1);
    // Each 32-bit word goes out with its lowest byte first: 0000ABCD becomes CD AB 00 00 and
    // 12345678 becomes 78 56 34 12.
    EXPECT_EQ(tables[0].data, (std::vector<uint8_t>{0xCD, 0xAB, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(tables[1].value, 2 * 16 + 1);
    EXPECT_EQ(tables[1].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));  // not hexadecimal
    EXPECT_EQ(persona_->parameter(116), 0.0f);
    EXPECT_EQ(persona_->board().requests(0xB0, 1).size(), 1u);

    // The board no longer asks: nothing is sent, the folder is not searched.
    persona_->board().clearLog();
    // Taking one file away makes a second search visible: had the folder been read again, the list
    // would hold one name, but it still holds the two of the first start.
    std::filesystem::remove(tables_ / "BCON0001.ST");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB5).empty());
    EXPECT_EQ(noctane.TableFiles().size(), 2u);
}

// A table folder with no table of the sixteen kinds sends nothing, and the
// board's request is still answered: it does not ask at every start.
TEST_F(NoctaneTest, WithoutTableFilesNothingIsSentAndTheBoardStopsAsking) {
    writeFile("readme.st", "Block 1\n00000001\n");
    // The mirror case of the readme: a table's name with the wrong extension. Both parts have to
    // fit before a file counts as a table.
    writeFile("bcon0001.txt", "Block 1\n00000001\n");
    auto& noctane = board();
    persona_->setParameter(116, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(noctane.TableFiles().empty());
    EXPECT_TRUE(persona_->board().requests(0xB5).empty());
    // The request is answered even though nothing was found to send. If the parameter stayed at 1,
    // each later start would search the folder again.
    EXPECT_EQ(persona_->parameter(116), 0.0f);
    EXPECT_EQ(persona_->board().requests(0xB0, 1).size(), 1u) << "the initialisation request still goes out";
}

// After a reconnection the board requests go over the new port.
TEST_F(NoctaneTest, AReplacedStreamCarriesTheBoardRequests) {
    // The product id is given explicitly so that reconnect() can name the same board.
    board(7);
    reconnect(7);
    // Clears what the first connection left in the log, so the single request counted below must
    // have travelled over the replacement.
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 1).size(), 1u);
}

// The set point goes in whole hundredths of a degree, in the request's
// signed 16 bits. Regression: one that is no number went out as 0 degrees,
// and one the 16 bits cannot carry as another temperature (1e12 degrees as
// -0.01); both are refused before anything is sent.
TEST_F(NoctaneTest, TheSetPointGoesInHundredthsOfADegreeAndOneItsWordCannotCarryIsRefused) {
    board();
    // The set point is handled in the client's unit, so the detector needs a converter and a
    // default unit of degrees Celsius before a temperature can be set.
    auto converter = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    detector_->SetConverter(converter.get());
    detector_->SetDefaultUnit(qvutTemperature, qvuDegreesCelcius);
    // Clears the log first, so that at(0) below is the request of this very call, and an empty
    // list proves that this call sent nothing.
    const auto setPoint = [&](double celsius) {
        persona_->board().clearLog();
        return run(qv_std_detector_set_temperature_set_point,
                   {{qv_pid_temperature, Variant(celsius)},
                    {qv_pid_device_number, Variant(int32_t(0))}});
    };
    const auto posted = [] { return qvhardware_testing::PostedErrorText(); };
    // The expected words are 16-bit two's complement hundredths, cut toward zero: -20.0 is -2000,
    // which is 0xF830, and -20.459 is -2045.9, which becomes -2045 or 0xF803. The last two pairs
    // are the ends of the range, 32767 and -32768.
    for (const auto& [celsius, word] : {std::pair{-20.0, 0xF830}, std::pair{-20.459, 0xF803},
                                        std::pair{327.67, 0x7FFF}, std::pair{-327.68, 0x8000}}) {
        ASSERT_EQ(setPoint(celsius), S_OK) << celsius;
        EXPECT_EQ(persona_->board().requests(0xB0, 25).at(0).value, word) << celsius;
    }
    // The finite cases start one hundredth past each end: 327.68 would need 32768 and -327.69
    // would need -32769. Infinity is reported like NaN, as no number, and not as a value out of
    // range.
    const struct {
        double celsius;
        const char16_t* error;
    } refused[] = {{std::nan(""), u"The set point is no number"},
                   {HUGE_VAL, u"The set point is no number"},
                   {327.68, u"The temperature is outside the controller's range"},
                   {-327.69, u"The temperature is outside the controller's range"},
                   {1e12, u"The temperature is outside the controller's range"}};
    for (const auto& c : refused) {
        EXPECT_EQ(setPoint(c.celsius), E_INVALIDARG) << c.celsius;
        EXPECT_TRUE(persona_->board().requests(0xB0, 25).empty()) << c.celsius;
        // The posted text is checked as well as the code, since both kinds of refusal return
        // E_INVALIDARG and differ just in their message.
        EXPECT_NE(posted().find(c.error), std::u16string::npos) << c.celsius;
    }
}

// Numbers of a damaged file reach the board's 16-bit words as those words
// count: a table's block number and the chip's pixel sums wrap there
// instead of overflowing.
TEST_F(NoctaneTest, HugeNumbersOfTheFilesWrapIntoTheirWords) {
    // 2147483647 is the largest signed 32-bit integer, so adding 16 to it in that type would
    // overflow. The expected value is the sum's low 16 bits.
    writeFile("bcon0001.st", "Block 2147483647\n00000001\n");
    writeFile("econ0002.st", "Block 99999999999\n00000001\n");  // past 32 bits: the largest
    const auto folder = kestrola::os::userDataFolder() / "Tab1";
    std::filesystem::create_directories(folder);
    // After the name and the type come the active columns and rows, then the edge pixels: 8 and 8
    // on the serial side, 2 and 3 on the parallel side. The two huge sizes make both sums leave
    // the 32-bit range.
    std::ofstream(folder / "CCDLOAD.INI")
        << "; chip\nTest chip\n101\n2147483647\n2147483647\n8\n8\n2\n3\n3\n-80\n30\n0\n1000\n0\n63\n26\n"
           "26\n0\n1\n0\n0\n";
    board();
    // Both requests of the board are raised at once, so a single initialisation sends the tables
    // and the chip record.
    persona_->setParameter(116, 1);
    persona_->setParameter(214, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    const auto tables = persona_->board().requests(0xB5);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].value, 0x000F);  // 1 x 16 + 0x7FFFFFFF in 16 bits
    EXPECT_EQ(tables[1].value, 0x001F);  // 2 x 16 + 0x7FFFFFFF
    const auto record = persona_->chipRecordWritten();
    ASSERT_EQ(record.size(), 44u);
    CQVByteReader r(record, QVByteOrder::little);
    // The record is 44 bytes, lowest byte first. Its last two words, at offsets 40 and 42, hold
    // the sums: all parallel pixels first, then all serial ones.
    r.Seek(40);
    EXPECT_EQ(r.U16(), 0x0004);  // 0x7FFFFFFF + 2 + 3
    EXPECT_EQ(r.U16(), 0x000F);  // 0x7FFFFFFF + 8 + 8
}

// The limit is 128 words to a table, and one bad file holds back the good one too: the first table
// is valid, yet nothing goes out. That requires all files to be read before the first is sent,
// which keeps the board from ending up with half of its tables.
TEST_F(NoctaneTest, ATableFileOfMoreThan128WordsSendsNoTable) {
    writeFile("bcon0001.st", "Block 1\n00000001\n");
    std::string big = "Block 2\n";
    // 129 words is one past the limit, so a check that is off by one would let this file through.
    for (int i = 0; i < 129; ++i) big += "00000000\n";
    writeFile("econ0002.st", big);
    board();
    persona_->setParameter(116, 1);
    EXPECT_EQ(run(qv_std_init), E_FAIL);
    EXPECT_TRUE(persona_->board().requests(0xB5).empty());
    EXPECT_EQ(persona_->parameter(116), 1.0f);  // asked again at the next start
}

// A chip record the board refuses is not written: the board's request
// stays set, so the next start writes it again.
TEST_F(NoctaneTest, AChipRecordTheBoardRefusesLeavesTheBoardAsking) {
    // Tab1 below the user data folder is where CCDLOAD.INI is looked for as long as the device
    // names no other folder.
    const auto folder = kestrola::os::userDataFolder() / "Tab1";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "CCDLOAD.INI")
        << "; chip\nTest chip\n101\n1024\n256\n8\n8\n2\n3\n3\n-80\n30\n0\n1000\n0\n63\n26\n26\n0\n1\n0\n0\n";
    board();
    persona_->setParameter(214, 1);
    // Overrides the persona's own answer to request 0xB0 with index 28, the one that writes the
    // chip record. The handler refuses it, while the request itself still lands in the log and can
    // be counted.
    persona_->board().on(0xB0, 28, [](kestrola::hw::testing::Fx2Request&) -> HRESULT { return E_FAIL; });
    EXPECT_TRUE(FAILED(run(qv_std_init)));
    EXPECT_EQ(persona_->board().requests(0xB0, 28).size(), 1u);
    // Clearing the parameter is the last step of a successful write, so a refused record must
    // leave it at 1.
    EXPECT_EQ(persona_->parameter(214), 1.0f);
    EXPECT_TRUE(persona_->board().requests(0xB0, 126).empty()) << "no corrections after a refused record";
}

// Runs the same initialisation twice with the board asking both times, first without and then with
// the file. The missing file is no error: init succeeds and the board's request stays up until
// there is something to write.
TEST_F(NoctaneTest, TheChipRecordIsWrittenFromCcdLoadIniWhenTheBoardAsks) {
    const auto folder = kestrola::os::userDataFolder() / "Tab1";
    std::filesystem::create_directories(folder);
    board();
    persona_->setParameter(214, 1);
    // No CCDLOAD.INI: nothing written, the board keeps asking.
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB0, 28).empty());
    EXPECT_EQ(persona_->parameter(214), 1.0f);

    // Unlike the earlier records, the header ends in correction data: mode 1, value 0, and a line
    // of numbers that is taken two at a time, giving the pairs (5, 7) and (9, 11).
    std::ofstream(folder / "CCDLOAD.INI")
        << "; chip\nTest chip\n101\n1024\n256\n8\n8\n2\n3\n3\n-80\n30\n0\n1000\n0\n63\n26\n26\n0\n1\n0\n1\n"
           "5 7 9 11\n";
    ASSERT_EQ(run(qv_std_init), S_OK);
    const auto record = persona_->chipRecordWritten();
    ASSERT_EQ(record.size(), 44u);
    CQVByteReader r(record, QVByteOrder::little);
    EXPECT_EQ(r.U16(), 101);
    EXPECT_EQ(r.U16(), 1024);
    // Offset 14 is where the record keeps the read-out location, which is translated on the way
    // from the file and not copied.
    r.Seek(14);
    EXPECT_EQ(r.U16(), 5);  // read-out location 3 is stored as 5
    r.Seek(40);
    // The sums count the edges in: 256 + 2 + 3 = 261 parallel pixels and 1024 + 8 + 8 = 1040
    // serial ones.
    EXPECT_EQ(r.U16(), 256 + 2 + 3);
    EXPECT_EQ(r.U16(), 1024 + 8 + 8);
    EXPECT_EQ(persona_->parameter(214), 0.0f);
    // The corrections replace the board's table.
    EXPECT_EQ(persona_->board().requests(0xB0, 126).size(), 1u);
    EXPECT_EQ(persona_->corrections(), (std::vector<std::pair<uint16_t, uint16_t>>{{5, 7}, {9, 11}}));
    // Request 123 carries the table's header as two words, the mode 1 and then the value 0.
    EXPECT_EQ(data(0xB0, 123), (std::vector<uint8_t>{1, 0, 0, 0}));
}

// The corrections of CCDLOAD.INI go to the board only above firmware 0.97
// (the version the board told at the last start); the chip record goes at
// every version.
TEST_F(NoctaneTest, TheCorrectionsGoToTheBoardOnlyAboveFirmware097) {
    const auto folder = kestrola::os::userDataFolder() / "Tab1";
    std::filesystem::create_directories(folder);
    // Here the header is mode 1 with value 4, followed by the single pair (5, 7). Both words
    // differ from zero, so a header sent in the wrong order would show.
    std::ofstream(folder / "CCDLOAD.INI")
        << "; chip\nTest chip\n101\n1024\n256\n8\n8\n2\n3\n3\n-80\n30\n0\n1000\n0\n63\n26\n26\n0\n1\n4\n1\n"
           "5 7\n";
    // V0.97 itself gets no corrections: the comparison is "greater than", and the cases sit
    // directly on both sides of it.
    const struct {
        const char* firmware;
        bool corrections;
    } kCases[] = {{"V0.96", false}, {"V0.97", false}, {"V0.98", true}, {"V1.05", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.firmware);
        board(0, c.firmware);
        // The corrections are decided by a version the controller already knows, so the board is
        // initialised once without asking for the record. Raising parameter 214 before this first
        // start would test a controller that has not yet heard the version.
        ASSERT_EQ(run(qv_std_init), S_OK);  // the board tells its version
        persona_->board().clearLog();
        persona_->setParameter(214, 1);
        ASSERT_EQ(run(qv_std_init), S_OK);
        EXPECT_EQ(persona_->board().requests(0xB0, 28).size(), 1u);
        EXPECT_EQ(persona_->parameter(214), 0.0f);
        // Corrections take three kinds of request, 126, 127 and 123, and they go together or not
        // at all. For the old versions all three must be missing although the chip record, request
        // 28, is still written.
        EXPECT_EQ(persona_->board().requests(0xB0, 126).size(), c.corrections ? 1u : 0u);
        EXPECT_EQ(persona_->board().requests(0xB0, 127).size(), c.corrections ? 1u : 0u);
        EXPECT_EQ(persona_->board().requests(0xB0, 123).size(), c.corrections ? 1u : 0u);
        if (c.corrections) {
            EXPECT_EQ(data(0xB0, 127), (std::vector<uint8_t>{5, 0, 7, 0}));
            EXPECT_EQ(data(0xB0, 123), (std::vector<uint8_t>{1, 0, 4, 0}));
        }
    }
}

// The chip record is read from the board once and kept; writing one (from
// CCDLOAD.INI) makes the next read ask the board again.
TEST_F(NoctaneTest, TheChipRecordIsReadOnceUntilOneIsWritten) {
    auto& noctane = board();
    // A reference into the persona, so the values set here are what the board will answer to
    // request 27. They have to be in place before init, which reads and keeps the record.
    auto& chip = persona_->chip();
    chip.activeX = 512;
    chip.serialBefore = 4;
    chip.serialAfter = 12;
    chip.parallelPixels = 130;
    chip.serialPixels = 528;
    chip.minTemperature = -90;
    chip.verticalSpacing = 26;
    ASSERT_EQ(run(qv_std_init), S_OK);  // reads it
    EXPECT_EQ(persona_->board().requests(0xB0, 27).size(), 1u);
    persona_->board().clearLog();
    // Two passes, so that the values are shown to stay the same when they come from the kept
    // record. The log was cleared after init, and request 27 must not appear in it again.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
        EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 512);
        EXPECT_EQ(outputDouble(qv_pid_ccd_serial_before_pixels), 4);
        EXPECT_EQ(outputDouble(qv_pid_ccd_serial_after_pixels), 12);
        EXPECT_EQ(outputDouble(qv_pid_min_temp), -90);
        EXPECT_EQ(outputDouble(qv_pid_ccd_vertical_pixel_spacing), 26);
        EXPECT_EQ(outputDouble(qv_pid_ccd_parallel_pixels), 130);
        EXPECT_EQ(outputDouble(qv_pid_ccd_serial_pixels), 528);
    }
    EXPECT_TRUE(persona_->board().requests(0xB0, 27).empty());
    EXPECT_EQ(noctane.ChipInfo().totalSerial, 528);

    const auto folder = kestrola::os::userDataFolder() / "Tab1";
    std::filesystem::create_directories(folder);
    // A chip with other sizes than the persona's, so the values read afterwards can only come from
    // the written record: 1024 columns and not 512, 1040 serial pixels and not 528, 130 parallel
    // pixels as 128 + 1 + 1.
    std::ofstream(folder / "CCDLOAD.INI")
        << "Chip\n2\n1024\n128\n8\n8\n1\n1\n1\n-80\n30\n0\n1000\n0\n63\n26\n26\n0\n0\n0\n0\n";
    persona_->setParameter(214, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Cleared after the init that wrote the record, so the one request 27 found below belongs to
    // the read that follows and not to the start.
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 27).size(), 1u);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 1024);
    EXPECT_EQ(outputDouble(qv_pid_ccd_serial_pixels), 1024 + 8 + 8);
    EXPECT_EQ(outputDouble(qv_pid_ccd_parallel_pixels), 128 + 1 + 1);
}

// A chip record the board answers short is no geometry: init fails and the
// record is asked for again, instead of the camera taking an empty chip.
TEST_F(NoctaneTest, AChipRecordAnsweredShortFailsInitAndIsAskedAgain) {
    auto& noctane = board();
    persona_->chip().activeX = 512;
    persona_->chip().serialPixels = 528;
    // Words go lowest byte first: 1, 0 is the type 1 and 0, 2 is 0x0200 = 512. The bytes 0x10,
    // 0x02 set at offset 42 make 0x0210 = 528, the serial total that a complete reply must
    // deliver.
    uint8_t record[44] = {1, 0, 0, 2};  // type 1, 512 active columns, ...
    record[42] = 0x10;
    record[43] = 0x02;
    // 20 of the 44 bytes. They include the active columns but not the totals at the end, so a
    // reader that does not check the length would take a half-filled record for a chip.
    size_t answered = 20;
    // The handler captures the length by reference: setting it to the full size further down turns
    // the same board into one that answers whole.
    persona_->board().on(0xB0, 27, [&](kestrola::hw::testing::Fx2Request& r) {
        r.reply(std::span<const uint8_t>(record, answered));
        return S_OK;
    });
    EXPECT_TRUE(FAILED(run(qv_std_init)));
    EXPECT_NE(qvhardware_testing::PostedErrorText().find(u"chip record"), std::u16string::npos);
    EXPECT_TRUE(FAILED(run(qv_std_mcd_read_chip_info)));
    // The failed read must leave the output parameter unset. A number here, even 0, would look
    // like an answer.
    EXPECT_EQ(output(qv_pid_ccd_activeX_pixels).vt, VT_EMPTY);
    answered = sizeof record;
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Three requests: the failed init, the failed read and the init that succeeded. A short record
    // is thus never kept, and each attempt asks anew.
    EXPECT_EQ(persona_->board().requests(0xB0, 27).size(), 3u);
    EXPECT_EQ(noctane.ChipInfo().activeX, 512);
    EXPECT_EQ(noctane.ChipInfo().totalSerial, 528);
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB0, 27).empty()) << "kept once read whole";
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 512);
}

// The folder of CCDLOAD.INI comes from the CCD device's configuration; a
// folder name with a sign of the Windows code page beyond Latin-1 (U+2013)
// is found, not taken as a name of control characters.
TEST_F(NoctaneTest, TheChipFileIsReadFromTheFolderTheDeviceNames) {
    // The three escaped bytes are U+2013 in UTF-8. The folder is created from them, and its name
    // then travels through the device's configuration as UTF-16 and back to a path, where each
    // conversion has to keep the sign.
    const auto folder = kestrola::os::userDataFolder() / "Chip \xE2\x80\x93 A";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "CCDLOAD.INI")
        << "Chip\n2\n1024\n128\n8\n8\n1\n1\n1\n-80\n30\n0\n1000\n0\n63\n26\n26\n0\n0\n0\n0\n";
    board();
    const std::string utf8 = folder.string();
    detector_->SetTabFilePath(kestrola::os::utf8ToUtf16(utf8));  // no closing separator
    persona_->setParameter(214, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    const auto record = persona_->chipRecordWritten();
    ASSERT_EQ(record.size(), 44u);
    CQVByteReader r(record, QVByteOrder::little);
    // Type 2 and the serial total of 1040 are values of this file, which shows that the record
    // came from the named folder.
    EXPECT_EQ(r.U16(), 2);
    r.Seek(42);
    EXPECT_EQ(r.U16(), 1024 + 8 + 8);
    EXPECT_EQ(persona_->parameter(214), 0.0f);
}

// A driver below the expected version is reported by sound and not by an error. The local prompt
// records the beeps, while the rest of the test checks that the initialisation still reads the
// firmware version and the board's corrections.
TEST_F(NoctaneTest, AnOldDriverBeepsFourTimesAndInitGoesOn) {
    struct Beeps : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest&) override { return 1; }
        void Beep(uint32_t hertz, uint32_t ms) override { heard.emplace_back(hertz, ms); }
        std::vector<std::pair<uint32_t, uint32_t>> heard;
    } beeps;
    // The prompt is global and beeps is a local object, so it must be taken out again before the
    // test can leave. That is why the result is kept in hr and asserted after the prompt is set
    // back to null: a failing ASSERT returns at once.
    QVSetErrorPrompt(&beeps);
    // The upper 16 bits carry the version, one byte each for the major and minor number: 0x0101
    // reads as 1.1. It is set before the controller connects.
    usb_.setDriverVersion(0x01010000);
    auto& noctane = board();
    persona_->setCorrections(3, 4, {{10, 20}, {30, 40}});
    const HRESULT hr = run(qv_std_init);
    QVSetErrorPrompt(nullptr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(beeps.heard, (std::vector<std::pair<uint32_t, uint32_t>>{
                               {1000, 300}, {800, 300}, {600, 300}, {400, 300}}));
    EXPECT_DOUBLE_EQ(noctane.UsbDriverVersion(), 1.1);
    EXPECT_DOUBLE_EQ(noctane.GetFirmwareVersion(), 1.05);
    EXPECT_EQ(persona_->board().requests(0xB0, 125).size(), 2u);  // two pairs, then the end
}

// The table the board keeps is the one the frames are corrected with, also
// when no CCDLOAD.INI was written at this start: header (1, 777) sets the
// bad pixels (2, 1) and (4, 1) to 777. Below firmware 0.97 the board has no
// table and nothing is asked or corrected.
TEST_F(NoctaneTest, TheBoardsCorrectionTableCorrectsTheFrames) {
    // The same frame is read from a board with a correction table and from one too old to have it.
    // The persona offers the corrections both times, so in the second pass it is the version that
    // keeps them from being asked for.
    for (const char* firmware : {"V1.05", "V0.96"}) {
        SCOPED_TRACE(firmware);
        auto& noctane = board(0, firmware);
        persona_->setGeometry(4, 4);
        persona_->setCorrections(1, 777, {{2, 1}, {4, 1}});
        ASSERT_EQ(run(qv_std_init), S_OK);
        const bool table = std::string(firmware) != "V0.96";
        EXPECT_EQ(persona_->board().requests(0xB0, 122).size(), table ? 1u : 0u);
        using Pixels = std::vector<std::pair<int32_t, int32_t>>;
        // For the old firmware the list must be empty and the mode 0, because the frame is
        // corrected from exactly these two.
        const Pixels pixels = table ? Pixels{{2, 1}, {4, 1}} : Pixels{};
        EXPECT_EQ(noctane.BadPixels(), pixels);
        EXPECT_EQ(noctane.BadPixelMode(), table ? 1 : 0);
        defineAreas({{1, 1, 4, 1, 1, 1}});
        // Each point is its own number in the row, so in the result a replaced value stands out.
        // Pixel coordinates count from 1, so (2, 1) and (4, 1) are the points at 1 and 3.
        persona_->setPoints([](uint32_t, uint32_t point) { return uint16_t(point); });
        startFrame();
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"),
                  table ? (std::vector<int32_t>{0, 777, 2, 777}) : (std::vector<int32_t>{0, 1, 2, 3}));
    }
}

// Version 0.98 lies above the correction limit but below the 1.0 that the single-channel requests
// need. The version text is asked for once, during init, and the later command answers from what
// was kept.
TEST_F(NoctaneTest, TheFirmwareVersionIsAskedOnceAndTheSingleChannelWaitsForIt) {
    auto& noctane = board(7, "V0.98");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_DOUBLE_EQ(noctane.GetFirmwareVersion(), 0.98);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(outputText(qv_pid_firmware_version), u"V0.98");
    EXPECT_EQ(persona_->board().requests(0xB0, 41).size(), 1u);
    // Below 1.0 the single-channel detector's twins are not sent.
    ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(4))}}), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB0, 107).empty());
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 2).size(), 1u);
}

// A read held back by the firmware gate answers nothing: an empty reply
// would read as 0, and the single channel's gain list would never end.
TEST_F(NoctaneTest, AReadHeldBackByItsFirmwareGateAnswersNothing) {
    board(7, "V0.98");
    ASSERT_EQ(run(qv_std_init), S_OK);
    const Variant scd(int32_t(4));
    // The last entry takes no device number: the reference value is read for the CCD itself and is
    // held back at this version as well.
    const struct {
        qvStdCmdSet cmd;
        bool scd;
        qvParamId answer;
    } cases[] = {{qv_std_detector_status, true, qv_pid_status},
                 {qv_std_detector_get_exposure_time, true, qv_pid_integration_time},
                 {qv_std_detector_read_gain, true, qv_pid_gain},
                 {qv_std_detector_get_first_available_gain, true, qv_pid_value_token},
                 {qv_std_detector_get_next_available_gain, true, qv_pid_value_token},
                 {qv_std_detector_ccd_read_ref_value, false, qv_pid_value_token}};
    for (const auto& c : cases) {
        // Comparing the total shows that no request at all goes out, not just that the expected
        // one is missing.
        const size_t before = requestCount();
        ASSERT_EQ(c.scd ? run(c.cmd, {{qv_pid_device_number, scd}}) : run(c.cmd), S_OK) << c.cmd;
        EXPECT_EQ(requestCount(), before) << c.cmd;
        // The command succeeds yet leaves its output unset. VT_EMPTY is what tells a caller that
        // there is no value, where a 0 would pass for one.
        EXPECT_EQ(output(c.answer).vt, VT_EMPTY) << c.cmd;
    }
    // The CCD's own reads still answer.
    ASSERT_EQ(run(qv_std_detector_read_gain), S_OK);
    EXPECT_NE(output(qv_pid_gain).vt, VT_EMPTY);
}

// A read the board answers without the bytes its post step decodes has told
// nothing: it fails and answers no value, instead of the zeros of the reply
// buffer. A gain or ADC list entry without its token byte ends the list.
TEST_F(NoctaneTest, AReadAnsweredShortFailsAndAListAnsweredEmptyEnds) {
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Each entry names the request it stubs and the number of bytes to answer, one less than the
    // command's decoding needs: 1 byte for a 16-bit word, 3 for a float, 7 for the parameter's
    // pair of floats.
    struct Case {
        const char* what;
        qvStdCmdSet cmd;
        Params in;
        uint8_t request;
        uint16_t index;
        size_t bytes;  // answered, one fewer than decoded
        qvParamId answer;
    };
    const Case cases[] = {
        {"gain", qv_std_detector_read_gain, {}, 0xB0, 80, 1, qv_pid_gain},
        {"exposure", qv_std_detector_get_exposure_time, {}, 0xB0, 22, 3, qv_pid_integration_time},
        {"series shutter mode", qv_std_detector_get_multiacq_shutter_mode, {}, 0xB0, 34, 1,
         qv_pid_parameter_value},
        {"series count", qv_std_detector_get_multiacq_count, {}, 0xB0, 16, 1, qv_pid_parameter_value},
        {"series delay", qv_std_detector_get_multiacq_delay,
         {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(1))}}, 0xB0, 24, 3,
         qv_pid_detector_multiacq_delay},
        {"current ADC", qv_std_mcd_get_current_adc, {}, 0xB0, 74, 3, qv_pid_value_token},
        {"clean count", qv_std_mcd_get_multiacq_clean_count,
         {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(1))}}, 0xB0, 40, 0,
         qv_pid_ccd_multiacq_clean_count},
        {"reference value", qv_std_detector_ccd_read_ref_value, {}, 0xB0, 117, 3, qv_pid_value_token},
        {"data size", qv_std_detector_get_data_size, {}, 0xB0, 45, 5, qv_pid_ccd_data_buf_size},
        {"parameter", qv_std_get_controller_specific_parameter,
         {{qv_pid_value_token, Variant(int32_t(116))}}, 0xB4, 3, 7, qv_pid_parameter_value},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        persona_->board().on(c.request, c.index, [n = c.bytes](kestrola::hw::testing::Fx2Request& r) {
            // The filler is 0x11 and not 0, so that a value decoded from the bytes that did arrive
            // would not be mistaken for an untouched buffer.
            const std::vector<uint8_t> part(n, 0x11);
            r.reply(part);
            return S_OK;
        });
        EXPECT_TRUE(FAILED(run(c.cmd, c.in)));
        EXPECT_EQ(output(c.answer).vt, VT_EMPTY);
    }
    // For the list commands an answer without any byte is treated differently from the reads
    // above: the command succeeds and returns token -1, the same mark that ends a full list. A
    // caller looping until -1 therefore stops.
    for (const auto& [cmd, index] : {std::pair{qv_std_detector_get_first_available_gain, uint16_t(77)},
                                     {qv_std_detector_get_next_available_gain, uint16_t(78)},
                                     {qv_std_mcd_get_first_available_adc, uint16_t(71)},
                                     {qv_std_mcd_get_next_available_adc, uint16_t(72)}}) {
        SCOPED_TRACE(index);
        persona_->board().on(0xB0, index, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });
        ASSERT_EQ(run(cmd), S_OK);
        EXPECT_EQ(outputDouble(qv_pid_value_token), -1);
    }
}

// The version is the number that starts at the text's first digit, however
// long the words before it.
TEST_F(NoctaneTest, TheFirmwareVersionIsTheNumberAtTheTextsFirstDigit) {
    // The cases cover a prefix before the number, a suffix after it, where parsing stops at the b
    // and 2.10 equals 2.1, and a long text whose first digit lies far behind the start.
    const struct {
        const char* text;
        double version;
    } cases[] = {{"V1.05", 1.05},
                 {"2.10b", 2.1},
                 {"Spectroscopy CCD controller board firmware, release V1.07", 1.07}};
    for (const auto& c : cases) {
        auto& noctane = board(0, c.text);
        ASSERT_EQ(run(qv_std_init), S_OK) << c.text;
        EXPECT_DOUBLE_EQ(noctane.GetFirmwareVersion(), c.version) << c.text;
    }
}

// The single-channel detector has its own requests for reading and starting. The board runs the
// default firmware 1.05, which is above the 1.0 its requests need.
TEST_F(NoctaneTest, TheSingleChannelDetectorReadsItsOwnValue) {
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    // 2.5 as a float, over range, gain 3.
    persona_->setReply(109, {0x00, 0x00, 0x20, 0x40, 1, 3});
    ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_device_number, Variant(int32_t(4))}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 2.5);
    // The flag comes out as a VARIANT boolean, where true is -1 when read as a number.
    EXPECT_EQ(outputDouble(qv_pid_acq_over_range_status), -1);
    EXPECT_EQ(outputDouble(qv_pid_gain), 3);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(int32_t(4))},
                                          {qv_pid_shutter_flag, Variant(true)}}),
              S_OK);
    // Index 106 is the single channel's start and carries the open shutter as 1. Index 13, the
    // start of the CCD, must stay unused, or the command would set off a frame as well.
    EXPECT_EQ(persona_->board().requests(0xB0, 106).at(0).value, 1);
    EXPECT_TRUE(persona_->board().requests(0xB0, 13).empty());
}

// A status the board answers without its byte is neither busy nor idle: the
// command fails and tells no status.
TEST_F(NoctaneTest, AStatusAnsweredWithoutItsByteFails) {
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    persona_->setReply(2, {});
    EXPECT_TRUE(FAILED(run(qv_std_detector_status)));
    EXPECT_EQ(output(qv_pid_status).vt, VT_EMPTY);
    // With its one byte present the same command works again, and a 1 is told as true, for busy.
    persona_->setReply(2, {1});
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_TRUE);
}

// A reading answered short is no reading: both the data and the result fail
// and the data object keeps what it held.
TEST_F(NoctaneTest, ASingleChannelReadingAnsweredShortFails) {
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Three bytes, not even a whole float, let alone the flag and the gain that follow it.
    persona_->setReply(109, {0x00, 0x00, 0x20});
    const Variant device(int32_t(4));
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_data, {{qv_pid_device_number, device}})));
    EXPECT_EQ(output(qv_pid_binary_data).vt, VT_EMPTY);
    auto results = newResults();
    kestrola::com::ComPtr<IQVDataProvider> data;
    ASSERT_EQ(kestrola::com::createInstance(QVCOMMONOBJECTSLib::kDataInterfaceProgId, &data), S_OK);
    // The data object gets one point before the failing read, so its index has a known state.
    // Comparing the index before and after shows whether the failed command appended anything.
    data->AppendDataPoint(Variant(7.0));
    int32_t before = -1, after = -1;
    data->get_CurrentDataPointIndex(&before);
    // The object is placed in the results under the single channel's name, so that the command has
    // a target it could have written to.
    results->AppendDataObject(data.get(), Variant(u"scd"));
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_result,
                           {{qv_pid_device_number, device},
                            {qv_pid_detector_result,
                             Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}})));
    data->get_CurrentDataPointIndex(&after);
    EXPECT_EQ(after, before);
}

TEST_F(NoctaneTest, ControllerSpecificParametersComeFromTheBoard) {
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    // The list is walked with first and next: token 116 comes first and 214 second. These are the
    // two parameters by which the board asks for its tables and its chip record.
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 116);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Load Tables");
    ASSERT_EQ(run(qv_std_get_next_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 214);
    ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(116))}, {qv_pid_parameter_value, Variant(2.5)}}),
              S_OK);
    // The board receives the value as a 32-bit float; 2.5 is exactly representable, so it can be
    // compared without a tolerance. The text returned to the client has four decimals.
    EXPECT_EQ(persona_->parameter(116), 2.5f);
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(int32_t(116))}}),
              S_OK);
    EXPECT_EQ(outputText(qv_pid_parameter_value), u"2.5000");
    EXPECT_EQ(outputText(qv_pid_parameter_last_set_value), u"0.0000");
}

// Each of these commands sends one vendor request with the direction,
// index, value and data of the board's protocol, and its post step decodes
// the reply the board gave at the offsets the protocol puts them.
TEST_F(NoctaneTest, TheBoardsCommandsSendTheirRequestAndDecodeTheirReply) {
    // Marks a case whose wire value is not checked. -1 cannot collide with a real one, because the
    // request's value is an unsigned 16-bit word, and for the same reason the field in Case is a
    // wider signed type.
    constexpr int32_t kAnyValue = -1;
    struct Out {
        qvParamId id;
        double number;
        const char16_t* text;  // compared instead of the number when given
    };
    // One row describes a whole exchange: the input parameters, what must be on the wire, what the
    // board answers and what must come out. Direction 0 sends data to the board, 1 goes from the
    // device to the host, so data is compared for direction 0.
    struct Case {
        const char* what;
        qvStdCmdSet cmd;
        std::vector<std::pair<qvParamId, Variant>> in;
        uint8_t direction;
        uint16_t index;
        int32_t value;
        std::vector<uint8_t> data;   // sent with a write
        std::vector<uint8_t> reply;  // the board's answer to a read
        std::vector<Out> out;
    };
    // Copies the closing zero too, since the board's names are zero-terminated text behind their
    // token bytes.
    const auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); };
    const auto with = [](std::vector<uint8_t> head, std::vector<uint8_t> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const auto floatReply = [](float f) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    const std::vector<std::pair<qvParamId, Variant>> tokens = {
        {qv_pid_trig_address_token, Variant(int32_t(1))},
        {qv_pid_trig_event_token, Variant(int32_t(0x0302))},
        {qv_pid_trig_signal_token, Variant(int32_t(5))}};
    // The three tokens as 16-bit words, lowest byte first. The event 0x0302 was picked with two
    // different bytes, so a swapped order would read 3, 2 and fail.
    const std::vector<uint8_t> tokenBytes = {1, 0, 2, 3, 5, 0};
    // Some replies are built to catch a wrong offset: the ADC name starts behind a second byte,
    // here 9, the clean count is the first byte of 9, 8 and ignores the next, and the current ADC
    // reads 05 01 01 00 as 0x10105.
    const Case cases[] = {
        {"first gain", qv_std_detector_get_first_available_gain, {}, 1, 77, kAnyValue, {},
         with({2}, text("High")), {{qv_pid_value_token, 2, nullptr}, {qv_pid_short_description, 0, u"High"}}},
        {"last gain", qv_std_detector_get_next_available_gain, {}, 1, 78, kAnyValue, {}, {0xFF},
         {{qv_pid_value_token, -1, nullptr}}},
        {"set gain", qv_std_detector_set_gain, {{qv_pid_gain, Variant(int32_t(5))}}, 0, 79, 5, {}, {}, {}},
        {"read gain", qv_std_detector_read_gain, {}, 1, 80, kAnyValue, {}, {0x34, 0x12},
         {{qv_pid_gain, 0x1234, nullptr}}},
        {"first ADC", qv_std_mcd_get_first_available_adc, {}, 1, 71, kAnyValue, {},
         with({3, 9}, text("Fast")), {{qv_pid_value_token, 3, nullptr}, {qv_pid_short_description, 0, u"Fast"}}},
        {"last ADC", qv_std_mcd_get_next_available_adc, {}, 1, 72, kAnyValue, {}, {0xFF},
         {{qv_pid_value_token, -1, nullptr}}},
        {"current ADC", qv_std_mcd_get_current_adc, {}, 1, 74, kAnyValue, {}, {0x05, 0x01, 0x01, 0},
         {{qv_pid_value_token, 0x10105, nullptr}}},
        {"shutter", qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t(1))}}, 1, 8, 1, {}, {}, {}},
        // A boolean flag goes as its 16-bit VARIANT value: true is every bit set.
        {"shutter true", qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(true)}}, 1, 8, 0xFFFF, {}, {}, {}},
        {"shutter false", qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(false)}}, 1, 8, 0, {}, {}, {}},
        {"stop", qv_std_detector_stop, {}, 1, 14, 0, {}, {}, {}},
        {"set flush mode", qv_std_mcd_set_flush_mode, {{qv_pid_ccd_flush_mode, Variant(int32_t(3))}}, 1, 75, 3,
         {}, {}, {}},
        {"get flush mode", qv_std_mcd_get_flush_mode, {}, 1, 76, kAnyValue, {}, {}, {}},
        {"set series shutter mode", qv_std_detector_set_multiacq_shutter_mode,
         {{qv_pid_detector_multiacq_shutter_mode, Variant(int32_t(2))}}, 0, 33, 2, {}, {}, {}},
        {"get series shutter mode", qv_std_detector_get_multiacq_shutter_mode, {}, 1, 34, 2, {}, {7, 0},
         {{qv_pid_parameter_value, 7, nullptr}}},
        {"set clean count", qv_std_mcd_set_multiacq_clean_count,
         {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(2))}, {qv_pid_ccd_multiacq_clean_count, Variant(int32_t(4))}},
         0, 39, 4, {2, 0}, {}, {}},
        {"get clean count", qv_std_mcd_get_multiacq_clean_count, {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t(1))}},
         1, 40, kAnyValue, {}, {9, 8}, {{qv_pid_ccd_multiacq_clean_count, 9, nullptr}}},
        {"get series delay", qv_std_detector_get_multiacq_delay,
         {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t(2))}}, 1, 24, 2, {}, floatReply(1.5f),
         {{qv_pid_detector_multiacq_delay, 1.5, nullptr}}},
        {"reference value", qv_std_detector_ccd_read_ref_value, {}, 1, 117, kAnyValue, {}, floatReply(2.25f),
         {{qv_pid_value_token, 2.25, nullptr}}},
        {"reference gain", qv_std_detector_ccd_set_ref_gain, {{qv_pid_gain, Variant(int32_t(3))}}, 1, 112, 3, {},
         {}, {}},
        {"reference mode", qv_std_detector_ccd_set_ref_mode, {}, 1, 116, kAnyValue, {}, {}, {}},
        {"enable input trigger", qv_std_enable_input_trigger, tokens, 0, 88, kAnyValue, tokenBytes, {}, {}},
        {"trigger enable", qv_std_mcd_trigger_enable, tokens, 0, 88, kAnyValue, tokenBytes, {}, {}},
        {"disable input trigger", qv_std_disable_input_trigger, tokens, 0, 90, kAnyValue, tokenBytes, {}, {}},
        {"disable all input triggers", qv_std_disable_all_input_triggers, {}, 1, 91, kAnyValue, {}, {}, {}},
        {"enable output trigger", qv_std_enable_output_trigger, tokens, 0, 98, kAnyValue, tokenBytes, {}, {}},
        {"disable output trigger", qv_std_disable_output_trigger, tokens, 0, 100, kAnyValue, tokenBytes, {}, {}},
        {"disable all output triggers", qv_std_disable_all_output_triggers, {}, 1, 101, kAnyValue, {}, {}, {}},
        {"I2C read", qv_std_i2c_read, {}, 1, 134, 0, {}, {}, {}},
        {"I2C write", qv_std_i2c_write, {}, 1, 135, 0, {}, {}, {}},
    };
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        persona_->setReply(c.index, c.reply);
        const size_t before = requestCount();
        freshLists(c.in);
        // Takes the command through its phases directly, with lists that freshLists() has just
        // renewed, so no output of the previous row can pass for one of this row.
        ASSERT_EQ(qvhardware_testing::RunCommandPhases(*controller_, c.cmd, in_.get(), out_.get()), S_OK);
        const std::vector<Fx2LogEntry> all = persona_->board().requests();
        // Exactly one more request: a command that asked the board anything extra would fail here
        // even with the right request at the end.
        ASSERT_EQ(all.size(), before + 1) << "one request";
        const Fx2LogEntry& sent = all.back();
        EXPECT_EQ(sent.request, 0xB0);
        EXPECT_EQ(sent.index, c.index);
        EXPECT_EQ(sent.direction, c.direction);
        if (c.value != kAnyValue) {
            EXPECT_EQ(sent.value, c.value);
        }
        if (c.direction == 0) {
            EXPECT_EQ(sent.data, c.data);
        }
        for (const Out& o : c.out) {
            if (o.text)
                EXPECT_EQ(outputText(o.id), o.text) << o.id;
            else
                EXPECT_DOUBLE_EQ(outputDouble(o.id), o.number) << o.id;
        }
    }
    // The EM state is the controller's own: nothing goes to the board.
    const size_t before = requestCount();
    ASSERT_EQ(run(qv_std_mcd_get_emstate), S_OK);
    EXPECT_EQ(requestCount(), before);
    EXPECT_EQ(outputDouble(qv_pid_status), 0);
}

// --- read-out ----------------------------------------------------------------------

TEST_F(NoctaneTest, AFrameGoesInLargeTransfersThenBlocksThenOneSpareBlock) {
    // The frame is split into transfers of at most 2,096,640 bytes in whole blocks of 512, and a
    // last block of 512 takes the rest. 1,500,000 points are 3,000,000 bytes: 2,096,640, then
    // 903,168, and the remaining 192 go in the spare block. 1,048,320 points fill one large
    // transfer exactly, so no spare block is read.
    struct Case {
        uint32_t points;
        std::vector<uint32_t> reads;
    };
    for (const Case& c : {Case{1'500'000, {2'096'640, 903'168, 512}},
                          Case{1'000'000, {1'999'872, 512}}, Case{1'048'320, {2'096'640}}}) {
        SCOPED_TRACE(c.points);
        auto& noctane = board();
        persona_->setGeometry(1024, c.points);
        ASSERT_EQ(run(qv_std_init), S_OK);
        defineAreas({{1, 1, 1024, 1, 1, 1}});
        persona_->setGeometry(uint16_t(c.points), c.points);  // no extra points per row
        persona_->board().clearLog();
        startFrame();
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        EXPECT_EQ(bulkReads(), c.reads);
        EXPECT_TRUE(persona_->readPendingAtStart());  // the read was posted before the start
        EXPECT_EQ(persona_->board().requests(0xB0, 13).at(0).value, 1);
        // The last point of the frame is where it belongs, the spare behind it.
        const uint8_t* last = noctane.DataBuffer() + (size_t(c.points) - 1) * 2;
        // The persona's points count up and wrap at 16 bits, so the last one must equal points - 1
        // in its low word. It lies directly behind the other transfers' data if every transfer was
        // placed at the right offset.
        EXPECT_EQ(last[0] | last[1] << 8, (c.points - 1) & 0xFFFF);
        // The buffer has 512 bytes more than the frame, since the last transfer asks for a whole
        // block even when fewer bytes are left.
        EXPECT_EQ(noctane.DataBufferBytes(), size_t(c.points) * 2 + 512);
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1").at(1000), 1000);
        // Ends this controller while its persona still exists; the next pass's board() replaces
        // the persona before it connects a new controller.
        controller_.reset();
    }
}

// Follows two areas from the client's numbers to the board's and back out of the frame. The
// request carries area number and origins counted from 0, while the read-out has to skip the extra
// points that the board puts around every row.
TEST_F(NoctaneTest, AreasGoToTheBoardFromZeroAndAreCutOutOfTheRows) {
    board();
    persona_->setReplyWord(73, 2);  // two points before every row
    persona_->setGeometry(17, 20);  // three more points in every row
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Selecting the ADC is what makes the controller learn how many leading points to skip.
    ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(1))}}), S_OK);
    EXPECT_EQ(ccd().PixelsToSkip(), 2);
    defineAreas({{1, 1, 3, 2, 1, 1}, {5, 1, 2, 1, 1, 1}});
    EXPECT_EQ(persona_->board().requests(0xB0, 43).at(0).value, 0);
    // Six words: x and y origin from 0, x and y size, x and y bin. The first area's origin (1, 1)
    // is sent as 0, 0, and in the second the x origin 5 is sent as 4.
    EXPECT_EQ(data(0xB0, 43, 0), (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 2, 0, 1, 0, 1, 0}));
    EXPECT_EQ(data(0xB0, 43, 1), (std::vector<uint8_t>{4, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0}));
    auto results = newResults();
    // Asking for a result before any start must fail and not hand out an old or empty buffer.
    EXPECT_EQ(getResult(results.get()), E_FAIL);  // nothing was started
    startFrame();
    ASSERT_EQ(getResult(results.get()), S_OK);
    // Stride 3 + 3: rows from point 2 and 8; the second area after both rows.
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), (std::vector<int32_t>{2, 3, 4, 8, 9, 10}));
    EXPECT_EQ(elements(results.get(), u"0002:AREA2:1"), (std::vector<int32_t>{14, 15}));
    // Without a trigger event the read-out disables the input triggers.
    EXPECT_EQ(persona_->board().requests(0xB0, 91).size(), 1u);
}

// An area as large as the board's 16-bit words carry, beyond the chip, is
// refused unsent; its size in bytes, traced first, is worked out past 32
// bits (the product of its sides overflowed).
TEST_F(NoctaneTest, AreaNumbersAtTheEndsOfTheIntegersDoNotOverflow) {
    // 65535 x 65535 is 4,294,836,225, which no longer fits a signed 32-bit integer, and the
    // frame's bytes are twice that.
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_acq_format, Variant(int32_t(1))},
                                                 {qv_pid_ccd_num_areas, Variant(int32_t(1))}}),
              S_OK);
    EXPECT_TRUE(FAILED(run(qv_std_mcd_define_area,
                           {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                            {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                            {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                            {qv_pid_ccd_area_x_size, Variant(int32_t(65535))},
                            {qv_pid_ccd_area_y_size, Variant(int32_t(65535))},
                            {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                            {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}})));
    EXPECT_TRUE(persona_->board().requests(0xB0, 43).empty());
    // An origin or number of the lowest integer keeps its low 16 bits less
    // one, worked out without overflowing on its way to 0-based.
    run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(INT32_MIN)},
                                 {qv_pid_ccd_area_x_origin, Variant(INT32_MIN)},
                                 {qv_pid_ccd_area_y_origin, Variant(INT32_MIN + 2)},
                                 {qv_pid_ccd_area_x_size, Variant(int32_t(4))},
                                 {qv_pid_ccd_area_y_size, Variant(int32_t(1))},
                                 {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                                 {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}});
    // The low word of the lowest integer is 0, and 0 less 1 is 0xFFFF, seen in both the area
    // number and the x origin. For the y origin the low word is 2, which becomes 1.
    const auto sent = persona_->board().requests(0xB0, 43);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0xFFFF);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0xFF, 0xFF, 1, 0, 4, 0, 1, 0, 1, 0, 1, 0}));
}

// A point width the read-out cannot widen is told to the user, and the
// result hands out nothing.
class NoctaneWidthProbe final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    // Opens a member of the controller so that a test can give it a width that the board's own
    // data does not produce.
    void setBytesPerPoint(int32_t bytes) { m_bytesPerDataPoint = bytes; }
};

TEST_F(NoctaneTest, APointWidthOtherThanTwoOrFourBytesIsToldAndHandsOutNothing) {
    auto& probe = board<NoctaneWidthProbe>();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    startFrame();
    // Changed after the start, so that the buffer and the transfer were still made for the real
    // width and just the read-out meets the 3.
    probe.setBytesPerPoint(3);
    // The headless prompt is shared, so its list is emptied first; the count of one below then
    // belongs to this read-out.
    QVHeadlessErrorPrompt().ClearLog();
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(dataObjectCount(results.get()), 0);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Unsupported Data Type");
    EXPECT_EQ(asked[0].caption, u"Error");
}

// Shows which chips have their points rearranged. Type 150 read out from location 3 gives its rows
// in reverse order but keeps the order within a row; with location 0 it stays as read. Type 2 puts
// the odd points in front of the even ones, and type 101 leaves the even positions alone and
// reverses the odd ones, so 1, 3, 5 become 5, 3, 1.
TEST_F(NoctaneTest, TheReadOutDirectionAndChipTypeReorderTheRows) {
    struct Case {
        uint16_t chipType, readOut;
        int32_t columns, rows;
        std::vector<int32_t> expected;
    };
    for (const Case& c : {Case{150, 3, 4, 3, {8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}},
                          Case{150, 0, 4, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                          Case{2, 0, 6, 1, {1, 3, 5, 0, 2, 4}}, Case{101, 0, 6, 1, {0, 5, 2, 3, 4, 1}}}) {
        SCOPED_TRACE(c.chipType * 10 + c.readOut);
        board();
        persona_->chip().chipType = c.chipType;
        persona_->chip().readOut = c.readOut;
        // The chip's active columns are set to the width of the area, so the area covers the whole
        // row that is rearranged.
        persona_->chip().activeX = static_cast<uint16_t>(c.columns);
        const auto points = static_cast<uint16_t>(c.columns * c.rows);
        persona_->setGeometry(points, points);
        ASSERT_EQ(run(qv_std_init), S_OK);
        defineAreas({{1, 1, c.columns, c.rows, 1, 1}});
        startFrame();
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), c.expected);
        controller_.reset();
    }
}

// With areas of different widths the frame cannot be reversed as equal rows. The board sends the
// areas in reverse too, so the split has to start from the last area: its four points come first
// and the first area's three follow.
TEST_F(NoctaneTest, ReadingFromTheBottomRightReversesAreasOfDifferentWidths) {
    board();
    persona_->chip().chipType = 150;
    persona_->chip().readOut = 3;
    persona_->setGeometry(7, 7);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // 3 x 1 and 2 x 2 points make the 7 of the geometry.
    defineAreas({{1, 1, 3, 1, 1, 1}, {1, 2, 2, 2, 1, 1}});
    startFrame();
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    // Read: the second area's two rows (0 1, 2 3), then the first's (4 5 6).
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(elements(results.get(), u"0002:AREA2:1"), (std::vector<int32_t>{2, 3, 0, 1}));
}

// The reversal must be done within each frame of the series and not over the whole buffer, which
// would also swap the frames. With rows 0 1, 2 3 and 4 5, the first area gets 4 5 and the second 2
// 3, 0 1; the second frame is the same plus 1000.
TEST_F(NoctaneTest, ReadingFromTheBottomRightReversesTheRowsOfEveryFrameOfASeries) {
    board();
    persona_->chip().chipType = 150;
    persona_->chip().readOut = 3;
    persona_->setGeometry(6, 6);
    ASSERT_EQ(run(qv_std_init), S_OK);
    seriesOf(2);
    // Two areas of one row length: the frame's three rows in reverse order.
    defineAreas({{1, 1, 2, 1, 1, 1}, {1, 2, 2, 2, 1, 1}});
    startFrame();
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), QVAreaResultName(1, 1)), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(elements(results.get(), QVAreaResultName(2, 1)), (std::vector<int32_t>{2, 3, 0, 1}));
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), QVAreaResultName(1, 2)), (std::vector<int32_t>{1004, 1005}));
    EXPECT_EQ(elements(results.get(), QVAreaResultName(2, 2)),
              (std::vector<int32_t>{1002, 1003, 1000, 1001}));
}

// All frames of the series come over in one go, and the first getResult() takes the first frame of
// them. The later calls cut the next frame out of the same buffer, which is why neither they nor
// the status command need the board any more.
TEST_F(NoctaneTest, ASmartScanSeriesIsReadOnceAndHandedOutFrameByFrame) {
    board();
    persona_->setGeometry(8, 8);
    ASSERT_EQ(run(qv_std_init), S_OK);
    seriesOf(3);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), 3);
    defineAreas({{1, 1, 2, 1, 1, 1}, {3, 1, 2, 1, 1, 1}, {5, 1, 2, 1, 1, 1}, {7, 1, 2, 1, 1, 1}});
    // One start for the whole series: the board has been told the count of 3 and sends its frames
    // without a further request.
    startFrame();
    EXPECT_EQ(persona_->multiAcqCount(), 3);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(bulkReads(), (std::vector<uint32_t>{512}));  // 3 x 16 bytes and the spare
    ASSERT_EQ(dataObjectCount(results.get()), 4);
    // Four areas of two points each lie side by side, so area 3 holds the points 4 and 5, and in
    // frame 3 these are 2004 and 2005.
    for (int32_t a = 1; a <= 4; ++a)
        EXPECT_EQ(elements(results.get(), QVAreaResultName(a, 1)),
                  (std::vector<int32_t>{2 * (a - 1), 2 * (a - 1) + 1}));
    const size_t requests = requestCount();
    for (int32_t frame = 2; frame <= 3; ++frame) {
        ASSERT_EQ(run(qv_std_detector_status), S_OK);
        EXPECT_EQ(outputDouble(qv_pid_status), 0);
        ASSERT_EQ(getResult(results.get()), S_OK);
        ASSERT_EQ(dataObjectCount(results.get()), 4);
        EXPECT_EQ(elements(results.get(), QVAreaResultName(3, frame)),
                  (std::vector<int32_t>{1000 * (frame - 1) + 4, 1000 * (frame - 1) + 5}));
    }
    EXPECT_EQ(requestCount(), requests);  // frames 2 and 3 need no board request
    EXPECT_EQ(persona_->framesSent(), 3);
    // Handing out the last frame ends the smart scan. If it stayed active, the next start would be
    // treated as part of this series.
    EXPECT_EQ(ccd().SmartScan().m_active, 0);
}

// With the shutter closed one frame is enough for the whole series, so the board's count is
// lowered to 1 while the controller keeps its own count of 3 and the buffer for three frames.
TEST_F(NoctaneTest, ADarkSeriesTakesOneFrameAndKeepsRoomForAll) {
    auto& noctane = board();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    seriesOf(3);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    startFrame(false);
    // The count is sent more than once: first as the 3 of seriesOf(), then again for the dark
    // start, so the last request is the one that holds.
    const auto counts = persona_->board().requests(0xB0, 15);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts.back().value, 1);  // the board takes one frame
    // Three frames of four 2-byte points are 24 bytes, plus the 512 of the spare block, although
    // just 8 bytes are going to arrive.
    EXPECT_EQ(noctane.DataBufferBytes(), 3u * 8 + 512);
    EXPECT_EQ(noctane.SmartScan().m_acquisitionCount, 3);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(bulkReads(), (std::vector<uint32_t>{512}));  // 8 bytes of one frame and the spare
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), (std::vector<int32_t>{0, 1, 2, 3}));
    // The frame is kept as the dark result, and the mark that a dark frame is in progress has been
    // taken back. The following test relies on both.
    EXPECT_TRUE(noctane.SmartScan().m_darkResults);
    EXPECT_FALSE(noctane.SmartScan().m_doingDark);
}

// A dark series keeps its frame; a dark start while a later series is still
// being handed out sends nothing and gets that kept frame back, and the
// series then goes on with its own next frame.
TEST_F(NoctaneTest, ADarkStartDuringASeriesHandsBackTheKeptDarkFrame) {
    board();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    seriesOf(3);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    // Dark points start at 500, so a dark frame can be told from the frames of the series at a
    // glance.
    persona_->setPoints([](uint32_t, uint32_t point) { return static_cast<uint16_t>(500 + point); });
    startFrame(false);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), (std::vector<int32_t>{500, 501, 502, 503}));
    // The board counts its frames on: the series' frames are its second to fourth.
    persona_->setPoints([](uint32_t frame, uint32_t point) {
        return static_cast<uint16_t>(point + frame * 1000);
    });
    startFrame(true);
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), QVAreaResultName(1, 1)),
              (std::vector<int32_t>{1000, 1001, 1002, 1003}));
    // Counted before the dark start in the middle of the series; the number must not change,
    // because a real start would overwrite the frames still waiting in the buffer.
    const size_t starts = persona_->board().requests(0xB0, 13).size();
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 13).size(), starts);  // not really sent
    EXPECT_TRUE(ccd().SmartScan().m_doingDark);
    ASSERT_EQ(getResult(results.get()), S_OK);
    ASSERT_EQ(dataObjectCount(results.get()), 1);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), (std::vector<int32_t>{500, 501, 502, 503}));
    EXPECT_FALSE(ccd().SmartScan().m_doingDark);
    // After the detour over the dark frame the series continues with its second frame and neither
    // skips nor repeats one.
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), QVAreaResultName(1, 2)),
              (std::vector<int32_t>{2000, 2001, 2002, 2003}));
}

// The count goes to the board only as far as the board itself can time the frames. Without its
// time base a series of 10 becomes single frames, and the controller's own count follows to 1 as
// well.
TEST_F(NoctaneTest, TheHardwareTimeBaseDecidesWhatCountTheBoardGets) {
    for (bool timeBased : {false, true}) {
        board();
        ASSERT_EQ(run(qv_std_init), S_OK);
        seriesOf(10, timeBased);
        const int32_t expected = timeBased ? 10 : 1;
        EXPECT_EQ(persona_->board().requests(0xB0, 15).at(0).value, expected);
        EXPECT_EQ(ccd().SmartScan().m_acquisitionCount, expected);
        EXPECT_EQ(persona_->board().requests(0xB0, 16).size(), 1u);  // asked first
        controller_.reset();
    }
}

TEST_F(NoctaneTest, ABoardThatNeverSendsFailsTheResultAndDestructionJoinsTheRead) {
    auto& noctane = board();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    persona_->setSendsFrames(false);
    // The transfer waits ten times longer than the controller does, so the result fails while the
    // read is still pending. That is the state in which the destructor has to wait for the read
    // thread.
    persona_->board().setBulkWait(std::chrono::milliseconds(300));
    noctane.SetReadTimeout(std::chrono::milliseconds(30));
    startFrame();
    auto results = newResults();
    EXPECT_EQ(getResult(results.get()), E_FAIL);
    EXPECT_EQ(dataObjectCount(results.get()), 0);
    controller_.reset();  // joins the read thread once the transfer gives up
    // The persona is still there after the controller, so its log can show that the last thing to
    // happen was the failed end of the transfer: nothing was sent or left running afterwards.
    const auto log = persona_->board().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, Fx2LogEntry::Kind::bulkDone);
    EXPECT_TRUE(FAILED(log.back().result));
}

// The pending read writes into the present buffer, so the buffer may not be replaced before that
// read has ended. The silent board keeps the read waiting for 100 ms, long enough for the ready
// command to meet it.
TEST_F(NoctaneTest, ReadyForAcquisitionWaitsForThePendingReadBeforeTheNewBuffer) {
    board();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    persona_->setSendsFrames(false);
    persona_->board().setBulkWait(std::chrono::milliseconds(100));
    startFrame();
    persona_->board().clearLog();
    // The read is still waiting on the board: the buffer is not replaced under it.
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    // The order is read from the log: the end of the transfer must come before request 44, by
    // which the ready command asks the board.
    const auto log = persona_->board().log();
    const auto done = std::find_if(log.begin(), log.end(),
                                   [](const Fx2LogEntry& e) { return e.kind == Fx2LogEntry::Kind::bulkDone; });
    const auto asked = std::find_if(log.begin(), log.end(), [](const Fx2LogEntry& e) {
        return e.kind == Fx2LogEntry::Kind::request && e.request == 0xB0 && e.index == 44;
    });
    ASSERT_NE(done, log.end());
    ASSERT_NE(asked, log.end());
    EXPECT_LT(done - log.begin(), asked - log.begin());
}

TEST_F(NoctaneTest, AFrameLargerThanTheBufferCanHoldIsRefusedBeforeAnyRead) {
    auto& noctane = board();
    // 600 million points are 1.2 thousand million bytes. The size query itself succeeds, and it is
    // the ready command that refuses to make the buffer.
    persona_->setGeometry(0xFFFF, 600'000'000);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    EXPECT_EQ(run(qv_std_detector_ready_for_acquisition), E_FAIL);
    // No buffer is left behind, and no bulk read was posted into one.
    EXPECT_EQ(noctane.DataBufferBytes(), 0u);
    EXPECT_TRUE(bulkReads().empty());
}

// A board that is not ready for the acquisition is asked for its format
// error: byte 0 of its reply is the code, told with its text.
TEST_F(NoctaneTest, ABoardNotReadyTellsItsAcquisitionFormatError) {
    struct Case {
        uint8_t code;
        const char16_t* text;
    };
    board();
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    // Codes 0 to 7 have a text each. 8 is the first without one and 255 the largest a byte can
    // hold, and both get the common text.
    for (const Case& c : {Case{0, u"No Error"}, Case{1, u"Invalid Acquisition Format"},
                          Case{2, u"Too Many Areas"}, Case{3, u"Invalid Area Number"},
                          Case{4, u"Invalid X Area Information"},
                          Case{5, u"Invalid Y Area Information"},
                          Case{6, u"Invalid X Bin Information"},
                          Case{7, u"Invalid Y Bin Information"}, Case{8, u"Unknown Error"},
                          Case{255, u"Unknown Error"}}) {
        SCOPED_TRACE(int(c.code));
        persona_->setReplyWord(44, 0);
        // Only the first byte is the code; the two 9s behind it would show up in the number if
        // more than one byte were read.
        persona_->setReply(4, {c.code, 9, 9});
        // The command succeeds although the board is not ready. That state is told in the output
        // parameters, so a caller must look at them and not just at the return value.
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        EXPECT_FALSE(output(qv_pid_detector_ready_for_acquisition).boolVal);
        EXPECT_EQ(outputDouble(qv_pid_value_token), c.code);
        EXPECT_EQ(outputText(qv_pid_short_description), c.text);
    }
    persona_->setReplyWord(44, 1);
    // The format error is asked for only when the board says it is not ready, so the number of
    // those requests must stay the same now.
    const size_t asked = persona_->board().requests(0xB0, 4).size();
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_TRUE(output(qv_pid_detector_ready_for_acquisition).boolVal);
    EXPECT_EQ(persona_->board().requests(0xB0, 4).size(), asked);
}

// The board's own modes and their first values; the hardware averaging and
// dark subtraction only where the board says it has them (firmware 0.986 on).
TEST_F(NoctaneTest, TheBoardsOperatingModesAndTheirFirstValues) {
    struct Mode {
        int32_t id;
        const char16_t* name;
        bool value;
    };
    // The last column is the value right after init. The internal reference sum is the one mode
    // that starts switched on.
    const Mode modes[] = {{qvDevOpModeAcqHWTimeBased, u"HW Time Based", false},
                          {qvDevOpModeAcqFKBlast, u"FK Blast", false},
                          {qvDevOpModeAcqFKBurst, u"FK Burst", false},
                          {qvDevOpModeAcqICCD, u"ICCD", false},
                          {qvDevOpModeAcqCCDHasInternalRefSum, u"InternalRefSum", true},
                          {qvDevOpModeAcqHWBasedAvg, u"HW Based Avg", false},
                          {qvDevOpModeAcqHWDarkSubtract, u"HW Based Dark Subtract", false}};
    struct Case {
        const char* firmware;
        uint16_t supported;
        bool hardwareModes;
    };
    // Both conditions are needed: a new firmware whose board answers 0 has no hardware modes, and
    // neither has an old one whose board would answer 1.
    for (const Case& c : {Case{"V1.05", 1, true}, Case{"V1.05", 0, false}, Case{"V0.95", 1, false}}) {
        SCOPED_TRACE(std::string(c.firmware) + " " + std::to_string(c.supported));
        CQVNoctane& noctane = board(0, c.firmware);
        // The answer to request 51 is read during init, when the list of modes is made, so it has
        // to be set before.
        persona_->setReplyWord(51, c.supported);
        ASSERT_EQ(run(qv_std_init), S_OK);
        for (const Mode& m : modes) {
            SCOPED_TRACE(m.id);
            const CQVOperatingModeInfo* mode = noctane.GetLocalOperatingMode(m.id);
            const bool hardware = m.id == qvDevOpModeAcqHWBasedAvg || m.id == qvDevOpModeAcqHWDarkSubtract;
            // The two hardware modes exist in the first case alone; the other five must be there
            // in all of them.
            ASSERT_EQ(mode != nullptr, !hardware || c.hardwareModes);
            if (!mode) continue;
            EXPECT_EQ(mode->name, m.name);
            EXPECT_EQ(mode->value.vt, VT_BOOL);
            EXPECT_EQ(mode->value.boolVal != 0, m.value);
        }
        controller_.reset();
    }
}

TEST_F(NoctaneTest, HardwareAveragingAndDarkSubtractionFollowTheirModes) {
    board();
    persona_->setReplyWord(51, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(run(qv_std_set_operating_mode_value,
                  {{qv_pid_value_token, Variant(int32_t(qvDevOpModeAcqHWBasedAvg))},
                   {qv_pid_parameter_value, Variant(int32_t(4))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_set_operating_mode_value,
                  {{qv_pid_value_token, Variant(int32_t(qvDevOpModeAcqHWDarkSubtract))},
                   {qv_pid_parameter_value, Variant(true)}}),
              S_OK);
    // Averaging goes out as request 47 with the count as its value, dark subtraction as request 49
    // with 1 or 0.
    EXPECT_EQ(persona_->board().requests(0xB0, 47).back().value, 4);
    EXPECT_EQ(persona_->board().requests(0xB0, 49).back().value, 1);
}

// The averaging count below 1 switches the averaging off (0); the dark
// subtraction mode is a boolean, a client's C-style 1 as true as VARIANT_TRUE.
TEST_F(NoctaneTest, TheModeValuesBecomeTheBoardsCountAndSwitch) {
    struct Case {
        int32_t mode;
        Variant value;
        uint16_t index, sent;
    };
    board();
    persona_->setReplyWord(51, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // -3 and 0 both become 0, the smallest count that averages is 1, and a count given as a
    // floating number, 9.0, is taken as 9.
    for (const Case& c : {Case{qvDevOpModeAcqHWBasedAvg, Variant(int32_t(-3)), 47, 0},
                          Case{qvDevOpModeAcqHWBasedAvg, Variant(int32_t(0)), 47, 0},
                          Case{qvDevOpModeAcqHWBasedAvg, Variant(int32_t(1)), 47, 1},
                          Case{qvDevOpModeAcqHWBasedAvg, Variant(9.0), 47, 9},
                          Case{qvDevOpModeAcqHWDarkSubtract, Variant(true), 49, 1},
                          Case{qvDevOpModeAcqHWDarkSubtract, Variant(false), 49, 0},
                          Case{qvDevOpModeAcqHWDarkSubtract, Variant(int32_t(1)), 49, 1},
                          Case{qvDevOpModeAcqHWDarkSubtract, Variant(int32_t(0)), 49, 0}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.sent));
        const size_t before = persona_->board().requests(0xB0, c.index).size();
        ASSERT_EQ(run(qv_std_set_operating_mode_value,
                      {{qv_pid_value_token, Variant(c.mode)}, {qv_pid_parameter_value, c.value}}),
                  S_OK);
        const auto sent = persona_->board().requests(0xB0, c.index);
        // Without this check back() could return the request of an earlier case with the same
        // value, and a command that sent nothing would pass.
        ASSERT_GT(sent.size(), before);
        EXPECT_EQ(sent.back().value, c.sent);
    }
}

// Below firmware 0.986 the board has neither: nothing is sent for them.
TEST_F(NoctaneTest, OldFirmwareGetsNoAveragingOrDarkSubtractionRequest) {
    CQVNoctane& noctane = board(0, "V0.95");
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Called directly, because the modes are not even listed at this version. The functions return
    // 0 and send nothing, and the board is not asked whether it supports them either.
    EXPECT_EQ(noctane.SetHWAverageCount(4), 0);
    EXPECT_EQ(noctane.SetHWDarkSubtract(true), 0);
    EXPECT_TRUE(persona_->board().requests(0xB0, 47).empty());
    EXPECT_TRUE(persona_->board().requests(0xB0, 49).empty());
    EXPECT_TRUE(persona_->board().requests(0xB0, 51).empty());
}

// The averaging count travels in one 16-bit word: a larger count is refused
// unsent instead of reaching the board cut to its low 16 bits.
TEST_F(NoctaneTest, AnAveragingCountTheBoardsWordCannotCarryIsRefused) {
    board();
    persona_->setReplyWord(51, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    const auto setCount = [&](const Variant& count) {
        return run(qv_std_set_operating_mode_value,
                   {{qv_pid_value_token, Variant(int32_t(qvDevOpModeAcqHWBasedAvg))},
                    {qv_pid_parameter_value, count}});
    };
    // 70000 cut to 16 bits would be 4464, a valid but wrong count. 65535, tried below, is the
    // largest that still goes through.
    for (const Variant& count : {Variant(int32_t(70000)), Variant(1e12)})
        EXPECT_EQ(setCount(count), E_INVALIDARG);
    EXPECT_TRUE(persona_->board().requests(0xB0, 47).empty());
    ASSERT_EQ(setCount(Variant(int32_t(65535))), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 47).back().value, 65535);
}

// Without a converter just milliseconds can be sent, as they need no conversion; a missing unit or
// seconds end in E_POINTER. The request carries the time twice, as rounded 32-bit data and as the
// low 16 bits of the truncated time in its value.
TEST_F(NoctaneTest, AnExposureWithoutConverterIsSentOnlyWhenGivenInMilliseconds) {
    struct Case {
        double time;
        int32_t units;  // 0: none given
        HRESULT result;
        std::vector<uint8_t> data;  // the rounded time, empty when nothing is sent
        uint16_t value;             // the truncated time
    };
    // 12.6 ms is 13 in the data and 12 in the value. -70000.5 is sent as -70000, which is
    // 0xFFFEEE90, and its low word 0xEE90 is 61072. 2147483647.4 still rounds to the largest
    // integer, while 2147483647.5 would round past it and is refused.
    for (const Case& c : {Case{100.0, 0, E_POINTER, {}, 0},
                          Case{100.0, int32_t(qvuSeconds), E_POINTER, {}, 0},
                          Case{10.0, int32_t(qvuMilliseconds), S_OK, {10, 0, 0, 0}, 10},
                          Case{12.6, int32_t(qvuMilliseconds), S_OK, {13, 0, 0, 0}, 12},
                          // The word takes the low 16 bits of the whole time.
                          Case{-70000.5, int32_t(qvuMilliseconds), S_OK, {0x90, 0xEE, 0xFE, 0xFF}, 61072},
                          Case{2147483647.4, int32_t(qvuMilliseconds), S_OK, {0xFF, 0xFF, 0xFF, 0x7F}, 65535},
                          Case{-2147483648.5, int32_t(qvuMilliseconds), S_OK, {0, 0, 0, 0x80}, 0},
                          // A time the 32-bit data cannot hold is refused, not sent as 0.
                          Case{2147483647.5, int32_t(qvuMilliseconds), E_INVALIDARG, {}, 0},
                          Case{-2147483649.0, int32_t(qvuMilliseconds), E_INVALIDARG, {}, 0},
                          Case{9223372036854777856.0, int32_t(qvuMilliseconds), E_INVALIDARG, {}, 0}}) {
        SCOPED_TRACE(c.time);
        board();
        ASSERT_EQ(run(qv_std_init), S_OK);
        // A unit of 0 in the table means that the parameter is left out altogether, which is not
        // the same as passing it with the value 0.
        const HRESULT hr = c.units ? run(qv_std_detector_set_exposure_time,
                                         {{qv_pid_integration_time, Variant(c.time)},
                                          {qv_pid_units_default, Variant(c.units)}})
                                   : run(qv_std_detector_set_exposure_time,
                                         {{qv_pid_integration_time, Variant(c.time)}});
        EXPECT_EQ(hr, c.result);
        if (hr == E_INVALIDARG) {
            EXPECT_NE(qvhardware_testing::PostedErrorText().find(
                          u"The exposure time is outside the controller's range"),
                      std::u16string::npos);
        }
        const auto sent = persona_->board().requests(0xB0, 21);
        if (c.data.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].value, c.value);
            EXPECT_EQ(sent[0].data, c.data);
        }
        controller_.reset();
    }
}

// A time, delay, set point or parameter value that is no number is refused
// before anything is sent: the board would take 0 (or a NaN) for it.
TEST_F(NoctaneTest, ANumberThatIsNoNumberIsRefusedUnsent) {
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        std::pair<qvParamId, Variant> other;
        uint8_t request;
        uint16_t index;
    } cases[] = {
        {qv_std_detector_set_exposure_time, qv_pid_integration_time,
         {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}, 0xB0, 21},
        {qv_std_detector_set_multiacq_delay, qv_pid_detector_multiacq_delay,
         {qv_pid_detector_multiacq_delay_mode, Variant(int32_t(1))}, 0xB0, 23},
        {qv_std_set_controller_specific_parameter, qv_pid_parameter_value,
         {qv_pid_value_token, Variant(int32_t(7))}, 0xB4, 4},
        {qv_std_detector_set_temperature_set_point, qv_pid_temperature,
         {qv_pid_device_number, Variant(int32_t(0))}, 0xB0, 25},
    };
    for (const auto& c : cases) {
        // NaN, infinity and a text that does not read as a number. Each is tried with each command
        // on a board of its own, so an empty request list speaks for that one combination.
        for (const Variant& bad : {Variant(std::nan("")), Variant(HUGE_VAL), Variant(u"ten")}) {
            SCOPED_TRACE(::testing::Message() << "command " << c.cmd << " value type " << bad.vt);
            board();
            ASSERT_EQ(run(qv_std_init), S_OK);
            EXPECT_EQ(run(c.cmd, {c.other, {c.id, bad}}), E_INVALIDARG);
            EXPECT_TRUE(persona_->board().requests(c.request, c.index).empty());
            controller_.reset();
        }
    }
}

TEST_F(NoctaneTest, AreaDataObjectsAreKeptWhileTheAreaIsUnchanged) {
    board();
    persona_->setGeometry(8, 8);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // The data object a read hands out for area 1 of the definition given.
    auto readArea = [&](std::array<int32_t, 6> area, std::vector<int32_t>* values) {
        defineAreas({area});
        startFrame();
        auto results = newResults();
        EXPECT_EQ(getResult(results.get()), S_OK);
        *values = elements(results.get(), u"0001:AREA1:1");
        ComPtr<IQVDataObject> object;
        results->GetDataObjectById(Variant(u"0001:AREA1:1"), object.put(), Variant::missing());
        return object;
    };
    std::vector<int32_t> values;
    const auto first = readArea({1, 1, 4, 1, 1, 1}, &values);
    ASSERT_TRUE(first);
    EXPECT_EQ(values.size(), 4u);
    struct Case {
        std::array<int32_t, 6> area;
        bool same;  // the object of the definition before
        size_t points;
    };
    // Keeping the previous object alive matters for the comparison by address: were it released, a
    // new object could be created at the same place and look like the old one.
    auto before = first;
    // The very first read was frame 0, so the next one starts at 1000.
    int32_t frame = 1;
    // Each case is compared with the one before it. The last goes back to the very first
    // definition and still gets a new object, since nothing older than the latest definition is
    // kept.
    for (const Case& c : {Case{{1, 1, 4, 1, 1, 1}, true, 4}, Case{{3, 1, 4, 1, 1, 1}, false, 4},  // moved
                          Case{{3, 1, 4, 1, 1, 1}, true, 4}, Case{{3, 1, 2, 1, 1, 1}, false, 2},  // narrower
                          Case{{3, 1, 4, 1, 2, 1}, false, 2},                                     // binned
                          Case{{1, 1, 4, 1, 1, 1}, false, 4}}) {  // only the last definition's kept
        SCOPED_TRACE(c.area[0] * 100 + c.area[2] * 10 + c.area[4]);
        const auto now = readArea(c.area, &values);
        ASSERT_TRUE(now);
        EXPECT_EQ(now.get() == before.get(), c.same);
        // The object holds this read's frame, whichever it is.
        ASSERT_EQ(values.size(), c.points);
        // The first point is 1000 times the frame's number whatever the area's origin, so this
        // shows that a reused object was filled again and does not still hold the earlier frame.
        EXPECT_EQ(values[0], 1000 * frame++);
        before = now;
    }
}

TEST_F(NoctaneTest, TheFrameBytesNoReadFilledAreMarked) {
    auto& noctane = board();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    startFrame();
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    // Byte 2 is the low byte of the second point, whose value is 1. This confirms that the buffer
    // held real data before the frame that fails.
    EXPECT_EQ(noctane.DataBuffer()[2], 1);  // point 1 as read
    // The next frame never comes: the previous one is not left behind.
    persona_->setSendsFrames(false);
    persona_->board().setBulkWait(std::chrono::milliseconds(5));
    startFrame();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    // Before a read the frame's bytes are filled with 0x02. As no data arrived, all 8 bytes of the
    // four points still carry that mark, and nobody can take the previous frame for the new one.
    EXPECT_EQ(std::vector<uint8_t>(noctane.DataBuffer(), noctane.DataBuffer() + 8),
              std::vector<uint8_t>(8, 0x02));
}

// --- triggers ----------------------------------------------------------------------

TEST_F(NoctaneTest, TheBoardsTriggerCatalogueFillsTheOutputListOnce) {
    // Output lines are read during init and then answered from the controller's list, while an
    // enumeration of the input lines goes to the board again. The event "Never" has no signal
    // types and checks that such a list ends at once.
    board();
    persona_->setOutputTriggers({NoctaneTriggerLine{3, "CCD Out 1", {{7, "Ready", {{1, "TTL High"}}}, {8, "Never", {}}}}});
    persona_->setInputTriggers({NoctaneTriggerLine{1, "CCD In 1", {{0, "On Start", {{1, "TTL High"}}}}}});
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_TRUE(ccd().OutputTriggersFromHardware());
    // Taken after init, so the number must still be the same once the whole output list has been
    // walked through.
    const size_t asked = persona_->board().requests(0xB0, 92).size();
    // Runs one step of an enumeration and returns token and name together. The steps depend on
    // each other: events belong to the line last returned, signal types to the event last
    // returned, so the calls below cannot be reordered.
    const auto step = [&](qvStdCmdSet cmd, qvParamId token, qvParamId name) {
        EXPECT_EQ(run(cmd), S_OK);
        return std::pair{int32_t(outputDouble(token)), outputText(name)};
    };
    using Entry = std::pair<int32_t, std::u16string>;
    EXPECT_EQ(step(qv_std_get_first_supported_output_trigger, qv_pid_trig_address_token,
                   qv_pid_trig_address_string),
              (Entry{3, u"CCD Out 1"}));
    EXPECT_EQ(step(qv_std_get_first_supported_output_trigger_event, qv_pid_trig_event_token,
                   qv_pid_trig_event_string),
              (Entry{7, u"Ready"}));
    EXPECT_EQ(step(qv_std_get_first_supported_output_trigger_signal, qv_pid_trig_signal_token,
                   qv_pid_trig_signal_string).first,
              1);
    EXPECT_EQ(step(qv_std_get_next_supported_output_trigger_event, qv_pid_trig_event_token,
                   qv_pid_trig_event_string).first,
              8);
    EXPECT_EQ(step(qv_std_get_first_supported_output_trigger_signal, qv_pid_trig_signal_token,
                   qv_pid_trig_signal_string).first,
              -1);  // an event with no signal types
    EXPECT_EQ(persona_->board().requests(0xB0, 92).size(), asked);  // answered from the list
    // The input enumeration still asks the board.
    EXPECT_EQ(step(qv_std_get_first_supported_input_trigger, qv_pid_trig_address_token,
                   qv_pid_trig_address_string),
              (Entry{1, u"CCD In 1"}));
    // Two requests: one from the initialisation and one from the enumeration just made.
    EXPECT_EQ(persona_->board().requests(0xB0, 81).size(), 2u);

    // An enable keeps its event: the read-out then leaves the triggers on.
    ASSERT_EQ(run(qv_std_enable_input_trigger, {{qv_pid_trig_address_token, Variant(int32_t(1))},
                                                {qv_pid_trig_event_token, Variant(int32_t(0x0102))},
                                                {qv_pid_trig_signal_token, Variant(int32_t(1))}}),
              S_OK);
    // The three tokens as words, lowest byte first: address 1, event 0x0102 as 2, 1 and signal 1.
    EXPECT_EQ(data(0xB0, 88), (std::vector<uint8_t>{1, 0, 2, 1, 1, 0}));
}

// The controller's trigger lists as texts: "address name:" and per event
// " id name [signal name, ...]".
class TriggerListProbe final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    // Opens the controller's two trigger lists to the test as plain strings, so that a whole
    // catalogue can be compared in one expectation.
    std::vector<std::string> Input() {
        return qvhardware_testing::TriggerLineTexts(m_InputTriggers);
    }
    std::vector<std::string> Output() {
        return qvhardware_testing::TriggerLineTexts(m_OutputTriggers);
    }
};

// Each initialisation reads the board's input catalogue into the input
// list: its lines, each line's events and each event's signal types.
TEST_F(NoctaneTest, EachInitialisationReadsTheInputCatalogueIntoTheInputList) {
    auto& probe = board<TriggerListProbe>();
    // The three catalogues are read one after the other by the same controller. The second is
    // smaller than the first and the third is empty, so lines left over from an earlier
    // initialisation would show.
    const struct {
        std::vector<NoctaneTriggerLine> lines;
        std::vector<std::string> list;
    } cases[] = {
        {{NoctaneTriggerLine{1, "CCD In 1",
                             {{0, "On Start", {{1, "TTL High"}, {2, "TTL Low"}}}, {3, "Gate", {}}}},
          NoctaneTriggerLine{4, "CCD In 2", {}}},
         {"1 CCD In 1: 0 On Start [1 TTL High, 2 TTL Low] 3 Gate []", "4 CCD In 2:"}},
        {{NoctaneTriggerLine{2, "Aux", {{5, "Edge", {{0, "Rising"}}}}}}, {"2 Aux: 5 Edge [0 Rising]"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.size());
        persona_->setInputTriggers(c.lines);
        ASSERT_EQ(run(qv_std_init), S_OK);
        EXPECT_EQ(probe.Input(), c.list);
        // The persona offers no output lines here, so anything in the output list must have
        // strayed in from the input catalogue.
        EXPECT_EQ(probe.Output(), std::vector<std::string>{}) << "the input lines stay out of it";
    }
}

// A board that answers its catalogue requests with no byte names no trigger
// line: both lists end at the first request instead of taking token 0 from
// the empty buffer. A board that never ends its lists is cut, and its
// initialisation still finishes.
TEST_F(NoctaneTest, ABoardWithoutACatalogueOffersNoTriggerLine) {
    using kestrola::hw::testing::Fx2Request;
    // The first board answers with no bytes, the second gives the same entry to every request and
    // so never sends an end mark. Although that one is asked about a thousand times, the list
    // holds a single line, event and signal, since all the entries carry token 0.
    const struct {
        const char* board;
        std::vector<uint8_t> reply;
        std::vector<std::string> lines;
        size_t mostRequests;
    } cases[] = {
        {"empty replies", {}, {}, 1},
        {"endless lists", {0, 'X', 0}, {"0 X: 0 X [0 X]"}, 1100},  // about a thousand entries
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        auto& probe = board<TriggerListProbe>();
        // Indices 81 to 97 cover the requests of both catalogues, input and output. The handler
        // keeps a reference to the case, which stays valid as the table outlives the loop.
        for (uint16_t index = 81; index <= 97; ++index)
            persona_->board().on(0xB0, index, [&c](Fx2Request& r) {
                r.reply(c.reply);
                return S_OK;
            });
        ASSERT_EQ(run(qv_std_init), S_OK);
        EXPECT_EQ(probe.Input(), c.lines);
        EXPECT_EQ(probe.Output(), c.lines);
        EXPECT_EQ(persona_->board().requests(0xB0, 81).size(), 1u);
        EXPECT_EQ(persona_->board().requests(0xB0, 92).size(), 1u);
        size_t asked = 0;
        for (uint16_t index = 81; index <= 97; ++index)
            asked += persona_->board().requests(0xB0, index).size();
        // The bound is set for one catalogue and there are two. The test states an upper limit and
        // not an exact number, so the cut can be moved within it.
        EXPECT_LE(asked, 2 * c.mostRequests);
        ASSERT_EQ(run(qv_std_get_first_supported_output_trigger), S_OK);
        EXPECT_EQ(int32_t(outputDouble(qv_pid_trig_address_token)), c.lines.empty() ? -1 : 0);
    }
}

// Every initialisation asks the board for its output catalogue again and
// replaces the list; a catalogue that ends at once leaves no line.
TEST_F(NoctaneTest, EachInitialisationRebuildsTheOutputListFromTheBoard) {
    board();
    persona_->setOutputTriggers(
        {NoctaneTriggerLine{3, "CCD Out 1", {{7, "Ready", {{1, "TTL High"}}}}}});
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Taken after the first init: one more start must add exactly one request 92, because the new
    // catalogue has a single line without events and the list is known to end there.
    const size_t asked = persona_->board().requests(0xB0, 92).size();
    persona_->setOutputTriggers({NoctaneTriggerLine{5, "CCD Out 2", {}}});
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 92).size(), asked + 1);
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger), S_OK);
    EXPECT_EQ(int32_t(outputDouble(qv_pid_trig_address_token)), 5);
    EXPECT_EQ(outputText(qv_pid_trig_address_string), u"CCD Out 2");
    ASSERT_EQ(run(qv_std_get_next_supported_output_trigger), S_OK);
    EXPECT_EQ(int32_t(outputDouble(qv_pid_trig_address_token)), -1);

    persona_->setOutputTriggers({});
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger), S_OK);
    EXPECT_EQ(int32_t(outputDouble(qv_pid_trig_address_token)), -1);
}

// --- board access ------------------------------------------------------------------

// The expander of a compact board: the upper outputs loop back to the
// inputs above them (bits 4-5 to 6-7) unless the loop is broken.
class LoopbackExpander final : public kestrola::hw::testing::Fx2I2cDevice {
public:
    // A broken loop is what tells another board from the compact one: its upper inputs then read
    // high whatever is written.
    explicit LoopbackExpander(bool broken) : broken_(broken) {}
    bool write(std::span<const uint8_t> bytes) override {
        // The two bytes are the expander's two ports. A shorter write is acknowledged but leaves
        // the outputs as they are.
        if (bytes.size() >= 2) latch_ = {bytes[0], bytes[1]};
        return true;
    }
    bool read(std::span<uint8_t> out) override {
        const uint8_t low = latch_[1] & 0x3F;
        // Bits 4 and 5 moved up by two are bits 6 and 7. With 0x10 written, the second byte reads
        // back 0x50 when the loop is intact and 0xD0 when it is broken.
        const uint8_t loop = broken_ ? 0xC0 : uint8_t((latch_[1] & 0x30) << 2);
        if (out.size() >= 2) out[0] = latch_[0], out[1] = uint8_t(low | loop);
        return true;
    }

private:
    bool broken_;
    // Both ports start with all bits high until something is written.
    std::array<uint8_t, 2> latch_{0xFF, 0xFF};
};

TEST_F(NoctaneTest, MultiplexerChannelsAndTheCompactBoardIdentification) {
    auto& noctane = board();
    std::map<uint8_t, std::shared_ptr<Fx2I2cRecorder>> muxes;
    // Recorders at the multiplexer addresses acknowledge and keep what is written to them, so the
    // channel selection can be checked byte by byte.
    for (uint8_t address : {0x70, 0x71, 0x74}) {
        muxes[address] = std::make_shared<Fx2I2cRecorder>();
        persona_->i2c().attach(address, muxes[address]);
    }
    // Channel 2 is written as the byte 6, and -1, given as 0xFF, as 0, which selects no channel.
    // Channel 5 is refused without a write, so the recorder holds two entries and not three.
    EXPECT_TRUE(noctane.SelectI2CMuxChannel(0x70, 2, 0));
    EXPECT_TRUE(noctane.SelectI2CMuxChannel(0x70, int8_t(0xFF), 0));
    EXPECT_FALSE(noctane.SelectI2CMuxChannel(0x70, 5, 0));
    EXPECT_EQ(muxes[0x70]->writes(), (std::vector<std::vector<uint8_t>>{{6}, {0}}));

    // Both name and loop must fit: board B with a broken loop gives 0, and so does the name of
    // board P even though its loop is intact.
    for (auto [name, broken, expected] : {std::tuple{u"Compact CCD B", false, 1},
                                          {u"Compact CCD B", true, 0}, {u"Compact CCD P", false, 0}}) {
        persona_->i2c().attach(0x20, std::make_shared<LoopbackExpander>(broken));
        noctane.SetBoardName(name);
        EXPECT_EQ(noctane.DetectCompactCCDBoardB(), expected) << broken;
    }
}

// The supply board's expander: bits 5 and 6 are inputs that read low, so
// the upper nibble driven high reads back 1001; a plain latch reads 1111.
class SupplyExpander final : public kestrola::hw::testing::Fx2I2cDevice {
public:
    // The mask is applied when reading, so bits that are 0 in it read low whatever was written, as
    // an input held low does. 0x9F clears bits 5 and 6, and 0xFF makes the plain latch.
    explicit SupplyExpander(uint8_t inputsMask) : mask_(inputsMask) {}
    bool write(std::span<const uint8_t> bytes) override {
        // Keeps the writes as well as the state, because the test also checks what the detection
        // does to the expander's outputs.
        if (bytes.size() >= 2) latch_ = {bytes[0], bytes[1]}, writes_.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    bool read(std::span<uint8_t> out) override {
        if (out.size() >= 2) out[0] = latch_[0], out[1] = uint8_t(latch_[1] & mask_);
        return true;
    }
    std::vector<std::vector<uint8_t>> writes_;

private:
    uint8_t mask_;
    // Unequal start values, so the test can see that the first byte is written back as it was read
    // and that the second is changed just in certain bits.
    std::array<uint8_t, 2> latch_{0x5A, 0x0F};
};

TEST_F(NoctaneTest, TheSupplyBoardIsTheOneWhoseUpperNibbleReadsBack1001) {
    auto& noctane = board();
    for (uint8_t address : {0x71, 0x74})
        persona_->i2c().attach(address, std::make_shared<Fx2I2cRecorder>());
    // Read back after writing 0xFE, the mask 0x9F gives 0x9E, whose upper nibble is 1001, and the
    // plain latch gives 0xFE with 1111. With the other board's name the expander is not written at
    // all, so no output is changed on a board that is not meant.
    for (auto [name, mask, expected, writes] :
         {std::tuple{u"Compact CCD P", uint8_t(0x9F), 1, 1}, {u"Compact CCD P", uint8_t(0xFF), 0, 1},
          {u"Compact CCD B", uint8_t(0x9F), 0, 0}}) {
        auto expander = std::make_shared<SupplyExpander>(mask);
        persona_->i2c().attach(0x20, expander);
        noctane.SetBoardName(name);
        EXPECT_EQ(noctane.DetectCompactCCDBoardP(), expected) << int(mask);
        ASSERT_EQ(expander->writes_.size(), size_t(writes));
        // The first byte goes back as read; bit 0 cleared, the upper four set.
        if (writes) {
            // The second byte starts as 0x0F: bit 0 cleared makes 0x0E, the upper four bits set
            // make 0xFE.
            EXPECT_EQ(expander->writes_[0], (std::vector<uint8_t>{0x5A, 0xFE}));
        }
    }
    // A board that does not acknowledge is no supply board: its error is raised.
    persona_->i2c().attach(0x20, nullptr);
    noctane.SetBoardName(u"Compact CCD P");
    EXPECT_THROW(noctane.DetectCompactCCDBoardP(), _com_error);
}

// The single-channel detector's mode: request 0xB0, index 118, value 1 for
// current and 0 for voltage, device to host without data.
TEST_F(NoctaneTest, TheSingleChannelDetectorsModeIsOneRequest) {
    auto& noctane = board();
    EXPECT_EQ(noctane.SetSCDModeCurrent(), S_OK);
    EXPECT_EQ(noctane.SetSCDModeVoltage(), S_OK);
    const auto sent = persona_->board().requests(0xB0, 118);
    ASSERT_EQ(sent.size(), 2u);
    // The two calls differ just in the value, so the loop expects 1 for the first and 0 for the
    // second.
    for (size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(sent[n].direction, 1);
        EXPECT_EQ(sent[n].value, n == 0 ? 1 : 0);
        EXPECT_TRUE(sent[n].data.empty());
    }
}

TEST_F(NoctaneTest, TheDiagnosticsOfferNoBoardsHereAndTheSinkMapsResults) {
    auto& noctane = board();
    VARIANT_BOOL successful = VARIANT_TRUE;
    ASSERT_EQ(noctane.InitializeDiagnostics(&successful), S_OK);
    int32_t token = 0;
    kestrola::com::BSTR text = nullptr;
    EXPECT_EQ(noctane.GetFirstBoard(&token, &text), E_FAIL);
    // The strings handed out belong to the caller and have to be freed here. Freeing a null string
    // is allowed, so this works whether or not the failed call set one.
    kestrola::com::SysFreeString(text);
    Variant folder;
    int32_t first = 0;
    kestrola::com::BSTR description = nullptr;
    Variant value;
    int32_t type = 0;
    ASSERT_EQ(noctane.GetFirstVariable(&first, &description, value.put(), &type), S_OK);
    kestrola::com::SysFreeString(description);

    // A second controller's events come back to its owner.
    qvstream stream;
    CQVNullController source(stream);
    // The sink stands between two controllers: the source, whose events it receives, and the owner
    // noctane, whose record the status lines end up in.
    CQVDiagnosticEventSink sink(noctane, source);
    // The result follows the status: 1 becomes S_OK, 0 becomes E_FAIL and other numbers, here 1005
    // and 7, are passed on as they are. What is written back into the source's record is 1 for the
    // statuses 1 and 1005 and 0 for the others.
    for (auto [status, result, written] : {std::tuple{1005, HRESULT(1005), 1}, {1, S_OK, 1},
                                           {0, E_FAIL, 0}, {7, HRESULT(7), 0}}) {
        source.EventRecord().SetStatus(status, std::u16string_view(u"done"));
        sink.TestComplete(source.EventRecord());
        EXPECT_EQ(sink.Result(), result) << status;
        EXPECT_EQ(source.EventRecord().GetStatusToken(), written) << status;
    }
    // A status line reaches the owner's record as the source wrote it, the
    // code page's own signs included; token 0 forwards nothing.
    const std::u16string line = u"Heater \u2013 5 \u00B0C \u2026";
    source.EventRecord().SetStatus(3, std::u16string_view(line));
    sink.TestStatus(source.EventRecord());
    EXPECT_EQ(noctane.EventRecord().GetStatusText(), line);
    // The text is forwarded but the token is not: the source had 3, the owner's record shows 0.
    EXPECT_EQ(noctane.EventRecord().GetStatusToken(), 0);
    source.EventRecord().SetStatus(0, std::u16string_view(u"not forwarded"));
    sink.TestStatus(source.EventRecord());
    // The text of the call before is still there, which shows that a status with token 0 changes
    // nothing in the owner's record.
    EXPECT_EQ(noctane.EventRecord().GetStatusText(), line);
}

// --- the family and the selection --------------------------------------------------------

TEST_F(NoctaneTest, TheElectronMultiplyingBoardMirrorsFramesReadThroughItsEMOutput) {
    auto& em = board<CQVEMCCD>();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Where the plain Noctane reports 0 for this state, this controller reports 1, and it does so
    // without asking the board.
    ASSERT_EQ(run(qv_std_mcd_get_emstate), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_status), 1);
    EXPECT_TRUE(persona_->board().requests(0xB0, 185).empty());
    defineAreas({{1, 1, 4, 1, 1, 1}});
    for (uint16_t mode : {1, 0}) {
        // Which output is in use is read as request 185 when an ADC is selected, so the reply has
        // to be set before that command. The loop goes from mirrored to plain, which also shows
        // that the setting is taken back.
        persona_->setReplyWord(185, mode);
        ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(1))}}), S_OK);
        EXPECT_EQ(em.ReadsThroughEMOutput(), mode == 1);
        persona_->setPoints([](uint32_t, uint32_t point) { return uint16_t(point); });
        startFrame();
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        // Read through the EM output the row arrives in the opposite direction, so the four points
        // come out as 3, 2, 1, 0.
        const std::vector<int32_t> expected =
            mode == 1 ? std::vector<int32_t>{3, 2, 1, 0} : std::vector<int32_t>{0, 1, 2, 3};
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected);
    }

    // Fit parameters: three values under a count of five go as three writes;
    // the five read back come in a copy with lower bound 1.
    kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_R8, 0, 3);
    for (int32_t i = 0; i < 3; ++i) {
        // The values are 0, 0.5 and 1. The array counts from 0, and the value field of each write
        // carries that position, so the third write has 2.
        const double v = 0.5 * i;
        kestrola::com::SafeArrayPutElement(array, &i, &v);
    }
    // adoptArray() hands the array over to the Variant, so the test does not destroy it itself.
    // The count is sent as 5 with three values present: the smaller number decides how many writes
    // go out.
    ASSERT_EQ(run(qv_std_mcd_set_emfitparams, {{qv_pid_value_token, Variant(int32_t(5))},
                                              {qv_pid_parameter_value, Variant::adoptArray(array, VT_R8)}}),
              S_OK);
    const auto fits = persona_->board().requests(0xB0, 183);
    ASSERT_EQ(fits.size(), 3u);
    EXPECT_EQ(fits[2].value, 2);
    // A value that is no array, or more values than the count, sends nothing.
    kestrola::com::SAFEARRAY* six = kestrola::com::SafeArrayCreateVector(VT_R8, 0, 6);
    // Both cases return success but send nothing. The number of writes stays at the 3 from before,
    // so a partial transfer of the six values would be noticed.
    for (const auto& [count, values] :
         {std::pair{int32_t(5), Variant(2.5)}, {int32_t(5), Variant::adoptArray(six, VT_R8)}}) {
        ASSERT_EQ(run(qv_std_mcd_set_emfitparams,
                      {{qv_pid_value_token, Variant(count)}, {qv_pid_parameter_value, values}}),
                  S_OK);
        EXPECT_EQ(persona_->board().requests(0xB0, 183).size(), 3u);
    }
    ASSERT_EQ(run(qv_std_mcd_get_emfitparams), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 5);
    const Variant fit = output(qv_pid_parameter_value);
    ASSERT_EQ(fit.vt, VT_ARRAY | VT_R4);
    int32_t lower = 0;
    kestrola::com::SafeArrayGetLBound(fit.parray, 1, &lower);
    EXPECT_EQ(lower, 1);
    float fifth = 0;
    // The array's lower bound is 1, so its fifth element has the index 5 and not 4.
    const int32_t at = 5;
    kestrola::com::SafeArrayGetElement(fit.parray, &at, &fifth);
    EXPECT_FLOAT_EQ(fifth, 7.5f);

    // The parallel speeds end at token -1 (0xFF).
    persona_->setReply(186, {0, 'F', 'a', 's', 't', 0});
    persona_->setReply(187, {0xFF, 0});
    ASSERT_EQ(run(qv_std_mcd_get_first_available_parallel_speed), S_OK);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Fast");
    ASSERT_EQ(run(qv_std_mcd_get_next_available_parallel_speed), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), -1);
    // The board's names are narrow text in the Windows code page: 0x96 is
    // an en dash, not a control character.
    persona_->setReply(186, {1, '1', 0x96, '3', ' ', 'M', 'H', 'z', 0});
    ASSERT_EQ(run(qv_std_mcd_get_first_available_parallel_speed), S_OK);
    EXPECT_EQ(outputText(qv_pid_short_description), u"1\u20133 MHz");
}

// Through the EM output the frames of a series handed out later are mirrored
// too, each once.
TEST_F(NoctaneTest, TheElectronMultiplyingBoardMirrorsEveryFrameOfASeries) {
    board<CQVEMCCD>();
    persona_->setGeometry(8, 8);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Set before the ADC is selected, because that is when the output in use is read. It then
    // holds for all frames of the series.
    persona_->setReplyWord(185, 1);
    ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(1))}}), S_OK);
    seriesOf(3);
    // Two areas of four points, so that the mirroring is seen to stay within each area: the second
    // holds the points 4 to 7 and comes out as 7, 6, 5, 4, with nothing from the first.
    defineAreas({{1, 1, 4, 1, 1, 1}, {5, 1, 4, 1, 1, 1}});
    startFrame();
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), QVAreaResultName(2, 1)), (std::vector<int32_t>{7, 6, 5, 4}));
    for (int32_t frame = 2; frame <= 3; ++frame) {
        ASSERT_EQ(getResult(results.get()), S_OK);
        // Frames 2 and 3 come from the buffer that was already read. Mirrored twice they would be
        // back in their first order, and not mirrored at all they would look the same, so the
        // reversed values prove exactly one pass.
        const int32_t at = 1000 * (frame - 1);
        EXPECT_EQ(elements(results.get(), QVAreaResultName(1, frame)),
                  (std::vector<int32_t>{at + 3, at + 2, at + 1, at}))
            << frame;
    }
}

// A bad pixel is corrected where it lies on the chip: through the EM output
// the frame is mirrored after the correction, so the corrected value moves
// with the pixel to the other end of the row.
TEST_F(NoctaneTest, TheElectronMultiplyingBoardCorrectsBadPixelsBeforeItMirrors) {
    // Chip pixel (1, 1) is bad and reads as 999 (mode 1).
    const auto folder = kestrola::os::userDataFolder() / "Tab1";
    std::filesystem::create_directories(folder);
    // A 4 x 4 chip without edge pixels. The header is mode 1 with the value 999, followed by one
    // pair, the pixel (1, 1).
    std::ofstream(folder / "CCDLOAD.INI")
        << "Chip\n200\n4\n4\n0\n0\n0\n0\n0\n-80\n30\n0\n1000\n0\n63\n26\n26\n0\n1\n999\n1\n1 1\n";
    auto& em = board<CQVEMCCD>();
    persona_->setGeometry(4, 4);
    persona_->setParameter(214, 1);
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(em.BadPixelMode(), 1);
    defineAreas({{1, 1, 4, 1, 1, 1}});
    for (uint16_t mode : {0, 1}) {
        persona_->setReplyWord(185, mode);
        ASSERT_EQ(run(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(int32_t(1))}}), S_OK);
        persona_->setPoints([](uint32_t, uint32_t point) { return uint16_t(point); });
        startFrame();
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        // The corrected pixel is the first of the row on the chip. Plain it stays in front,
        // mirrored it ends up last; with the steps swapped the 999 would stay in front and
        // overwrite point 3.
        const std::vector<int32_t> expected =
            mode == 1 ? std::vector<int32_t>{3, 2, 1, 999} : std::vector<int32_t>{999, 1, 2, 3};
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1"), expected) << "EM mode " << mode;
    }
}

// A fit-parameter read the board refuses part-way fails the request and
// keeps no half-filled array (the sanitizer build sees nothing lost).
TEST_F(NoctaneTest, AFitParameterReadRefusedPartWayFailsAndKeepsNothing) {
    board<CQVEMCCD>();
    persona_->setGeometry(4, 4);
    ASSERT_EQ(run(qv_std_init), S_OK);
    persona_->board().on(0xB0, 184, [](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        // The value field counts the parameters from 0, so the first two reads are accepted and
        // the third is refused. That makes the three requests expected below.
        return r.value == 2 ? E_FAIL : S_OK;
    });
    EXPECT_TRUE(FAILED(run(qv_std_mcd_get_emfitparams)));
    EXPECT_EQ(persona_->board().requests(0xB0, 184).size(), 3u) << "the reads stop at the refusal";
}

TEST_F(NoctaneTest, TheVellmarSendsWhatTheNoctaneSends) {
    // Records everything one acquisition sends as comparable tuples, lengths and timing left out.
    // It uses EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
    // value.
    const auto session = [&] {
        persona_->setGeometry(8, 8);
        EXPECT_EQ(run(qv_std_init), S_OK);
        defineAreas({{1, 1, 8, 1, 1, 1}});
        startFrame();
        auto results = newResults();
        EXPECT_EQ(getResult(results.get()), S_OK);
        std::vector<std::tuple<uint8_t, uint8_t, uint16_t, uint16_t, std::vector<uint8_t>>> sent;
        for (const auto& e : persona_->board().requests())
            sent.emplace_back(e.direction, e.request, e.value, e.index, e.data);
        return sent;
    };
    board<CQVNoctane>();
    const auto noctane = session();
    // The first controller goes before its persona is replaced. Its requests were already copied
    // into the list, so the comparison does not depend on the old board.
    controller_.reset();
    board<CQVVellmar>();
    EXPECT_EQ(session(), noctane);
}

TEST_F(NoctaneTest, TheTamberReadsItsBulkPipeSizesOnceInitialised) {
    auto& tamber = board<CQVTamber>();
    // The sizes are 0 until the initialisation has read them, so they must not be used for a
    // transfer before that.
    EXPECT_EQ(tamber.BulkInPacketSize(), 0u);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(tamber.BulkInPacketSize(), 512u);
    EXPECT_GT(tamber.BulkInTransferChunk(), 0u);
    // The chunk is a whole number of packets, so a transfer of that size does not end within a
    // packet.
    EXPECT_EQ(tamber.BulkInTransferChunk() % 512, 0u);
    const size_t sent = persona_->board().requests().size();
    // Calls the phase before the command directly and with no parameter list, then compares the
    // request total.
    EXPECT_EQ(tamber.PreCommandEx(qv_std_get_firmware_version, nullptr), S_OK);
    EXPECT_EQ(persona_->board().requests().size(), sent) << "the firmware query asks the board nothing first";
}

TEST_F(NoctaneTest, TheSelectionMakesTheFamilyByProductId) {
    // The catalogue is shared by the whole process. It is emptied before the registration, so that
    // earlier entries cannot answer, and again at the end, so that later tests do not find these.
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    board();
    qvstream stream;
    stream.SetCommInterface(port_.get());
    const std::string connection = "U:,7,";
    QVControllerContext context{stream, 0, 0, connection};
    // Creates a controller as the application would and checks on the way that the family is
    // entered with both device-name marks set.
    const auto made = [&](uint16_t product) {
        QVControllerClass used;
        auto controller = QVCreateUSBController(1, product, context, &used);
        EXPECT_TRUE(used.setsDeviceName && used.addsDeviceNameParameter) << product;
        return controller;
    };
    // The casts test the class itself: 7 gives the Noctane, 11 the Tamber, 13 the Vellmar and 32
    // the electron multiplying board. A failed cast, like a missing controller, gives null and
    // fails the line.
    EXPECT_TRUE(dynamic_cast<CQVNoctane*>(made(7).get()));
    EXPECT_TRUE(dynamic_cast<CQVTamber*>(made(11).get()));
    EXPECT_TRUE(dynamic_cast<CQVVellmar*>(made(13).get()));
    EXPECT_TRUE(dynamic_cast<CQVEMCCD*>(made(32).get()));
    // The two board test fixtures take neither the connection string nor the
    // device name: the fixture names its own port once its program runs.
    for (const uint16_t fixture : {CQVUSBLScanFixture::kProductId, CQVNoctaneFixtureCtrlr::kProductId}) {
        QVControllerClass used;
        EXPECT_TRUE(QVCreateUSBController(1, fixture, context, &used)) << fixture;
        EXPECT_FALSE(used.setsDeviceName || used.addsDeviceNameParameter) << fixture;
    }
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace usb_ccd_testing
