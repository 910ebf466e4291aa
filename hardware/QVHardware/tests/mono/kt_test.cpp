// The uKT and 647KT motor-controller boards on the fake board: the 647KT's
// extended requests (grating table, slits in base units, layout, wavelength),
// the initialisation error packets of both, the uKT's slits in steps and
// the mirrors, and their place in the controller selection.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/kt_controller.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/tests/mono/usb_board_fixture.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::MinivexPersona;

std::vector<uint8_t> floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float v : values) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

class KtTest : public MinivexBoardTest {
protected:
    KtTest() : MinivexBoardTest(1034, u"KT1", u"647KT VER 2.10 SN 1234") {}
    void SetUp() override {
        MinivexBoardTest::SetUp();
        if (HasFatalFailure()) return;
        mono_ = kestrola::com::makeObject<StandInMono>(0);
        mono_->SetHardware(qvpMonoBaseUnits, int32_t(qvuNanometers));
        mono_->SetHardware(qvpMonoStepsPerUnit, 1.0);
        mono_->SetHardware(qvpMonoBaseGrating, 600.0);
        mono_->SetHardware(qvpMonoCurrentGrating, 600.0);
        mono_->SetHardware(qvpMonoMinLimit, 0.0);
        mono_->SetHardware(qvpMonoMaxLimit, 2000.0);
        // A bandpass in nanometres: 4 nm of it per millimetre of slit.
        mono_->SetHardware(qvpMonoLinearDispersion, 4.0);
        mono_->SetHardware(qvpBandpassUnits, int32_t(qvuNanometers));
        for (int32_t slit = 0; slit < 6; ++slit) {
            mono_->SetSlit(qvpSlitBaseUnits, slit, double(qvuMillimeters));
            mono_->SetSlit(qvpSlitStepsPerUnit, slit, 1000.0);
            mono_->SetSlit(qvpSlitMinLimit, slit, 0.0);
            mono_->SetSlit(qvpSlitMaxLimit, slit, 2.0);
        }
        QVHeadlessErrorPrompt().ClearLog();
    }
    template <class Controller, class... Args>
    Controller& make(Args... args) {
        qvstream stream;
        stream.SetCommInterface(port_.get());
        auto made = std::make_unique<Controller>(stream, args...);
        Controller& c = *made;
        controller_ = std::move(made);
        EXPECT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
        return c;
    }
    HRESULT init() {
        return run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<IQVSystemReqd*>(mono_.get())))}});
    }
    MinivexPersona::Command last(uint8_t request) {
        const auto commands = persona_->Commands();
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->request == request) return *it;
        return {};
    }
    float payloadFloat(const MinivexPersona::Command& c, size_t at = 0) {
        float value = 0;
        if (c.payload.size() >= at + 4) std::memcpy(&value, c.payload.data() + at, 4);
        return value;
    }
    std::vector<std::u16string> asked() {
        std::vector<std::u16string> texts;
        for (const auto& r : QVHeadlessErrorPrompt().Asked()) texts.push_back(r.text);
        return texts;
    }
};

TEST_F(KtTest, InitialisationRegistersTheBoardsGratingsAndReadsItsVersion) {
    auto& kt = make<CQV647KTCtrlr>(1, 2);
    // A count of 5: three gratings at most.
    std::vector<uint8_t> table{5};
    const auto body = floats({1200.0f, 500.0f, 600.0f, 750.0f, 300.0f, 1000.0f});
    table.insert(table.end(), body.begin(), body.end());
    persona_->SetReply(0xC0, 9, 0, table);
    persona_->SetReply(0xB3, 160, 0, {0xAA, 0x01});
    ASSERT_EQ(init(), S_OK);
    EXPECT_DOUBLE_EQ(kt.GetFirmwareVersion(), 2.10);
    std::vector<float> densities;
    for (const auto& w : mono_->written)
        if (w.property == qvDevConfigMonoGratingDensity) densities.push_back(w.extra1.fltVal);
    EXPECT_EQ(densities, (std::vector<float>{1200.0f, 600.0f, 300.0f}));
    EXPECT_EQ(mono_->saves, 1);
    EXPECT_FLOAT_EQ(kt.Gratings()[2].blaze, 1000.0f);
    // 0xAA 0x01: nothing to show.
    EXPECT_TRUE(asked().empty());

    // Selecting grating index 1 sends its density and blaze.
    ASSERT_EQ(run(qv_std_acc_move_turret_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_index_device_position, Variant(int32_t(1))}}),
              S_OK);
    const auto select = last(0xC0);
    EXPECT_EQ(select.index, 7);
    EXPECT_FLOAT_EQ(payloadFloat(select, 0), 600.0f);
    EXPECT_FLOAT_EQ(payloadFloat(select, 4), 750.0f);
    // The drive's converter now counts with the selected grating.
    EXPECT_DOUBLE_EQ(qvmono::HardwareDouble(mono_->Converter(), qvpMonoCurrentGrating), 600.0);
    // The monochromator found is put on its first filter position.
    std::vector<qvDeviceConfigProperty> positions;
    for (const auto& w : mono_->written)
        if (w.property == qvDevConfigFWCurrentIndex || w.property == qvDevConfigIndexedFWInst) {
            positions.push_back(w.property);
            EXPECT_EQ(w.value.lVal, 0);
            EXPECT_EQ(w.extra1.vt, VT_ERROR);
        }
    EXPECT_EQ(positions, (std::vector<qvDeviceConfigProperty>{qvDevConfigFWCurrentIndex,
                                                               qvDevConfigIndexedFWInst}));
}

// A board answering its grating table with nothing registers no grating and
// leaves the table empty: selecting one then sends zeros.
TEST_F(KtTest, AnEmptyGratingTableRegistersNone) {
    auto& kt = make<CQV647KTCtrlr>(2, 1);
    persona_->SetReply(0xC0, 9, 0, {});
    persona_->SetReply(0xB3, 160, 0, {0xAA, 0x01});
    ASSERT_EQ(init(), S_OK);
    for (const auto& w : mono_->written)
        EXPECT_NE(w.property, qvDevConfigMonoGratingDensity);
    EXPECT_EQ(mono_->saves, 0);
    for (const auto& g : kt.Gratings()) EXPECT_EQ(g.density, 0.0f);
}

// The program may run in a locale whose decimal mark is a comma: the
// version the board names keeps its point.
TEST_F(KtTest, TheBoardsVersionIsReadWithItsPointInAnyLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    auto& kt = make<CQV647KTCtrlr>(1, 1);
    persona_->SetReply(0xB3, 160, 0, {0xAA, 0x01});
    ASSERT_EQ(init(), S_OK);
    EXPECT_DOUBLE_EQ(kt.GetFirmwareVersion(), 2.10);
}

// On a board that keeps what its extended requests set: the layout set is
// the one the board holds and reads back, with the grating of the board's
// own table it names; a wavelength moved to or declared is where the drive
// then reads; each slit's width lands in its slit group and reads back
// through it. What the firmware refuses (a grating it does not have) is
// taken from it by the phase that sent it, and the command still answers.
TEST_F(KtTest, TheBoardHoldsWhatTheExtendedRequestsSet) {
    auto& kt = make<CQV647KTCtrlr>(2, 1);
    persona_->SetGratings({{1200.0f, 500.0f}, {600.0f, 750.0f}});
    persona_->SetReply(0xB3, 160, 0, {0xAA, 0x01});
    ASSERT_EQ(init(), S_OK);
    ASSERT_EQ(run(qv_std_mono_set_layout, {{qv_pid_device_number, Variant(int32_t(0))},
                                           {qv_pid_index_device_position, Variant(int32_t(3))},
                                           {qv_pid_grating_density, Variant(int32_t(1))}}),
              S_OK);
    EXPECT_EQ(persona_->Layout(), 3);
    EXPECT_EQ(persona_->SelectedGrating(), 1);
    ASSERT_EQ(run(qv_std_mono_get_layout), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 3);

    const auto mono = [](double nm) {
        return Params{{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_mono_abs_position, Variant(nm)},
                            {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    };
    ASSERT_EQ(run(qv_std_mono_move_abs_position, mono(500.0)), S_OK);
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_mono_abs_position).dblVal, 500.0);
    ASSERT_EQ(run(qv_std_mono_calibrate, mono(632.8)), S_OK);
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_mono_abs_position).dblVal, 632.8);

    // Slits 0-5 in millimetres, and slit 4 as a bandpass (layout 3: no
    // doubling; the intermediate slits' 0.1 is added to the width in
    // millimetres and taken off the bandpass read back).
    const uint16_t groups[] = {0, 0, 2, 2, 1, 1};
    const auto slit = [](int32_t number, int32_t units, double width) {
        return Params{{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_slit_number, Variant(number)},
                            {qv_pid_slit_position, Variant(width)},
                            {qv_pid_units_default, Variant(units)}};
    };
    for (int32_t s = 0; s < 6; ++s) {
        const double width = 0.25 * (s + 1);
        ASSERT_EQ(run(qv_std_slit_move_abs_position, slit(s, qvuMillimeters, width)), S_OK) << s;
        EXPECT_FLOAT_EQ(persona_->SlitWidth(groups[s]), static_cast<float>(width)) << s;
        ASSERT_EQ(run(qv_std_slit_read_position, slit(s, qvuMillimeters, 0.0)), S_OK) << s;
        EXPECT_NEAR(output(qv_pid_slit_position).dblVal, width, 1e-6) << s;
    }
    ASSERT_EQ(run(qv_std_slit_move_abs_position, slit(4, qvuBandpass, 1.0)), S_OK);
    // 1 nm is 0.25 mm, sent as 0.35 mm; read back, 0.35 mm is 1.4 nm, less 0.1.
    EXPECT_FLOAT_EQ(persona_->SlitWidth(1), 0.35f);
    ASSERT_EQ(run(qv_std_slit_read_position, slit(4, qvuBandpass, 0.0)), S_OK);
    EXPECT_NEAR(output(qv_pid_slit_position).dblVal, 1.3, 1e-5);
    persona_->SetSlitGroupFitted(2, false);
    ASSERT_EQ(run(qv_std_slit_read_position, slit(3, qvuMillimeters, 0.0)), S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_slit_position).dblVal, -1.0);

    // Grating 2 is no grating of the board's: it refuses it, and the send
    // phase's own check has taken the error by the time the command returns.
    ASSERT_EQ(run(qv_std_acc_move_turret_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                                    {qv_pid_index_device_position, Variant(int32_t(2))}}),
              S_OK);
    EXPECT_EQ(persona_->SelectedGrating(), 1);
    EXPECT_EQ(kt.CheckLastError(qv_std_acc_move_turret_position, 1), 1);
}

// A board that gives no not-ready flag is not taken as ready: the
// initialisation fails and no initialisation is left recorded as done.
TEST_F(KtTest, ABoardSilentAboutItsReadinessFailsTheInitialisation) {
    make<CQV647KTCtrlr>(1, 1);
    persona_->SetReply(0xB3, 1, 0, {});
    EXPECT_TRUE(FAILED(init()));
    EXPECT_EQ(mono_->saves, 0);
}

TEST_F(KtTest, TheInitialisationPacketIsJudgedByItsSizeAndMarker) {
    struct Case {
        std::vector<uint8_t> packet;
        const char16_t* shown;  // null: nothing shown
    };
    for (const Case& c : {
             Case{{0xAA}, u"Initialization Error: KT647 Em 1st half\n\nMalformed Initialization "
                          u"Error Code Packet: Packet Size = 1"},
             Case{{0x55, 2, 1}, u"Initialization Error: KT647 Em 1st half\n\nMalformed "
                                u"Initialization Error Code Packet: 2nd byte not 0xAA"},
             Case{{0xAA, 0x01}, nullptr},
             Case{{0xAA, 0x02, 0x08}, nullptr},
             Case{{0xAA, 0x03, 0x04, 0x33},
                  u"Initialization Error: KT647 Em 1st half\n\nError 4: Turret homing "
                  u"failed.\nError 51: Unknown Error Code: 51\n"},
         }) {
        controller_.reset();
        auto& kt = make<CQV647KTCtrlr>(2, 1);
        persona_->SetReply(0xB3, 160, 0, c.packet);
        QVHeadlessErrorPrompt().ClearLog();
        EXPECT_EQ(kt.ChkInitError(0), S_OK);
        const auto shown = asked();
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.shown);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST_F(KtTest, SlitsGoInTheirGroupsBaseUnitsWithTheLayoutsBandpassCorrection) {
    make<CQV647KTCtrlr>(1, 1);
    ASSERT_EQ(run(qv_std_mono_set_layout, {{qv_pid_index_device_position, Variant(int32_t(1))},
                                           {qv_pid_grating_density, Variant(int32_t(3))}}),
              S_OK);
    EXPECT_EQ(last(0xC0).index, 1);  // no grating 3: nothing selected
    double converted = 0.0;
    ASSERT_TRUE(qvmono::ConvertUnits(mono_->Converter(), 1.0, qvuBandpass, qvuMillimeters, &converted));
    ASSERT_DOUBLE_EQ(converted, 0.25);
    ASSERT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_slit_number, Variant(int32_t(4))},
                   {qv_pid_slit_position, Variant(1.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuBandpass))}}),
              S_OK);
    const auto move = last(0xC0);
    EXPECT_EQ(move.index, 16);
    EXPECT_EQ(move.value, 1);  // slit 4: the intermediate group
    EXPECT_FLOAT_EQ(payloadFloat(move), static_cast<float>(2.0 * converted + 0.1));

    // A read of -999 means no slit there.
    persona_->SetReply(0xC0, 17, 2, floats({-999.0f}));
    ASSERT_EQ(run(qv_std_slit_read_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_slit_number, Variant(int32_t(3))},
                                              {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_slit_position).dblVal, -1.0);
    persona_->SetReply(0xC0, 17, 0, floats({0.25f}));
    ASSERT_EQ(run(qv_std_slit_read_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_slit_number, Variant(int32_t(1))},
                                              {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_slit_position).dblVal, 0.25);

    // Layouts outside 1-3 send nothing.
    const size_t before = persona_->CommandCount();
    for (int32_t layout : {0, 4})
        EXPECT_EQ(run(qv_std_mono_set_layout, {{qv_pid_index_device_position, Variant(layout)}}), S_OK);
    EXPECT_EQ(persona_->CommandCount(), before);
}

TEST_F(KtTest, WavelengthMovesAreCheckedByTheConverterAndReadBackToFourDecimals) {
    make<CQV647KTCtrlr>(1, 1);
    ASSERT_EQ(run(qv_std_mono_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_mono_abs_position, Variant(500.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
              S_OK);
    EXPECT_EQ(last(0xC0).index, 3);
    EXPECT_FLOAT_EQ(payloadFloat(last(0xC0)), 500.0f);
    const size_t before = persona_->CommandCount();
    EXPECT_EQ(run(qv_std_mono_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_mono_abs_position, Variant(5000.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
              QV_S_WAVELENGTH_OUT_OF_RANGE);
    EXPECT_EQ(persona_->CommandCount(), before);
    persona_->SetReply(0xC0, 4, 0, floats({612.123456f}));
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_mono_abs_position).dblVal, 612.1235);
}

// The layout the board reports is kept for the slits' bandpass correction;
// a calibration inside the converter's range declares the position, one
// outside it sends nothing.
TEST_F(KtTest, TheLayoutReadIsKeptAndCalibrationsAreCheckedByTheConverter) {
    auto& kt = make<CQV647KTCtrlr>(1, 1);
    EXPECT_EQ(kt.Layout(), -1);
    persona_->SetReply(0xC0, 0, 0, {2});
    ASSERT_EQ(run(qv_std_mono_get_layout), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 2);
    EXPECT_EQ(kt.Layout(), 2);
    double converted = 0.0;
    ASSERT_TRUE(qvmono::ConvertUnits(mono_->Converter(), 1.0, qvuBandpass, qvuMillimeters, &converted));
    ASSERT_DOUBLE_EQ(converted, 0.25);
    ASSERT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_slit_number, Variant(int32_t(0))},
                   {qv_pid_slit_position, Variant(1.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuBandpass))}}),
              S_OK);
    EXPECT_FLOAT_EQ(payloadFloat(last(0xC0)), static_cast<float>(2.0 * converted));

    ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                          {qv_pid_mono_abs_position, Variant(632.8)}}),
              S_OK);
    EXPECT_EQ(last(0xC0).index, 6);
    EXPECT_FLOAT_EQ(payloadFloat(last(0xC0)), 632.8f);
    const size_t before = persona_->CommandCount();
    EXPECT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                          {qv_pid_mono_abs_position, Variant(5000.0)}}),
              QV_S_WAVELENGTH_OUT_OF_RANGE);
    EXPECT_EQ(persona_->CommandCount(), before);
}

// The firmware's last error is asked after each phase the class handles and
// changes no command's result, whether it names an error or gives no byte.
TEST_F(KtTest, TheFirmwaresLastErrorLeavesTheCommandsResult) {
    auto& kt = make<CQV647KTCtrlr>(1, 1);
    persona_->SetReply(0xCF, 0, 0, {90});
    EXPECT_EQ(kt.CheckLastError(qv_std_acc_shutter_open, 1), 0);
    EXPECT_EQ(run(qv_std_acc_shutter_open), S_OK);
    EXPECT_EQ(last(0xB3).index, 48);
    persona_->SetReply(0xCF, 0, 0, {});
    EXPECT_EQ(kt.CheckLastError(qv_std_acc_shutter_close, 1), 0);
    EXPECT_EQ(run(qv_std_acc_shutter_close), S_OK);
    EXPECT_EQ(last(0xB3).index, 49);
    persona_->SetReply(0xCF, 0, 0, {0});
    EXPECT_EQ(kt.CheckLastError(qv_std_acc_shutter_close, 2), 1);
}

// A wavelength, calibration or slit target that is no number is refused
// before anything goes to the board (never a move or calibration to 0).
TEST_F(KtTest, TargetsThatAreNoNumberAreRefusedUnsent) {
    // The 647KT keeps a target the converter cannot convert as given.
    std::vector<UnusableTarget> cases;
    for (UnusableTarget& c : UnusableTargets(2, qvuMillimeters))
        if (c.what.find("units") == std::string::npos) cases.push_back(std::move(c));
    cases.push_back({"calibration text",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, Variant(int32_t(0))},
                      {qv_pid_mono_abs_position, Variant(u"here")}}});
    for (bool cindral : {false, true}) {
        if (cindral)
            make<CQVCindralCtrlr>();
        else
            make<CQV647KTCtrlr>(1, 1);
        for (const auto& c : cases) {
            if (cindral && c.cmd != qv_std_slit_move_abs_position) continue;
            const size_t before = persona_->CommandCount();
            const HRESULT hr = run(c.cmd, c.params);
            // The 647KT moves its slits in the send step, whose refusal is
            // posted as an error rather than returned by the command.
            if (cindral || c.cmd != qv_std_slit_move_abs_position) {
                EXPECT_EQ(hr, E_INVALIDARG) << c.what << (cindral ? " cindral" : "");
            }
            EXPECT_EQ(persona_->CommandCount(), before) << c.what;
        }
    }
}

TEST_F(KtTest, TheUktBoardMovesSlitsInStepsAndMirrorsByPosition) {
    make<CQVCindralCtrlr>();
    const auto slitTo = [&](double mm) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_slit_number, Variant(int32_t(2))},
                    {qv_pid_slit_position, Variant(mm)},
                    {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}});
    };
    ASSERT_EQ(slitTo(0.5), S_OK);
    const auto move = last(0xB3);
    EXPECT_EQ(move.index, 33);
    EXPECT_EQ(move.value, 2);
    ASSERT_EQ(move.payload.size(), 4u);
    uint32_t steps = 0;
    std::memcpy(&steps, move.payload.data(), 4);
    EXPECT_EQ(steps, 500u);
    // A width beyond 32 bits of steps is held to the range before its 16 bits go.
    ASSERT_EQ(slitTo(1e12), S_OK);
    std::memcpy(&steps, last(0xB3).payload.data(), 4);
    EXPECT_EQ(steps, 0xFFFFu);

    persona_->SetReply(0xB3, 32, 1, {0x2C, 0x01});  // 300 steps
    ASSERT_EQ(run(qv_std_slit_read_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_slit_number, Variant(int32_t(1))},
                                              {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_slit_position).dblVal, 0.3);

    // Mirror 1 to the side: position 3 goes as 1; a missing position sends nothing.
    ASSERT_EQ(run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(int16_t(1))},
                                           {qv_pid_index_device_position, Variant(int32_t(3))}}),
              S_OK);
    const auto mirror = last(0xB3);
    EXPECT_EQ(mirror.index, 144);  // the wait after the move
    const auto commands = persona_->Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2].index, 41);
    EXPECT_EQ(commands[commands.size() - 2].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
    const size_t before = persona_->CommandCount();
    ASSERT_EQ(run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(int16_t(1))}}), S_OK);
    EXPECT_EQ(persona_->CommandCount(), before);
    // A mirror answer other than front or side leaves the output empty.
    persona_->SetReply(0xB3, 40, 0, {7});
    ASSERT_EQ(run(qv_std_acc_get_mirror_position, {{qv_pid_index_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_EMPTY);
    persona_->SetReply(0xB3, 40, 0, {1});
    ASSERT_EQ(run(qv_std_acc_get_mirror_position, {{qv_pid_index_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 3);
}

// The all-done check asks the drive, the accessories and the filter wheel in
// turn: any one of them busy is "not done", the filter wheel's answer read
// as its own (the accessories answer under the same parameter first).
TEST_F(KtTest, TheAllDoneCheckIsNotDoneWhileAnyOneOfItsChecksIsBusy) {
    struct Case {
        const char* what;
        uint8_t drive, accessories, wheel;
        bool done;
    };
    for (const bool kt : {false, true}) {
        for (const Case& c : {Case{"all idle", 0, 0, 0, true}, Case{"drive", 1, 0, 0, false},
                              Case{"accessories", 0, 1, 0, false}, Case{"wheel", 0, 0, 1, false},
                              Case{"accessories and wheel", 0, 1, 1, false}}) {
            SCOPED_TRACE(std::string(kt ? "647KT " : "uKT ") + c.what);
            if (kt)
                make<CQV647KTCtrlr>(1, 1);
            else
                make<CQVCindralCtrlr>();
            persona_->SetReply(0xB3, 5, 0, {c.drive});
            persona_->SetReply(0xB3, 144, 0, {c.accessories});
            persona_->SetReply(0xB3, 21, 1, {c.wheel});
            ASSERT_EQ(run(qv_std_moves_all_done_check, {{qv_pid_device_number, Variant(int32_t(1))}}),
                      S_OK);
            EXPECT_EQ(output(qv_pid_mono_busy_status).vt, VT_BOOL);
            EXPECT_EQ(output(qv_pid_mono_busy_status).boolVal != 0, c.done);
        }
    }
}

// A busy check that fails ends the all-done check with its error (it was
// taken as "not busy", so all moves read as done), the all-done step named
// in its trail under the board's controller name.
TEST_F(KtTest, AFailedBusyCheckEndsTheAllDoneCheckWithItsErrorAndTrail) {
    make<CQVCindralCtrlr>();
    constexpr HRESULT kGone = HRESULT(0x8007001F);
    auto answer = board_->onControl;
    board_->onControl = [answer](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                 uint32_t* length) {
        if (setup.request == 0xB3 && setup.index == 144) return kGone;
        return answer(setup, data, length);
    };
    EXPECT_EQ(run(qv_std_moves_all_done_check, {{qv_pid_device_number, Variant(int32_t(0))}}),
              kGone);
    ComPtr<kestrola::com::IErrorInfo> info;
    ASSERT_EQ(kestrola::com::GetErrorInfo(0, info.put()), S_OK);
    ASSERT_TRUE(info);
    kestrola::com::BSTR text = nullptr;
    info->GetDescription(&text);
    const std::u16string description(kestrola::com::bstrView(text));
    kestrola::com::SysFreeString(text);
    EXPECT_NE(description.find(u"Functions: \n\tCQVCindralCtrlr::AreMovesAllDone,"),
              std::u16string::npos);
    EXPECT_NE(description.find(u"Controller: uKT,"), std::u16string::npos);
    board_->onControl = answer;
}

// A board transfer of the send step that fails ends the command with its
// error: the post step does not run (no wait for the mirror, no grating
// selected for a layout that was never set).
TEST_F(KtTest, ASendTheBoardFailsEndsTheCommandBeforeItsPostStep) {
    constexpr HRESULT kGone = HRESULT(0x8007001F);
    const Variant dev(int32_t(0));
    const struct {
        bool cindral;
        qvStdCmdSet cmd;
        Params params;
        uint8_t request;
        uint16_t index;
    } cases[] = {
        {true, qv_std_acc_mirror_move,
         {{qv_pid_index_device_number, Variant(int16_t(1))},
          {qv_pid_index_device_position, Variant(int32_t(3))}},
         0xB3, 41},
        {true, qv_std_acc_shutter_open, {{qv_pid_device_number, dev}}, 0xB3, 48},
        {false, qv_std_acc_shutter_open, {{qv_pid_device_number, dev}}, 0xB3, 48},
        {false, qv_std_mono_set_layout,
         {{qv_pid_device_number, dev},
          {qv_pid_index_device_position, Variant(int32_t(2))},
          {qv_pid_grating_density, Variant(int32_t(1))}},
         0xC0, 1},
    };
    for (const auto& c : cases) {
        if (c.cindral)
            make<CQVCindralCtrlr>();
        else
            make<CQV647KTCtrlr>(1, 2);
        auto answer = board_->onControl;
        board_->onControl = [answer, &c](const kestrola::hw::UsbControlSetup& setup,
                                         uint8_t* data, uint32_t* length) {
            if (setup.request == c.request && setup.index == c.index) return kGone;
            return answer(setup, data, length);
        };
        const size_t before = persona_->CommandCount();
        EXPECT_EQ(run(c.cmd, c.params), kGone) << c.index;
        board_->onControl = answer;
        // The failed request never reached the board; only the firmware's
        // last error may have been asked for around it.
        const auto commands = persona_->Commands();
        for (size_t i = before; i < commands.size(); ++i)
            EXPECT_EQ(commands[i].request, CQV647KTCtrlr::kLastErrorRequest)
                << c.index << " then " << commands[i].index;
    }
}

// A reply too short to hold its value (a silent or garbled board) fails the
// command: it is never read as position, width, layout or "not busy" 0.
TEST_F(KtTest, AReplyTooShortForItsValueFailsTheReadInsteadOfAnsweringZero) {
    struct Case {
        const char* what;
        bool kt;
        uint8_t request;
        uint16_t index, value;
        std::vector<uint8_t> reply;
        qvStdCmdSet cmd;
        Params params;
        qvParamId answer;
    };
    const Params slit1 = {{qv_pid_device_number, Variant(int32_t(0))},
                          {qv_pid_slit_number, Variant(int32_t(1))},
                          {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}};
    const Params mirror0 = {{qv_pid_index_device_number, Variant(int32_t(0))}};
    const std::vector<Case> cases = {
        {"647KT wavelength", true, 0xC0, 4, 0, {1, 2, 3}, qv_std_mono_read_position,
         {{qv_pid_device_number, Variant(int32_t(0))}}, qv_pid_mono_abs_position},
        {"647KT slit width", true, 0xC0, 17, 0, {1, 2}, qv_std_slit_read_position, slit1,
         qv_pid_slit_position},
        {"647KT layout", true, 0xC0, 0, 0, {}, qv_std_mono_get_layout, {},
         qv_pid_index_device_position},
        {"647KT accessories busy", true, 0xB3, 144, 0, {}, qv_std_acc_busy_check, {}, qv_pid_status},
        {"647KT mirror", true, 0xB3, 40, 0, {1, 0, 0}, qv_std_acc_get_mirror_position, mirror0,
         qv_pid_index_device_position},
        {"uKT slit steps", false, 0xB3, 32, 1, {}, qv_std_slit_read_position, slit1,
         qv_pid_slit_position},
        {"uKT accessories busy", false, 0xB3, 144, 0, {0, 0, 0}, qv_std_acc_busy_check, {},
         qv_pid_status},
        {"uKT mirror", false, 0xB3, 40, 0, {}, qv_std_acc_get_mirror_position, mirror0,
         qv_pid_index_device_position},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kt)
            make<CQV647KTCtrlr>(1, 1);
        else
            make<CQVCindralCtrlr>();
        persona_->SetReply(c.request, c.index, c.value, c.reply);
        EXPECT_TRUE(FAILED(run(c.cmd, c.params)));
        EXPECT_EQ(output(c.answer).vt, VT_EMPTY);
    }
}

// Units the converter cannot turn into the board's (here a number no unit
// has) fail the command: a width or wavelength is neither sent nor answered
// as if it were in the board's own units.
TEST_F(KtTest, UnitsTheConverterRefusesFailTheCommandUnsent) {
    constexpr int32_t kNoUnit = 99;
    struct Case {
        const char* what;
        bool kt;
        qvStdCmdSet cmd;
        Params params;
        qvParamId answer;  // a read's answer; qv_pid_status for a move
    };
    const Params slit = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_slit_number, Variant(int32_t(2))},
                         {qv_pid_slit_position, Variant(0.5)},
                         {qv_pid_units_default, Variant(kNoUnit)}};
    const std::vector<Case> cases = {
        {"647KT slit move", true, qv_std_slit_move_abs_position, slit, qv_pid_status},
        {"647KT slit read", true, qv_std_slit_read_position, slit, qv_pid_slit_position},
        {"647KT wavelength move", true, qv_std_mono_move_abs_position,
         {{qv_pid_device_number, Variant(int32_t(0))},
          {qv_pid_mono_abs_position, Variant(500.0)},
          {qv_pid_units_default, Variant(kNoUnit)}},
         qv_pid_status},
        {"uKT slit move", false, qv_std_slit_move_abs_position, slit, qv_pid_status},
        {"uKT slit read", false, qv_std_slit_read_position, slit, qv_pid_slit_position},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kt)
            make<CQV647KTCtrlr>(1, 1);
        else
            make<CQVCindralCtrlr>();
        persona_->SetReply(0xC0, 17, 2, floats({0.25f}));
        persona_->SetReply(0xB3, 32, 2, {0xF4, 0x01});
        const size_t before = persona_->Commands().size();
        EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG);
        EXPECT_EQ(output(c.answer).vt, VT_EMPTY);
        const auto commands = persona_->Commands();
        for (size_t i = before; i < commands.size(); ++i) {
            // Reads of the board are harmless; nothing moves.
            EXPECT_FALSE(commands[i].request == 0xC0 && (commands[i].index == 16 || commands[i].index == 3))
                << commands[i].index;
            EXPECT_FALSE(commands[i].request == 0xB3 && commands[i].index == 33);
        }
    }
}

TEST_F(KtTest, TheUktPacketNamesEachDeviceByKind) {
    const uint8_t packet[] = {0x04, 2, 0xAA, 0, 0x08, 1, 0x30, 3};
    const std::string mono = CQVCindralCtrlr::DescribeInitPacket(packet, sizeof packet, 1);
    EXPECT_NE(mono.find("Turret homing failed.\tDevice No =   2\r\n"), std::string::npos);
    EXPECT_NE(mono.find("Unknown Error(48)\tDevice No =   3"), std::string::npos);
    EXPECT_EQ(mono.find("Device No =   1"), std::string::npos);  // code 8: no text
    const std::string wheel = CQVCindralCtrlr::DescribeInitPacket(packet, sizeof packet, 2);
    EXPECT_NE(wheel.find("Filter Wheel homing failed.\tDevice No =   1"), std::string::npos);
    EXPECT_EQ(wheel.find("Device No =   2"), std::string::npos);
}

TEST_F(KtTest, TheSelectionMakesTheBoardsOfTheirProductIds) {
    QVRegisterMonoControllers();
    for (const char* probe : {"GetUSBuKTController", "Get647KTController"}) {
        qvstream stream;
        stream.SetCommInterface(port_.get());
        const std::string connection = "U:,1034,";
        QVControllerContext context{stream, 0, 0, connection};
        context.configA = 2;
        context.configB = 1;
        std::unique_ptr<CQVControllerBase> made = QVRunControllerProbe(probe, context);
        ASSERT_TRUE(made) << probe;
        if (auto* kt = dynamic_cast<CQV647KTCtrlr*>(made.get())) {
            EXPECT_EQ(kt->Unit(), 2);
            EXPECT_EQ(kt->Half(), 1);
        } else {
            EXPECT_NE(dynamic_cast<CQVCindralCtrlr*>(made.get()), nullptr);
        }
    }
}

}  // namespace
}  // namespace qvhardware_mono_testing
