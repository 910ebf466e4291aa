#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"

#include <cmath>
#include <cstring>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/usb_ccd/table_script.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "hardware/QVHardware/usb_ccd/brindle_controller.h"
#include "hardware/testing/usb_ccd/oem_ccd_persona.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::OemCcdPersona;
using Head = OemCcdPersona::Head;

class OemCcdTest : public UsbCcdTest {
protected:
    template <class Controller = CQVOEMCCD>
    Controller& board(Head head) {
        persona_ = std::make_unique<OemCcdPersona>(usb_, head);
        return connect<Controller>(7);
    }
    void writeTables(const std::string& suffix, const std::string& pixelRam = "UWP@4100,01;") {
        writeFile("PixelRam" + suffix, pixelRam);
        writeFile("ScanRam" + suffix, "UWP@4200,02;");
        writeFile("StartState" + suffix, "UWP@4300,03;");
    }
    // The bulk reads the controller posted, by length.
    std::vector<uint32_t> bulkReads() {
        std::vector<uint32_t> lengths;
        for (const auto& e : persona_->board().log())
            if (e.kind == Fx2LogEntry::Kind::bulkPosted) lengths.push_back(e.length);
        return lengths;
    }
    // Defines the areas (x origin, y origin, x size, y size), bins 1.
    void defineAreas(const std::vector<std::array<int32_t, 4>>& areas) {
        ASSERT_EQ(run(qv_std_mcd_define_acq_format,
                      {{qv_pid_ccd_num_areas, Variant(int32_t(areas.size()))}}),
                  S_OK);
        int32_t n = 1;
        for (const auto& a : areas)
            ASSERT_EQ(run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(n++)},
                                                   {qv_pid_ccd_area_x_origin, Variant(a[0])},
                                                   {qv_pid_ccd_area_y_origin, Variant(a[1])},
                                                   {qv_pid_ccd_area_x_size, Variant(a[2])},
                                                   {qv_pid_ccd_area_y_size, Variant(a[3])},
                                                   {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
                                                   {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}}),
                      S_OK);
    }

    std::unique_ptr<OemCcdPersona> persona_;
};

TEST_F(OemCcdTest, TalkUsbPassesOneRequestAndReturnsTheAskedReplyBytes) {
    auto& ccd = board(Head::tc241);
    persona_->board().on(0xC1, [](kestrola::hw::testing::Fx2Request& r) {
        const uint8_t bytes[] = {9, 8, 7, 6, 5};
        r.reply(bytes);
        return S_OK;
    });
    persona_->board().on(0xC2, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });
    ASSERT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC1))},
                                           {qv_pid_usb_value, Variant(int32_t(0x1234))},
                                           {qv_pid_usb_index, Variant(int32_t(5))},
                                           {qv_pid_usb_length, Variant(int32_t(4))},
                                           {qv_pid_usb_direction, Variant(int32_t(1))}}),
              S_OK);
    Variant data = output(qv_pid_usb_data);
    ASSERT_EQ(data.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(kestrola::com::safeArrayElementCount(data.parray), 4u);
    const auto* bytes = static_cast<const uint8_t*>(data.parray->pvData);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    auto sent = persona_->board().requests(0xC1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0x1234);
    EXPECT_EQ(sent[0].index, 5);
    EXPECT_EQ(ccd.ReplyBuffer()[4], 5);  // the whole reply landed in the buffer
    // The direction is the low byte of its value in the reply step too.
    ASSERT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC1))},
                                           {qv_pid_usb_length, Variant(int32_t(2))},
                                           {qv_pid_usb_direction, Variant(int32_t(0x101))}}),
              S_OK);
    data = output(qv_pid_usb_data);
    ASSERT_EQ(data.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(kestrola::com::safeArrayElementCount(data.parray), 2u);
    EXPECT_EQ(persona_->board().requests(0xC1).size(), 2u);

    // A write of no bytes, a direction that sends nothing, a transfer too long.
    ASSERT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC2))}}), S_OK);
    EXPECT_TRUE(out_->GetParameterById(qv_pid_usb_data, Variant().put()) != S_OK ||
                output(qv_pid_usb_data).isEmpty());
    EXPECT_TRUE(persona_->board().requests(0xC2).at(0).data.empty());
    const size_t before = persona_->board().requests().size();
    EXPECT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_direction, Variant(int32_t(2))}}), S_OK);
    EXPECT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_direction, Variant(int32_t(2))},
                                           {qv_pid_usb_length, Variant(int32_t(5000))}}),
              S_OK);
    EXPECT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_length, Variant(int32_t(1025))}}),
              E_INVALIDARG);
    EXPECT_EQ(persona_->board().requests().size(), before);
    // A length below 0 is a write of no bytes, not a refusal.
    ASSERT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC2))},
                                           {qv_pid_usb_length, Variant(int32_t(-3))}}),
              S_OK);
    ASSERT_EQ(persona_->board().requests(0xC2).size(), 2u);
    EXPECT_TRUE(persona_->board().requests(0xC2).at(1).data.empty());
    // A request the board does not know fails as the port's error.
    EXPECT_TRUE(FAILED(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC7))}})));
}

// A write sends the stated number of bytes from the data array's first
// element; a shorter array is made up with zeros, no array sends zeros.
TEST_F(OemCcdTest, TalkUsbWritesTheStatedBytesOfItsDataArray) {
    board(Head::tc241);
    persona_->board().on(0xC3, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });
    const auto bytes = [](std::vector<uint8_t> values, int32_t lower) {
        kestrola::com::SAFEARRAY* array =
            kestrola::com::SafeArrayCreateVector(VT_UI1, lower, uint32_t(values.size()));
        std::memcpy(array->pvData, values.data(), values.size());
        return Variant::adoptArray(array, VT_UI1);
    };
    struct Case {
        Variant data;
        int32_t length;
        std::vector<uint8_t> sent;
    };
    Case cases[] = {{bytes({1, 2, 3, 4, 5}, 0), 3, {1, 2, 3}},
                    {bytes({7, 8}, 1), 2, {7, 8}},
                    {bytes({9}, 0), 3, {9, 0, 0}},
                    {Variant(int32_t(5)), 2, {0, 0}}};
    size_t n = 0;
    for (Case& c : cases) {
        ASSERT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC3))},
                                               {qv_pid_usb_length, Variant(c.length)},
                                               {qv_pid_usb_data, c.data}}),
                  S_OK);
        const auto sent = persona_->board().requests(0xC3);
        ASSERT_EQ(sent.size(), ++n);
        EXPECT_EQ(sent.back().data, c.sent) << n;
        EXPECT_TRUE(output(qv_pid_usb_data).isEmpty()) << "a write returns no bytes";
    }
    // A read longer than the reply buffer is refused and returns no bytes.
    EXPECT_EQ(run(qv_std_device_talk_usb, {{qv_pid_usb_request, Variant(int32_t(0xC3))},
                                           {qv_pid_usb_length, Variant(int32_t(2000))},
                                           {qv_pid_usb_direction, Variant(int32_t(1))}}),
              E_INVALIDARG);
    EXPECT_TRUE(output(qv_pid_usb_data).isEmpty());
    EXPECT_EQ(persona_->board().requests(0xC3).size(), n);
}

TEST_F(OemCcdTest, BulkInPipeInfoTakesTheLastMatchingPipe) {
    persona_ = std::make_unique<OemCcdPersona>(usb_, Head::tc241);
    persona_->board().state().endpoints = {{7, 5, 0x82, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0},
                                            {7, 5, 0x82, 2, 512, 0}};
    auto& ccd = connect<CQVOEMCCD>(7);
    ccd.ReadBulkInPipeInfo();
    EXPECT_EQ(ccd.BulkInPacketSize(), 512u);
    EXPECT_EQ(ccd.BulkInTransferChunk(), kestrola::hw::kUsbMaxTransferSize / 2);
    // No packet size: no chunk, rather than a division by zero.
    persona_->board().state().endpoints[2].maxPacketSize = 0;
    ccd.ReadBulkInPipeInfo();
    EXPECT_EQ(ccd.BulkInTransferChunk(), 0u);
    // A pipe count beyond what the 296-byte list holds (14 entries): the
    // entries past its end are not read, the last one inside it counts.
    auto& endpoints = persona_->board().state().endpoints;
    endpoints.assign(20, {7, 5, 0x02, 2, 64, 0});
    endpoints[13] = {7, 5, 0x82, 2, 256, 0};
    endpoints[14] = {7, 5, 0x82, 2, 32, 0};
    endpoints[19] = {7, 5, 0x82, 2, 16, 0};
    ccd.ReadBulkInPipeInfo();
    EXPECT_EQ(ccd.BulkInPacketSize(), 256u);
    EXPECT_EQ(ccd.BulkInTransferChunk(), kestrola::hw::kUsbMaxTransferSize / 2 / 256 * 256);
    // The chunk is half the pipe's transfer limit, rounded down to whole packets.
    endpoints.assign(1, {7, 5, 0x82, 2, 1000, 0});
    ccd.ReadBulkInPipeInfo();
    EXPECT_EQ(ccd.BulkInPacketSize(), 1000u);
    EXPECT_EQ(ccd.BulkInTransferChunk(), 2097000u);  // 0x400000 / 2 = 2,097,152
}

// Scripts and what they send: register writes (address, byte) and I2C blocks.
TEST_F(OemCcdTest, RegisterScriptsWriteRegistersAndI2cBlocks) {
    auto& ccd = board(Head::tc241);
    struct Case {
        const char* script;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        std::vector<std::vector<uint8_t>> blocks;
    };
    const Case cases[] = {
        {"UWP@4001,10;", {{0x4001, 0x10}}, {}},
        {"URT@000003;UWP@4010,FF;", {{0x4010, 0xFF}, {0x4011, 0xFF}, {0x4012, 0xFF}}, {}},
        {"URT@000002;UWN@403E,01,02;", {{0x403E, 1}, {0x403E, 2}, {0x403E, 1}, {0x403E, 2}}, {}},
        {"UIW@0050,0A,0B;", {}, {{0x0A, 0x0B}}},
        {"URT@000002;UWP@4000,01;UWP@4100,02;", {{0x4000, 1}, {0x4001, 1}, {0x4100, 2}}, {}},
        {"UWP@40\n01, 1 0;\tUWP@4002,ab;", {{0x4001, 0x10}, {0x4002, 0xAB}}, {}},
        {"UXY@0001,02;UWP@4003,04;", {{0x4003, 4}}, {}},
        // A character that is no hex digit counts as the digit -1:
        // 0x4000 - 0x10 + 1 and 0x10 - 1.
        {"UWP@40G1,1x;", {{0x3FF1, 0x0F}}, {}},
        {"UWP@4004,05;UWP@4005", {{0x4004, 5}}, {}},  // malformed: the first still runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        persona_->board().clearLog();
        CQVTableScript script(ccd);
        std::string text;
        for (char ch : std::string(c.script))
            if (!std::isspace(static_cast<unsigned char>(ch))) text += ch;
        script.Parse(text);
        script.Execute();
        EXPECT_EQ(persona_->registerWrites(), c.writes);
        std::vector<std::vector<uint8_t>> blocks;
        for (const auto& e : persona_->board().requests(0xB3, 1)) {
            EXPECT_EQ(e.value, 0x50);
            blocks.push_back(e.data);
        }
        EXPECT_EQ(blocks, c.blocks);
    }
    CQVTableScript empty(ccd);
    EXPECT_FALSE(empty.Parse(""));
    EXPECT_EQ(empty.Execute(), E_FAIL);
}

TEST_F(OemCcdTest, InitIdentifiesTheHeadAndSendsItsTables) {
    writeTables("");
    writeTables("TC341");
    {
        auto& ccd = board(Head::tc241);
        ASSERT_EQ(run(qv_std_init), S_OK);
        EXPECT_EQ(ccd.SensorType(), 0);
        EXPECT_EQ(persona_->registerWrites(),
                  (std::vector<std::pair<uint16_t, uint8_t>>{{0x4100, 1}, {0x4200, 2}, {0x4300, 3}}));
        EXPECT_EQ(persona_->board().requests(0xB0, 9).at(0).value, 1);  // init done
        EXPECT_DOUBLE_EQ(ccd.UsbDriverVersion(), 1.2);
    }
    usb_ = {};
    auto& ccd = board(Head::tc341);
    writeFile("PixelRamTC341", "UWP@4100,41;");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(ccd.SensorType(), 1);
    EXPECT_EQ(ccd.ColumnOffset(), 26);
    EXPECT_EQ(persona_->registerValue(0x4100), 0x41);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(outputText(qv_pid_firmware_version), u"Pivett 2 Controller (TC341)");
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 754);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeY_pixels), 242);
}

// Strings 1 and 2 are asked for in language 27 (not in one the board
// lists), and nothing else is asked of the strings.
TEST_F(OemCcdTest, TheDeviceQueryAsksForStringsInLanguage27AndReadsTheDriverVersion) {
    usb_.setDriverVersion(0x01010007);  // 1.1, build 7
    auto& ccd = board(Head::tc241);
    std::vector<std::pair<uint16_t, uint16_t>> strings;
    persona_->board().on(6, [&](kestrola::hw::testing::Fx2Request& r) {
        strings.emplace_back(uint16_t(r.value & 0xFF), r.index);
        if ((r.value & 0xFF) == 0) {
            const uint8_t list[] = {4, 3, 0x07, 0x04};
            r.reply(list);
        } else {
            const uint8_t text[] = {4, 3, 'O', 0};
            r.reply(text);
        }
        return S_OK;
    });
    CQVUSBDeviceInfo info;
    ASSERT_TRUE(ccd.QueryUSBDevice(&info));
    EXPECT_EQ(strings, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 0x1B}, {2, 0x1B}}));
    EXPECT_EQ(info.string1[2], 'O');
    EXPECT_EQ(info.driverMinor, 1);
    EXPECT_EQ(info.driverBuild, 7);
    EXPECT_EQ(info.interfaceDescriptor[1], 4);  // the interface follows the configuration
    EXPECT_EQ(info.endpoints[1][2], 0x81);
    writeTables("");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_DOUBLE_EQ(ccd.UsbDriverVersion(), 1.1);
}

TEST_F(OemCcdTest, AMissingTableFailsInitAfterTheTablesBeforeIt) {
    board(Head::tc241);
    writeFile("PixelRam", "UWP@4100,01;");
    EXPECT_EQ(run(qv_std_init), E_FAIL);
    EXPECT_EQ(persona_->registerWrites(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x4100, 1}}));
}

// A table file with a damaged command still sends the commands before it, and
// init goes on with the next file; an empty file sends nothing. The file's
// words are joined, so a command split over lines and blanks still parses.
TEST_F(OemCcdTest, ADamagedTableSendsItsCommandsBeforeTheDamage) {
    board(Head::tc241);
    writeTables("", "UWP@41\n00,01;\n\t UWP@4101, 0\r\n2;UWP@41");
    writeFile("ScanRam", "");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4100, 1}, {0x4101, 2}, {0x4300, 3}}));
}

// An I2C block longer than the board's 100 bytes is refused and ends that
// file's commands; a register write the port refuses fails init and reads no
// later file.
TEST_F(OemCcdTest, AnOverlongBlockOrAFailedWriteStopsTheTables) {
    std::string block = "UIW@0050";
    for (int i = 0; i < 101; ++i) block += ",01";
    block += ";UWP@4101,02;";
    board(Head::tc241);
    writeTables("", block);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB3, 1).empty());
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4200, 2}, {0x4300, 3}}));

    writeTables("");
    persona_->board().clearLog();
    persona_->board().on(0xB5, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    EXPECT_TRUE(FAILED(run(qv_std_init)));
    EXPECT_EQ(persona_->board().requests(0xB5).size(), 1u);  // the first file's only write
}

TEST_F(OemCcdTest, TC241FrameIsReadInChunksAndInterleavedFromThreeTaps) {
    writeTables("");
    board(Head::tc241);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 753, 2}, {1, 2, 10, 1}});
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);

    // 378,688 bytes: five chunks of 0xFC00, 55,296 bytes, the 832-byte tail
    // in one 1024-byte packet between the flush writes.
    EXPECT_EQ(bulkReads(), (std::vector<uint32_t>{0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 55296, 1024}));
    const auto writes = persona_->registerWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<uint16_t, uint8_t>{0x4001, 8}));
    EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint8_t>{0x4001, 0}));

    ASSERT_EQ(dataObjectCount(results.get()), 2);
    const auto first = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(first.size(), 753u * 2);
    // Row 0: samples 17, 276, 534, 18, 277, 535, ...; row 1 starts 776 later.
    EXPECT_EQ((std::vector<int32_t>(first.begin(), first.begin() + 6)),
              (std::vector<int32_t>{17, 276, 534, 18, 277, 535}));
    EXPECT_EQ(first[752], 534 + 250);
    EXPECT_EQ(first[753], 776 + 17);
    const auto second = elements(results.get(), u"0002:AREA2:1");
    ASSERT_EQ(second.size(), 10u);
    EXPECT_EQ(second[0], 776 + 17);
}

// A TC341 head sends 780-sample rows (380,640 bytes a frame); the first
// row is skipped and each row's image starts 9 + 26 samples in. The start
// writes its register sequence before the frame trigger 0x4017.
TEST_F(OemCcdTest, TC341FrameSkipsTheFirstRowAndStartsEachRowAtTheColumnOffset) {
    writeTables("TC341");
    board(Head::tc341);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 754, 242}});
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4001, 0x10},
                                                         {0x403E, 0},
                                                         {0x403E, 0},
                                                         {0x403E, 0},
                                                         {0x4019, 0xD1},
                                                         {0x4001, 0},
                                                         {0x400C, 0},
                                                         {0x400D, 2},
                                                         {0x4017, 0}}));
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    // 380,640 bytes: five chunks of 0xFC00, 57,344 bytes, the 736-byte tail.
    EXPECT_EQ(bulkReads(),
              (std::vector<uint32_t>{0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 57344, 1024}));
    const auto values = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(values.size(), 754u * 242);
    for (int32_t r = 0; r < 242; ++r)
        for (int32_t c = 0; c < 754; ++c)
            ASSERT_EQ(values[size_t(r) * 754 + size_t(c)], ((r + 1) * 780 + 35 + c) & 0xFFFF)
                << "row " << r << ", column " << c;
}

// Temperatures come from the board in kelvins and go to the caller in the
// detector's default unit; the chip record is the frame, every other field 0.
TEST_F(OemCcdTest, TemperaturesReadInTheDetectorsUnitAndTheChipIsTheFrame) {
    board(Head::tc241);
    detector_->SetDefaultUnit(qvutTemperature, qvuDegreesCelcius);
    auto converter = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    detector_->SetConverter(converter.get());
    persona_->setTemperature(253);
    ASSERT_EQ(run(qv_std_detector_read_current_temperature,
                  {{qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_temperature), -20.15, 1e-9);
    ASSERT_EQ(run(qv_std_detector_set_temperature_set_point,
                  {{qv_pid_temperature, Variant(-40.0)}, {qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_read_temperature_set_point,
                  {{qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_temperature), 233 - 273.15, 1e-9);

    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 753);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeY_pixels), 244);
    for (const auto id : {qv_pid_ccd_serial_before_pixels, qv_pid_ccd_parallel_after_pixels,
                          qv_pid_min_temp, qv_pid_max_gain, qv_pid_ccd_serial_pixels})
        EXPECT_EQ(outputDouble(id), 0) << id;
}

TEST_F(OemCcdTest, ASilentBoardFailsTheResultWithAnErrorRecord) {
    writeTables("");
    board(Head::tc241);
    ASSERT_EQ(run(qv_std_init), S_OK);
    persona_->board().setSilent(true);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(dataObjectCount(results.get()), 0);
}

// Regression: a board that answered a read with no bytes had its zeroed
// reply buffer reported as a reading (0 ms, gain 0, 0 K), and a sensor
// pin read with no byte made any board a TC341.
TEST_F(OemCcdTest, AReadTheBoardLeavesUnansweredFailsInsteadOfReadingZero) {
    writeTables("");
    writeTables("TC341");
    auto& ccd = board(Head::tc241);
    const auto unanswered = [](kestrola::hw::testing::Fx2Request&) { return S_OK; };
    for (const uint16_t index : {22, 38, 29, 26}) persona_->board().on(0xB0, index, unanswered);
    for (const qvStdCmdSet cmd :
         {qv_std_detector_get_exposure_time, qv_std_detector_read_gain,
          qv_std_detector_read_current_temperature, qv_std_detector_read_temperature_set_point}) {
        SCOPED_TRACE(cmd);
        EXPECT_TRUE(FAILED(run(cmd, {{qv_pid_device_number, Variant(int32_t(0))}})));
    }
    persona_->board().on(0xB6, 0x7F9B, unanswered);
    EXPECT_TRUE(FAILED(run(qv_std_init)));
    EXPECT_EQ(ccd.SensorType(), 0);
    EXPECT_EQ(ccd.FrameWidth(), 753);
}

// Regression: a head read the board answered short reported S_OK, so the
// zeroed rest of the buffer was taken as the head's bytes.
TEST_F(OemCcdTest, AHeadReadAnsweredShortFails) {
    auto& ccd = board(Head::tc241);
    const struct {
        size_t answered;
        HRESULT expected;
    } cases[] = {{2, S_OK}, {1, E_FAIL}, {0, E_FAIL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered);
        persona_->board().on(0xB3, 2, [&c](kestrola::hw::testing::Fx2Request& r) {
            const std::vector<uint8_t> bytes{0x34, 0x12};
            r.reply(std::span<const uint8_t>(bytes).first(c.answered));
            return S_OK;
        });
        uint8_t buffer[2] = {};
        EXPECT_EQ(ccd.ReadControllerData(0x50, buffer, 2), c.expected);
    }
}

TEST_F(OemCcdTest, ResultsBeforeInitFailCleanly) {
    board(Head::tc241);
    auto results = newResults();
    EXPECT_EQ(getResult(results.get()), E_FAIL);
    EXPECT_TRUE(bulkReads().empty());
}

// A descendant whose chip record asks for more than the board's buffer.
class HugeChip : public CQVOEMCCD {
public:
    using CQVOEMCCD::CQVOEMCCD;
    void growChip() {
        m_chipInfo.activeX = 4000;
        m_chipInfo.activeY = 2000;
    }
};

TEST_F(OemCcdTest, AFrameAboveTheBufferIsRefusedBeforeAnyRead) {
    writeTables("");
    auto& ccd = board<HugeChip>(Head::tc241);
    ASSERT_EQ(run(qv_std_init), S_OK);
    ccd.growChip();
    EXPECT_EQ(run(qv_std_detector_get_data), E_FAIL);
    EXPECT_TRUE(bulkReads().empty());
    EXPECT_TRUE(ccd.FrameBuffer().empty());
}

TEST_F(OemCcdTest, ListsEndWithTheirEndMarkers) {
    board(Head::tc241);
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Gain 0");
    int entries = 1;
    while (run(qv_std_detector_get_next_available_gain) == S_OK &&
           outputDouble(qv_pid_value_token) != -1)
        ++entries;
    EXPECT_EQ(entries, 64);  // Gain 0 to Gain 1008
    EXPECT_EQ(outputText(qv_pid_short_description), u"End Of List");
    ASSERT_EQ(run(qv_std_mcd_get_next_available_adc), S_OK);
    EXPECT_EQ(outputText(qv_pid_long_description), u"End Of List");
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), -1);
    EXPECT_EQ(outputText(qv_pid_short_description), u"End of List");
    EXPECT_EQ(outputDouble(qv_pid_parameter_value), -1.0);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_status), 0);
    // Board values come back through the reply word.
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, Variant(int32_t(48))}}), S_OK);
    ASSERT_EQ(run(qv_std_detector_read_gain), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_gain), 48);
    EXPECT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_integration_time, Variant(100.0)}}),
              E_POINTER);  // no converter
}

// The exposure goes as the low 16 bits of the whole number of milliseconds,
// defined for any time (2^63 + 2048 ms was an undefined conversion).
TEST_F(OemCcdTest, TheExposureGoesAsTheLowSixteenBitsOfTheWholeMilliseconds) {
    board(Head::tc241);
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuSeconds, 1000.0}, {qvuMilliseconds, 1.0}};
    detector_->SetConverter(converter.get());
    for (const auto& [seconds, word] : {std::pair{0.1009, 100}, {70.0, 4464}, {-0.0015, 65535},
                                        {9223372036854777.856, 2048}}) {
        const size_t before = persona_->board().requests(0xB0, 21).size();
        ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                      {{qv_pid_integration_time, Variant(seconds)},
                       {qv_pid_units_default, Variant(int32_t(qvuSeconds))}}),
                  S_OK);
        const auto sent = persona_->board().requests(0xB0, 21);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().value, word) << seconds;
    }
}

// The set point goes in whole kelvins; one that no 32-bit integer holds, or
// no number, fails the command and sends nothing. Without a converter
// nothing is sent and the command succeeds.
TEST_F(OemCcdTest, ASetPointBeyondTheIntegersFailsAndSendsNothing) {
    board(Head::tc241);
    const auto setPoint = [&](double celsius) {
        return run(qv_std_detector_set_temperature_set_point,
                   {{qv_pid_temperature, Variant(celsius)},
                    {qv_pid_device_number, Variant(int32_t(0))}});
    };
    detector_->SetDefaultUnit(qvutTemperature, qvuDegreesCelcius);
    EXPECT_EQ(setPoint(-20.4), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB0, 25).empty()) << "no converter";
    auto converter = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    detector_->SetConverter(converter.get());
    ASSERT_EQ(setPoint(-20.4), S_OK);
    ASSERT_EQ(persona_->board().requests(0xB0, 25).size(), 1u);
    EXPECT_EQ(persona_->board().requests(0xB0, 25).at(0).value, 253);
    for (const double celsius : {1e12, -1e12, std::nan("")}) {
        SCOPED_TRACE(celsius);
        EXPECT_TRUE(FAILED(setPoint(celsius)));
        EXPECT_EQ(persona_->board().requests(0xB0, 25).size(), 1u);
    }
}

// --- Varenna -------------------------------------------------------------------

TEST_F(OemCcdTest, VarennaParametersReachTheHeadAndItsMemory) {
    auto& ccd = board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    auto set = [&](int32_t token, double value) {
        return run(qv_std_set_controller_specific_parameter,
                   {{qv_pid_value_token, Variant(token)}, {qv_pid_parameter_value, Variant(value)}});
    };
    auto get = [&](int32_t token) {
        EXPECT_EQ(run(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(token)}}),
                  S_OK);
        return outputDouble(qv_pid_parameter_value);
    };
    ASSERT_EQ(set(1001, 1.0), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 39).at(0).value, 1258);
    EXPECT_NEAR(get(1001), 1258 * 0.000795, 1e-9);

    persona_->board().clearLog();
    const auto beforeRedOffset = clock_.elapsed();
    ASSERT_EQ(set(1002, -2.4), S_OK);
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4010, 0xEE}, {0x4011, 0x13}}));
    EXPECT_EQ(clock_.elapsed() - beforeRedOffset, std::chrono::milliseconds(10))
        << "the pause between the two bytes";
    EXPECT_DOUBLE_EQ(get(1002), -2.4);
    // Values beyond 32 bits of counts are held to the range before their bits go.
    persona_->board().clearLog();
    ASSERT_EQ(set(1001, 1e12), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB0, 39).at(0).value, 0xFFFF);
    ASSERT_EQ(set(1002, 1e12), S_OK);
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4010, 0xFF}, {0x4011, 0xFF}}));
    ASSERT_EQ(set(1001, 1.0), S_OK);

    for (auto [token, value] : {std::pair{1003, 12.0}, {1005, 777.0}, {1006, 1234.0}}) {
        ASSERT_EQ(set(token, value), S_OK);
        EXPECT_DOUBLE_EQ(get(token), value) << token;
    }
    ASSERT_EQ(set(1004, 1.0), S_OK);
    EXPECT_EQ(persona_->headMemory().memory().bytes(10, 2), (std::vector<uint8_t>{0xEA, 0x04}));
    EXPECT_EQ(persona_->headMemory().memory().bytes(14, 2), (std::vector<uint8_t>{0xD2, 0x04}));

    // The enumeration answers each parameter's value through the get command.
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_value_token), 1001);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Bias");
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 1258 * 0.000795, 1e-9);
    // An unknown token does nothing.
    const size_t before = persona_->board().requests().size();
    ASSERT_EQ(set(5, 1.0), S_OK);
    EXPECT_EQ(persona_->board().requests().size(), before);
    (void)ccd;
}

// Regression: a head-memory value no 32-bit integer holds (a serial number of
// 5e9, NaN) was written into the head as 0 and answered S_OK.
TEST_F(OemCcdTest, VarennaHeadMemoryRefusesAValueNoIntegerHolds) {
    board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    auto set = [&](int32_t token, double value) {
        return run(qv_std_set_controller_specific_parameter,
                   {{qv_pid_value_token, Variant(token)}, {qv_pid_parameter_value, Variant(value)}});
    };
    for (const int32_t token : {1003, 1005, 1006}) {
        ASSERT_EQ(set(token, 52.0), S_OK) << token;
        persona_->board().clearLog();
        for (const double bad : {5e9, -5e9, std::nan("")}) {
            SCOPED_TRACE(testing::Message() << token << " " << bad);
            EXPECT_EQ(set(token, bad), E_INVALIDARG);
            EXPECT_TRUE(persona_->board().requests(0xB3).empty()) << "nothing reaches the head";
        }
        ASSERT_EQ(run(qv_std_get_controller_specific_parameter,
                      {{qv_pid_value_token, Variant(token)}}),
                  S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 52.0) << token;
    }
    // Beyond 16 bits a word keeps its low 16 bits, as the head stores it.
    ASSERT_EQ(set(1006, 70000.0), S_OK);
    EXPECT_EQ(persona_->headMemory().memory().bytes(14, 2), (std::vector<uint8_t>{0x70, 0x11}));
}

// A parameter value that is no number, or none at all, is refused for each
// of the six parameters and reaches neither the board nor the head; the
// value kept before stays.
TEST_F(OemCcdTest, VarennaParameterValueThatIsNoNumberIsRefusedUnsent) {
    board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    ASSERT_EQ(run(qv_std_set_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(1002))},
                   {qv_pid_parameter_value, Variant(1.5)}}),
              S_OK);
    for (int32_t token = 1001; token <= 1006; ++token) {
        // A text, NaN, or no value at all (empty).
        for (const Variant& value : {Variant(u"twelve"), Variant(std::nan("")), Variant()}) {
            SCOPED_TRACE(testing::Message() << token << " type " << value.vt);
            persona_->board().clearLog();
            const HRESULT hr =
                !value.isEmpty() ? run(qv_std_set_controller_specific_parameter,
                                       {{qv_pid_value_token, Variant(token)},
                                        {qv_pid_parameter_value, value}})
                                 : run(qv_std_set_controller_specific_parameter,
                                       {{qv_pid_value_token, Variant(token)}});
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_TRUE(persona_->board().requests().empty()) << "nothing was sent";
            EXPECT_TRUE(persona_->registerWrites().empty());
        }
    }
    ASSERT_EQ(run(qv_std_get_controller_specific_parameter,
                  {{qv_pid_value_token, Variant(int32_t(1002))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 1.5);
}

// The head is fixed: init asks the board nothing about it, loads the ICX414
// tables and makes the full chip 659 x 492 at bins 1; the chip record keeps
// those pixels, every other field 0; the gains are Gain 0 to Gain 63.
TEST_F(OemCcdTest, VarennaInitTakesTheFixedIcx414Head) {
    writeTables("");
    writeTables("ICX414", "UWP@4100,14;");
    auto& ccd = board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(persona_->board().requests(0xB6).empty()) << "no sensor detection";
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4100, 0x14}, {0x4200, 2}, {0x4300, 3}}));
    const CQVAreaInfo* chip = ccd.FullChipArea();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(std::tuple(chip->areaNumber, chip->xOrigin, chip->yOrigin, chip->xSize, chip->ySize,
                         chip->xBin, chip->yBin),
              std::tuple(0u, 0, 0, 659, 492, 1, 1));
    EXPECT_EQ(ccd.SensorType(), 3);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(outputText(qv_pid_firmware_version), u"Varenna Controller(ICX414)");
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 659);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeY_pixels), 492);
    for (const auto id : {qv_pid_ccd_serial_before_pixels, qv_pid_ccd_parallel_after_pixels,
                          qv_pid_min_temp, qv_pid_max_gain, qv_pid_ccd_serial_pixels})
        EXPECT_EQ(outputDouble(id), 0) << id;
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    EXPECT_EQ(outputText(qv_pid_short_description), u"Gain 0");
    int entries = 1;
    std::u16string last;
    while (run(qv_std_detector_get_next_available_gain) == S_OK &&
           outputDouble(qv_pid_value_token) != -1) {
        last = outputText(qv_pid_short_description);
        ++entries;
    }
    EXPECT_EQ(entries, 64);
    EXPECT_EQ(last, u"Gain 63");
    // A table of the head missing fails the init.
    std::filesystem::remove(tables_ / "ScanRamICX414");
    EXPECT_EQ(run(qv_std_init), E_FAIL);
}

// Regression: the head memory getters took a read the head answered short as a
// reading of 0 and answered it as the parameter's value.
TEST_F(OemCcdTest, VarennaHeadValuesAnsweredShortFailWithoutAValue) {
    board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    persona_->board().on(0xB3, 2, [](kestrola::hw::testing::Fx2Request& r) {
        const uint8_t half[1] = {0x34};
        r.reply(half);
        return S_OK;
    });
    for (const int32_t token : {1003, 1004, 1005, 1006}) {
        SCOPED_TRACE(token);
        EXPECT_TRUE(FAILED(
            run(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(token)}})));
        EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_EMPTY);
        EXPECT_EQ(output(qv_pid_parameter_last_set_value).vt, VT_EMPTY);
    }
    // The bias the board itself holds, answered short, likewise.
    persona_->board().on(0xB0, 40, [](kestrola::hw::testing::Fx2Request& r) {
        const uint8_t half[1] = {0x34};
        r.reply(half);
        return S_OK;
    });
    EXPECT_TRUE(FAILED(
        run(qv_std_get_controller_specific_parameter, {{qv_pid_value_token, Variant(int32_t(1001))}})));
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_EMPTY);
}

TEST_F(OemCcdTest, VarennaCorrectsRowsByTheirOverscanAndBinsInHardware) {
    writeTables("ICX414");
    writeFile("PixelRamICX414Bin2X2", "UWP@4500,22;");
    writeFile("ScanRamICX414Bin2X2", "UWP@4600,22;");
    auto& ccd = board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 659, 2}});
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    // Row r: samples r*696 + c, less the mean of samples 671-686 minus 512.
    const auto values = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(values.size(), 659u * 2);
    EXPECT_EQ(values[0], 0 - 166);
    EXPECT_EQ(values[658], 658 - 166);
    EXPECT_EQ(values[659], 0 - 166);

    persona_->board().clearLog();
    ccd.SetBinning(2, 2);
    // The binned pixel and scan tables, and the head's own start state.
    EXPECT_EQ(persona_->registerWrites(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x4500, 0x22}, {0x4600, 0x22}, {0x4300, 3}}));
    EXPECT_EQ(ccd.FullChipArea()->Columns(), 329);
    auto layout = persona_->frames().layout();
    layout.width = 348;
    layout.height = 246;
    persona_->frames().setLayout(layout);
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    ASSERT_EQ(run(qv_std_detector_get_data), S_OK);
    uint32_t moved = 0;
    for (uint32_t n : bulkReads()) moved += n;
    EXPECT_EQ(moved, 348u * 246 * 2 / 1024 * 1024 + 1024);
}

// Each binning loads its own pixel and scan tables (the start state is the
// head's), and a binning without tables of its own loads the head's plain ones.
TEST_F(OemCcdTest, VarennaBinningsLoadTheirOwnTables) {
    writeTables("ICX414", "UWP@4100,01;");
    const std::vector<std::pair<std::string, uint8_t>> binned = {
        {"Bin2X2", 0x22}, {"Bin3X3", 0x33}, {"Bin3X43", 0x43}, {"Bin4x4", 0x44}, {"Bin4x129", 0x49}};
    for (const auto& [suffix, mark] : binned) {
        char pixel[32], scan[32];
        std::snprintf(pixel, sizeof pixel, "UWP@4500,%02X;", mark);
        std::snprintf(scan, sizeof scan, "UWP@4600,%02X;", mark);
        writeFile("PixelRamICX414" + suffix, pixel);
        writeFile("ScanRamICX414" + suffix, scan);
    }
    auto& ccd = board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    ASSERT_EQ(run(qv_std_init), S_OK);
    struct Case {
        int32_t xBin, yBin;
        uint16_t pixelRegister;
        uint8_t mark, scanMark;
    };
    for (const Case& c :
         {Case{3, 3, 0x4500, 0x33, 0x33}, {3, 43, 0x4500, 0x43, 0x43}, {4, 4, 0x4500, 0x44, 0x44},
          {4, 129, 0x4500, 0x49, 0x49}, {2, 7, 0x4500, 0x22, 0x22}, {3, 5, 0x4100, 0x01, 0x02},
          {4, 2, 0x4100, 0x01, 0x02}, {1, 2, 0x4100, 0x01, 0x02}}) {
        SCOPED_TRACE(testing::Message() << c.xBin << "x" << c.yBin);
        persona_->board().clearLog();
        ASSERT_EQ(ComErrorStatus([&] { return ccd.SetBinning(c.xBin, c.yBin); }), S_OK);
        const auto writes = persona_->registerWrites();
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes[0], std::pair(c.pixelRegister, c.mark));
        EXPECT_EQ(writes[1].second, c.scanMark) << "the scan table of the same binning";
        EXPECT_EQ(writes[2], std::pair(uint16_t(0x4300), uint8_t(3))) << "the head's start state";
        EXPECT_EQ(ccd.FullChipArea()->xBin, c.xBin);
        EXPECT_EQ(ccd.FullChipArea()->yBin, c.yBin);
        EXPECT_EQ(ccd.FullChipArea()->Columns(), 659 / c.xBin);
        EXPECT_EQ(ccd.FullChipArea()->Rows(), 492 / c.yBin);
    }
    // The same bins again send nothing.
    persona_->board().clearLog();
    ASSERT_EQ(ComErrorStatus([&] { return ccd.SetBinning(1, 2); }), S_OK);
    EXPECT_TRUE(persona_->registerWrites().empty());
}

// Binned by 2, a row is 348 samples: the reference pixels are the 8 from
// sample 335 of each row, and every value is the sample less their mean
// minus 512.
TEST_F(OemCcdTest, VarennaBinnedRowsTakeTheirReferenceFromTheBinnedOverscan) {
    writeTables("ICX414");
    writeFile("PixelRamICX414Bin2X2", "UWP@4500,22;");
    writeFile("ScanRamICX414Bin2X2", "UWP@4600,22;");
    auto& ccd = board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_EQ(ComErrorStatus([&] { return ccd.SetBinning(2, 2); }), S_OK);
    auto layout = persona_->frames().layout();
    layout.width = 348;
    layout.height = 246;
    persona_->frames().setLayout(layout);
    // Row r holds samples 348 r + c: the mean of 335..342 is 338 (integer).
    persona_->frames().setPixels([](uint32_t x, uint32_t y, uint32_t) {
        return x + (y % 2) * 348 + (x >= 335 && x < 343 && y == 1 ? 3 : 0);
    });
    defineAreas({{1, 1, 329, 2}});
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    const auto values = elements(results.get(), u"0001:AREA1:1");
    ASSERT_EQ(values.size(), 329u * 2);
    // Row 0: offset 338 - 512; row 1: samples 348 + c, reference mean 348 + 341.
    EXPECT_EQ(values[0], 0 + 174);
    EXPECT_EQ(values[328], 328 + 174);
    EXPECT_EQ(values[329], 0 + 171);
    EXPECT_EQ(values[657], 328 + 171);
}

// Regression: a binning whose table files were missing still shrank the frame
// the host reads, while the board went on sending it unbinned.
TEST_F(OemCcdTest, VarennaBinningWithoutItsTablesFailsAndKeepsTheFrame) {
    writeTables("ICX414");
    auto& ccd = board<CQVOEMVarennaCCDCtrlr>(Head::icx414);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_TRUE(FAILED(ComErrorStatus([&] { return ccd.SetBinning(2, 2); })));
    EXPECT_EQ(ccd.FullChipArea()->Columns(), 659);
    // With the files in place the same request bins.
    writeFile("PixelRamICX414Bin2X2", "UWP@4500,22;");
    writeFile("ScanRamICX414Bin2X2", "UWP@4600,22;");
    EXPECT_EQ(ComErrorStatus([&] { return ccd.SetBinning(2, 2); }), S_OK);
    EXPECT_EQ(ccd.FullChipArea()->Columns(), 329);
}

// A sample width the board cannot deliver is told to the user, and the
// acquisition hands out nothing.
class OemProbe : public CQVOEMCCD {
public:
    using CQVOEMCCD::CQVOEMCCD;
    void setBytesPerSample(int16_t bytes) { m_bytesPerSample = bytes; }
};

TEST_F(OemCcdTest, TheBoardTellsTheUserOfASampleWidthItCannotRead) {
    writeTables("");
    auto& ccd = board<OemProbe>(Head::tc241);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{0, 0, 753, 244}});
    ccd.setBytesPerSample(3);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    QVHeadlessErrorPrompt().ClearLog();
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(dataObjectCount(results.get()), 0);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Unsupported Data Type");
    EXPECT_EQ(asked[0].caption, u"Error");
}

class VarennaProbe : public CQVOEMVarennaCCDCtrlr {
public:
    using CQVOEMVarennaCCDCtrlr::CQVOEMVarennaCCDCtrlr;
    void setBytesPerSample(int16_t bytes) { m_bytesPerSample = bytes; }
};

TEST_F(OemCcdTest, VarennaTellsTheUserOfASampleWidthItCannotRead) {
    writeTables("ICX414");
    auto& ccd = board<VarennaProbe>(Head::icx414);
    ASSERT_EQ(run(qv_std_init), S_OK);
    defineAreas({{1, 1, 659, 2}});
    ccd.setBytesPerSample(3);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    QVHeadlessErrorPrompt().ClearLog();
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Unsupported Data Type");
    EXPECT_EQ(asked[0].caption, u"Error");
}

// --- Amberwick -----------------------------------------------------------------

TEST_F(OemCcdTest, AmberwickHandsOutAFreshFullChipObjectEachTime) {
    writeTables("");
    board<CQVOEMAmberwickCCDCtrlr>(Head::tc255p);
    ASSERT_EQ(run(qv_std_init), S_OK);
    for (int acquisition = 0; acquisition < 2; ++acquisition) {
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        const auto values = elements(results.get(), u"AREA0");
        ASSERT_EQ(values.size(), 324u * 244);
        EXPECT_EQ(values[0], 21 + acquisition);          // frame sample 21
        EXPECT_EQ(values[324], 336 + 21 + acquisition);  // rows 336 samples apart
        // Row k is samples 336k + 21 on: the 12 dummy and 9 leading samples of
        // a row never show, and nothing is read past the 336 x 244 frame.
        for (int32_t k = 0; k < 244; ++k)
            for (int32_t c = 0; c < 324; ++c) {
                const int32_t sample = 336 * k + 21 + c;
                if (sample >= 336 * 244) continue;
                ASSERT_EQ(values[size_t(k) * 324 + size_t(c)], (sample + acquisition) & 0xFFFF)
                    << "row " << k << ", column " << c;
            }
    }
    EXPECT_EQ(persona_->framesSent(), 2);
}

// An Amberwick board whose port C pin 2 reads low is set up as a TC341 head:
// its tables, name and geometry, with rows still cut at dummy pixels + 9.
TEST_F(OemCcdTest, AnAmberwickBoardWithPin2LowIsSetUpAsATc341) {
    writeTables("");
    writeTables("TC341", "UWP@4100,41;");
    auto& ccd = board<CQVOEMAmberwickCCDCtrlr>(Head::tc341);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(ccd.SensorType(), 1);
    EXPECT_EQ(persona_->registerValue(0x4100), 0x41);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(outputText(qv_pid_firmware_version), u"Pivett 2 Controller (TC341)");
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    const auto values = elements(results.get(), u"AREA0");
    ASSERT_EQ(values.size(), 754u * 242);
    EXPECT_EQ(values[0], 21);
    EXPECT_EQ(values[754], 766 + 21);  // rows 754 + 12 samples apart
}

// The object handed out belongs to the results: when no new one can be
// made for the next acquisition, that acquisition fails instead of writing
// into the object the earlier results hold.
TEST_F(OemCcdTest, AmberwickNeverWritesIntoAnObjectItHandedOut) {
    writeTables("");
    board<CQVOEMAmberwickCCDCtrlr>(Head::tc255p);
    ASSERT_EQ(run(qv_std_init), S_OK);
    auto first = newResults(), second = newResults();
    kestrola::com::ClassRegistry::instance().resetForTests();  // no new data objects
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    getResult(first.get());
    const auto kept = elements(first.get(), u"AREA0");
    ASSERT_EQ(kept.size(), 324u * 244);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    EXPECT_TRUE(FAILED(getResult(second.get())));
    EXPECT_EQ(elements(first.get(), u"AREA0"), kept);
    EXPECT_EQ(dataObjectCount(second.get()), 0);
}

// An Amberwick board switched to a second ADC, or to samples of a width it
// does not copy: the user is told in a message box and the result fails
// without handing out data.
class AmberwickProbe : public CQVOEMAmberwickCCDCtrlr {
public:
    using CQVOEMAmberwickCCDCtrlr::CQVOEMAmberwickCCDCtrlr;
    void set(int32_t adc, int16_t bytesPerSample) {
        m_adc = adc;
        m_bytesPerSample = bytesPerSample;
    }
};

TEST_F(OemCcdTest, AmberwickTellsTheUserOfAnAdcOrSampleWidthItCannotRead) {
    writeTables("");
    auto& ccd = board<AmberwickProbe>(Head::tc255p);
    ASSERT_EQ(run(qv_std_init), S_OK);
    struct Case {
        int32_t adc;
        int16_t bytes;
        std::u16string text, caption;
    };
    for (const Case& c : {Case{1, 2, u"Different ADC's not handled!!!", u"ERROR"},
                          Case{0, 3, u"Unsupported Data Type", u"Error"}}) {
        SCOPED_TRACE(c.adc);
        ccd.set(c.adc, c.bytes);
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        QVHeadlessErrorPrompt().ClearLog();
        auto results = newResults();
        EXPECT_TRUE(FAILED(getResult(results.get())));
        EXPECT_EQ(dataObjectCount(results.get()), 0);
        const auto asked = QVHeadlessErrorPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, c.text);
        EXPECT_EQ(asked[0].caption, c.caption);
    }
}

TEST_F(OemCcdTest, TheSelectionCreatesTheOemClassesByControllerType) {
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    board(Head::tc241);
    qvstream stream;
    stream.SetCommInterface(port_.get());
    const std::string connection = "U:,7,";
    for (auto [type, name] : {std::pair{2, u"Pivett Controller (TC241)"},
                              {3, u"Amberwick Controller (TC255p)"},
                              {14, u"Varenna Controller(ICX414)"},
                              {16, u"Brindle Controller(TC285)"}}) {
        QVControllerContext context{stream, type, 0, connection};
        QVControllerClass used;
        auto made = QVCreateUSBController(0, type, context, &used);
        ASSERT_TRUE(made) << type;
        EXPECT_EQ(made->GetControllerName(), name);
        EXPECT_EQ(used.setsDeviceName, type == 16);
    }
    QVControllerContext context{stream, 0, 0, connection};
    QVControllerClass used;
    auto camera = QVCreateUSBController(1, 6, context, &used);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->GetControllerName(), u"Brindle Controller(TC285)");
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace usb_ccd_testing
