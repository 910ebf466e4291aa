#include <gtest/gtest.h>

#include <algorithm>

#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/mono/quadrel_usb_controller.h"
#include "hardware/QVHardware/mono/varenna_usb_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/mono/stand_in_wheel.h"
#include "hardware/QVHardware/tests/mono/usb_board_fixture.h"
#include "hardware/QVHardware/tests/support/usb_reconnect.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/quadrel_usb_persona.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/com/error_info.h"

namespace {

using kestrola::com::Variant;
using Controller = CQVQuadrelUSBCtrlr;

TEST(QuadrelUsbErrors, LastErrorsAreMasterFromHexEightyAndUnknownCodesSaySo) {
    EXPECT_EQ(Controller::DescribeLastError(0x85),
              "GetLastError[0x85]: Error from Master: Invalid filter wheel position");
    EXPECT_EQ(Controller::DescribeLastError(0x2B),
              "GetLastError[0x2B]: Error from Satellite: Unknown=0x2B");
    EXPECT_EQ(Controller::DescribeLastError(0x01),
              "GetLastError[0x01]: Error from Satellite: No mono available for commands");
}

TEST(QuadrelUsbErrors, TheInitialisationPacketIsCheckedAndItsEntriesCounted) {
    const uint8_t one[] = {0xAA};
    EXPECT_EQ(Controller::DescribeInitializationPacket(one, 1),
              "Malformed Initialization Error Code Packet: Packet Size = 1");
    const uint8_t wrong[] = {0x55, 2, 0, 0};
    EXPECT_EQ(Controller::DescribeInitializationPacket(wrong, 4),
              "Malformed Initialization Error Code Packet: 1st byte not 0xAA");
    const uint8_t single[] = {0xAA, 1, 4, 2};
    EXPECT_EQ(Controller::DescribeInitializationPacket(single, 4), "");
    std::vector<uint8_t> many = {0xAA, 40};
    for (int i = 0; i < 31; ++i) many.insert(many.end(), {4, 2});
    const std::string report = Controller::DescribeInitializationPacket(many.data(), 64);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 31);
    const std::string last = "31. Dev(2) Slit Entrance Axial, Error (0x04): Slit homing error\r\n";
    ASSERT_GE(report.size(), last.size());
    EXPECT_EQ(report.substr(report.size() - last.size()), last);
}

class QuadrelUsbTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        board_ = usb_.addLibraryBoard(1042, u"QU1");
        board_->onControl = [this](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                   uint32_t* length) -> HRESULT {
            setups_.push_back(setup);
            if (setup.request == 0xB2 && setup.index == 0 && setup.direction == 1) {
                if (failLastError_) return E_FAIL;
                if (silentLastError_) {
                    *length = 0;
                    return S_OK;
                }
                data[0] = lastError_;
                *length = 1;
                return S_OK;
            }
            if (setup.request == 0xB2 && setup.index == 1) {
                const uint32_t n = std::min<uint32_t>(*length, uint32_t(packet_.size()));
                std::copy(packet_.begin(), packet_.begin() + n, data);
                *length = n;
                return S_OK;
            }
            sent_.push_back(setup.index);
            if (failCommands_) return E_FAIL;
            if (setup.direction == 1) data[0] = 2;
            return S_OK;
        };
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"U:,1042,")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<Controller>(stream);
    }
    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> board_;
    kestrola::com::ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<Controller> controller_;
    uint8_t lastError_ = 0;
    bool failLastError_ = false;
    bool silentLastError_ = false;
    bool failCommands_ = false;
    std::vector<uint8_t> packet_;
    std::vector<uint16_t> sent_;
    std::vector<kestrola::hw::UsbControlSetup> setups_;  // every request, last-error reads too
};

TEST_F(QuadrelUsbTest, ATransferAsksForTheLastErrorAndAnswersOneForABoardError) {
    uint8_t mirror = 0;
    EXPECT_EQ(controller_->BoardRead8(Controller::kReadB3, 3, &mirror), S_OK);
    EXPECT_EQ(mirror, 2);
    lastError_ = 0x85;
    EXPECT_EQ(controller_->BoardWrite8(Controller::kWriteB3, 22, 3), Controller::kBoardError);
    // Unknown kinds send nothing.
    const size_t before = sent_.size();
    EXPECT_EQ(controller_->BoardCommand(0, 19), Controller::kBoardError);
    EXPECT_EQ(controller_->BoardCommand(5, 19), Controller::kBoardError);
    EXPECT_EQ(sent_.size(), before);
    EXPECT_EQ(sent_, (std::vector<uint16_t>{3, 22}));
}

// A single transfer keeps the value field the previous request left; a
// block read prepares the request block in place with value 0, so the
// transfers after it carry 0 again.
TEST_F(QuadrelUsbTest, ABlockReadLeavesValueZeroForTheTransfersAfterIt) {
    const auto lastValue = [&](uint8_t request, uint16_t index) {
        for (auto it = setups_.rbegin(); it != setups_.rend(); ++it)
            if (it->request == request && it->index == index) return int(it->value);
        return -1;
    };
    uint8_t bytes[4] = {};
    uint16_t group = 2;
    ASSERT_EQ(controller_->BoardTransfer32(Controller::kReadB3, 15, bytes, &group), S_OK);
    EXPECT_EQ(lastValue(0xB3, 15), 2);
    uint8_t mirror = 0;
    ASSERT_EQ(controller_->BoardRead8(Controller::kReadB3, 3, &mirror), S_OK);
    EXPECT_EQ(lastValue(0xB3, 3), 2);
    packet_ = {0xAA, 0x01};
    controller_->ChkForInitializationErrors();
    EXPECT_EQ(lastValue(0xB2, 1), 0);
    ASSERT_EQ(controller_->BoardRead8(Controller::kReadB3, 3, &mirror), S_OK);
    EXPECT_EQ(lastValue(0xB3, 3), 0);
}

// After a reconnection (the old port closed, a new one opened on the same
// board) the board transfers go over the new stream's port.
TEST_F(QuadrelUsbTest, AReplacedStreamCarriesTheBoardTransfers) {
    qvhardware_testing::ReconnectUsb(*controller_, 1042, &port_);
    uint8_t mirror = 0;
    EXPECT_EQ(controller_->BoardRead8(Controller::kReadB3, 3, &mirror), S_OK);
    EXPECT_EQ(mirror, 2);
    EXPECT_EQ(sent_, (std::vector<uint16_t>{3}));
    controller_.reset();
}

TEST_F(QuadrelUsbTest, ALastErrorThatCannotBeReadIsItsOwnResultNotABoardError) {
    failLastError_ = true;
    EXPECT_TRUE(FAILED(controller_->CheckBoardLastError()));
    EXPECT_NE(controller_->CheckBoardLastError(), Controller::kBoardError);
}

// A refused transfer and a board that gives no last-error byte are both a
// failed transfer: the USB status is written with the request, a missing
// error byte reads as 0xFF, an unknown error of the master.
TEST_F(QuadrelUsbTest, ARefusedTransferOrAMissingLastErrorByteFailsTheTransfer) {
    struct Probe : Controller {
        using Controller::Controller;
        std::u16string recorded() { return m_ErrHandler.GetDescription(); }
    };
    qvstream stream;
    stream.SetCommInterface(port_.get());
    Probe probe(stream);
    probe.SetCurrentCommand(qv_std_init, 1);
    struct Case {
        bool refuse, silent;
        std::vector<std::u16string> texts;
    } const cases[] = {
        {true, false,
         {u"USB Cmd Error (0x", u"during qvStdCmdSet [SendCommandEx][",
          u"[Request=0xB3][Index=0x0003][Value=0x0000][Dir=0x01]"}},
        {false, true,
         {u"GetLastError[0xFF]: during qvStdCmdSet [SendCommandEx][",
          u"GetLastError[0xFF]: Error from Master: Unknown=0xFF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refuse);
        failCommands_ = c.refuse;
        silentLastError_ = c.silent;
        uint8_t mirror = 7;
        EXPECT_EQ(probe.BoardRead8(Controller::kReadB3, 3, &mirror), Controller::kBoardError);
        const std::u16string text = probe.recorded();
        for (const std::u16string& part : c.texts)
            EXPECT_NE(text.find(part), std::u16string::npos)
                << std::string(part.begin(), part.end()) << " in "
                << std::string(text.begin(), text.end());
    }
}

TEST_F(QuadrelUsbTest, AnInitialisationErrorPacketIsShownThroughThePrompt) {
    QVHeadlessErrorPrompt().ClearLog();
    packet_ = {0xAA, 2, 1, 0, 4, 3};
    EXPECT_EQ(controller_->ChkForInitializationErrors(), S_OK);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Initialization Error!");
    EXPECT_NE(asked[0].text.find(u"2. Dev(3) Slit Entrance Lateral, Error (0x04)"),
              std::u16string::npos);
    packet_ = {0xAA, 1, 1, 0};
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(controller_->ChkForInitializationErrors(), S_OK);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
}

// The packet's report: malformed packets name their fault, a single entry
// is not shown, and at most 31 entries are listed.
TEST_F(QuadrelUsbTest, TheInitialisationPacketReportNamesMalformedPacketsAndKeepsToThirtyOneLines) {
    std::vector<uint8_t> forty = {0xAA, 40};
    for (int i = 0; i < 31; ++i) forty.insert(forty.end(), {uint8_t(i % 7), uint8_t(i % 9)});
    struct Case {
        std::vector<uint8_t> packet;
        std::string report;
    };
    const Case cases[] = {
        {{0xAA}, "Malformed Initialization Error Code Packet: Packet Size = 1"},
        {{0x55, 2, 1, 0}, "Malformed Initialization Error Code Packet: 1st byte not 0xAA"},
        {{0xAA, 0}, ""},
        {{0xAA, 1, 1, 0}, ""},
        {{0xAA, 2, 1, 0, 9, 8},
         "1. Dev(0) Mono, Error (0x01): Course sensor not found\r\n"
         "2. Dev(8) Unknown, Error (0x09): Unknown Error Code\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(Controller::DescribeInitializationPacket(c.packet.data(),
                                                           uint32_t(c.packet.size())),
                  c.report);
    }
    const std::string report =
        Controller::DescribeInitializationPacket(forty.data(), uint32_t(forty.size()));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 31);
    EXPECT_EQ(report.rfind("31. Dev(3) Slit Entrance Lateral, Error (0x02): Fine sensor not found"),
              report.size() - 71);
}

TEST_F(QuadrelUsbTest, LastErrorsAreDecodedAsMasterOrSatelliteErrors) {
    EXPECT_EQ(Controller::DescribeLastError(0x85),
              "GetLastError[0x85]: Error from Master: Invalid filter wheel position");
    EXPECT_EQ(Controller::DescribeLastError(0x2B),
              "GetLastError[0x2B]: Error from Satellite: Unknown=0x2B");
    EXPECT_EQ(Controller::DescribeLastError(42),
              "GetLastError[0x2A]: Error from Satellite: An error was encountered during the "
              "turret flip");
    EXPECT_EQ(Controller::DescribeLastError(0x80), "GetLastError[0x80]: Error from Master: Unknown=0x80");
    EXPECT_EQ(Controller::DescribeLastError(160),
              "GetLastError[0xA0]: Error from Master: A LIN communication timeout occurred during "
              "configuration activity");
    EXPECT_EQ(Controller::DescribeLastError(161), "GetLastError[0xA1]: Error from Master: Unknown=0xA1");
}

// The controller on a board persona with a monochromator: nanometres, base
// grating 1200, current 600, limits 0 to 2000 nm; slits in millimetres,
// limits 0 to 2.
class QuadrelUsbControllerTest : public qvhardware_mono_testing::UsbBoardTest<Controller> {
protected:
    QuadrelUsbControllerTest() : UsbBoardTest(1042, u"QU1") {}
    // The port closes while the persona still answers.
    ~QuadrelUsbControllerTest() override { port_.reset(); }

    void AnswerOnBoard() override {
        persona_ = std::make_unique<kestrola::hw::testing::QuadrelUsbPersona>(board_);
    }
    void SetUp() override {
        UsbBoardTest::SetUp();
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<Controller>(stream);
        mono_ = kestrola::com::makeObject<qvhardware_mono_testing::StandInMono>(0);
        mono_->SetHardware(QVSYSTEMLIBLib::qvpMonoBaseUnits,
                           int32_t(QVSYSTEMLIBLib::qvuNanometers));
        mono_->SetHardware(QVSYSTEMLIBLib::qvpMonoBaseGrating, 1200.0);
        mono_->SetHardware(QVSYSTEMLIBLib::qvpMonoCurrentGrating, 600.0);
        mono_->SetHardware(QVSYSTEMLIBLib::qvpMonoMinLimit, 0.0);
        mono_->SetHardware(QVSYSTEMLIBLib::qvpMonoMaxLimit, 2000.0);
        for (int32_t slit = 0; slit < 6; ++slit) {
            mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitBaseUnits, slit,
                           double(QVSYSTEMLIBLib::qvuMillimeters));
            mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitStepsPerUnit, slit, 1000.0);
            mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitMinLimit, slit, 0.0);
            mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitMaxLimit, slit, 2.0);
        }
        ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    }
    HRESULT init(bool force) {
        return run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_force_init, Variant(force)},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<QVSYSTEMLIBLib::IQVSystemReqd*>(mono_.get())))}});
    }
    std::vector<uint8_t> codes(size_t from) {
        std::vector<uint8_t> out;
        for (const auto& r : persona_->Requests(from)) out.push_back(r.code);
        return out;
    }

    std::unique_ptr<kestrola::hw::testing::QuadrelUsbPersona> persona_;
};

TEST_F(QuadrelUsbControllerTest, AnInitialisedBoardIsNotStartedAgainButItsProductStringIsRead) {
    persona_->SetSlits({{5, 2.0f}, {8, 7.0f}});
    persona_->SetGratings({{1200.0f, 500.0f}, {600.0f, 750.0f}});
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->GetConnectStatus(), 3);
    const auto sent = codes(0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 128), 0);
    EXPECT_DOUBLE_EQ(controller_->GetFirmwareVersion(), 2.5);
    EXPECT_EQ(controller_->Slit(0).typeCode, 12);
    EXPECT_EQ(controller_->Slit(3).typeCode, 11);
    EXPECT_EQ(controller_->Slit(1).present, 0);
    EXPECT_EQ(controller_->GratingCount(), 2);
    // Every slot gets its two writes, reported or not, and both gratings one.
    size_t slitWrites = 0, gratingWrites = 0;
    for (const auto& w : mono_->written) {
        if (w.property == QVSYSTEMLIBLib::qvDevConfigMonoGratingDensity) ++gratingWrites;
        if ((w.property >= 11 && w.property <= 20) || w.property == 43 || w.property == 44)
            ++slitWrites;
    }
    EXPECT_EQ(slitWrites, 12u);
    EXPECT_EQ(gratingWrites, 2u);

    persona_->SetInitPolls(3);
    const size_t from = persona_->RequestCount();
    ASSERT_EQ(init(true), S_OK);
    EXPECT_EQ(controller_->GetConnectStatus(), 2);
    const auto forced = codes(from);
    EXPECT_EQ(std::vector<uint8_t>(forced.begin(), forced.begin() + 2),
              (std::vector<uint8_t>{129, 128}));
}

// Lists that claim more entries than the board sent: only the entries the
// reply holds are taken, not the bytes an earlier reply left in the buffer
// (here a slit entry {6, 2 mm} from the accessory reply).
TEST_F(QuadrelUsbControllerTest, ListEntriesBeyondTheBytesReturnedAreNotTaken) {
    std::vector<uint8_t> accessories(7, 0);
    const float two = 2.0f;
    accessories.insert(accessories.end(), {6, 0});
    accessories.insert(accessories.end(), reinterpret_cast<const uint8_t*>(&two),
                       reinterpret_cast<const uint8_t*>(&two) + 4);
    persona_->SetAccessoryBytes(accessories);
    persona_->SetSlits({{5, 2.0f}});
    persona_->ClaimListCount(25, 2);
    persona_->SetGratings({{1200.0f, 500.0f}});
    persona_->ClaimListCount(13, 2);
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->Slit(0).present, 1);
    EXPECT_EQ(controller_->Slit(1).present, 0);
    EXPECT_EQ(controller_->GratingCount(), 1);
}

// An accessory list that claims more entries than it sent: the external
// wheel an earlier, longer list named is not taken from the bytes it left.
TEST_F(QuadrelUsbControllerTest, AccessoryEntriesBeyondTheBytesReturnedAreNotTaken) {
    persona_->SetAccessories({5, 9});
    auto wheel = kestrola::com::makeObject<qvhardware_mono_testing::StandInWheel>(
        1, 4, 3, 6, std::vector<int32_t>{});
    const auto wheelInit = [&] {
        return run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(1))},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<QVSYSTEMLIBLib::IQVSystemReqd*>(wheel.get())))}});
    };
    ASSERT_EQ(wheelInit(), S_OK);
    ASSERT_TRUE(controller_->HasExternalWheel());
    // Two entries claimed, one sent: the internal wheel.
    persona_->SetAccessoryBytes({2, 0, 5, 0});
    ASSERT_EQ(wheelInit(), S_OK);
    EXPECT_TRUE(controller_->HasInternalWheel());
    EXPECT_FALSE(controller_->HasExternalWheel());
}

// A command whose transfer the board refuses (its last error is set) fails
// with the code of its error record, in the send step and in the post step; the
// same command goes through once the board has no error to tell.
TEST_F(QuadrelUsbControllerTest, ACommandWhoseTransferTheBoardRefusedFails) {
    ASSERT_EQ(init(false), S_OK);
    const struct {
        qvStdCmdSet cmd;
        Params params;
    } cases[] = {
        {qv_std_acc_shutter_open, {}},
        {qv_std_acc_shutter_close, {}},
        {qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}},
        {qv_std_mono_busy_check, {}},
        // The turret's grating goes over the pass-through: its last error counts too.
        {qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(0))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(controller_->GetStdCommandName(c.cmd));
        persona_->SetLastError(0x85);
        EXPECT_EQ(run(c.cmd, c.params), static_cast<HRESULT>(0x80040206));
        EXPECT_EQ(run(c.cmd, c.params), S_OK);
    }
}

TEST_F(QuadrelUsbControllerTest, TargetsOutsideTheLimitsAreRefusedWithoutARequest) {
    ASSERT_EQ(init(false), S_OK);
    const size_t from = persona_->RequestCount();
    EXPECT_EQ(run(qv_std_mono_move_abs_position,
                  {{qv_pid_mono_abs_position, Variant(5000.0)},
                   {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuNanometers))}}),
              QV_S_WAVELENGTH_OUT_OF_RANGE);
    EXPECT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_slit_number, Variant(int32_t(2))},
                   {qv_pid_slit_position, Variant(3.5)},
                   {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuMillimeters))}}),
              QV_S_SLIT_OUT_OF_RANGE);
    EXPECT_TRUE(codes(from).empty());

    // Inside: the wavelength goes as given, the slit to its group.
    ASSERT_EQ(run(qv_std_mono_move_abs_position,
                  {{qv_pid_mono_abs_position, Variant(500.0)},
                   {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuNanometers))}}),
              S_OK);
    EXPECT_FLOAT_EQ(persona_->Drive(), 500.0f);
    ASSERT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_slit_number, Variant(int32_t(2))},
                   {qv_pid_slit_position, Variant(1.5)},
                   {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuMillimeters))}}),
              S_OK);
    EXPECT_FLOAT_EQ(persona_->SlitWidth(2), 1.5f);
    ASSERT_EQ(run(qv_std_mono_read_position), S_OK);
    Variant position;
    out_->GetParameterById(qv_pid_mono_abs_position, position.put());
    EXPECT_DOUBLE_EQ(position.dblVal, 500.0);
}

// A target that is no number, or that the converter cannot bring into the
// drive's or slit's units, is refused without a request (never a move to 0).
TEST_F(QuadrelUsbControllerTest, TargetsThatAreNoNumberOrCannotBeConvertedAreRefusedUnsent) {
    ASSERT_EQ(init(false), S_OK);
    const auto cases = qvhardware_mono_testing::UnusableTargets(2, QVSYSTEMLIBLib::qvuMillimeters);
    for (const auto& c : cases) {
        const size_t from = persona_->RequestCount();
        EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG) << c.what;
        EXPECT_TRUE(codes(from).empty()) << c.what;
    }
}

TEST_F(QuadrelUsbControllerTest, TurretMirrorAndLayoutRefuseWhatTheBoardCannotDo) {
    persona_->SetGratings({{1200.0f, 500.0f}, {600.0f, 750.0f}});
    persona_->SetMirror(1);
    ASSERT_EQ(init(false), S_OK);
    const size_t from = persona_->RequestCount();
    ASSERT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(3))}}),
        S_OK);
    // The send step raises its refusal, so the command answers it.
    EXPECT_EQ(run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(u"1")},
                                           {qv_pid_index_device_position, Variant(u"1")}}),
              E_INVALIDARG);
    EXPECT_TRUE(codes(from).empty());
    ASSERT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(1))}}),
        S_OK);
    ASSERT_EQ(run(qv_std_acc_get_turret_position), S_OK);
    Variant turret;
    out_->GetParameterById(qv_pid_index_device_position, turret.put());
    EXPECT_EQ(turret.lVal, 1);
    ASSERT_EQ(run(qv_std_mono_get_layout), S_OK);
    Variant layout;
    out_->GetParameterById(qv_pid_index_device_position, layout.put());
    EXPECT_EQ(layout.lVal, 1);
}

// A current-grating reply too short for its two numbers is no answer: it
// does not match a grating on the bytes an earlier reply left behind.
TEST_F(QuadrelUsbControllerTest, AShortCurrentGratingReplyMatchesNoGrating) {
    persona_->SetGratings({{1200.0f, 500.0f}, {600.0f, 750.0f}});
    ASSERT_EQ(init(false), S_OK);
    const auto turret = [&] {
        EXPECT_EQ(run(qv_std_acc_get_turret_position), S_OK);
        Variant answer;
        out_->GetParameterById(qv_pid_index_device_position, answer.put());
        return answer.lVal;
    };
    ASSERT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(1))}}),
        S_OK);
    ASSERT_EQ(turret(), 1);
    const float density = 600.0f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&density);
    persona_->SetCurrentGratingBytes(std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(turret(), 0);
}

// Commands of no step of this board go to the controller base, which
// answers the controller-wide ones (an empty list of controller parameters
// ends at once) instead of leaving the answer empty.
TEST_F(QuadrelUsbControllerTest, OtherCommandsAreAnsweredByTheControllerBase) {
    ASSERT_EQ(init(false), S_OK);
    const size_t from = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_get_first_controller_specific_parameter), S_OK);
    Variant token;
    ASSERT_EQ(out_->GetParameterById(qv_pid_value_token, token.put()), S_OK);
    EXPECT_EQ(token.lVal, -1);
    // The board's own commands of no request still answer S_OK unsent.
    EXPECT_EQ(run(qv_std_slit_set_speed), S_OK);
    EXPECT_EQ(run(qv_std_mono_stop), S_OK);
    const auto sent = codes(from);
    EXPECT_EQ(sent, (std::vector<uint8_t>{130})) << "the stop alone reached the board";
}

TEST_F(QuadrelUsbControllerTest, ABoardThatNeverFinishesItsInitialisationFailsAtTheLimit) {
    persona_->SetInitPolls(1000000);
    EXPECT_EQ(init(true), CQVMWBasedCtrl::kBusyTimeout);
}

// The filter wheels of this board: a wheel component with device number 1
// announces the external wheel, and its forced start is not repeated by the
// monochromator's forced start that follows (the board, already started, is
// not started again). Moves keep to the wheel's highest position; a wheel
// the board no longer lists is dropped with a warning.
TEST_F(QuadrelUsbControllerTest, TheExternalWheelsForcedStartAbsorbsTheMonochromatorsForce) {
    persona_->SetAccessories({5, 9});
    auto wheel = kestrola::com::makeObject<qvhardware_mono_testing::StandInWheel>(
        1, 4, 3, 6, std::vector<int32_t>{});
    const auto wheelInit = [&] {
        return run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(1))},
                                 {qv_pid_force_init, Variant(true)},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<QVSYSTEMLIBLib::IQVSystemReqd*>(wheel.get())))}});
    };
    ASSERT_EQ(wheelInit(), S_OK);
    EXPECT_TRUE(controller_->HasExternalWheel());
    EXPECT_TRUE(controller_->HasInternalWheel());
    persona_->SetInitPolls(3);
    size_t from = persona_->RequestCount();
    ASSERT_EQ(init(true), S_OK);
    auto sent = codes(from);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 128), 0) << "the force was absorbed";
    EXPECT_EQ(controller_->GetConnectStatus(), 3);
    // The pending flag is spent: the next forced start starts the board.
    from = persona_->RequestCount();
    ASSERT_EQ(init(true), S_OK);
    sent = codes(from);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 128), 1);

    const struct {
        int32_t device, position;
        std::vector<uint8_t> codes;
    } moves[] = {{1, 3, {32}}, {1, 7, {}}, {0, 6, {22}}, {0, 7, {}}, {1, 0x103, {32}}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.device * 1000 + m.position);
        from = persona_->RequestCount();
        ASSERT_EQ(run(qv_std_move_filterwheel, {{qv_pid_device_number, Variant(m.device)},
                                                {qv_pid_index_device_position,
                                                 Variant(m.position)}}),
                  S_OK);
        EXPECT_EQ(codes(from), m.codes);
        if (!m.codes.empty()) {
            const auto request = persona_->Requests(from)[0];
            ASSERT_EQ(request.payload.size(), 1u);
            EXPECT_EQ(request.payload[0], m.position & 0xFF);
        }
    }
    for (const int32_t device : {0, 1}) {
        SCOPED_TRACE(device);
        from = persona_->RequestCount();
        ASSERT_EQ(run(qv_std_read_filterwheel, {{qv_pid_device_number, Variant(device)}}), S_OK);
        Variant position;
        ASSERT_EQ(out_->GetParameterById(qv_pid_index_device_position, position.put()), S_OK);
        EXPECT_EQ(position.bVal, 2);
        EXPECT_EQ(codes(from), device == 1 ? (std::vector<uint8_t>{34, 33})
                                           : (std::vector<uint8_t>{24, 23}));
    }

    // The board stops listing the external wheel.
    persona_->SetAccessories({5});
    QVHeadlessErrorPrompt().ClearLog();
    ASSERT_EQ(wheelInit(), S_OK);
    EXPECT_FALSE(controller_->HasExternalWheel());
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"External Filter Wheel Not Present");
    from = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_read_filterwheel, {{qv_pid_device_number, Variant(int32_t(1))}}), S_OK);
    Variant position;
    ASSERT_EQ(out_->GetParameterById(qv_pid_index_device_position, position.put()), S_OK);
    EXPECT_EQ(position.bVal, 1);
    EXPECT_TRUE(codes(from).empty());
}

// The double spectrometer's board: its own slit groups, one grating
// position, no internal filter wheel.
TEST_F(QuadrelUsbControllerTest, TheDoubleSpectrometerSendsItsOwnSlitGroupsAndOneGratingPosition) {
    qvstream stream;
    stream.SetCommInterface(port_.get());
    controller_ = std::make_unique<CQVVarennaUSBCtrlr>(stream);
    ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    persona_->SetGratings({{1200.0f, 500.0f}});
    persona_->SetAccessories({5});
    ASSERT_EQ(init(false), S_OK);
    // The slit number is the low 16 bits of its parameter, signed; slit -1
    // moves when the converter holds constants for it.
    mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitBaseUnits, -1, double(QVSYSTEMLIBLib::qvuMillimeters));
    mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitStepsPerUnit, -1, 1000.0);
    mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitMaxLimit, -1, 2.0);
    for (auto [slit, group] :
         {std::pair{3, 3}, {2, 2}, {1, 1}, {0, 1}, {0xFFFF, 3}, {0x10002, 2}}) {
        const size_t from = persona_->RequestCount();
        ASSERT_EQ(run(qv_std_slit_move_abs_position,
                      {{qv_pid_slit_number, Variant(int32_t(slit))},
                       {qv_pid_slit_position, Variant(1.0)},
                       {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuMillimeters))}}),
                  S_OK);
        const auto requests = persona_->Requests(from);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].code, 14);
        EXPECT_EQ(requests[0].value, group) << slit;
    }
    // The read asks for the slit's group too: slit 3 reads what group 3 holds.
    const size_t read = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_slit_number, Variant(int32_t(3))},
                   {qv_pid_slit_position, Variant(1.5)},
                   {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuMillimeters))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_slit_read_position,
                  {{qv_pid_slit_number, Variant(int32_t(3))},
                   {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuMillimeters))}}),
              S_OK);
    const auto reads = persona_->Requests(read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].code, 15);
    EXPECT_EQ(reads[1].value, 3);
    Variant width;
    out_->GetParameterById(qv_pid_slit_position, width.put());
    EXPECT_DOUBLE_EQ(width.dblVal, 1.5);
    const size_t from = persona_->RequestCount();
    ASSERT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(1))}}),
        S_OK);
    ASSERT_EQ(run(qv_std_read_filterwheel, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    Variant wheel;
    out_->GetParameterById(qv_pid_index_device_position, wheel.put());
    EXPECT_EQ(wheel.bVal, 1);
    EXPECT_TRUE(codes(from).empty());
}

// The double spectrometer's board has no swing mirror: it is never asked
// for one, the mirror and layout reads answer without a request, the
// turret read answers 0 unasked; a layout change still runs the board's
// mirror sequence. Its side exit slit (firmware id 9) is slot 3 and the
// external wheel's highest position comes from code 30.
TEST_F(QuadrelUsbControllerTest, TheDoubleSpectrometerNeverAsksForAMirrorAndReadsItsOwnCodes) {
    qvstream stream;
    stream.SetCommInterface(port_.get());
    controller_ = std::make_unique<CQVVarennaUSBCtrlr>(stream);
    ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    persona_->SetMirror(1);
    persona_->SetSlits({{5, 2.0f}, {9, 7.0f}});
    persona_->SetGratings({{1200.0f, 500.0f}});
    persona_->SetAccessories({5, 9});  // the board lists an internal wheel too
    ASSERT_EQ(init(false), S_OK);
    const auto initCodes = codes(0);
    EXPECT_EQ(std::count(initCodes.begin(), initCodes.end(), 3), 0) << "no mirror probe";
    EXPECT_FALSE(controller_->HasMirror());
    EXPECT_EQ(controller_->Slit(3).present, 1);
    EXPECT_EQ(controller_->Slit(3).firmwareId, 9);
    EXPECT_EQ(controller_->Slit(3).typeCode, 11);
    EXPECT_EQ(controller_->Slit(4).present, 0);

    const struct {
        qvStdCmdSet cmd;
        int32_t answer;
    } reads[] = {{qv_std_acc_get_mirror_position, 2},
                 {qv_std_mono_get_layout, 1},
                 {qv_std_acc_get_turret_position, 0}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.cmd);
        const size_t from = persona_->RequestCount();
        ASSERT_EQ(run(r.cmd), S_OK);
        Variant answer;
        ASSERT_EQ(out_->GetParameterById(qv_pid_index_device_position, answer.put()), S_OK);
        EXPECT_EQ(answer.lVal, r.answer);
        EXPECT_TRUE(codes(from).empty());
    }
    size_t from = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(u"1")},
                                           {qv_pid_index_device_position, Variant(u"3")}}),
              S_OK);
    EXPECT_TRUE(codes(from).empty()) << "a mirror move sends nothing";
    from = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_mono_set_layout, {{qv_pid_index_device_position, Variant(int32_t(2))}}),
              S_OK);
    const auto layout = persona_->Requests(from);
    ASSERT_FALSE(layout.empty());
    EXPECT_EQ(layout[0].code, 4);
    ASSERT_EQ(layout[0].payload.size(), 1u);
    EXPECT_EQ(layout[0].payload[0], 2);
    // Its one grating position is index 0: that move goes out.
    from = persona_->RequestCount();
    ASSERT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(0))}}),
        S_OK);
    const auto turret = codes(from);
    EXPECT_EQ(std::count(turret.begin(), turret.end(), 10), 1);
    // The internal wheel, listed or not, is never addressed: no move, never busy.
    from = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_move_filterwheel, {{qv_pid_device_number, Variant(int32_t(0))},
                                            {qv_pid_index_device_position, Variant(int32_t(2))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_filterwheel_busy_check, {{qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    Variant busy;
    ASSERT_EQ(out_->GetParameterById(qv_pid_status, busy.put()), S_OK);
    EXPECT_EQ(busy.iVal, 0);
    EXPECT_TRUE(codes(from).empty());

    auto wheel = kestrola::com::makeObject<qvhardware_mono_testing::StandInWheel>(
        1, 4, 3, 6, std::vector<int32_t>{});
    from = persona_->RequestCount();
    ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(1))},
                                {qv_pid_component_interface_ptr,
                                 Variant(static_cast<kestrola::com::IUnknown*>(
                                     static_cast<QVSYSTEMLIBLib::IQVSystemReqd*>(wheel.get())))}}),
              S_OK);
    EXPECT_TRUE(controller_->HasExternalWheel());
    const auto wheelCodes = codes(from);
    EXPECT_EQ(std::count(wheelCodes.begin(), wheelCodes.end(), 30), 1);
    EXPECT_EQ(std::count(wheelCodes.begin(), wheelCodes.end(), 31), 0);
}

// The description of the error the last refused command posted.
std::u16string PostedError() { return qvhardware_testing::PostedErrorText(); }

// A slit move a controller cannot make is refused under its own send step,
// with nothing sent.
class QuadrelUsbSlitRefusalTest : public QuadrelUsbControllerTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(QuadrelUsbSlitRefusalTest, ASlitMoveIsRefusedUnderTheControllersSendStep) {
    const bool varenna = GetParam();
    const std::u16string function =
        varenna ? u"CQVVarennaUSBCtrlr::SendCommandEx" : u"CQVQuadrelUSBCtrlr::SendCommandEx";
    if (varenna) {
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<CQVVarennaUSBCtrlr>(stream);
        ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    }
    ASSERT_EQ(init(false), S_OK);
    mono_->SetSlit(QVSYSTEMLIBLib::qvpSlitStepsPerUnit, 1, 0.0);
    const struct {
        int32_t device, slit;
        Variant target;
        HRESULT hr;
        std::u16string text;
    } cases[] = {{5, 0, Variant(1.0), E_POINTER, u"Converter NULL"},
                 {0, 1, Variant(1.0), E_INVALIDARG, u"Invalid slit constants - possibly DBID"},
                 {0, 0, Variant(u"wide"), E_INVALIDARG, u"The slit target is not a number."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slit);
        const size_t from = persona_->RequestCount();
        EXPECT_EQ(run(qv_std_slit_move_abs_position,
                      {{qv_pid_device_number, Variant(c.device)},
                       {qv_pid_slit_number, Variant(c.slit)},
                       {qv_pid_slit_position, c.target},
                       {qv_pid_units_default, Variant(int32_t(QVSYSTEMLIBLib::qvuMillimeters))}}),
                  c.hr);
        const std::u16string posted = PostedError();
        EXPECT_NE(posted.find(c.text), std::u16string::npos);
        EXPECT_NE(posted.find(function), std::u16string::npos);
        EXPECT_TRUE(codes(from).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, QuadrelUsbSlitRefusalTest, ::testing::Values(false, true));

// The product string "<name> VER <version>x" in the ANSI code page: the name
// (less the blank before "VER ") names the controller in its error reports;
// a character the code page cannot hold is '?', never the byte its low half
// happens to be (U+0131 is no '1'); without "VER " the name is empty and the
// version is read from the fourth character on.
struct QuadrelIdentity {
    const char16_t* product;
    const char16_t* name;
    double version;
};

class QuadrelUsbIdentityTest : public QuadrelUsbControllerTest,
                               public ::testing::WithParamInterface<QuadrelIdentity> {};

TEST_P(QuadrelUsbIdentityTest, TheProductStringNamesTheControllerAndGivesItsVersion) {
    persona_ = std::make_unique<kestrola::hw::testing::QuadrelUsbPersona>(board_,
                                                                          GetParam().product);
    persona_->SetMirror(1);
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->GetFirmwareVersionText(), GetParam().product);
    EXPECT_EQ(controller_->GetControllerName(), GetParam().name);
    EXPECT_DOUBLE_EQ(controller_->GetFirmwareVersion(), GetParam().version);
    // A refused mirror move reports under that name.
    ASSERT_EQ(run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(u"1")},
                                           {qv_pid_index_device_position, Variant(u"1")}}),
              E_INVALIDARG);
    if (*GetParam().name) {
        EXPECT_NE(PostedError().find(GetParam().name), std::u16string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Products, QuadrelUsbIdentityTest,
    ::testing::Values(QuadrelIdentity{u"QUADREL USB VER 2.5x", u"QUADREL USB", 2.5},
                      QuadrelIdentity{u"QUA3.25x", u"", 3.25},
                      QuadrelIdentity{u"Quadrel \u20AC1 VER 2.\u01315x", u"Quadrel \u20AC1", 2.0},
                      QuadrelIdentity{u"Spectro\u0130 VER \u01302x", u"Spectro?", 0.0}));

}  // namespace
