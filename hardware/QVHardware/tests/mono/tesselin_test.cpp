#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/mono/tesselin_controller.h"
#include "hardware/QVHardware/tests/mono/usb_board_fixture.h"
#include "hardware/support/error_prompt.h"

namespace qvhardware_mono_testing {
namespace {

struct BoardRequest {
    uint8_t direction, code;
    std::vector<uint8_t> payload;
};

// The Raman spectrometer's board answers its system type, lid and key
// switch from members and lists two filter wheels among its accessories;
// every other read answers 0.
class TesselinTest : public UsbBoardTest<CQVTesselinCtrlr> {
protected:
    TesselinTest() : UsbBoardTest(1044, u"TS1") {}
    void AnswerOnBoard() override {
        board_->onControl = [this](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                   uint32_t* length) -> HRESULT {
            if (setup.request != 0xB3) {
                // The accessory list (request 0xB2, code 28: a count, then
                // three bytes per accessory from byte 2, its type first)
                // names an internal (5) and an external (9) filter wheel.
                if (setup.request == 0xB2 && setup.index == 28 && setup.direction == 1) {
                    const uint8_t list[] = {2, 0, 5, 0, 0, 9, 0, 0};
                    std::fill(data, data + *length, 0);
                    std::copy_n(list, std::min<size_t>(sizeof list, *length), data);
                    return S_OK;
                }
                if (setup.direction == 1 && *length > 0) data[0] = 0;
                *length = setup.direction == 1 ? std::min<uint32_t>(*length, 1) : *length;
                return S_OK;
            }
            BoardRequest request{setup.direction, static_cast<uint8_t>(setup.index), {}};
            if (setup.direction == 0) request.payload.assign(data, data + *length);
            requests_.push_back(request);
            if (setup.direction == 1 && silent_.count(request.code)) {
                *length = 0;
                return E_FAIL;
            }
            if (setup.direction == 1) {
                std::fill(data, data + *length, 0);
                const auto other = answers_.find(static_cast<uint8_t>(setup.index));
                if (setup.index == 1)
                    data[0] = systemType_;
                else if (setup.index == 20)
                    data[0] = lid_;
                else if (other != answers_.end())
                    std::copy_n(other->second.begin(),
                                std::min<size_t>(other->second.size(), *length), data);
            }
            return S_OK;
        };
    }
    // A fresh controller on the same board, its monochromator registered.
    void remake() {
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<CQVTesselinCtrlr>(stream);
        ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    }
    void SetUp() override {
        UsbBoardTest::SetUp();
        if (HasFatalFailure()) return;
        mono_ = kestrola::com::makeObject<StandInMono>(0);
        remake();
    }
    HRESULT init(bool force) {
        return run(qv_std_init, {{qv_pid_force_init, Variant(force)},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<IQVSystemReqd*>(mono_.get())))}});
    }
    std::vector<uint8_t> codes(size_t from) const {
        std::vector<uint8_t> out;
        for (size_t i = from; i < requests_.size(); ++i) out.push_back(requests_[i].code);
        return out;
    }

    std::vector<BoardRequest> requests_;
    uint8_t systemType_ = 1, lid_ = 1;
    // The bytes other reads answer (none: 0).
    std::map<uint8_t, std::vector<uint8_t>> answers_;
    // Codes whose reads the board leaves unanswered.
    std::set<uint8_t> silent_;
};

TEST_F(TesselinTest, SystemTypeOneDescribesTwoFixedGratingsOnce) {
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->GetConnectStatus(), 2);
    std::vector<std::u16string> descriptions;
    for (const auto& w : mono_->written)
        if (w.property == qvDevConfigMonoGratingDensity) {
            std::u16string text;
            w.extra3.toText(&text);
            descriptions.push_back(text);
        }
    EXPECT_EQ(descriptions, (std::vector<std::u16string>{u"Grating 1, Density=685, Blaze=988",
                                                         u"Grating 2, Density=685, Blaze=988"}));
    EXPECT_EQ(mono_->Property(qvDevConfigNumberOfGratings).lVal, 2);
    // Once initialised, an init without force starts nothing.
    const size_t from = requests_.size();
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->GetConnectStatus(), 3);
    const auto again = codes(from);
    EXPECT_EQ(std::count(again.begin(), again.end(), 80), 0);
    // Forced, it initialises the board again.
    const size_t forced = requests_.size();
    ASSERT_EQ(init(true), S_OK);
    EXPECT_EQ(controller_->GetConnectStatus(), 2);
    const auto full = codes(forced);
    EXPECT_EQ(std::count(full.begin(), full.end(), 80), 1);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    Variant busy;
    out_->GetParameterById(qv_pid_mono_busy_status, busy.put());
    EXPECT_EQ(busy.boolVal, VARIANT_FALSE);
}

// A board that does not answer its system type leaves the gratings unknown
// for the next initialisation; an unknown type describes none.
TEST_F(TesselinTest, WithoutASystemTypeTheGratingsWaitForTheNextInitialisation) {
    const auto densities = [&] {
        return std::count_if(mono_->written.begin(), mono_->written.end(), [](const auto& w) {
            return w.property == qvDevConfigMonoGratingDensity;
        });
    };
    const auto counts = [&] {
        return std::count_if(mono_->written.begin(), mono_->written.end(), [](const auto& w) {
            return w.property == qvDevConfigNumberOfGratings;
        });
    };
    // Whether the board answers "no type" or nothing at all.
    systemType_ = 0xFF;
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(densities(), 0);
    EXPECT_EQ(counts(), 0);
    EXPECT_EQ(controller_->SystemType(), 0xFF);
    systemType_ = 0;
    silent_ = {1};
    ASSERT_EQ(init(true), S_OK);
    EXPECT_EQ(densities(), 0);
    EXPECT_EQ(counts(), 0);
    EXPECT_EQ(controller_->SystemType(), 0xFF);
    ASSERT_EQ(run(qv_std_mono_get_system_type), S_OK);
    Variant type;
    ASSERT_EQ(out_->GetParameterById(qv_pid_parameter_value, type.put()), S_OK);
    EXPECT_EQ(type.lVal, 0xFF);
    silent_.clear();
    systemType_ = 2;
    ASSERT_EQ(init(true), S_OK);
    EXPECT_EQ(densities(), 0);
    ASSERT_EQ(counts(), 1);
    EXPECT_EQ(mono_->Property(qvDevConfigNumberOfGratings).lVal, 0);
    // Known from then on: a later type changes nothing.
    systemType_ = 1;
    ASSERT_EQ(init(true), S_OK);
    EXPECT_EQ(densities(), 0);
    EXPECT_EQ(counts(), 1);
}

TEST_F(TesselinTest, AnOpenLidSwitchesTheLaserOffBeforeItIsReported) {
    ASSERT_EQ(init(false), S_OK);
    lid_ = 0;
    const size_t from = requests_.size();
    ASSERT_EQ(run(qv_std_interlock_lid_get_status), S_OK);
    ASSERT_EQ(codes(from), (std::vector<uint8_t>{20, 16, 18}));
    EXPECT_EQ(requests_[from + 1].payload, std::vector<uint8_t>{0});
    EXPECT_EQ(requests_[from + 2].payload, (std::vector<uint8_t>{0, 0}));
    Variant status;
    out_->GetParameterById(qv_pid_parameter_value, status.put());
    EXPECT_EQ(status.bVal, 0);
}

// Shutter, stop, turret and laser settings go out under this board's own
// codes; a turret index is bounded by the three grating positions, not by
// the number of gratings.
TEST_F(TesselinTest, ShutterStopTurretAndLaserUseTheBoardsOwnCodes) {
    ASSERT_EQ(init(false), S_OK);
    const Variant none(int32_t(0));
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;  // the one parameter the command reads
        Variant value;
        std::vector<uint8_t> codes, payload;
    } cases[] = {
        {qv_std_acc_shutter_open, qv_pid_device_number, none, {64}, {}},
        {qv_std_acc_shutter_close, qv_pid_device_number, none, {65}, {}},
        {qv_std_mono_stop, qv_pid_device_number, none, {96}, {}},
        {qv_std_acc_move_turret_position,
         qv_pid_index_device_position,
         Variant(int32_t(2)),
         {33},
         {2, 0}},
        {qv_std_acc_move_turret_position,
         qv_pid_index_device_position,
         Variant(int32_t(3)),
         {},
         {}},
        {qv_std_laser_set_power_rate,
         qv_pid_parameter_value,
         Variant(int32_t(300)),
         {18},
         {0x2C, 0x01}},
        {qv_std_laser_set_enable, qv_pid_parameter_value, Variant(true), {16}, {1}},
        // A client's C-style 1 switches the laser on as VARIANT_TRUE does.
        {qv_std_laser_set_enable, qv_pid_parameter_value, Variant(int32_t(1)), {16}, {1}},
        // Off also zeroes the power rate.
        {qv_std_laser_set_enable, qv_pid_parameter_value, Variant(false), {16, 18}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        const size_t from = requests_.size();
        ASSERT_EQ(run(c.cmd, {{c.id, c.value}}), S_OK);
        ASSERT_EQ(codes(from), c.codes);
        if (!c.codes.empty()) {
            EXPECT_EQ(requests_[from].payload, c.payload);
        }
    }
}

// The accessory list is never read, so neither filter wheel is present: the
// wheel commands reach no board code, a read answers position 1 and the busy
// check not busy.
TEST_F(TesselinTest, NeitherFilterWheelIsEverPresent) {
    ASSERT_EQ(init(true), S_OK);
    for (const int32_t wheel : {0, 1}) {
        SCOPED_TRACE(wheel);
        const Variant device(wheel);
        const size_t from = requests_.size();
        ASSERT_EQ(run(qv_std_move_filterwheel, {{qv_pid_device_number, device},
                                                {qv_pid_index_device_position, Variant(int32_t(2))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_read_filterwheel, {{qv_pid_device_number, device}}), S_OK);
        Variant position;
        ASSERT_EQ(out_->GetParameterById(qv_pid_index_device_position, position.put()), S_OK);
        int32_t value = 0;
        ASSERT_EQ(position.toInt32(&value), S_OK);
        EXPECT_EQ(value, 1);
        ASSERT_EQ(run(qv_std_filterwheel_busy_check, {{qv_pid_device_number, device}}), S_OK);
        Variant busy;
        ASSERT_EQ(out_->GetParameterById(qv_pid_status, busy.put()), S_OK);
        ASSERT_EQ(busy.toInt32(&value), S_OK);
        EXPECT_EQ(value, 0);
        EXPECT_TRUE(codes(from).empty());
    }
}

// The power rate travels as 16 bits: a value they cannot carry is refused
// and nothing reaches the laser (-1 would otherwise arrive as 65535).
TEST_F(TesselinTest, APowerRateTheBoardCannotTakeIsRefusedUnsent) {
    ASSERT_EQ(init(false), S_OK);
    for (const Variant& rate : {Variant(int32_t(-1)), Variant(int32_t(65536)), Variant(u"full")}) {
        const size_t from = requests_.size();
        EXPECT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, rate}}), E_INVALIDARG);
        EXPECT_TRUE(codes(from).empty());
    }
    const size_t from = requests_.size();
    ASSERT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, Variant(int32_t(65535))}}),
              S_OK);
    ASSERT_EQ(codes(from), (std::vector<uint8_t>{18}));
    EXPECT_EQ(requests_[from].payload, (std::vector<uint8_t>{0xFF, 0xFF}));
}

// The board's spectrograph carries only the 685/988 grating: a turret move
// names that density to the converter whether or not the board told its
// system type.
TEST_F(TesselinTest, TheTurretMoveNamesTheFixedGratingWhateverTheSystemType) {
    for (const uint8_t type : {uint8_t(0xFF), uint8_t(2), uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(type));
        systemType_ = type;
        remake();
        ASSERT_EQ(init(false), S_OK);
        mono_->SetHardware(qvpMonoCurrentGrating, 1200.0);
        ASSERT_EQ(run(qv_std_acc_move_turret_position,
                      {{qv_pid_index_device_position, Variant(int32_t(1))},
                       {qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        Variant density;
        ASSERT_EQ(mono_->Converter()->GetHardwareProperty(qvpMonoCurrentGrating, density.put()),
                  S_OK);
        double value = 0.0;
        ASSERT_EQ(density.toDouble(&value), S_OK);
        EXPECT_EQ(value, 685.0);
    }
}

// Each read answers the board's byte as its command's answer is typed: flags
// as 0 or 1 integers, positions and states as unsigned bytes, the 16-bit
// power rate and the system type as 32-bit integers.
TEST_F(TesselinTest, ReadsAnswerTheBoardsBytesInTheirOwnTypes) {
    ASSERT_EQ(init(false), S_OK);
    systemType_ = 200;
    const struct {
        qvStdCmdSet cmd;
        uint8_t code;
        std::vector<uint8_t> bytes;
        qvParamId id;
        uint16_t vt;
        int32_t value;
    } cases[] = {
        {qv_std_acc_get_shutter_position, 66, {7}, qv_pid_index_device_position, VT_I4, 1},
        {qv_std_acc_get_shutter_position, 66, {0}, qv_pid_index_device_position, VT_I4, 0},
        {qv_std_acc_get_turret_position, 32, {200}, qv_pid_index_device_position, VT_UI1, 200},
        {qv_std_key_switch_get_status, 21, {5}, qv_pid_parameter_value, VT_I4, 1},
        {qv_std_laser_get_enable, 17, {200}, qv_pid_parameter_value, VT_UI1, 200},
        {qv_std_laser_get_power_rate, 19, {0xFE, 0xFF}, qv_pid_parameter_value, VT_I4, 65534},
        {qv_std_interlock_lid_get_status, 20, {}, qv_pid_parameter_value, VT_UI1, 1},
        {qv_std_mono_get_system_type, 1, {}, qv_pid_parameter_value, VT_I4, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        if (!c.bytes.empty()) answers_[c.code] = c.bytes;
        const size_t from = requests_.size();
        ASSERT_EQ(run(c.cmd), S_OK);
        EXPECT_EQ(codes(from), std::vector<uint8_t>{c.code});
        Variant answer;
        ASSERT_EQ(out_->GetParameterById(c.id, answer.put()), S_OK);
        EXPECT_EQ(answer.vt, c.vt);
        int32_t value = -1;
        ASSERT_EQ(answer.toInt32(&value), S_OK);
        EXPECT_EQ(value, c.value);
    }
}

// A board that reports its initialisation failed is said so to the user.
TEST_F(TesselinTest, AFailedBoardInitialisationIsShown) {
    struct Recorder final : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest& request) override {
            asked.push_back(request);
            return QVDefaultAnswer(request.boxType);
        }
        std::vector<QVPromptRequest> asked;
    } prompt;
    QVSetErrorPrompt(&prompt);
    answers_[81] = {0x80};
    const HRESULT hr = init(false);
    QVSetErrorPrompt(nullptr);
    ASSERT_EQ(hr, S_OK);
    const bool shown = std::any_of(prompt.asked.begin(), prompt.asked.end(), [](const auto& r) {
        return r.text == u"Tesselin USB Initialization Failed" &&
               r.caption == u"Initialization Failed!";
    });
    EXPECT_TRUE(shown);
}

// A board whose initialisation status stays busy ends the initialisation
// with an error at the time limit instead of holding the caller for ever,
// and the next initialisation tries again.
TEST_F(TesselinTest, ABoardThatStaysBusyInitialisingEndsInAnError) {
    answers_[81] = {16};
    EXPECT_EQ(init(false), CQVMWBasedCtrl::kBusyTimeout);
    answers_[81] = {0};
    const size_t from = requests_.size();
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->GetConnectStatus(), 2);
    const auto again = codes(from);
    EXPECT_EQ(std::count(again.begin(), again.end(), 80), 1);
}

// The position is the monochromator's default wavelength, in its default
// units; the board is not asked.
TEST_F(TesselinTest, ThePositionReadIsTheDefaultWavelengthInTheMonochromatorsUnits) {
    ASSERT_EQ(init(false), S_OK);
    mono_->SetProperty(qvDevConfigMonoDefaultWavelengthInNm, Variant(532.0));
    mono_->UseDefaultUnits(qvuAngstroms);
    const size_t from = requests_.size();
    ASSERT_EQ(run(qv_std_mono_read_position), S_OK);
    EXPECT_TRUE(codes(from).empty());
    Variant position;
    out_->GetParameterById(qv_pid_mono_abs_position, position.put());
    EXPECT_NEAR(position.dblVal, 5320.0, 1e-9);
}

}  // namespace
}  // namespace qvhardware_mono_testing
