// The monochromator against its controller persona: the wavelength drive
// with its busy state and stop, the turret, the limits and the experiment
// actions, through the COM class as clients use it.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/support/qv_status.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/com/safe_array.h"
#include "platform/os/win_constants.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;
using devicebase_testing::PumpThread;
using devicebase_testing::StandInExpParamList;
namespace com = kestrola::com;

constexpr com::DISPID kInitializeEvent = 1, kStatusEvent = 2;

// The real units converter, except that setting the property `failing`
// names fails while it is set.
class FailingConverter final
    : public com::Object<com::DispatchImpl<IQVConverter, FailingConverter>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return infoOf<IQVConverter>(); }
    static inline std::optional<qvHardwareProperty> failing;

    HRESULT Convert(VARIANT a, qvUnits b, qvUnits c, VARIANT* d) override {
        return m_Real->Convert(a, b, c, d);
    }
    HRESULT SetHardwareProperty(qvHardwareProperty property, VARIANT value) override {
        if (failing == property) return E_FAIL;
        return m_Real->SetHardwareProperty(property, value);
    }
    HRESULT GetHardwareProperty(qvHardwareProperty a, VARIANT* b) override {
        return m_Real->GetHardwareProperty(a, b);
    }
    HRESULT GetUnitsFromString(com::BSTR a, qvUnits* b) override {
        return m_Real->GetUnitsFromString(a, b);
    }
    HRESULT GetStringFromUnits(qvUnits a, com::BSTR* b) override {
        return m_Real->GetStringFromUnits(a, b);
    }
    HRESULT GetFirstQVUnits(qvUnits* a, VARIANT* b) override {
        return m_Real->GetFirstQVUnits(a, b);
    }
    HRESULT GetNextQVUnits(qvUnits* a, VARIANT* b) override { return m_Real->GetNextQVUnits(a, b); }
    HRESULT SetHardwarePropertySlits(qvHardwareProperty a, SlitLocation b, VARIANT c) override {
        return m_Real->SetHardwarePropertySlits(a, b, c);
    }
    HRESULT GetHardwarePropertySlits(qvHardwareProperty a, SlitLocation b, VARIANT* c) override {
        return m_Real->GetHardwarePropertySlits(a, b, c);
    }
    HRESULT ValidateHardwareProperty(qvDeviceType a, qvSubDeviceType b, int32_t c, VARIANT d,
                                     qvUnits e, com::VariantBool* f) override {
        return m_Real->ValidateHardwareProperty(a, b, c, d, e, f);
    }
    HRESULT GetStringFromUnitsType(qvUnitsType a, com::BSTR* b) override {
        return m_Real->GetStringFromUnitsType(a, b);
    }
    HRESULT ConvertToBaseGrating(VARIANT a, qvUnits b, VARIANT* c) override {
        return m_Real->ConvertToBaseGrating(a, b, c);
    }
    HRESULT RoundOff(qvUnitsType a, qvUnits b, double c, int32_t d, VARIANT e,
                     com::BSTR* f) override {
        return m_Real->RoundOff(a, b, c, d, e, f);
    }

private:
    ComPtr<QVCOMMONOBJECTSLib::CQVConverterInterface> m_Real =
        com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
};

class MonoDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.AddMono({});
        mono = world.Create();
        ASSERT_TRUE(mono);
        sink = Connect(mono.get(), &cookie);
        ASSERT_EQ(mono->OpenCommunications(), S_OK);
    }
    void TearDown() override {
        if (mono) mono->Uninitialize();
    }
    void InitializeAndPump() {
        ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
        ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kInitializeEvent) >= 1; },
                                    std::chrono::seconds(10)));
    }
    // Runs every event the calls so far have queued to this thread, and
    // those they queue in turn: what is still to come after this was never
    // sent by them.
    static void PumpWhatIsQueued() {
        while (PumpThread() != 0) {
        }
    }
    bool Busy() {
        com::VariantBool busy;
        EXPECT_EQ(mono->IsBusy(&busy), S_OK);
        return busy.value != 0;
    }
    ComPtr<StandInExpParamList> Params(
        std::initializer_list<std::pair<qvExpOpParamType, Variant>> values) {
        auto params = com::makeObject<StandInExpParamList>();
        for (const auto& [type, value] : values) params->AddParameter(type, value);
        return params;
    }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
    ComPtr<devicebase_testing::EventsSink> sink;
    uint32_t cookie = 0;
};

TEST_F(MonoDriveTest, ThreadedInitializeGivesOneEventOnTheCreatingThread) {
    InitializeAndPump();
    // The worker sends its event as its last step and this thread has
    // handled it: a second one would be queued by now.
    PumpWhatIsQueued();
    const auto events = sink->Events();
    ASSERT_EQ(sink->CountOf(kInitializeEvent), 1u);
    EXPECT_EQ(events.front().thread, std::this_thread::get_id());
    EXPECT_EQ(events.front().status, S_OK);
}

TEST_F(MonoDriveTest, AMoveReturnsBeforeTheDriveStopsAndBusyFollowsTheMotionModel) {
    InitializeAndPump();
    world.Controller().ClearRecord();
    ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK);
    const auto sent = world.Controller().Last(qv_std_mono_move_abs_position);
    ASSERT_TRUE(sent);
    EXPECT_DOUBLE_EQ(Variant(sent->inputs.at(qv_pid_mono_abs_position)).dblVal, 532.0);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_units_default)).lVal, qvuNanometers);

    EXPECT_TRUE(Busy());
    const auto done = world.Persona().DriveDoneAt();
    world.Clock().advance(
        std::chrono::duration_cast<std::chrono::milliseconds>(done - world.Clock().now()) -
        std::chrono::milliseconds(1));
    EXPECT_TRUE(Busy());
    world.Clock().advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(Busy());
    double wavelength = 0.0;
    ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
    EXPECT_DOUBLE_EQ(wavelength, 532.0);
}

// A busy check the controller fails is the client's answer: a client that
// polls until the drive is idle must not take the failure for "not busy".
TEST_F(MonoDriveTest, ABusyCheckTheControllerFailsIsAnsweredAsAFailure) {
    InitializeAndPump();
    world.Controller().SetHandler(
        [](qvStdCmdSet command, const devicebase_testing::Values&, devicebase_testing::Values&) {
            return command == qv_std_mono_busy_check ? E_FAIL : S_FALSE;
        });
    com::VariantBool busy;
    EXPECT_TRUE(FAILED(mono->IsBusy(&busy)));
}

TEST_F(MonoDriveTest, AMoveToTheLastTargetIsSkippedUntilAStop) {
    InitializeAndPump();
    ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 1u);
    ASSERT_EQ(mono->Stop(), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 2u);
}

// A target the controller refuses (out of its range, answered with a success
// code and no move) is the client's answer, not S_OK; a move inside the range
// after it is answered S_OK.
TEST_F(MonoDriveTest, AMoveTheControllerRefusesAsOutOfRangeAnswersTheControllersStatus) {
    InitializeAndPump();
    world.Persona().SetDriveRange(200.0, 1000.0);
    const double before = world.Persona().Wavelength();
    EXPECT_EQ(mono->MovetoWavelength(1200.0), QV_S_WAVELENGTH_OUT_OF_RANGE);
    EXPECT_EQ(world.Persona().Wavelength(), before);
    EXPECT_EQ(mono->MovetoWavelength(532.0), S_OK);
    EXPECT_EQ(world.Persona().Wavelength(), 532.0);
}

// The integrated double monochromators (models 70 to 73) send every move,
// also one to the target they already have; model 9 skips it.
TEST(MonoRepeatedMoveTest, TheIntegratedDoubleModelsSendEveryMove) {
    for (const int32_t model : {9, 70, 71, 72, 73}) {
        MonoWorld world;
        world.AddMono({u"Mono1", model, 1, {}, {}});
        auto mono = world.Create();
        ASSERT_TRUE(mono) << model;
        uint32_t cookie = 0;
        auto sink = Connect(mono.get(), &cookie);
        ASSERT_EQ(mono->OpenCommunications(), S_OK);
        ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
        ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kInitializeEvent) >= 1; },
                                    std::chrono::seconds(10)));
        for (int i = 0; i < 3; ++i) ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK) << model;
        EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), model == 9 ? 1u : 3u)
            << "model " << model;
        mono->Uninitialize();
    }
}

TEST_F(MonoDriveTest, TheTurretAnswersFromItsLastMoveAndRefusesPositionsOffTheTable) {
    InitializeAndPump();
    ASSERT_EQ(mono->MovetoTurret(1), S_OK);
    world.Controller().ClearRecord();
    int32_t turret = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 1);
    EXPECT_TRUE(world.Controller().Commands().empty());

    // Model 9 carries three gratings.
    EXPECT_EQ(mono->MovetoTurret(5), E_INVALIDARG);
    EXPECT_EQ(mono->MovetoTurret(-2), E_INVALIDARG);
    EXPECT_EQ(mono->MovetoTurret(std::numeric_limits<int32_t>::max()), E_INVALIDARG);
    EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), 0u);
    EXPECT_EQ(world.Persona().Turret(), 1);
}

TEST_F(MonoDriveTest, AStuckDriveEndsStopAndActionsWithATimeOutByTheirDeadline) {
    InitializeAndPump();
    world.Object(mono.get()).Driver()->SetBusyWaitLimit(std::chrono::seconds(2));
    world.Persona().SetStuckBusy(true);
    const auto start = world.Clock().now();
    EXPECT_EQ(mono->Stop(), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_GE(world.Clock().now() - start, std::chrono::seconds(2));
    EXPECT_LT(world.Clock().now() - start, std::chrono::seconds(3));

    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    auto move =
        Params({{qvEOPPosition, Variant(600.0)}, {qvEOPSubDeviceType, Variant(int32_t{0})}});
    EXPECT_EQ(actions->ActionSet(qvExpCmdMove, move.get()), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    PumpWhatIsQueued();
    EXPECT_EQ(sink->CountOf(kStatusEvent), 0u);
}

TEST_F(MonoDriveTest, ActionsPostTheirStatusAndSkipAMoveToTheLastTarget) {
    InitializeAndPump();
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK);
    world.Controller().ClearRecord();

    auto again =
        Params({{qvEOPPosition, Variant(532.0)}, {qvEOPSubDeviceType, Variant(int32_t{0})}});
    ASSERT_EQ(actions->ActionSet(qvExpCmdMove, again.get()), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 0u);

    auto slit = Params({{qvEOPPosition, Variant(1.5)},
                        {qvEOPSubDeviceType, Variant(int32_t{1})},
                        {qvEOPSubDeviceIndex, Variant(int32_t{4})}});
    ASSERT_EQ(actions->ActionSet(qvExpCmdMove, slit.get()), S_OK);
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kStatusEvent) >= 2; },
                                std::chrono::seconds(10)));
    std::vector<devicebase_testing::ReceivedEvent> status;
    for (const auto& event : sink->Events())
        if (event.id == kStatusEvent) status.push_back(event);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].status, 1);
    EXPECT_EQ(status[0].description, u"Position: 532");
    EXPECT_EQ(status[1].status, 2);
    EXPECT_EQ(Variant(status[1].val).lVal, 4);
    EXPECT_EQ(status[1].description.rfind(u"Intermediate slit: 1.5", 0), 0u)
        << std::string(status[1].description.begin(), status[1].description.end());
}

// A mirror or shutter position that has no 32-bit integer (too large, not
// finite) is refused before anything moves; no status event follows.
TEST_F(MonoDriveTest, AMoveToAPositionPastTheIntegersIsRefused) {
    InitializeAndPump();
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    world.Controller().ClearRecord();
    for (const double target : {1e20, -3e9, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}) {
        for (const int32_t type : {2, 4}) {
            auto move = Params({{qvEOPPosition, Variant(target)},
                                {qvEOPSubDeviceType, Variant(type)},
                                {qvEOPSubDeviceIndex, Variant(int32_t{1})}});
            EXPECT_EQ(actions->ActionSet(qvExpCmdMove, move.get()), E_INVALIDARG) << target;
            EXPECT_EQ(actions->ValidateSet(qvExpCmdMove, move.get()), type == 2 ? E_INVALIDARG : S_OK)
                << target;
        }
    }
    EXPECT_TRUE(world.Controller().Commands().empty());
    PumpWhatIsQueued();
    EXPECT_EQ(sink->CountOf(kStatusEvent), 0u);
}

// The properties of the filter-wheel flags, the high voltage and the
// backlash: the index bounded to the six flags, the indexed flag a
// VARIANT_BOOL, the voltage sent to the device's bias channel.
TEST_F(MonoDriveTest, TheFilterWheelHighVoltageAndBacklashPropertiesAreAnswered) {
    InitializeAndPump();
    const auto set = [&](qvDeviceConfigProperty property, const Variant& value) {
        return mono->SetDeviceConfigProperty(property, value, Variant::missing(), Variant::missing(),
                                             Variant::missing());
    };
    const auto get = [&](qvDeviceConfigProperty property) {
        Variant value;
        EXPECT_EQ(mono->GetDeviceConfigProperty(property, value.put()), S_OK) << property;
        return value;
    };
    ASSERT_EQ(set(qvDevConfigFWCurrentIndex, Variant(int32_t{3})), S_OK);
    ASSERT_EQ(set(qvDevConfigIndexedFWInst, Variant(true)), S_OK);
    ASSERT_EQ(set(qvDevConfigFWCurrentIndex, Variant(int32_t{6})), S_OK);  // ignored
    Variant index = get(qvDevConfigFWCurrentIndex);
    EXPECT_EQ(index.vt, VT_I4);
    EXPECT_EQ(index.lVal, 3);
    Variant installed = get(qvDevConfigIndexedFWInst);
    EXPECT_EQ(installed.vt, VT_BOOL);
    EXPECT_EQ(installed.boolVal, VARIANT_TRUE);
    ASSERT_EQ(set(qvDevConfigFWCurrentIndex, Variant(int32_t{0})), S_OK);
    EXPECT_EQ(get(qvDevConfigIndexedFWInst).boolVal, VARIANT_FALSE);

    ASSERT_EQ(set(qvDevConfigSetHVoltage, Variant(int32_t{850})), S_OK);
    EXPECT_EQ(world.Persona().BiasLevel(1), 850);  // device number 1

    Variant backlash = get(qvDevConfigEnableBacklash);
    EXPECT_EQ(backlash.vt, VT_BOOL);
    EXPECT_EQ(backlash.boolVal, VARIANT_TRUE);
    ASSERT_EQ(set(qvDevConfigEnableBacklash, Variant(false)), S_OK);
    EXPECT_EQ(get(qvDevConfigEnableBacklash).boolVal, VARIANT_FALSE);
}

TEST_F(MonoDriveTest, StatusQueriesAnswerTheInstrumentAndASilentOneOnlyItsCode) {
    world.Persona().SetLidOpen(false);  // closed: the controller answers true
    world.Persona().SetSystemType(0);
    com::VariantBool lid, key;
    ASSERT_EQ(mono->GetInterlockLidStatus(&lid), S_OK);
    EXPECT_EQ(lid.value, VARIANT_TRUE);
    ASSERT_EQ(mono->GetKeySwitchStatus(&key), S_OK);
    EXPECT_EQ(key.value, VARIANT_TRUE);
    ASSERT_EQ(mono->put_MonoLaserPowerRate(40), S_OK);
    int32_t rate = 0;
    ASSERT_EQ(mono->get_MonoLaserPowerRate(&rate), S_OK);
    EXPECT_EQ(rate, 40);
    int16_t type = 7;
    ASSERT_EQ(mono->GetSystemType(&type), S_OK);
    EXPECT_EQ(type, 0);

    world.Persona().SetSilent(true);
    // The status queries answer their code alone, told to nobody; a drive
    // reading's failure is told (with errors shown, as here).
    ASSERT_EQ(mono->put_ErrDisplayMode(qvLogNDisplay), S_OK);
    const auto told = [] {
        size_t count = 0;
        for (const auto& asked : QVHeadlessErrorPrompt().Asked())
            count += asked.caption == u"Error Information";
        return count;
    };
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(mono->GetSystemType(&type), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(mono->GetInterlockLidStatus(&lid), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(mono->put_MonoLaserPowerRate(10), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(told(), 0u);
    // A reading that fails reaches the caller as its failure, not a value.
    double wavelength = 0.0;
    EXPECT_EQ(mono->GetCurrentWavelength(&wavelength), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_GT(told(), 0u);
}

}  // namespace

namespace {

// A value a configuration property cannot hold (text that is no number, a
// number past 32 bits, a missing text) is refused with a type mismatch:
// what was stored stays, and no high voltage goes out.
TEST_F(MonoDriveTest, AValueAPropertyCannotHoldIsRefusedAndTheStoredOneStays) {
    InitializeAndPump();
    const Variant none = Variant::missing();
    const auto set = [&](int32_t property, const Variant& value, const Variant& second) {
        return mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property), value,
                                             second, none, none);
    };
    const auto text = [&](int32_t property) {
        Variant value;
        EXPECT_EQ(mono->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                value.put()),
                  S_OK);
        return SUCCEEDED(value.changeType(VT_BSTR)) ? std::u16string(com::bstrView(value.bstrVal))
                                                    : u"<none>";
    };
    const struct {
        int32_t property;
        Variant good, bad, second;
    } cases[] = {
        {117, Variant(532.0), Variant(u"green"), none},
        {178, Variant(600.0), Variant(u"n/a"), none},
        {177, Variant(true), Variant(u"perhaps"), none},
        {115, Variant(int32_t{4}), Variant(u"x"), none},
        {75, Variant(int32_t{1}), Variant(1e12), none},
        {170, Variant(u"AXIAL-DET"), none, none},
        {8, Variant(int32_t{0}), Variant(int32_t{0}), Variant(u"dense")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_EQ(set(c.property, c.good, c.property == 8 ? Variant(1200.0) : none), S_OK);
        const std::u16string stored = c.property == 8 ? u"" : text(c.property);
        const double density =
            world.Object(mono.get()).Driver()->Gratings()->GetDensity(0);
        EXPECT_EQ(set(c.property, c.bad, c.second), DISP_E_TYPEMISMATCH);
        if (c.property != 8) {
            EXPECT_EQ(text(c.property), stored);
        }
        EXPECT_DOUBLE_EQ(world.Object(mono.get()).Driver()->Gratings()->GetDensity(0), density);
    }
    ASSERT_EQ(set(qvDevConfigSetHVoltage, Variant(int32_t{850}), none), S_OK);
    EXPECT_EQ(set(qvDevConfigSetHVoltage, Variant(1e12), none), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(world.Persona().BiasLevel(1), 850);
}

// A silent controller fails the high voltage and the backlash properties:
// the caller gets the failure, never a success.
TEST_F(MonoDriveTest, ASilentControllerFailsTheHighVoltageAndBacklashProperties) {
    InitializeAndPump();
    world.Persona().SetSilent(true);
    const Variant none = Variant::missing();
    EXPECT_EQ(mono->SetDeviceConfigProperty(qvDevConfigSetHVoltage, Variant(int32_t{850}), none,
                                            none, none),
              HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(
        mono->SetDeviceConfigProperty(qvDevConfigEnableBacklash, Variant(false), none, none, none),
        HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    Variant backlash;
    EXPECT_EQ(mono->GetDeviceConfigProperty(qvDevConfigEnableBacklash, backlash.put()),
              HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_FALSE(world.Persona().BiasLevel(1).has_value());
    world.Persona().SetSilent(false);
    ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigSetHVoltage, Variant(int32_t{900}), none,
                                            none, none),
              S_OK);
    EXPECT_EQ(world.Persona().BiasLevel(1), 900);
}

}  // namespace

namespace {

// A client's C-style 1 is as true as VARIANT true: the laser's flag reaches
// the controller as it came, and only 0 switches the laser off.
TEST_F(MonoDriveTest, ALaserEnableOfOneIsSentAsOnNotAsOff) {
    InitializeAndPump();
    for (const int16_t flag : {int16_t{1}, int16_t{-1}, int16_t{0}}) {
        world.Controller().ClearRecord();
        com::VariantBool value;
        value.value = flag;
        ASSERT_EQ(mono->put_MonoLaserEnable(value), S_OK);
        const auto sent = world.Controller().Last(qv_std_laser_set_enable);
        ASSERT_TRUE(sent) << flag;
        const Variant sentFlag(sent->inputs.at(qv_pid_parameter_value));
        EXPECT_EQ(sentFlag.vt, VT_I2) << flag;
        EXPECT_EQ(sentFlag.iVal, flag);
        EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_type)).lVal, qvDevTypeLaser);
    }
}

}  // namespace

namespace {

// An unknown display mode is stored as the default one, read back as 0;
// after Uninitialize closing again succeeds and the driver's methods
// answer E_POINTER.
TEST_F(MonoDriveTest, AnUnknownDisplayModeReadsAsZeroAndAnUninitialisedMonoAnswersEPointer) {
    ASSERT_EQ(mono->put_ErrDisplayMode(static_cast<qvErrDisplayMode>(7)), S_OK);
    qvErrDisplayMode mode = static_cast<qvErrDisplayMode>(-1);
    ASSERT_EQ(mono->get_ErrDisplayMode(&mode), S_OK);
    EXPECT_EQ(static_cast<int32_t>(mode), 0);
    InitializeAndPump();
    ASSERT_EQ(mono->Uninitialize(), S_OK);
    EXPECT_EQ(mono->CloseCommunications(), S_OK);
    EXPECT_EQ(mono->Uninitialize(), S_OK);
    EXPECT_EQ(mono->MovetoWavelength(532.0), E_POINTER);
    double wavelength = 0.0;
    EXPECT_EQ(mono->GetCurrentWavelength(&wavelength), E_POINTER);
    mono.reset();
}

}  // namespace

namespace {

// Error details name the device: the default text until the object has a
// name. A connection kind of none is refused with its text; a slit width in
// bandpass reads with the wavelength units' text.
TEST_F(MonoDriveTest, ErrorDetailsNameTheDeviceAndABandpassSlitReadsInWavelengthUnits) {
    const auto details = [] {
        com::ComPtr<com::IErrorInfo> record;
        if (com::GetErrorInfo(0, record.put()) != S_OK) return std::u16string();
        com::BStr text;
        record->GetDescription(text.put());
        return std::u16string(text.view());
    };
    ComPtr<IQVMonoReqd> fresh;
    ASSERT_EQ(com::createInstance(kMonoProgId, &fresh), S_OK);
    EXPECT_EQ(fresh->OpenCommunicationsEx(no_comm, 1, Missing(), Missing(), Missing(), Missing(),
                                          Missing()),
              E_INVALIDARG);
    std::u16string text = details();
    EXPECT_NE(text.find(u"no_comm == commType"), std::u16string::npos);
    EXPECT_NE(text.find(u"A Mono.  Can be named with Config, Load, or put_Name"),
              std::u16string::npos);
    fresh->Uninitialize();
    ASSERT_EQ(mono->put_Name(com::BStr(u"Left mono").get()), S_OK);
    EXPECT_EQ(mono->OpenCommunicationsEx(no_comm, 1, Missing(), Missing(), Missing(), Missing(),
                                         Missing()),
              E_INVALIDARG);
    EXPECT_NE(details().find(u"Left mono"), std::u16string::npos);

    ASSERT_EQ(mono->SetDefaultUnits(qvutSlitWidth, qvuBandpass), S_OK);
    qvUnits units = qvuUndefined;
    Variant slitText, wavelengthText;
    ASSERT_EQ(mono->GetDefaultUnits(qvutSlitWidth, &units, slitText.put()), S_OK);
    qvUnits wavelengthUnits = qvuUndefined;
    ASSERT_EQ(mono->GetDefaultUnits(qvutWavelength, &wavelengthUnits, wavelengthText.put()), S_OK);
    if (units == qvuBandpass) {
        ASSERT_EQ(slitText.vt, VT_BSTR);
        ASSERT_EQ(wavelengthText.vt, VT_BSTR);
        EXPECT_EQ(com::bstrView(slitText.bstrVal), com::bstrView(wavelengthText.bstrVal));
    } else {
        ADD_FAILURE() << "the slit width takes no bandpass units: " << units;
    }
}

// ValidateHW connects again only after a connection that failed, and at
// most twice; the failure of the second attempt is the answer.
TEST_F(MonoDriveTest, ValidateHWConnectsAgainOnlyAfterAFailure) {
    const auto requests = [&] { return world.Factory().Requests().size(); };
    const size_t before = requests();
    EXPECT_EQ(mono->ValidateHW(), S_OK);
    EXPECT_EQ(requests(), before + 1);
    world.Factory().FailNext(E_FAIL, 1);
    EXPECT_EQ(mono->ValidateHW(), S_OK);
    EXPECT_EQ(requests(), before + 3);
    world.Factory().FailWith(E_FAIL);
    EXPECT_TRUE(FAILED(mono->ValidateHW()));
    EXPECT_EQ(requests(), before + 5);
    world.Factory().FailWith(S_OK);
}

// A connection of kind none is refused before the stored settings are
// replaced: the ones of the last connection stay.
TEST_F(MonoDriveTest, AConnectionOfKindNoneLeavesTheStoredSettings) {
    ASSERT_EQ(mono->OpenCommunicationsEx(qvSerial, 3, Missing(), Variant(int32_t{9600}),
                                         Variant(int32_t{8}), Missing(), Variant(int32_t{1})),
              S_OK);
    const auto setting = [&](qvCommParamType type) {
        Variant value;
        EXPECT_EQ(mono->ReadCommSetting(type, value.put()), S_OK);
        EXPECT_TRUE(SUCCEEDED(value.changeType(VT_I4)));
        return value.lVal;
    };
    ASSERT_EQ(setting(qvCPTCommType), qvSerial);
    ASSERT_EQ(setting(qvCPTBaudRate), 9600);
    EXPECT_EQ(mono->OpenCommunicationsEx(no_comm, 7, Missing(), Variant(int32_t{300}), Missing(),
                                         Missing(), Missing()),
              E_INVALIDARG);
    HRESULT last = S_OK;
    ASSERT_EQ(mono->get_LastError(&last), S_OK);
    EXPECT_EQ(last, E_INVALIDARG);
    EXPECT_EQ(setting(qvCPTCommType), qvSerial);
    EXPECT_EQ(setting(qvCPTPortNum), 3);
    EXPECT_EQ(setting(qvCPTBaudRate), 9600);
    EXPECT_EQ(setting(qvCPTDatabits), 8);
    EXPECT_EQ(setting(qvCPTStopbits), 1);
}

// A change of the wavelength units gives the converter the units and the
// laser line and carries the known wavelength over to the new units, so the
// position kept at the end is the same.
TEST_F(MonoDriveTest, AUnitsChangeCarriesTheCurrentWavelengthAndTheLaserLineOver) {
    const auto lastValue = [&] {
        CQVRegKey state;
        kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                                   (world.KeyPath(u"Mono1") + u"\\Config\\State").c_str(),
                                   state.Put());
        return QueryRegistryWideText(state.Get(), u"szLastValue").value_or(u"<none>");
    };
    const std::vector<std::vector<std::pair<qvUnitsType, qvUnits>>> cases = {
        {},
        {{qvutWavelength, qvuWavenumbers}},
        {{qvutWavelength, qvuWavenumbers}, {qvutWavelength, qvuElectronVolts}},
        {{qvutSlitWidth, qvuMillimeters}},
    };
    for (const auto& changes : cases) {
        SCOPED_TRACE(changes.size());
        if (!mono) {
            mono = world.Create();
            ASSERT_EQ(mono->OpenCommunications(), S_OK);
        }
        ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
        ComPtr<IQVConverter> converter;
        ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
        ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(117),
                                                Variant(532.0), Variant::missing(),
                                                Variant::missing(), Variant::missing()),
                  S_OK);
        ASSERT_EQ(mono->Stop(), S_OK);
        ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
        for (const auto& [type, units] : changes)
            ASSERT_EQ(mono->SetDefaultUnits(type, units), S_OK);
        if (!changes.empty() && changes.front().first == qvutWavelength) {
            Variant line;
            EXPECT_EQ(converter->GetHardwareProperty(qvpLaserLine, &line), S_OK);
            EXPECT_EQ(line.vt, VT_R8);
            EXPECT_DOUBLE_EQ(line.dblVal, 532.0);
        }
        ASSERT_EQ(mono->Uninitialize(), S_OK);
        mono.reset();
        EXPECT_EQ(lastValue(), u"500.00");
    }
}

}  // namespace

namespace {

// The last target follows a change of units too: the same number in the
// new units is another place and is moved to; the same place is not.
TEST_F(MonoDriveTest, AfterAUnitsChangeTheSameNumberIsANewTarget) {
    InitializeAndPump();
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 2u);
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 2u) << "already there";
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuNanometers), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(20000.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 2u) << "500 cm-1 is 20000 nm";
}

}  // namespace

namespace {

// Units loaded from the configuration are given to the converter as any
// other units change is: a reload after a change in memory puts the stored
// units back there too.
TEST_F(MonoDriveTest, TheStoredUnitsOfAReloadReachTheConverter) {
    InitializeAndPump();
    ASSERT_EQ(mono->Save(), S_OK);  // nanometres
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
    Variant bandpass;
    ASSERT_EQ(converter->GetHardwareProperty(qvpBandpassUnits, &bandpass), S_OK);
    ASSERT_EQ(bandpass.changeType(VT_I4), S_OK);
    ASSERT_EQ(bandpass.lVal, qvuWavenumbers);
    ASSERT_EQ(mono->Load(), S_OK);
    qvUnits units = qvuUndefined;
    ASSERT_EQ(mono->GetDefaultUnits(qvutWavelength, &units, nullptr), S_OK);
    EXPECT_EQ(units, qvuNanometers);
    bandpass = Variant();
    ASSERT_EQ(converter->GetHardwareProperty(qvpBandpassUnits, &bandpass), S_OK);
    ASSERT_EQ(bandpass.changeType(VT_I4), S_OK);
    EXPECT_EQ(bandpass.lVal, qvuNanometers);

    // Units the wavelength does not support change nothing, the last target
    // included.
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    const size_t moves = world.CountOf(qv_std_mono_move_abs_position);
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuBandpass), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), moves) << "already there";
}

// A calibration sends the actual wavelength with mode 0 and the default
// units, and the drive's position follows it; speeds go out and come back.
TEST_F(MonoDriveTest, CalibrationAndSpeedsReachTheControllerAsGiven) {
    InitializeAndPump();
    ASSERT_EQ(mono->Calibrate(640.5), S_OK);
    const auto sent = world.Controller().Last(qv_std_mono_calibrate);
    ASSERT_TRUE(sent);
    EXPECT_DOUBLE_EQ(Variant(sent->inputs.at(qv_pid_mono_abs_position)).dblVal, 640.5);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_parameter_value)).lVal, 0);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_units_default)).lVal, qvuNanometers);
    double position = 0.0;
    ASSERT_EQ(mono->GetCurrentWavelength(&position), S_OK);
    EXPECT_DOUBLE_EQ(position, 640.5);

    ASSERT_EQ(mono->SetGratingMotorSpeeds(150.0, 2500.0, 80.0), S_OK);
    double low = 0.0, high = 0.0, ramp = 0.0;
    ASSERT_EQ(mono->GetGratingMotorSpeeds(&low, &high, &ramp), S_OK);
    EXPECT_DOUBLE_EQ(low, 150.0);
    EXPECT_DOUBLE_EQ(high, 2500.0);
    EXPECT_DOUBLE_EQ(ramp, 80.0);
    world.Clock().advance(std::chrono::seconds(1));
    com::VariantBool ready;
    ASSERT_EQ(mono->IsReady(&ready), S_OK);
    EXPECT_NE(ready.value, 0);
}

// The detailed grating answer leaves out the texts a client omits, hands
// the others over in position order, and tells the converter the grating.
TEST_F(MonoDriveTest, TheGratingDetailsLeaveOmittedArgumentsAlone) {
    InitializeAndPump();
    CGratings& gratings = *world.Object(mono.get()).Driver()->Gratings();
    ASSERT_EQ(gratings.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        gratings.SetDensity(i, 300.0 * (i + 1));
        gratings.SetBlaze(i, std::u16string(u"B") + char16_t(u'0' + i));
        gratings.SetDescription(i, std::u16string(u"D") + char16_t(u'0' + i));
    }
    ASSERT_EQ(mono->MovetoTurret(1), S_OK);
    struct Case {
        bool blazes, descriptions;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blazes) + std::to_string(c.descriptions));
        double density = 0.0;
        Variant densities, blazes = Variant::missing(), descriptions = Variant::missing();
        if (c.blazes) blazes = Variant();
        if (c.descriptions) descriptions = Variant();
        ASSERT_EQ(mono->GetCurrentGratingWithDetails(&density, &densities, &blazes, &descriptions),
                  S_OK);
        EXPECT_DOUBLE_EQ(density, 600.0);
        ASSERT_EQ(densities.vt, VT_ARRAY | VT_R8);
        int32_t last = 2;
        double third = 0.0;
        ASSERT_EQ(com::SafeArrayGetElement(densities.parray, &last, &third), S_OK);
        EXPECT_DOUBLE_EQ(third, 900.0);
        EXPECT_EQ(blazes.vt, c.blazes ? VT_ARRAY | VT_BSTR : VT_ERROR);
        EXPECT_EQ(descriptions.vt, c.descriptions ? VT_ARRAY | VT_BSTR : VT_ERROR);
        if (c.descriptions) {
            com::BSTR text = nullptr;
            ASSERT_EQ(com::SafeArrayGetElement(descriptions.parray, &last, &text), S_OK);
            EXPECT_EQ(std::u16string(com::bstrView(text)), u"D2");
            com::SysFreeString(text);
        }
    }
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
    Variant current;
    ASSERT_EQ(converter->GetHardwareProperty(qvpMonoCurrentGrating, &current), S_OK);
    ASSERT_EQ(current.changeType(VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(current.dblVal, 600.0);
}

// Without a turret a turret move does nothing and records nothing: the
// reading still gives the place the controller reported, read once (at the
// initialisation, for the converter's grating).
TEST_F(MonoDriveTest, WithoutATurretAMoveSendsNothingAndRecordsNothing) {
    InitializeAndPump();
    EXPECT_EQ(world.CountOf(qv_std_acc_get_turret_position), 1u);
    world.Object(mono.get()).Driver()->Gratings()->SetTurretInstalled(0);
    world.Controller().ClearRecord();
    ASSERT_EQ(mono->MovetoTurret(2), S_OK);
    // Off the table is no matter without a turret: nothing moves either way.
    EXPECT_EQ(mono->MovetoTurret(5), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), 0u);
    EXPECT_EQ(world.Persona().Turret(), 0);
    int32_t turret = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 0);
}

// A slit move to its last width, every step of a manual slit and any move of
// a fixed lateral mirror send nothing; a missing mirror reads as front, a
// fixed lateral one as side; an open shutter is opened again.
TEST_F(MonoDriveTest, SlitsMirrorsAndTheShutterSendOnlyWhatTheTablesLeaveToTheController) {
    InitializeAndPump();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CSlits& slits = *driver.Slits();
    slits.SetInstalled(0, 1);
    slits.SetInstalled(1, 1);
    slits.SetCalibrationType(1, 0);  // manual
    world.Controller().ClearRecord();

    ASSERT_EQ(driver.SlitMovetoPosition(0, 0.5), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_slit_move_abs_position), 1u);
    ASSERT_EQ(driver.SlitMovetoPosition(0, 0.5), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_slit_move_abs_position), 1u) << "already there";

    world.Controller().ClearRecord();
    ASSERT_EQ(driver.SlitMovetoPosition(1, 0.75), S_OK);
    EXPECT_DOUBLE_EQ(slits.GetManualWidth(1), 0.75);
    double width = -1.0;
    ASSERT_EQ(driver.SlitReadPosition(1, &width), S_OK);
    EXPECT_DOUBLE_EQ(width, 0.75);
    ASSERT_EQ(driver.SlitCalibrateToZero(1), S_OK);
    EXPECT_DOUBLE_EQ(slits.GetManualWidth(1), 0.0);
    EXPECT_EQ(world.CountOf(qv_std_slit_move_abs_position), 0u);
    EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 0u);
    EXPECT_EQ(world.CountOf(qv_std_slit_calibrate), 0u);

    CMirrors& mirrors = *driver.Mirrors();
    mirrors.SetInstalled(0, 0);
    mirrors.SetInstalled(1, 1);
    mirrors.SetMirrorType(1, MirrorTypeFixedLateral);
    int32_t position = -1;
    ASSERT_EQ(driver.ReadMirrorPosition(0, &position), S_OK);
    EXPECT_EQ(position, 2);
    ASSERT_EQ(driver.ReadMirrorPosition(1, &position), S_OK);
    EXPECT_EQ(position, 3);
    ASSERT_EQ(driver.MovetoMirrorPosition(1, 2), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 0u);
    EXPECT_EQ(world.CountOf(qv_std_acc_get_mirror_position), 0u);

    ASSERT_EQ(driver.ShutterOpen(), S_OK);
    ASSERT_EQ(driver.ShutterOpen(), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_shutter_open), 2u);
}

// A mirror move the controller refuses fails, and the mirror stays known
// where it was read: the same move asked again is sent, not taken as done.
TEST_F(MonoDriveTest, ARefusedMirrorMoveIsSentAgainWhenAskedAgain) {
    InitializeAndPump();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CMirrors& mirrors = *driver.Mirrors();
    mirrors.SetInstalled(1, 1);
    mirrors.SetMirrorType(1, MirrorTypeControllable);
    bool refuse = true;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& in,
                                      devicebase_testing::Values& out) -> HRESULT {
        if (refuse && command == qv_std_acc_mirror_move) return E_FAIL;
        return world.Persona().Handle(command, in, out);
    });
    int32_t before = -1;
    ASSERT_EQ(driver.ReadMirrorPosition(1, &before), S_OK);
    const int32_t other = before == Front ? int32_t{Side} : int32_t{Front};
    world.Controller().ClearRecord();
    EXPECT_ANY_THROW(driver.MovetoMirrorPosition(1, other));  // raised, as every failure
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 1u);
    EXPECT_EQ(mirrors.GetMirrorPosition(1), before);

    refuse = false;
    ASSERT_EQ(driver.MovetoMirrorPosition(1, other), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 2u) << "sent, not taken as done";
    EXPECT_EQ(world.Persona().Mirror(1), other);
    EXPECT_EQ(mirrors.GetMirrorPosition(1), other);
    ASSERT_EQ(driver.MovetoMirrorPosition(1, other), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 2u) << "already there";
}

}  // namespace

namespace {

// A move the controller fails records nothing: the same wavelength is sent
// again once the controller answers, and the turret keeps its last position.
TEST_F(MonoDriveTest, AFailedMoveRecordsNoTargetAndNoTurretPosition) {
    InitializeAndPump();
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    ASSERT_EQ(mono->MovetoTurret(1), S_OK);
    world.Clock().advance(std::chrono::seconds(30));
    world.Persona().SetSilent(true);
    EXPECT_EQ(mono->MovetoWavelength(610.0), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_NE(mono->MovetoTurret(2), S_OK);
    world.Persona().SetSilent(false);
    world.Controller().ClearRecord();
    int32_t turret = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 1);
    EXPECT_EQ(world.CountOf(qv_std_acc_get_turret_position), 0u) << "answered from the last move";
    ASSERT_EQ(mono->MovetoWavelength(610.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 1u);
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 610.0);
}

// A grating of density 0 is warned about each time it is loaded into the
// converter (after every turret move to it), and the converter takes 1200.
TEST_F(MonoDriveTest, AGratingOfDensityZeroIsWarnedAboutEachTimeItIsLoaded) {
    InitializeAndPump();
    CGratings& gratings = *world.Object(mono.get()).Driver()->Gratings();
    gratings.SetDensity(1, 0.0);
    const std::u16string warning =
        u"Grating Density is configured to an invalid value of 0.\n"
        u"Grating Density should be reconfigured to a valid value.\n"
        u"Grating Density will now be set to 1200.\n";
    const size_t before = QVHeadlessErrorPrompt().Asked().size();
    for (const double target : {500.0, 510.0}) {
        ASSERT_EQ(mono->MovetoTurret(0), S_OK);
        ASSERT_EQ(mono->MovetoTurret(1), S_OK);
        world.Clock().advance(std::chrono::seconds(30));
        ASSERT_EQ(mono->MovetoWavelength(target), S_OK);
        world.Clock().advance(std::chrono::seconds(30));
    }
    const std::vector<QVPromptRequest> asked = QVHeadlessErrorPrompt().Asked();
    std::vector<QVPromptRequest> warnings;
    for (size_t i = before; i < asked.size(); ++i)
        if (asked[i].text == warning) warnings.push_back(asked[i]);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].caption, u"Warning");
    EXPECT_EQ(warnings[0].boxType, static_cast<uint32_t>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_DOUBLE_EQ(gratings.GetDensity(1), 0.0) << "the table keeps its 0";
}

// The shutter's three states are answered as they are; a position the
// controller reports outside them is refused, with the output left alone.
TEST_F(MonoDriveTest, TheShutterPositionIsOneOfItsThreeStatesOrRefused) {
    InitializeAndPump();
    for (const int32_t state : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(state);
        world.Persona().SetShutter(state);
        OpenOrClose position = static_cast<OpenOrClose>(7);
        const HRESULT hr = mono->GetCurrentShutterPosition(&position);
        if (state >= 0 && state <= 2) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(position, static_cast<OpenOrClose>(state));
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(position, static_cast<OpenOrClose>(7));
        }
    }
}


// A turret move to the position it holds is sent again only by the
// integrated double models (70 to 73), each time as the turret (index
// device type 2, number 0) with the position.
TEST(MonoRepeatedMoveTest, TheIntegratedDoubleModelsSendEveryTurretMove) {
    for (const int32_t model : {9, 70, 71, 72, 73}) {
        MonoWorld world;
        world.AddMono({u"Mono1", model, 1, {}, {}});
        auto mono = world.Create();
        ASSERT_TRUE(mono) << model;
        uint32_t cookie = 0;
        auto sink = Connect(mono.get(), &cookie);
        ASSERT_EQ(mono->OpenCommunications(), S_OK);
        ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
        ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kInitializeEvent) >= 1; },
                                    std::chrono::seconds(10)));
        world.Controller().ClearRecord();
        for (int i = 0; i < 2; ++i) EXPECT_EQ(mono->MovetoTurret(1), S_OK) << model;
        EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), model == 9 ? 1u : 2u) << model;
        const auto sent = world.Controller().Last(qv_std_acc_move_turret_position);
        ASSERT_TRUE(sent);
        EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_type)).lVal, 2);
        EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_number)).lVal, 0);
        EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_position)).lVal, 1);
        mono->Uninitialize();
    }
}

}  // namespace

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;

// Both mirrors controllable with the lateral side as their default; the
// controller refuses every mirror move when `refuse` is set.
class MonoMirrorDefaultsTest : public MonoDriveTest {
protected:
    void Start(bool refuse) {
        const auto set = [&](int32_t property, const Variant& value) {
            ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                    value, Variant(), Variant(), Variant()),
                      S_OK);
        };
        set(qvDevConfigMonoMirrorInstEn, Variant(true));
        set(qvDevConfigMonoMirrorInstEx, Variant(true));
        set(qvDevConfigMonoMirrorTypeEn, Variant(int32_t{MirrorTypeControllable}));
        set(qvDevConfigMonoMirrorTypeEx, Variant(int32_t{MirrorTypeControllable}));
        set(209, Variant(int32_t{Side}));
        set(210, Variant(int32_t{Side}));
        world.Controller().SetHandler([this, refuse](qvStdCmdSet command,
                                                     const devicebase_testing::Values& in,
                                                     devicebase_testing::Values& out) -> HRESULT {
            if (refuse && command == qv_std_acc_mirror_move) return E_FAIL;
            return world.Persona().Handle(command, in, out);
        });
        world.Controller().ClearRecord();
        InitializeAndPump();
    }
    std::vector<devicebase_testing::RecordedCommand> Moves() {
        std::vector<devicebase_testing::RecordedCommand> moves;
        for (const auto& c : world.Controller().Commands())
            if (c.command == qv_std_acc_mirror_move) moves.push_back(c);
        return moves;
    }
};

// At initialisation each controllable mirror goes to its default location,
// the entrance first, with the device number, the mirror and the location.
TEST_F(MonoMirrorDefaultsTest, InitialisationMovesEachControllableMirrorToItsDefault) {
    Start(false);
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 2u);
    for (size_t i = 0; i < moves.size(); ++i) {
        const auto& in = moves[i].inputs;
        EXPECT_TRUE(in.count(qv_pid_device_number));
        EXPECT_EQ(Variant(in.at(qv_pid_index_device_number)).lVal, static_cast<int32_t>(i));
        EXPECT_EQ(Variant(in.at(qv_pid_index_device_position)).lVal, int32_t{Side});
    }
    EXPECT_EQ(world.Persona().Mirror(0), int32_t{Side});
    EXPECT_EQ(world.Persona().Mirror(1), int32_t{Side});
}

// A default move the controller refuses ends those moves (the exit mirror
// is not moved) and leaves the mirror known where it was read: the next
// move to its default is sent, not taken as done.
TEST_F(MonoMirrorDefaultsTest, ARefusedDefaultMoveEndsTheMovesAndIsNotTakenAsDone) {
    Start(true);
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 1u) << "the exit mirror is not moved after the entrance failed";
    EXPECT_EQ(Variant(moves[0].inputs.at(qv_pid_index_device_number)).lVal, 0);
    world.Controller().SetHandler([this](qvStdCmdSet command, const devicebase_testing::Values& in,
                                         devicebase_testing::Values& out) {
        return world.Persona().Handle(command, in, out);
    });
    world.Controller().ClearRecord();
    ASSERT_EQ(mono->MovetoMirrorPosition(EntranceMirror, Side), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 1u) << "sent, not taken as done";
    EXPECT_EQ(world.Persona().Mirror(0), int32_t{Side});
}

}  // namespace

namespace {

// Before the communications are open there is no controller: a move sends
// nothing, answers S_OK and still records its target, so a second move to
// it is skipped and a move elsewhere replaces it.
TEST(MonoNoControllerTest, AMoveWithoutAControllerAnswersZeroAndRecordsTheTarget) {
    MonoWorld world;
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    ASSERT_EQ(mono->MovetoWavelength(532.0), S_OK);
    EXPECT_DOUBLE_EQ(driver.TargetWavelength(), 532.0);
    ASSERT_EQ(mono->MovetoWavelength(600.0), S_OK);
    EXPECT_DOUBLE_EQ(driver.TargetWavelength(), 600.0);
    EXPECT_TRUE(world.Controller().Commands().empty());
}

}  // namespace

namespace {

// A turret reading the controller answers with an empty position is
// position 0, and the converter is told; a turret move hands the converter
// the new grating's density and the position without reading them back.
// After the initialisation the converter works with the grating the turret
// holds: the load gave it position 0's grating before any controller could
// say where the turret stands.
TEST_F(MonoDriveTest, AfterTheInitialisationTheConverterHasTheTurretsOwnGrating) {
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command != qv_std_acc_get_turret_position)
            return world.Persona().Handle(command, inputs, outputs);
        outputs[qv_pid_index_device_position] = Variant(int32_t{1});
        return S_OK;
    });
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    driver.Gratings()->SetDensity(0, 1800.0);
    driver.Gratings()->SetDensity(1, 300.0);
    InitializeAndPump();
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
    Variant grating, turret;
    ASSERT_EQ(converter->GetHardwareProperty(qvpMonoCurrentGrating, &grating), S_OK);
    ASSERT_EQ(converter->GetHardwareProperty(qvpCurrentTurretPosition, &turret), S_OK);
    ASSERT_EQ(grating.changeType(VT_R8), S_OK);
    ASSERT_EQ(turret.changeType(VT_I4), S_OK);
    EXPECT_DOUBLE_EQ(grating.dblVal, 300.0);
    EXPECT_EQ(turret.lVal, 1);
}

TEST_F(MonoDriveTest, AnEmptyTurretReadingIsZeroAndATurretMoveTellsTheConverter) {
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command != qv_std_acc_get_turret_position)
            return world.Persona().Handle(command, inputs, outputs);
        outputs[qv_pid_index_device_position] = Variant();
        return S_OK;
    });
    InitializeAndPump();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    int32_t read = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&read), S_OK);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(world.CountOf(qv_std_acc_get_turret_position), 1u);
    EXPECT_EQ(driver.TurretPosition(), 0);
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
    const auto property = [&](qvHardwareProperty id, VARTYPE type) {
        Variant value;
        EXPECT_EQ(converter->GetHardwareProperty(id, &value), S_OK);
        EXPECT_EQ(value.changeType(type), S_OK);
        return value;
    };
    EXPECT_EQ(property(qvpCurrentTurretPosition, VT_I4).lVal, 0);

    driver.Gratings()->SetDensity(2, 150.0);
    world.Controller().ClearRecord();
    ASSERT_EQ(mono->MovetoTurret(2), S_OK);
    EXPECT_EQ(property(qvpCurrentTurretPosition, VT_I4).lVal, 2);
    EXPECT_DOUBLE_EQ(property(qvpMonoCurrentGrating, VT_R8).dblVal, 150.0);
    int32_t turret = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 2);
    EXPECT_EQ(world.CountOf(qv_std_acc_get_turret_position), 0u);
    const auto sent = world.Controller().Last(qv_std_acc_move_turret_position);
    ASSERT_TRUE(sent);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_type)).lVal, 2);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_number)).lVal, 0);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_position)).lVal, 2);
}

}  // namespace

namespace {

std::vector<devicebase_testing::ReceivedEvent> StatusEvents(devicebase_testing::EventsSink& sink) {
    std::vector<devicebase_testing::ReceivedEvent> status;
    for (const auto& event : sink.Events())
        if (event.id == kStatusEvent) status.push_back(event);
    return status;
}

// The turret, shutter, stop, layout and unknown actions: a turret move to -1
// moves nothing and posts nothing, one to another place moves and posts the
// grating, one to the same place posts without moving; the shutter action
// closes below 1 and opens otherwise; the shutter move closes at 0, opens at
// 1 and leaves any other state alone, without an event; an unknown
// sub-device or an action the monochromator does not handle answers S_OK
// and posts nothing. The last wavelength move's event closes the record, so
// no event of the earlier actions can be missed.
TEST_F(MonoDriveTest, TurretShutterStopAndLayoutActionsSendWhatTheyShouldAndPostOnlyMoves) {
    InitializeAndPump();
    world.Object(mono.get()).Driver()->Gratings()->SetDensity(1, 600.0);
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    const auto move = [&](double position, int32_t type) {
        auto params = Params({{qvEOPPosition, Variant(position)},
                              {qvEOPSubDeviceType, Variant(type)},
                              {qvEOPSubDeviceIndex, Variant(int32_t{0})}});
        return actions->ActionSet(qvExpCmdMove, params.get());
    };
    const size_t before = StatusEvents(*sink).size();
    world.Controller().ClearRecord();

    ASSERT_EQ(move(-1.0, 3), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), 0u);
    ASSERT_EQ(move(1.0, 3), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), 1u);
    EXPECT_EQ(world.Persona().Turret(), 1);
    ASSERT_EQ(move(1.0, 3), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), 1u);

    const struct {
        bool action;  // qvExpCmdShutter, else a shutter move
        double position;
        int closes, opens;
    } shutters[] = {{true, 0, 1, 0},  {true, -3, 1, 0}, {true, 1, 0, 1}, {true, 5, 0, 1},
                    {false, 0, 1, 0}, {false, 1, 0, 1}, {false, 2, 0, 0}, {false, 1.9, 0, 1}};
    for (const auto& c : shutters) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.position);
        world.Controller().ClearRecord();
        if (c.action) {
            auto params = Params({{qvEOPPosition, Variant(int32_t(c.position))}});
            ASSERT_EQ(actions->ActionSet(qvExpCmdShutter, params.get()), S_OK);
        } else {
            ASSERT_EQ(move(c.position, 4), S_OK);
        }
        EXPECT_EQ(world.CountOf(qv_std_acc_shutter_close), size_t(c.closes));
        EXPECT_EQ(world.CountOf(qv_std_acc_shutter_open), size_t(c.opens));
    }

    world.Controller().ClearRecord();
    ASSERT_EQ(move(3.0, 7), S_OK);
    auto read = Params({{qvEOPSubDeviceType, Variant(int32_t{0})}});
    ASSERT_EQ(actions->ActionSet(qvExpCmdRead, read.get()), S_OK);
    EXPECT_TRUE(world.Controller().Commands().empty());

    auto stop = Params({});
    ASSERT_EQ(actions->ActionSet(qvExpCmdMonoStop, stop.get()), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_stop), 1u);
    auto layout = Params({{qvEOPPosition, Variant(int32_t{2})}, {qvEOPSubDeviceIndex, Variant(int32_t{1})}});
    ASSERT_EQ(actions->ActionSet(qvExpCmdSetLayout, layout.get()), S_OK);
    const auto sent = world.Controller().Last(qv_std_mono_set_layout);
    ASSERT_TRUE(sent);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_position)).lVal, 2);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_grating_density)).lVal, 1);

    ASSERT_EQ(move(545.0, 0), S_OK);
    ASSERT_TRUE(PumpThreadUntil([&] { return StatusEvents(*sink).size() >= before + 3; },
                                std::chrono::seconds(10)));
    const auto status = StatusEvents(*sink);
    ASSERT_EQ(status.size(), before + 3);
    for (size_t i = before; i < before + 2; ++i) {
        EXPECT_EQ(status[i].status, 4);
        EXPECT_EQ(status[i].description, u"Grating: 600.00 g/mm");
        EXPECT_EQ(Variant(status[i].val).lVal, 0);
    }
    EXPECT_EQ(status[before + 2].status, 1);
    EXPECT_EQ(status[before + 2].description.rfind(u"Position: 545 ", 0), 0u);
}

// A read action adds the position it read: the drive's wavelength, or a
// slit's width.
TEST_F(MonoDriveTest, AReadActionAddsTheWavelengthOrTheSlitWidth) {
    InitializeAndPump();
    ASSERT_EQ(mono->MovetoWavelength(612.5), S_OK);
    world.Clock().advance(std::chrono::seconds(30));
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    auto drive = Params({{qvEOPSubDeviceType, Variant(int32_t{0})}});
    ASSERT_EQ(actions->ActionGet(qvExpCmdRead, drive.get()), S_OK);
    Variant position = drive->Get(qvEOPPosition);
    ASSERT_EQ(position.changeType(VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(position.dblVal, 612.5);

    double width = -1.0;
    ASSERT_EQ(mono->GetCurrentSlitWidth(Front_Entrance, &width), S_OK);
    world.Controller().ClearRecord();
    auto slit = Params({{qvEOPSubDeviceType, Variant(int32_t{1})},
                        {qvEOPSubDeviceIndex, Variant(int32_t{Front_Entrance})}});
    ASSERT_EQ(actions->ActionGet(qvExpCmdRead, slit.get()), S_OK);
    Variant read = slit->Get(qvEOPPosition);
    ASSERT_EQ(read.changeType(VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(read.dblVal, width);

    auto other = Params({{qvEOPSubDeviceType, Variant(int32_t{3})}});
    ASSERT_EQ(actions->ActionGet(qvExpCmdRead, other.get()), S_OK);
    EXPECT_FALSE(other->Has(qvEOPPosition));
}

// A wavelength read answers the drive's position also on a controller that
// knows no layouts: only the integrated double monochromator asks for one. A
// slit read asks for no layout either.
TEST_F(MonoDriveTest, AWavelengthReadActionAnswersOnAControllerWithoutLayouts) {
    InitializeAndPump();
    ASSERT_EQ(mono->MovetoWavelength(480.0), S_OK);
    world.Clock().advance(std::chrono::seconds(30));
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    world.Persona().SetWithoutLayouts(true);
    world.Controller().ClearRecord();
    auto drive = Params({{qvEOPSubDeviceType, Variant(int32_t{0})}});
    ASSERT_EQ(actions->ActionGet(qvExpCmdRead, drive.get()), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_get_layout), 0u);
    Variant position = drive->Get(qvEOPPosition);
    ASSERT_EQ(position.changeType(VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(position.dblVal, 480.0);

    world.Controller().ClearRecord();
    auto slit = Params({{qvEOPSubDeviceType, Variant(int32_t{1})},
                        {qvEOPSubDeviceIndex, Variant(int32_t{Front_Entrance})}});
    ASSERT_EQ(actions->ActionGet(qvExpCmdRead, slit.get()), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_get_layout), 0u);
}

// Validating a coming turret move readies the converter for that grating
// (not for a position without one); validating a mirror move is what the
// light-path check compares with.
TEST_F(MonoDriveTest, ValidatingATurretOrMirrorMoveReadiesTheConverterAndTheLightPath) {
    InitializeAndPump();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    driver.Gratings()->SetDensity(1, 300.0);
    driver.Gratings()->SetDensity(2, 0.0);
    driver.Mirrors()->SetInstalled(1, 1);
    driver.Mirrors()->SetMirrorType(1, MirrorTypeControllable);
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
    const auto grating = [&] {
        Variant value;
        EXPECT_EQ(converter->GetHardwareProperty(qvpMonoCurrentGrating, &value), S_OK);
        EXPECT_EQ(value.changeType(VT_R8), S_OK);
        return value.dblVal;
    };
    const double current = grating();
    ASSERT_NE(current, 300.0);
    for (const double turret : {2.0, -1.0}) {
        auto params = Params({{qvEOPPosition, Variant(turret)}, {qvEOPSubDeviceType, Variant(int32_t{3})}});
        ASSERT_EQ(actions->ValidateSet(qvExpCmdMove, params.get()), S_OK);
        EXPECT_DOUBLE_EQ(grating(), current) << turret;
    }
    auto turret = Params({{qvEOPPosition, Variant(1.0)}, {qvEOPSubDeviceType, Variant(int32_t{3})}});
    ASSERT_EQ(actions->ValidateSet(qvExpCmdMove, turret.get()), S_OK);
    EXPECT_DOUBLE_EQ(grating(), 300.0);
    EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), 0u);

    for (const int32_t port : {Side, Front}) {
        auto mirror = Params({{qvEOPPosition, Variant(double(port) + 0.7)},
                              {qvEOPSubDeviceType, Variant(int32_t{2})},
                              {qvEOPSubDeviceIndex, Variant(int32_t{1})}});
        ASSERT_EQ(actions->ValidateSet(qvExpCmdMove, mirror.get()), S_OK);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(driver.CheckLightPath(port, 1, &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE) << port;
        ASSERT_EQ(driver.CheckLightPath(port == Side ? Front : Side, 1, &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_FALSE) << port;
    }
}

// On the integrated double models a turret action moves only when its value
// says 1; the grating's event is posted either way.
TEST(MonoDoubleTurretActionTest, ATurretActionMovesOnlyWithAValueOfOne) {
    MonoWorld world;
    world.AddMono({u"Mono1", 70, 1, {}, {}});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    uint32_t cookie = 0;
    auto sink = Connect(mono.get(), &cookie);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(kInitializeEvent) >= 1; },
                                std::chrono::seconds(10)));
    com::ComPtr<IQVExperimentRequired> actions;
    ASSERT_EQ(mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid()), S_OK);
    world.Controller().ClearRecord();
    const struct {
        std::optional<int16_t> value;
        size_t moves;
    } cases[] = {{std::nullopt, 0}, {int16_t{0}, 0}, {int16_t{2}, 0}, {int16_t{1}, 1}};
    for (const auto& c : cases) {
        auto params = com::makeObject<StandInExpParamList>();
        params->AddParameter(qvEOPPosition, Variant(1.0));
        params->AddParameter(qvEOPSubDeviceType, Variant(int32_t{3}));
        if (c.value) params->AddParameter(qvEOPValue, Variant(*c.value));
        ASSERT_EQ(actions->ActionSet(qvExpCmdMove, params.get()), S_OK);
        EXPECT_EQ(world.CountOf(qv_std_acc_move_turret_position), c.moves)
            << (c.value ? *c.value : -1);
    }
    ASSERT_TRUE(PumpThreadUntil([&] { return StatusEvents(*sink).size() >= 4; },
                                std::chrono::seconds(10)));
    for (const auto& event : StatusEvents(*sink)) EXPECT_EQ(event.status, 4);
    mono->Uninitialize();
}

}  // namespace

namespace {

// The last wavelength is stored for the base grating: on a grating of another
// density the position is converted before it is written with two decimals.
TEST_F(MonoDriveTest, TheLastWavelengthIsStoredAsTheBaseGratingsPosition) {
    InitializeAndPump();
    CGratings& gratings = *world.Object(mono.get()).Driver()->Gratings();
    ASSERT_EQ(gratings.GetCount(), 3);
    gratings.SetDensity(0, 1200.0);
    gratings.SetDensity(1, 600.0);
    gratings.SetDensity(2, 2400.0);
    ASSERT_EQ(mono->MovetoTurret(1), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(mono->GetConverterReference(converter.put()), S_OK);
    Variant base;
    ASSERT_EQ(converter->ConvertToBaseGrating(Variant(500.0), qvuNanometers, &base), S_OK);
    ASSERT_EQ(base.changeType(VT_R8), S_OK);
    ASSERT_GT(std::abs(base.dblVal - 500.0), 1.0) << "the gratings differ";
    ASSERT_EQ(mono->Uninitialize(), S_OK);
    mono.reset();
    CQVRegKey state;
    ASSERT_EQ(kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                                         (world.KeyPath(u"Mono1") + u"\\Config\\State").c_str(),
                                         state.Put()),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryRegistryWideText(state.Get(), u"szLastValue"),
              kestrola::os::utf8ToUtf16(kestrola::os::formatA("%.2f", base.dblVal)));
}

// A converter call of a turret move that fails is the move's failure, also
// when the call after it succeeds; the move itself has been made.
TEST(MonoConverterFailureTest, ATurretMoveWhoseGratingTheConverterRefusesFails) {
    MonoWorld world;
    com::ClassRegistry::instance().registerClass(
        QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
        &com::createObjectAs<FailingConverter>);
    world.AddMono({});
    ComPtr<IQVMonoReqd> mono = world.Create();
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    const std::pair<qvHardwareProperty, int32_t> cases[] = {{qvpMonoCurrentGrating, 1},
                                                            {qvpCurrentTurretPosition, 2}};
    for (const auto& [property, position] : cases) {
        SCOPED_TRACE(position);
        FailingConverter::failing = property;
        const HRESULT moved = mono->MovetoTurret(position);
        FailingConverter::failing.reset();
        EXPECT_EQ(moved, E_FAIL);
        EXPECT_EQ(world.Persona().Turret(), position);
        int32_t turret = -1;
        ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
        EXPECT_EQ(turret, position);
    }
    mono->Uninitialize();
}

}  // namespace
