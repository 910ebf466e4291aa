/*
 * Drives CQVBrindleCtrlr against a simulated USB camera: commands go in through run, the
 * controller turns them into board requests and bulk reads, and the tests check the outputs
 * together with the board's log. The camera helper builds the simulated camera before it connects
 * the controller, and replies or chip values can still be changed until init. A frame test goes
 * through init, area definition, detector start and result, in that order. Several tests clear the
 * log in between, so that a request count covers one step only. The last fixture runs one command
 * sequence under two firmware versions to show which requests each version lets through.
 */
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"

#include <cmath>

#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVHardware/usb_ccd/brindle_controller.h"
#include "hardware/support/com_error_status.h"
#include "hardware/testing/usb_ccd/camera_persona.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::CameraPersona;
using kestrola::hw::testing::Fx2LogEntry;

// Tests that run init write the table files first; those for temperatures, head memory and single
// registers skip both and work straight after camera().
class BrindleTest : public UsbCcdTest {
protected:
    // A camera with a small chip: 40 x 6 active, 4 samples before and 12
    // after each row (a 56 x 6 frame).
    CQVBrindleCtrlr& camera(const std::string& firmware = "V1.05", bool smallChip = true) {
        // The simulated camera has to be on the bus before connect looks for address 6, and the
        // device name set below carries the same 6. A second call replaces the persona, which ends
        // any reference taken to its chip, board or frames.
        persona_ = std::make_unique<CameraPersona>(usb_, 6, firmware);
        if (smallChip) {
            // The frame is described twice and both must agree: the chip record says how much the
            // controller reads, the layout how much the camera sends. The row adds up as 4 + 40 +
            // 12 = 56 samples. A test that changes only one of them gets reads that do not match
            // the frame, unless it stops before a frame is read, as the oversized chip record
            // does.
            auto& chip = persona_->chip();
            chip.activeX = 40;
            chip.activeY = 6;
            chip.serialBefore = 4;
            chip.serialAfter = 12;
            chip.serialPixels = 56;
            chip.parallelPixels = 6;
            auto layout = persona_->frames().layout();
            layout.width = 56;
            layout.height = 6;
            persona_->frames().setLayout(layout);
        }
        auto& ccd = connect<CQVBrindleCtrlr>(6);
        ccd.SetDeviceName("U:,6,");
        return ccd;
    }
    // Init works with one command per file here. These are the unbinned tables only; 2 x 2 binning
    // needs further files whose names end in Bin2X2, and a test that leaves them out gets a
    // failing area definition.
    void writeTables() {
        for (const char* name : {"PixelRamICX285", "ScanRamICX285", "StartStateICX285"})
            writeFile(name, "UWP@4001,00;");
    }
    // Origins count from 1 and sizes are in unbinned pixels, so a full chip at binning 2 is still
    // given as 1392 x 1032. The format command announces the number of areas before the area
    // itself is defined. An ASSERT that fails in here leaves only this helper, and the calling
    // test goes on.
    void defineOneArea(int32_t xSize, int32_t ySize, int32_t bin) {
        ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_acq_format, Variant(int32_t(1))},
                                                     {qv_pid_ccd_num_areas, Variant(int32_t(1))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_size, Variant(xSize)},
                                               {qv_pid_ccd_area_y_size, Variant(ySize)},
                                               {qv_pid_ccd_area_x_bin, Variant(bin)},
                                               {qv_pid_ccd_area_y_bin, Variant(bin)}}),
                  S_OK);
    }
    // Gives the lengths asked for, in order of posting, not the bytes that arrived: a 160-byte
    // tail shows up as 512. Clear the log first when only one acquisition should count.
    std::vector<uint32_t> bulkReads() {
        std::vector<uint32_t> lengths;
        for (const auto& e : persona_->board().log())
            if (e.kind == Fx2LogEntry::Kind::bulkPosted) lengths.push_back(e.length);
        return lengths;
    }

    // Null until camera() has run, so a test must call that before it sets replies or looks at the
    // log.
    std::unique_ptr<CameraPersona> persona_;
};

TEST_F(BrindleTest, InitTakesTheChipRecordAndTheFirmwareGatesFeatures) {
    writeTables();
    auto& ccd = camera("V1.05");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(ccd.ReadThreadRunning());
    EXPECT_DOUBLE_EQ(ccd.GetFirmwareVersion(), 1.05);
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 40);
    EXPECT_EQ(outputDouble(qv_pid_ccd_serial_pixels), 56);
    // Init and the chip info command both need the record, yet the log holds a single request 27:
    // the second use is served from the controller's copy.
    EXPECT_EQ(persona_->board().requests(0xB2, 27).size(), 1u);  // read once, then kept
    EXPECT_EQ(ccd.FullChipArea()->Columns(), 40);

    // A ready word of 0 must come through as 0, which proves that the camera was asked. With
    // firmware 0.98 the same reply is set and the answer is 1 without a request.
    persona_->setReply(44, 0);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_detector_ready_for_acquisition), 0);
    ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(qvControllerOpLEDs))},
                   {qv_pid_parameter_value, Variant(true)}}),
              S_OK);
    // True travels as -1 cut to 16 bits, hence 0xFFFF and not 1.
    EXPECT_EQ(persona_->board().requests(0xB0, 46).at(0).value, 0xFFFF);
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(qvControllerOpSinkTemp))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 25.0);
    // A token without a value of its own here still gives S_OK. What tells the caller is the pair
    // -1 and -2, so a check of the status alone would miss it.
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(int32_t(5))}}),
              S_OK);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), -1.0);
    EXPECT_EQ(outputDouble(qv_pid_parameter_last_set_value), -2.0);
    ASSERT_EQ(run(qv_std_controller_specific_parameter_supported,
                  {{qv_pid_value_token, Variant(int32_t(qvControllerOpSinkTemp))}}),
              S_OK);
    // This is the truth value -1 for a supported operation, not a temperature; the same output
    // parameter held 25.0 two commands earlier.
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), -1);
}

// The three controller operations are listed in token order and end with
// -1, -1.0 and "None"; setting the LEDs keeps the value before as the last
// set one.
TEST_F(BrindleTest, TheControllerOperationsAreListedAndTheLedsKeepTheirLastValue) {
    writeTables();
    camera("V1.05");
    ASSERT_EQ(run(qv_std_init), S_OK);
    // The values are those held right after init, before any operation was read or set. The end
    // entry stands twice because asking for the next one after the end must stay at the end and
    // not start the list again.
    const struct {
        int32_t token;
        double value;
        const char16_t* name;
    } expected[] = {{qvControllerOpLEDs, -1, u"LEDs On"},
                    {qvControllerOpSinkTemp, -1, u"Sink Temperature"},
                    {qvControllerOpChkStatus, 0, u"Controller Status"},
                    {-1, -1, u"None"},
                    {-1, -1, u"None"}};
    // Only the first round uses the get-first command; the loop switches to get-next at its end,
    // so the order of the rows above is the order of the listing.
    qvStdCmdSet command = qv_std_get_first_controller_specific_parameter;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.token);
        ASSERT_EQ(run(command), S_OK);
        EXPECT_EQ(outputDouble(qv_pid_value_token), e.token);
        EXPECT_EQ(outputDouble(qv_pid_parameter_value), e.value);
        EXPECT_EQ(outputText(qv_pid_short_description), e.name);
        command = qv_std_get_next_controller_specific_parameter;
    }
    // On and then off leaves 0 as the value and the earlier true, as -1, as the last set value.
    // With a single set the two could not be told apart from the values at the start.
    for (bool on : {true, false}) {
        ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                      {{qv_pid_value_token, Variant(int32_t(qvControllerOpLEDs))},
                       {qv_pid_parameter_value, Variant(on)}}),
                  S_OK);
    }
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(qvControllerOpLEDs))}}),
              S_OK);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), 0.0);
    EXPECT_EQ(outputDouble(qv_pid_parameter_last_set_value), -1.0) << "true counts as -1";
    const auto leds = persona_->board().requests(0xB0, 46);
    ASSERT_EQ(leds.size(), 2u);
    EXPECT_EQ(leds[1].value, 0);
}

// The trigger lines are switched by reads: index 13 for the input line,
// index 12 (the level) and then 11 (the event's code) for the output line.
TEST_F(BrindleTest, TriggerLinesAreSwitchedByTheirReadIndexes) {
    writeTables();
    camera("V1.05");
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Reads are compared as a whole list, so a missing, extra or swapped request fails the case.
    // The output trigger rows show the event mapping: event 0 gives code 0, event 7 gives 1 and
    // event 8 gives 3, while the signal type alone decides the level, 1 for high and 0 for low.
    struct Case {
        qvStdCmdSet command;
        int32_t event, signal;
        std::vector<std::pair<uint16_t, uint16_t>> reads;  // (index, value) in order
    };
    const Case cases[] = {
        {qv_std_enable_input_trigger, 0, 0, {{13, 1}}},
        {qv_std_disable_input_trigger, 0, 0, {{13, 0}}},
        {qv_std_disable_all_input_triggers, 0, 0, {{13, 0}}},
        {qv_std_enable_output_trigger, 0, qvTrigSigTypeTTLHigh, {{12, 1}, {11, 0}}},
        {qv_std_enable_output_trigger, 7, qvTrigSigTypeTTLLow, {{12, 0}, {11, 1}}},
        {qv_std_enable_output_trigger, 8, qvTrigSigTypeTTLHigh, {{12, 1}, {11, 3}}},
        {qv_std_disable_output_trigger, 0, 0, {}},
        {qv_std_disable_all_output_triggers, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.command << ", event " << c.event);
        // Without this the reads of earlier cases would be counted again, and the two disable
        // commands that expect no reads would fail.
        persona_->board().clearLog();
        ASSERT_EQ(run(c.command, {{qv_pid_trig_address_token, Variant(int32_t(qvTriggerTypeOutput1))},
                                  {qv_pid_trig_event_token, Variant(c.event)},
                                  {qv_pid_trig_signal_token, Variant(c.signal)}}),
                  S_OK);
        std::vector<std::pair<uint16_t, uint16_t>> reads;
        // Other reads of request 0xB0 may take place during a command; only the three trigger
        // indexes are compared.
        for (const auto& e : persona_->board().requests(0xB0))
            if (e.index >= 11 && e.index <= 13) reads.emplace_back(e.index, e.value);
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(BrindleTest, OlderFirmwareIsAlwaysReadyAndHasNoLeds) {
    writeTables();
    auto& ccd = camera("V0.98");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_DOUBLE_EQ(ccd.GetFirmwareVersion(), 0.98);
    // The camera would say not ready if it were asked. The answer 1 together with the empty
    // request list shows that the version alone decides.
    persona_->setReply(44, 0);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_detector_ready_for_acquisition), 1);
    EXPECT_TRUE(persona_->board().requests(0xB0, 44).empty());
    // Called directly and not through a command, so the check covers the method itself: it must
    // send nothing on this firmware.
    ccd.SetLEDs(true);
    EXPECT_TRUE(persona_->board().requests(0xB0, 46).empty());
}

// The read thread asks the camera for its frame (0xB1) before the start is
// sent; the bulk transfer that follows may be posted before or after the
// start (the board keeps the frame until it is read).
TEST_F(BrindleTest, TheFrameReadIsAskedForBeforeTheStartAndEveryAreaGetsTheFrame) {
    writeTables();
    camera();
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineOneArea(40, 6, 1);
    // The second round shows that the read thread serves another frame without a new init, and
    // that the tail is asked for again.
    for (int acquisition = 0; acquisition < 2; ++acquisition) {
        // The searches below take the first match in the log, so entries from the round before
        // would be mistaken for this one's.
        persona_->board().clearLog();
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        const auto log = persona_->board().log();
        const auto posted = std::find_if(log.begin(), log.end(), [](const Fx2LogEntry& e) {
            return e.kind == Fx2LogEntry::Kind::request && e.request == 0xB1;
        });
        const auto started = std::find_if(log.begin(), log.end(), [](const Fx2LogEntry& e) {
            return e.kind == Fx2LogEntry::Kind::request && e.index == CameraPersona::kStartIndex;
        });
        // Both entries must exist before their positions are compared; a missing one would sit at
        // the end of the log and make the order check meaningless.
        ASSERT_NE(posted, log.end());
        ASSERT_NE(started, log.end());
        EXPECT_LT(posted - log.begin(), started - log.begin());
        // 56 x 6 samples = 672 bytes: one 512-byte read, then the 160-byte
        // tail asked for and read as a whole packet.
        EXPECT_EQ(bulkReads(), (std::vector<uint32_t>{512, 512}));
        EXPECT_EQ(persona_->board().requests(0xB2, 28).at(0).value, 160);
        // Rows less their overscan reference (the mean of samples 45-60 of
        // the 56-sample row, less 512); the frame number is added by the board.
        const auto values = elements(results.get(), u"0001:AREA1:1");
        ASSERT_EQ(values.size(), 40u * 6);
        // Neighbouring samples differ by 1 in the test frame, so a step of 1 shows that pixels are
        // neither skipped nor doubled. Only differences are checked here, which keeps the test
        // independent of the absolute level.
        EXPECT_EQ(values[1] - values[0], 1);
        EXPECT_EQ(values[40] - values[0], 0);  // every row corrected by its own reference
    }
    EXPECT_EQ(persona_->framesSent(), 2);
}

// Every area gets a whole frame here, so a count beyond the areas defined
// would copy a frame for each: such a count fails and copies nothing.
TEST_F(BrindleTest, AnAreaCountBeyondTheAreasDefinedFailsTheResult) {
    writeTables();
    camera();
    ASSERT_EQ(run(qv_std_init), S_OK);
    // A count of 2 is the nearest wrong value, with one area defined and one missing. The huge
    // counts would show up as long copying or failed allocation if the check came after the
    // copying began.
    for (const int32_t count : {2, 30000, 2000000000}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_acq_format, Variant(int32_t(1))},
                                                     {qv_pid_ccd_num_areas, Variant(count)}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_size, Variant(int32_t(40))},
                                               {qv_pid_ccd_area_y_size, Variant(int32_t(6))},
                                               {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}}),
                  S_OK);
        // The wrong count passes the format, area and start commands; it is refused only when the
        // result is fetched, so the status to look at is that of getResult.
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), E_INVALIDARG);
        EXPECT_EQ(dataObjectCount(results.get()), 0);
    }
    // With the areas all defined, each gets its frame.
    defineOneArea(40, 6, 1);
    // The same controller must work again after three refused results, which shows that a refusal
    // leaves no state behind that blocks the next frame.
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(dataObjectCount(results.get()), 1);
}

TEST_F(BrindleTest, SeveralSamplesPerPixelAreAveraged) {
    writeTables();
    auto& ccd = camera();
    // Has to be set before init, since the controller's sample count is checked right after it.
    persona_->setReply(45, 4);
    auto layout = persona_->frames().layout();
    // The chip record stays at 56 pixels a row; only the frame the camera sends grows, to 224
    // samples a row. The controller must multiply by the sample count itself to ask for enough
    // bytes.
    layout.width = 56 * 4;  // four samples for every pixel
    persona_->frames().setLayout(layout);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(ccd.SamplesPerPixel(), 4);
    defineOneArea(40, 6, 1);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(bulkReads().front(), 2560u);  // 56 x 6 x 2 x 4 = 2688: 2560, then the tail
    // Pixel i is the mean of samples 4i..4i+3 (4i + 1); each row then loses
    // its reference (the mean of pixels 39-54) less 512.
    const auto values = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(values.size(), 240u);
    // Pixel 0 averages to 1, and the reference runs from pixel 39 (157) to pixel 54 (217), a mean
    // of 187. So 1 - 187 + 512 = 326, and each further column adds 4.
    EXPECT_EQ(values[0], 326);
    EXPECT_EQ(values[1], 330);
    EXPECT_EQ(values[40], 326);
    // Every row, the last ones too, whose reference lies past the area's own
    // pixels in the frame, comes from averaged samples.
    for (size_t r = 0; r < 6; ++r)
        for (size_t c = 0; c < 40; ++c)
            ASSERT_EQ(values[r * 40 + c], int32_t(4 * c + 326)) << "row " << r << " column " << c;
}

TEST_F(BrindleTest, BinnedFullFrameReadsTheShrunkFrameAndItsTail) {
    writeTables();
    for (const char* name : {"PixelRamICX285Bin2X2", "ScanRamICX285Bin2X2"})
        writeFile(name, "UWP@4001,00;");
    camera("V1.05", false);  // 1440 x 1032
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineOneArea(1392, 1032, 2);
    // Binning by 2 halves both sides of the 1440 x 1032 frame. The layout is set by hand because
    // the simulated camera's frame size is kept apart from the area the controller defines.
    auto layout = persona_->frames().layout();
    layout.width = 720;
    layout.height = 516;
    persona_->frames().setLayout(layout);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    ASSERT_EQ(run(qv_std_detector_get_data), S_OK);
    // 720 x 516 samples of 2 bytes are 743040 bytes: 1451 whole packets of 512 make 742912, and
    // the remaining 128 are asked for by request 28 and read as one more packet.
    EXPECT_EQ(bulkReads(), (std::vector<uint32_t>{742912, 512}));
    EXPECT_EQ(persona_->board().requests(0xB2, 28).at(0).value, 128);
    // The area went to the board as words from 0.
    const auto area = persona_->board().requests(0xB0, 43).at(0).data;
    // Words go low byte first: 0x70, 5 is 0x0570 = 1392 and 8, 4 is 0x0408 = 1032. The origins
    // given as 1 arrive as 0.
    EXPECT_EQ(area, (std::vector<uint8_t>{0, 0, 0, 0, 0x70, 5, 8, 4, 2, 0, 2, 0}));
}

TEST_F(BrindleTest, ASilentCameraFailsTheResultAndAPendingReadIsJoined) {
    writeTables();
    camera();
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineOneArea(40, 6, 1);
    persona_->board().setSilent(true);
    // The start itself succeeds with a silent camera; the failure appears only when the result is
    // fetched.
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(dataObjectCount(results.get()), 0);

    // A frame that never comes, with the controller's wait shorter than
    // the transfer's: the result fails in time, and destruction still
    // joins the thread once the transfer gives up.
    persona_->board().setSilent(false);
    // The transfer gives up after 300 ms and the controller after 20 ms, so getResult returns
    // while the read is still pending. Keep this gap wide: with similar times the read could end
    // first and the join would go untested.
    persona_->board().setBulkWait(std::chrono::milliseconds(300));
    persona_->setStart(999, 0);
    auto& ccd = static_cast<CQVBrindleCtrlr&>(*controller_);
    ccd.SetReadTimeout(std::chrono::milliseconds(20));
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    EXPECT_TRUE(FAILED(getResult(results.get())));
    // Destroying the controller must wait for the read thread. If it did not, the log's last entry
    // could be the posted read and not its failed end. The log can still be read because it
    // belongs to the simulated board.
    controller_.reset();
    const auto log = persona_->board().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, Fx2LogEntry::Kind::bulkDone);
    EXPECT_TRUE(FAILED(log.back().result));
}

TEST_F(BrindleTest, AChipRecordAskingForMoreThanTheBufferIsRefused) {
    writeTables();
    camera();
    auto& chip = persona_->chip();
    // Changed after camera() but before init, which is when the record is read. Init and start
    // accept it; the size is refused only with the result, before a bulk read is posted or the
    // buffer is allocated.
    chip.activeX = chip.serialPixels = 4000;
    chip.activeY = chip.parallelPixels = 2000;  // 16,000,000 bytes a frame
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_TRUE(bulkReads().empty());
    EXPECT_TRUE(static_cast<CQVBrindleCtrlr&>(*controller_).FrameBuffer().empty());
}

TEST_F(BrindleTest, TemperaturesGoInHundredthsOfADegreeCelsius) {
    camera();
    auto converter = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    detector_->SetConverter(converter.get());
    detector_->SetDefaultUnit(qvutTemperature, qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_detector_set_temperature_set_point,
                  {{qv_pid_temperature, Variant(-20.4)}, {qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    // The set point is taken to whole degrees before it is scaled: -20.4 becomes -20, then -2000,
    // which is 0xF830 in 16 bits.
    EXPECT_EQ(persona_->board().requests(0xB0, 25).at(0).value, 0xF830);  // -2000
    // 3·10^7 °C: 3·10^9 hundredths pass 32 bits; the word is their low 16 bits.
    ASSERT_EQ(run(qv_std_detector_set_temperature_set_point,
                  {{qv_pid_temperature, Variant(3e7)}, {qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 25).at(1).value, 24064);
    // Beyond the integers, or no number: refused, nothing sent.
    for (const double celsius : {3e9, std::nan("")}) {
        // 3e9 degrees is above 2147483647, the largest 32-bit integer, while the accepted 3e7 is
        // below it and overflows only after the scaling. The request count stays at 2, so nothing
        // was sent for either value.
        EXPECT_TRUE(FAILED(run(qv_std_detector_set_temperature_set_point,
                               {{qv_pid_temperature, Variant(celsius)},
                                {qv_pid_device_number, Variant(int32_t(0))}})))
            << celsius;
        EXPECT_EQ(persona_->board().requests(0xB0, 25).size(), 2u);
    }
    // Both readings get the same word, yet the current temperature keeps its hundredths as -20.45
    // and the set point comes out as -20.0.
    persona_->setReply(29, static_cast<uint16_t>(-2045));
    persona_->setReply(26, static_cast<uint16_t>(-2045));
    ASSERT_EQ(run(qv_std_detector_read_current_temperature), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), -20.45);
    ASSERT_EQ(run(qv_std_detector_read_temperature_set_point), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), -20.0);
}

TEST_F(BrindleTest, HeadMemoryValuesLiveAtTheirAddresses) {
    camera();
    auto& ccd = static_cast<CQVBrindleCtrlr&>(*controller_);
    ASSERT_EQ(ccd.SetSerialNumberE2Prom(Variant(int32_t(4321))), S_OK);
    // 4321 is 0x10E1, stored low byte first at 0xFE86 and 0xFE87. The value read back below has to
    // join the bytes in the same order.
    EXPECT_EQ(persona_->memory51().memory().bytes(0xFE86, 2), (std::vector<uint8_t>{0xE1, 0x10}));
    Variant back;
    ccd.GetSerialNumberE2Prom(&back);
    double value = 0;
    back.toDouble(&value);
    EXPECT_EQ(value, 4321);
    // The red offset's registers moved on this head.
    ASSERT_EQ(ccd.SetRedOffset(Variant(-2.4)), S_OK);
    const auto writes = persona_->board().requests(0xB2, 203);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, 0x8021);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>{0xEE});
    EXPECT_EQ(writes[1].value, 0x8022);
}

// Regression: an area asking for a binning whose tables are missing was
// answered S_OK while the board kept sending the unbinned frame.
TEST_F(BrindleTest, AnAreaWhoseBinningTablesAreMissingFails) {
    writeTables();
    // The full-size chip with only the unbinned tables on disk. The format command still succeeds,
    // so the failure belongs to the area whose 2 x 2 tables cannot be found.
    camera("V1.05", false);
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_acq_format, Variant(int32_t(1))},
                                                 {qv_pid_ccd_num_areas, Variant(int32_t(1))}}),
              S_OK);
    persona_->board().clearLog();
    EXPECT_TRUE(FAILED(run(qv_std_mcd_define_area,
                           {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                            {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                            {qv_pid_ccd_area_y_origin, Variant(int32_t(1))},
                            {qv_pid_ccd_area_x_size, Variant(int32_t(1392))},
                            {qv_pid_ccd_area_y_size, Variant(int32_t(1032))},
                            {qv_pid_ccd_area_x_bin, Variant(int32_t(2))},
                            {qv_pid_ccd_area_y_bin, Variant(int32_t(2))}})));
    // The tables must be dealt with before the area is sent; otherwise the camera would hold an
    // area that the host reported as failed.
    EXPECT_TRUE(persona_->board().requests(0xB0, 43).empty());
}

// Regression: a head memory read answered short gave 0 as the head's value.
TEST_F(BrindleTest, HeadMemoryValuesAnsweredShortFail) {
    camera();
    auto& ccd = static_cast<CQVBrindleCtrlr&>(*controller_);
    // The request succeeds and delivers one byte, so the status alone does not reveal the problem;
    // the getters have to compare the length.
    persona_->board().on(0xB3, 2, [](kestrola::hw::testing::Fx2Request& r) {
        const uint8_t half[1] = {0x34};
        r.reply(half);
        return S_OK;
    });
    using Getter = HRESULT (CQVBrindleCtrlr::*)(Variant*);
    for (const Getter get : {&CQVBrindleCtrlr::GetGainE2Prom, &CQVBrindleCtrlr::GetRedOffsetE2Prom,
                             &CQVBrindleCtrlr::GetSerialNumberE2Prom}) {
        Variant value;
        EXPECT_TRUE(FAILED((ccd.*get)(&value)));
        // The output stays untouched, so a caller that ignores the status finds no number at all
        // and not a plausible 0.
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
}

// A head-memory value no 32-bit integer holds (5e9, NaN, a text) is refused
// and reaches the head's memory neither as 0 nor as anything else.
TEST_F(BrindleTest, HeadMemoryRefusesAValueNoIntegerHolds) {
    camera();
    auto& ccd = static_cast<CQVBrindleCtrlr&>(*controller_);
    using Setter = HRESULT (CQVBrindleCtrlr::*)(const Variant&);
    const struct {
        Setter set;
        uint16_t address;
        size_t width;
    } cases[] = {{&CQVBrindleCtrlr::SetGainE2Prom, 0xFE80, 1},
                 {&CQVBrindleCtrlr::SetRedOffsetE2Prom, 0xFE84, 2},
                 {&CQVBrindleCtrlr::SetSerialNumberE2Prom, 0xFE86, 2}};
    for (const auto& c : cases) {
        // Puts a known value other than 0 in place first. Otherwise a refused value that was
        // written as 0 could look like unchanged memory.
        ASSERT_EQ((ccd.*c.set)(Variant(int32_t(52))), S_OK);
        const auto kept = persona_->memory51().memory().bytes(c.address, c.width);
        // 5e9 and -5e9 lie outside the 32-bit range on either side, NaN compares with nothing, and
        // the text is no number; each takes a different way through a conversion.
        for (const Variant& bad : {Variant(5e9), Variant(-5e9), Variant(std::nan("")),
                                   Variant(u"twelve")}) {
            SCOPED_TRACE(testing::Message() << c.address);
            const HRESULT hr = ComErrorStatus([&] { return (ccd.*c.set)(bad); });
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(persona_->memory51().memory().bytes(c.address, c.width), kept);
        }
    }
}

// A chip record the camera answers short fails init and is asked for again
// next time, instead of giving the camera an empty frame.
TEST_F(BrindleTest, AChipRecordAnsweredShortFailsInitAndIsAskedAgain) {
    writeTables();
    auto& ccd = camera();
    // The record's words: type, 40 x 6 active, 4 before and 12 after each
    // row, ..., 6 rows and 56 columns in all.
    uint8_t record[44] = {1, 0, 40, 0, 6, 0, 4, 0, 12};
    record[40] = 6;
    record[42] = 56;
    // Ten bytes are five whole words, enough for the active size and the overscan but not for the
    // totals at bytes 40 and 42. The handler reads this variable by reference, so raising it later
    // changes the next answer.
    size_t answered = 10;
    persona_->board().on(0xB2, 27, [&](kestrola::hw::testing::Fx2Request& r) {
        r.reply(std::span<const uint8_t>(record, answered));
        return S_OK;
    });
    EXPECT_TRUE(FAILED(run(qv_std_init)));
    // No chip area may be left over from the short record; a kept one would stop the second init
    // from asking again, and the request count of 2 below would fail.
    EXPECT_EQ(ccd.FullChipArea(), nullptr);
    answered = sizeof record;
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB2, 27).size(), 2u);
    EXPECT_EQ(ccd.FullChipArea()->Columns(), 40);
}

// The ready word, the sink temperature and the controller status answered
// without their word fail: the zeros of the reply buffer are no answer.
TEST_F(BrindleTest, CameraWordsAnsweredShortFail) {
    writeTables();
    camera("V1.05");
    ASSERT_EQ(run(qv_std_init), S_OK);
    // Installed after init, so that init gets whole answers and only the commands below meet the
    // short ones.
    for (uint16_t index : {44, 30, 3})
        persona_->board().on(0xB0, index, [](kestrola::hw::testing::Fx2Request& r) {
            const uint8_t half[1] = {1};
            r.reply(half);
            return S_OK;
        });
    EXPECT_TRUE(FAILED(run(qv_std_detector_ready_for_acquisition)));
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).vt, VT_EMPTY);
    for (int32_t token : {int32_t(qvControllerOpSinkTemp), int32_t(qvControllerOpChkStatus)}) {
        SCOPED_TRACE(token);
        EXPECT_TRUE(FAILED(run(qv_std_get_controller_specific_parameter,
                               {{qv_pid_value_token, Variant(token)}})));
    }
    // The operations keep the values they had.
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    ASSERT_EQ(run(qv_std_get_next_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), -1.0);
    ASSERT_EQ(run(qv_std_get_next_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), 0.0);
}

TEST_F(BrindleTest, ARegisterReadAnsweredWithoutItsByteFails) {
    camera();
    auto& ccd = static_cast<CQVBrindleCtrlr&>(*controller_);
    // The transfer reports success but carries no data, so the read must fail on the missing byte.
    // The 0x5A below is there to show that the caller's variable is not overwritten.
    persona_->board().on(0xB2, 202, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });
    uint8_t value = 0x5A;
    EXPECT_EQ(ccd.ReadRegister(0x10, &value), E_FAIL);
    EXPECT_EQ(value, 0x5A);
}


// The hardware areas, the ready query, the sink temperature and the camera's
// error code come with firmware above 0.99; 0.99 itself goes without them.
class BrindleFirmwareTest : public BrindleTest {
protected:
    // Runs the same commands for both versions and lets the flag choose the expected requests. The
    // last part holds for both, because the host hands out the frame without the camera's areas.
    void checkGates(const char* firmware, bool hardware) {
        writeTables();
        auto& ccd = camera(firmware);
        ASSERT_EQ(run(qv_std_init), S_OK);
        // Set after init, so the error code 7 is not in place while init runs. Clearing the log
        // next leaves only the requests of the commands below.
        persona_->setReply(4, 7);
        persona_->setReply(30, 3150);
        persona_->board().clearLog();
        ASSERT_EQ(run(qv_std_mcd_define_acq_format, {{qv_pid_acq_format, Variant(int32_t(3))},
                                                     {qv_pid_ccd_num_areas, Variant(int32_t(1))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_x_origin, Variant(int32_t(3))},
                                               {qv_pid_ccd_area_y_origin, Variant(int32_t(2))},
                                               {qv_pid_ccd_area_x_size, Variant(int32_t(30))},
                                               {qv_pid_ccd_area_y_size, Variant(int32_t(4))},
                                               {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                                               {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}}),
                  S_OK);
        const auto format = persona_->board().requests(0xB0, 42);
        const auto area = persona_->board().requests(0xB0, 43);
        if (hardware) {
            ASSERT_EQ(format.size(), 1u);
            EXPECT_EQ(format[0].value, 3);
            // The format number goes in the request's value and the count of areas in the data, as
            // one word.
            EXPECT_EQ(format[0].data, (std::vector<uint8_t>{1, 0}));
            ASSERT_EQ(area.size(), 1u);
            EXPECT_EQ(area[0].value, 0);
            // Area 1 goes out as number 0, and its origin 3, 2 as 2, 1, since the camera counts
            // from 0. The sizes 30 and 4 and the binnings are sent as given.
            EXPECT_EQ(area[0].data, (std::vector<uint8_t>{2, 0, 1, 0, 30, 0, 4, 0, 1, 0, 1, 0}));
            // Both commands returned S_OK although the camera reports code 7, so the code is kept
            // for HardwareError and does not fail them.
            EXPECT_EQ(ccd.HardwareError(), 7) << "the camera's error code is read after each";
        } else {
            EXPECT_TRUE(format.empty());
            EXPECT_TRUE(area.empty());
            EXPECT_TRUE(persona_->board().requests(0xB0, 4).empty());
            EXPECT_EQ(ccd.HardwareError(), 0);
        }
        ASSERT_EQ(run(qv_std_get_controller_specific_parameter,
                      {{qv_pid_value_token, Variant(int32_t(qvControllerOpSinkTemp))}}),
                  S_OK);
        // The reply 3150 is in hundredths, which gives 31.5. Older firmware gets 0.0 with S_OK and
        // no request, so this 0.0 is not a measured temperature.
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), hardware ? 31.5 : 0.0);
        EXPECT_EQ(persona_->board().requests(0xB0, 30).size(), hardware ? 1u : 0u);
        // The area gets its copy of the whole frame either way.
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        // The area defined above is 30 x 4, but the result holds 40 x 6 = 240 values: the area
        // does not crop the frame.
        EXPECT_EQ(elements(results.get(), u"0001:AREA1:1").size(), 40u * 6);
    }
};

TEST_F(BrindleFirmwareTest, Firmware105DefinesAreasOnTheCameraAndAnswersItsStatus) {
    checkGates("V1.05", true);
}

TEST_F(BrindleFirmwareTest, Firmware099KeepsAreasOnTheHostAndAsksNoStatus) {
    // This is the boundary value: a comparison that let 0.99 itself through would send requests 42
    // and 43 and fail here.
    checkGates("Rev 0.99", false);
}

}  // namespace
}  // namespace usb_ccd_testing
