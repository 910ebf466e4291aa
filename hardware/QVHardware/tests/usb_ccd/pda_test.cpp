// The photodiode-array controller on its FX2 board persona.

#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"

#include <cstring>

#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/testing/usb_ccd/pda_persona.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::PdaPersona;

// Fixture for a controller talking to a simulated photodiode-array board. A test calls pda()
// first, since persona_ is null until then, drives the controller with run(), and checks both the
// command outputs and the request log the persona keeps.
class PdaTest : public UsbCcdTest {
protected:
    // Puts the persona on usb_ as number 5 before connect() looks for that number. When called
    // again in a loop, the new persona is built before the old one is destroyed, because
    // make_unique finishes before the assignment.
    CQVUSBPDACtrlr& pda(const std::string& firmware, uint16_t pixels = 16) {
        persona_ = std::make_unique<PdaPersona>(usb_, 5, firmware, pixels);
        return connect<CQVUSBPDACtrlr>(5);
    }
    // Defines area 1 as one row of the given width, with origins counted from 1; the read-out
    // tests find its values under "0001:AREA1:1". A failed ASSERT here leaves only this helper, so
    // the calling test runs on with the failure recorded.
    void defineWholeArray(int32_t pixels) {
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_size, Variant(pixels)},
                                               {qv_pid_ccd_area_y_size, Variant(int32_t(1))}}),
                  S_OK);
    }

    // Owned here and used by the tests to change the board's answers in mid-test. As a member of
    // the derived class it is destroyed before usb_ and controller_ in the base.
    std::unique_ptr<PdaPersona> persona_;
};

// Identifies boards of four firmware texts and pixel counts, and checks what the controller learns
// from each: version text, pixel count, sum divisor and pixel spacing.
TEST_F(PdaTest, IdentificationSetsTheChipAndTheFirmwareGates) {
    struct Case {
        const char* firmware;
        uint16_t pixels;
        bool readsDivisor;
        int32_t spacing;
    };
    // The cases sit around the limits. Firmware 0.98 has no divisor request and 0.99 has one; "PDA
    // 1.10", without VER, has none although its number is higher. For the spacing, 2000 pixels
    // give 250 while 2001 give 140.
    for (const Case& c : {Case{"PDA VER 0.99", 2000, true, 250}, Case{"PDA VER 0.98", 2001, false, 140},
                          Case{"PDA 1.10", 3001, false, 80}, Case{"PDA VER 1.11", 1024, true, 25}}) {
        SCOPED_TRACE(c.firmware);
        // Empties the bus so that the persona of this case is the one found at number 5, not the
        // one left by the case before.
        usb_ = {};
        auto& board = pda(c.firmware, c.pixels);
        // Set after connecting and before identification, which is when the divisor is read; the
        // count of exactly one request further down shows that connecting did not read it already.
        persona_->setDivisor(4);
        ASSERT_TRUE(board.IsHardwarePresent());
        EXPECT_EQ(board.GetFirmwareVersionText(),
                  std::u16string(c.firmware, c.firmware + std::strlen(c.firmware)));
        // One string asked for: the product string (index 2) in language 27.
        std::vector<std::pair<uint16_t, uint16_t>> strings;
        // In a USB descriptor request the value holds the descriptor type in its high byte and the
        // index in its low byte: 0x0302 is type 3, a string, at index 2. The index field 0x001B is
        // the language, 27.
        for (const auto& e : persona_->board().requests(6)) strings.emplace_back(e.value, e.index);
        EXPECT_EQ(strings, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0302, 0x001B}}));
        EXPECT_EQ(board.PixelCount(), c.pixels);
        EXPECT_EQ(board.ExposureTime(), 50);
        EXPECT_EQ(persona_->board().requests(0xB2, 25).size(), c.readsDivisor ? 1u : 0u);
        // The persona would answer 4 in all four cases, so a result of 1 means the controller kept
        // its neutral divisor and did not ask.
        EXPECT_EQ(board.SumDivisor(), c.readsDivisor ? 4 : 1);
        ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
        EXPECT_EQ(outputDouble(qv_pid_ccd_horizontal_pixel_spacing), c.spacing);
        EXPECT_EQ(outputDouble(qv_pid_ccd_activeY_pixels), 1);
    }
    // After the loop controller_ is the board of the last case, so the coefficients are checked
    // for firmware 1.11 only.
    EXPECT_EQ(fitAsTheDetectorReads(static_cast<CQVUSBPDACtrlr&>(*controller_).FitCoefficients()),
              (std::vector<float>{1.5f, 2.25e-3f, -4.0f, 0.0f, 7.125f}));
}

// The board defines its areas in the send step: an area of no pixels still
// fails the command and keeps the areas defined before it.
// An identification that cannot make the new array (here one of no pixels)
// answers false and leaves the array identified before whole: its pixel
// count, the data size and the read-out stay those of the master data
// object the read-out fills.
TEST_F(PdaTest, AFailedIdentificationKeepsTheArrayIdentifiedBefore) {
    auto& board = pda("PDA VER 1.00", 16);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Changes only what the board answers from now on; the controller still holds the 16 pixels it
    // learned during init.
    persona_->setPixels(0);
    EXPECT_FALSE(board.IsHardwarePresent());
    EXPECT_EQ(board.PixelCount(), 16);
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_total_data_points_plus1), 16);
    // The area is defined after the failed identification, so a width of 16 is accepted only if
    // the old array is still in force.
    defineWholeArray(16);
    persona_->setPixels(16);  // the spectrum the board still sends
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    const auto values = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(values.size(), 16u);
    // The last pixel of spectrum 0: the read-out fills the old array to its end, and the failed
    // identification used up no spectrum.
    EXPECT_EQ(values[15], PdaPersona::Value(15, 0));
}

TEST_F(PdaTest, AnAreaOfNoPixelsFailsItsCommand) {
    pda("PDA VER 1.00");
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineWholeArray(16);
    struct Case {
        // No width, no height, a negative bin, and a bin wider than the area: 4 pixels in bins of
        // 8 give 4 / 8 = 0 whole bins, so the last case is as empty as the first.
        int32_t xSize, ySize, xBin;
    } cases[] = {{0, 1, 1}, {16, 0, 1}, {16, 1, -1}, {4, 1, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_size, Variant(c.xSize)},
                                               {qv_pid_ccd_area_y_size, Variant(c.ySize)},
                                               {qv_pid_ccd_area_x_bin, Variant(c.xBin)}}),
                  E_INVALIDARG)
            << c.xSize << " x " << c.ySize << " / " << c.xBin;
    }
    // The refused definitions also used area number 1, so 16 values here show that none of them
    // overwrote the good area, even in part.
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1").size(), 16u);
}

TEST_F(PdaTest, ReadOutDecodesBigEndianPixelsAndDividesByTheSum) {
    pda("PDA VER 1.00");
    // Must come before init, which reads the divisor from the board; a later change would not
    // reach the read-out checked below.
    persona_->setDivisor(2);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineWholeArray(16);
    // Two rounds, because the persona's values depend on the spectrum number: the second round
    // fails if the read-out returns the first spectrum again or loses its place in the data.
    for (int spectrum = 0; spectrum < 2; ++spectrum) {
        ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        const auto values = elements(results.get(), u"0001:AREA1:1");
        ASSERT_EQ(values.size(), 16u);
        for (int32_t m = 0; m < 16; ++m) EXPECT_EQ(values[size_t(m)], PdaPersona::Value(m, spectrum) / 2);
    }
    // The start request carries the exposure; a closed shutter asks 'T'.
    EXPECT_EQ(persona_->board().requests(0xB0, 0x52).at(0).value, 50);
    // Firmware 1.00 knows the closed-shutter start. The log is cumulative, so a count of 1 also
    // shows that the two open-shutter starts above did not use this request.
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(false)}}), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 0x54).size(), 1u);
    // No results object: nothing reported, no failure.
    EXPECT_EQ(run(qv_std_detector_get_result), S_OK);
}

// After a reconnection the read-out and the board access object's
// transfers go over the new port.
TEST_F(PdaTest, AReplacedStreamCarriesTheReadOutAndTheBoardAccess) {
    auto& board = pda("PDA VER 1.00");
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineWholeArray(16);
    // Neither init nor the area definition is repeated after this, so the array and its area have
    // to survive the change of port.
    reconnect(5);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"0001:AREA1:1").size(), 16u);
    // The counts go out high byte first: 0x123 becomes 0x01, 0x23.
    EXPECT_EQ(board.WriteDACCounts(0x4C, 0x123), S_OK);
    EXPECT_EQ(persona_->dac().writes(), (std::vector<std::vector<uint8_t>>{{0x01, 0x23}}));
}

// The exposure is kept in whole milliseconds; one beyond 32 bits of them
// is held to the range.
TEST_F(PdaTest, TheExposureIsKeptInMillisecondsHeldToTheRange) {
    pda("PDA VER 1.00");
    auto converter = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    detector_->SetConverter(converter.get());
    // 75.9 is cut to 75, not rounded to 76. 1e12 does not fit in a signed 32-bit integer and is
    // held at its maximum, 2147483647, instead of wrapping to a small or negative exposure.
    for (const auto& [ms, kept] : {std::pair{75.9, 75}, std::pair{1e12, 2147483647}}) {
        ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                      {{qv_pid_integration_time, Variant(ms)},
                       {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_detector_get_exposure_time), S_OK);
        EXPECT_EQ(output(qv_pid_integration_time).lVal, kept) << ms;
    }
}

TEST_F(PdaTest, AnAnnouncedEmptyReadOutKeepsThePreviousValues) {
    pda("PDA VER 1.00");
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineWholeArray(16);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto first = newResults();
    ASSERT_EQ(getResult(first.get()), S_OK);
    // No second start is sent. The result is simply asked for again while the board announces zero
    // bytes, which must count as success with the earlier values, not as a failure or an empty
    // area.
    persona_->setAnnouncedBytes(0);
    auto second = newResults();
    ASSERT_EQ(getResult(second.get()), S_OK);
    EXPECT_EQ(elements(second.get(), u"0001:AREA1:1"), elements(first.get(), u"0001:AREA1:1"));
}

TEST_F(PdaTest, ASilentBoardFailsTheResult) {
    pda("PDA VER 1.00");
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineWholeArray(16);
    persona_->board().setSilent(true);
    // The start itself still reports success on a silent board; the silence only shows when the
    // result is fetched, so a caller has to check that step as well.
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    // A failed read-out must not leave a partial or stale data object in the results.
    EXPECT_EQ(dataObjectCount(results.get()), 0);
}

TEST_F(PdaTest, GainsRunFromOneToSixThenEnd) {
    pda("PDA VER 1.00");
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    EXPECT_EQ(outputText(qv_pid_short_description), u"1.000x");
    // The list opens at token 0, so 63 further steps reach token 63, the last gain.
    for (int i = 1; i <= 63; ++i) ASSERT_EQ(run(qv_std_detector_get_next_available_gain), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 63);
    EXPECT_EQ(outputText(qv_pid_long_description), u"6.000x");
    // Past the end the command still succeeds and signals the end by token -1. Asking twice shows
    // that the list stays at its end and does not start over.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(run(qv_std_detector_get_next_available_gain), S_OK);
        EXPECT_EQ(outputDouble(qv_pid_value_token), -1);
        EXPECT_EQ(outputText(qv_pid_short_description), u"End Of List");
    }
    // The gain is passed as its list token, not as a factor: 12 lies beyond the largest factor,
    // 6.000x.
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, Variant(int32_t(12))}}), S_OK);
    ASSERT_EQ(run(qv_std_detector_read_gain), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_gain), 12);
}

TEST_F(PdaTest, FitParametersGoAsTextsWithTwoExponentDigits) {
    EXPECT_EQ(CQVUSBPDACtrlr::FitText(1.23456e-15), "1.23456e-15");
    EXPECT_EQ(CQVUSBPDACtrlr::FitText(-2.0), "-2.00000e+00");
    pda("PDA VER 1.00");
    // Sends the values as an array of doubles counted from 0. The array is handed to the Variant
    // through adoptArray and is not destroyed here.
    auto send = [&](std::vector<double> values) {
        kestrola::com::SAFEARRAY* array =
            kestrola::com::SafeArrayCreateVector(VT_R8, 0, uint32_t(values.size()));
        std::copy(values.begin(), values.end(), static_cast<double*>(array->pvData));
        return run(qv_std_detector_ccd_set_fit_parameters,
                   {{qv_pid_parameter_value, Variant::adoptArray(array, VT_R8)}});
    };
    ASSERT_EQ(send({1.23456e-15, -2.0}), S_OK);
    const auto sent = persona_->board().requests(0xB2, 111);
    // One request goes out per coefficient, with the coefficient's array index as the request
    // value.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].value, 1);
    EXPECT_EQ(std::string(sent[0].data.begin(), sent[0].data.end()), "1.23456e-15");
    EXPECT_EQ(std::string(sent[1].data.begin(), sent[1].data.end()), "-2.00000e+00");
    // The board takes five coefficients. Six are dropped as a whole, not cut to five, and the
    // command still answers S_OK, so only the unchanged request count reveals it.
    ASSERT_EQ(send({1, 2, 3, 4, 5, 6}), S_OK);  // too many: nothing
    EXPECT_EQ(persona_->board().requests(0xB2, 111).size(), 2u);
    // An array counted from 1 sends its coefficients under indexes 1 and 2.
    kestrola::com::SAFEARRAY* fromOne = kestrola::com::SafeArrayCreateVector(VT_R8, 1, 2);
    static_cast<double*>(fromOne->pvData)[0] = 0.5;
    static_cast<double*>(fromOne->pvData)[1] = 0.25;
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters,
                  {{qv_pid_parameter_value, Variant::adoptArray(fromOne, VT_R8)}}),
              S_OK);
    // requests() returns the whole log, so the new entries follow the two from the first send, at
    // positions 2 and 3.
    const auto counted = persona_->board().requests(0xB2, 111);
    ASSERT_EQ(counted.size(), 4u);
    EXPECT_EQ(counted[2].value, 1);
    EXPECT_EQ(counted[3].value, 2);
    EXPECT_EQ(std::string(counted[3].data.begin(), counted[3].data.end()), "2.50000e-01");
    // Coefficients held as floats or whole numbers are sent as their values;
    // an array of texts sends nothing.
    kestrola::com::SAFEARRAY* floats = kestrola::com::SafeArrayCreateVector(VT_R4, 0, 1);
    static_cast<float*>(floats->pvData)[0] = 0.5f;
    kestrola::com::SAFEARRAY* whole = kestrola::com::SafeArrayCreateVector(VT_I4, 0, 1);
    static_cast<int32_t*>(whole->pvData)[0] = -3;
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters,
                  {{qv_pid_parameter_value, Variant::adoptArray(floats, VT_R4)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters,
                  {{qv_pid_parameter_value, Variant::adoptArray(whole, VT_I4)}}),
              S_OK);
    // The text array adds nothing to the log: 4 requests so far, plus one for the float and one
    // for the whole number, make the 6 checked below.
    kestrola::com::SAFEARRAY* texts = kestrola::com::SafeArrayCreateVector(VT_BSTR, 0, 1);
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters,
                  {{qv_pid_parameter_value, Variant::adoptArray(texts, VT_BSTR)}}),
              S_OK);
    const auto kinds = persona_->board().requests(0xB2, 111);
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(std::string(kinds[4].data.begin(), kinds[4].data.end()), "5.00000e-01");
    EXPECT_EQ(std::string(kinds[5].data.begin(), kinds[5].data.end()), "-3.00000e+00");
}

// The start asks 'R' with the shutter open or absent, and 'T' with it
// closed only from firmware 1.0 on; each command's request, read from the
// board's own log, carries its index and value.
TEST_F(PdaTest, EachCommandSendsItsRequestWithItsIndexAndValue) {
    using Entry = std::tuple<uint8_t, uint16_t, uint16_t>;  // request, index, value
    // Returns the 0xB0 requests logged from a given position on. The position must be a size taken
    // from the same filtered list, as positions in the full log would not match.
    auto since = [&](size_t from) {
        std::vector<Entry> out;
        const auto log = persona_->board().requests(0xB0);
        for (size_t i = from; i < log.size(); ++i)
            out.emplace_back(log[i].request, log[i].index, log[i].value);
        return out;
    };
    struct Start {
        const char* firmware;
        int shutter;  // -1: no flag
        uint16_t index;
    };
    for (const Start& c : {Start{"PDA VER 0.99", 0, 0x52}, Start{"PDA VER 1.00", 0, 0x54},
                           Start{"PDA VER 0.99", 1, 0x52}, Start{"PDA VER 1.00", -1, 0x52},
                           Start{"PDA VER 1.00", 1, 0x52}}) {
        usb_ = {};
        pda(c.firmware);
        ASSERT_EQ(run(qv_std_init), S_OK);
        // Taken after init, so requests made during identification stay out of the comparison.
        const size_t from = persona_->board().requests(0xB0).size();
        ASSERT_EQ(c.shutter < 0 ? run(qv_std_detector_start)
                                : run(qv_std_detector_start,
                                      {{qv_pid_shutter_flag, Variant(c.shutter == 1)}}),
                  S_OK);
        // Comparing the whole list also proves that the start sends nothing else under 0xB0. The
        // value 50 is the exposure in force when none has been set.
        EXPECT_EQ(since(from), (std::vector<Entry>{{0xB0, c.index, 50}}))
            << c.firmware << " shutter " << c.shutter;
    }

    struct Command {
        qvStdCmdSet cmd;
        int32_t signal;  // -1: none
        std::vector<Entry> sent;
    };
    // The signal is inverted on its way to the board: token 0 sends value 1 and token 1 sends
    // value 0. Arming sends 1 and both disabling commands send 0 under the same index, 0x56.
    const Command commands[] = {
        // The trigger is chosen in the send step and armed in the post step.
        {qv_std_enable_input_trigger, 0, {{0xB0, 0x58, 1}, {0xB0, 0x56, 1}}},
        {qv_std_enable_input_trigger, 1, {{0xB0, 0x58, 0}, {0xB0, 0x56, 1}}},
        {qv_std_disable_input_trigger, -1, {{0xB0, 0x56, 0}}},
        {qv_std_disable_all_input_triggers, -1, {{0xB0, 0x56, 0}}},
        {qv_std_detector_status, -1, {{0xB0, 2, 0}}},
    };
    // These commands run on the board left by the last start case, firmware 1.00.
    for (const Command& c : commands) {
        const size_t from = persona_->board().requests(0xB0).size();
        ASSERT_EQ(c.signal < 0 ? run(c.cmd) : run(c.cmd, {{qv_pid_trig_signal_token, Variant(c.signal)}}),
                  S_OK)
            << c.cmd;
        EXPECT_EQ(since(from), c.sent) << c.cmd << " signal " << c.signal;
    }
    // Reads the outputs of the last command in the table, so the status command has to remain its
    // last entry.
    EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL);
    EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_FALSE);  // the board answers idle
}

// Init hands the coefficients the board gave to the detector device; the
// data size, the converter list and the trigger line are the board's.
TEST_F(PdaTest, InitGivesTheDetectorTheBoardsCoefficientsAndTheListsAreTheBoards) {
    pda("PDA VER 1.00", 1024);
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Exactly one configuration call is expected; a second would mean that init passes the
    // coefficients on twice.
    ASSERT_EQ(detector_->configSets.size(), 1u);
    EXPECT_EQ(detector_->configSets[0].first, qvDevConfigFitParameters);
    EXPECT_EQ(fitAsTheDetectorReads(detector_->configSets[0].second[0]),
              (std::vector<float>{1.5f, 2.25e-3f, -4.0f, 0.0f, 7.125f}));
    // Only the first slot carries a value. VT_ERROR is how COM marks an optional argument that was
    // left out.
    for (size_t missing = 1; missing < 4; ++missing)
        EXPECT_EQ(detector_->configSets[0].second[missing].vt, VT_ERROR) << missing;

    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    // Despite plus1 in its name, the output is the plain pixel count. The buffer size is in bytes:
    // 1024 pixels of 2 bytes make 2048.
    EXPECT_EQ(outputDouble(qv_pid_ccd_total_data_points_plus1), 1024);
    EXPECT_EQ(outputDouble(qv_pid_ccd_data_buf_size), 2048);
    ASSERT_EQ(run(qv_std_mcd_get_first_available_adc), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 0);
    EXPECT_EQ(outputText(qv_pid_short_description), u"16 Bit");
    EXPECT_EQ(outputText(qv_pid_long_description), u"16 Bit ADC");
    // The list holds a single converter, so the first step onward already reaches the end marker.
    ASSERT_EQ(run(qv_std_mcd_get_next_available_adc), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), -1);
    EXPECT_EQ(outputText(qv_pid_short_description), u"End Of List");
}

TEST_F(PdaTest, TheLineScanProbeKeepsOnlyABoardThatAnswers) {
    // The controller catalog is shared beyond this test, so it is emptied before registering and
    // again at the end; otherwise entries would carry over between tests.
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    pda("PDA VER 1.00");
    // The probe gets a stream of its own on port_, which is why pda() has to connect first.
    qvstream stream;
    stream.SetCommInterface(port_.get());
    const std::string connection = "U:,5,";
    QVControllerContext context{stream, 13, 0, connection};
    EXPECT_TRUE(QVRunControllerProbe("GetUSBLineScanController", context));
    // Makes one request fail while the rest of the persona still answers, so the probe has to drop
    // a board that is present on the bus but refuses this question.
    persona_->board().on(0xB0, 1, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    EXPECT_FALSE(QVRunControllerProbe("GetUSBLineScanController", context));
    // Reached even when a check above fails, since EXPECT, unlike ASSERT, does not leave the test.
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace usb_ccd_testing
