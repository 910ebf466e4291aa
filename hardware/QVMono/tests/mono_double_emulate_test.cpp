// The double monochromator (a parent forwarding to its child object) and the
// emulated monochromator.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVMono/mono_work_emulate.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

int32_t DeviceOf(const devicebase_testing::RecordedCommand& command) {
    return Variant(command.inputs.at(qv_pid_device_number)).lVal;
}

std::vector<std::pair<int32_t, int32_t>> SlitMoves(MonoWorld& world) {
    std::vector<std::pair<int32_t, int32_t>> moves;  // device, slit
    for (const auto& command : world.Controller().Commands())
        if (command.command == qv_std_slit_move_abs_position)
            moves.emplace_back(DeviceOf(command),
                               Variant(command.inputs.at(qv_pid_slit_number)).lVal);
    return moves;
}

std::vector<int32_t> DevicesOf(MonoWorld& world, qvStdCmdSet id) {
    std::vector<int32_t> devices;
    for (const auto& command : world.Controller().Commands())
        if (command.command == id && command.inputs.contains(qv_pid_device_number))
            devices.push_back(DeviceOf(command));
    return devices;
}

class DoubleMonoTest : public ::testing::Test {
protected:
    void Pair(int32_t parentDb, int32_t childDb) {
        world.AddMono({u"Mono1", parentDb, 1, u"Mono2", u""});
        world.AddMono({u"Mono2", childDb, 2, u"", u"Mono1"});
        mono = world.Create();
        ASSERT_TRUE(mono);
        ASSERT_NE(world.Object(mono.get()).Driver()->Child(), nullptr);
        ASSERT_EQ(mono->OpenCommunications(), S_OK);
        world.Controller().ClearRecord();
    }
    void TearDown() override {
        if (mono) mono->Uninitialize();
    }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
};

TEST_F(DoubleMonoTest, MovesSlitsAndStopsReachTheChild) {
    Pair(71, 70);
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    EXPECT_EQ(DevicesOf(world, qv_std_mono_move_abs_position), (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(mono->MovetoSlitWidth(Front_Entrance, 0.5), S_OK);
    EXPECT_EQ(SlitMoves(world), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 0}}));
    ASSERT_EQ(mono->Stop(), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_stop), 2u);  // the stop names no device
    // The halves of an integrated double monochromator send every move.
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    ASSERT_EQ(mono->MovetoWavelength(500.0), S_OK);
    EXPECT_EQ(DevicesOf(world, qv_std_mono_move_abs_position).size(), 6u);
}

// A turret move is sent to the parent, then to the child, and the reading
// that follows answers from the move.
TEST_F(DoubleMonoTest, ATurretMoveReachesTheChildAndIsReadBackFromTheMove) {
    Pair(71, 70);
    ASSERT_EQ(mono->MovetoTurret(1), S_OK);
    EXPECT_EQ(DevicesOf(world, qv_std_acc_move_turret_position), (std::vector<int32_t>{1, 2}));
    world.Controller().ClearRecord();
    int32_t turret = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 1);
    EXPECT_TRUE(world.Controller().Commands().empty());
}

// Each shutter move is sent to the parent, then to the child, and leaves its
// state.
TEST_F(DoubleMonoTest, EachShutterMoveReachesTheChildAndLeavesItsState) {
    Pair(71, 70);
    const struct {
        HRESULT (IQVMonoReqd::*move)();
        qvStdCmdSet command;
        int32_t state;
    } cases[] = {
        {&IQVMonoReqd::OpenShutter, qv_std_acc_shutter_open, ShutterOpen},
        {&IQVMonoReqd::CloseShutter, qv_std_acc_shutter_close, ShutterClose},
        {&IQVMonoReqd::SetShutterToAuto, qv_std_mono_shutter_auto, ShutterAuto},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        world.Controller().ClearRecord();
        ASSERT_EQ((mono.get()->*c.move)(), S_OK);
        EXPECT_EQ(DevicesOf(world, c.command), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(world.Object(mono.get()).Driver()->ShutterState(), c.state);
    }
}

// A mirror or shutter move the child refuses fails the parent's call with the
// child's code after the parent's own half moved; the child tells its failure
// and the parent does not tell it again.
TEST_F(DoubleMonoTest, AMirrorOrShutterMoveTheChildRefusesFailsTheParentsCallToldOnce) {
    Pair(71, 70);
    IQVMonoReqd* child = world.Object(mono.get()).Driver()->Child();
    for (IQVMonoReqd* half : {mono.get(), child}) {
        ASSERT_EQ(half->put_ErrDisplayMode(qvLogNDisplay), S_OK);
        world.Object(half).Driver()->SetDisplayMode(qvLogNDisplay);
    }
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040601);
    qvStdCmdSet refused = qv_std_unknown_cmd;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command == refused && Variant(inputs.at(qv_pid_device_number)).lVal == 2)
            return kRefused;
        return world.Persona().Handle(command, inputs, outputs);
    });
    const auto told = [] {
        size_t count = 0;
        for (const auto& asked : QVHeadlessErrorPrompt().Asked())
            count += asked.caption == u"Error Information";
        return count;
    };
    const struct {
        const char* name;
        std::function<HRESULT(IQVMonoReqd*)> move;
        qvStdCmdSet command;
    } cases[] = {
        {"exit mirror", [](IQVMonoReqd* m) { return m->MovetoMirrorPosition(ExitMirror, Side); },
         qv_std_acc_mirror_move},
        {"open shutter", [](IQVMonoReqd* m) { return m->OpenShutter(); }, qv_std_acc_shutter_open},
        {"close shutter", [](IQVMonoReqd* m) { return m->CloseShutter(); },
         qv_std_acc_shutter_close},
        {"automatic shutter", [](IQVMonoReqd* m) { return m->SetShutterToAuto(); },
         qv_std_mono_shutter_auto},
        {"turret", [](IQVMonoReqd* m) { return m->MovetoTurret(1); },
         qv_std_acc_move_turret_position},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refused = c.command;
        // What the child alone tells of its failure.
        QVHeadlessErrorPrompt().ClearLog();
        ASSERT_TRUE(FAILED(c.move(child)));
        const size_t byChild = told();
        ASSERT_GT(byChild, 0u);

        QVHeadlessErrorPrompt().ClearLog();
        world.Controller().ClearRecord();
        EXPECT_EQ(c.move(mono.get()), kRefused);
        EXPECT_EQ(DevicesOf(world, c.command), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(told(), byChild);

        refused = qv_std_unknown_cmd;
        EXPECT_EQ(c.move(mono.get()), S_OK);
    }
}

// The firmware version of a double monochromator is the parent's text,
// " + " and the child's; a child that cannot say fails the driver's reading
// with its code and hands out no text.
TEST_F(DoubleMonoTest, TheFirmwareVersionJoinsBothHalvesAndAFailingChildFailsTheCall) {
    Pair(71, 70);
    int calls = 0, failing = 0;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command != qv_std_get_firmware_version)
            return world.Persona().Handle(command, inputs, outputs);
        if (++calls == failing) return E_FAIL;
        outputs[qv_pid_firmware_version] = Variant(calls % 2 ? u"FW 2.1" : u"FW 1.7");
        return S_OK;
    });
    com::BSTR version = nullptr;
    ASSERT_EQ(mono->get_FirmwareVersion(&version), S_OK);
    EXPECT_EQ(std::u16string(com::bstrView(version)), u"FW 2.1 + FW 1.7");
    com::SysFreeString(version);
    calls = 0;
    failing = 2;  // the child's
    version = nullptr;
    EXPECT_EQ(world.Object(mono.get()).Driver()->GetFirmwareVersion(&version), E_FAIL);
    EXPECT_EQ(version, nullptr);
    EXPECT_EQ(calls, 2);
    // Through the component: the failure, and no text where the caller's
    // variable held one before.
    calls = 0;
    com::BSTR stale = com::allocBstr(u"stale");
    version = stale;
    EXPECT_EQ(mono->get_FirmwareVersion(&version), E_FAIL);
    EXPECT_EQ(version, nullptr);
    com::SysFreeString(stale);
    // A parent that cannot say fails the reading too (no "???" and S_OK).
    calls = 0;
    failing = 1;
    version = nullptr;
    EXPECT_EQ(mono->get_FirmwareVersion(&version), E_FAIL);
    EXPECT_EQ(version, nullptr);
}

// The serial number of a double monochromator joins both halves as the
// firmware version does.
TEST_F(DoubleMonoTest, TheSerialNumberJoinsBothHalvesAndAFailingChildFailsTheCall) {
    Pair(71, 70);
    int calls = 0, failing = 0;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command != qv_std_device_get_serial_number)
            return world.Persona().Handle(command, inputs, outputs);
        if (++calls == failing) return E_FAIL;
        outputs[qv_pid_parameter_value] = Variant(calls % 2 ? u"SN 1001" : u"SN 2002");
        return S_OK;
    });
    com::BSTR serial = nullptr;
    ASSERT_EQ(mono->get_SerialNumber(&serial), S_OK);
    EXPECT_EQ(std::u16string(com::bstrView(serial)), u"SN 1001 + SN 2002");
    com::SysFreeString(serial);
    calls = 0;
    failing = 2;  // the child's
    serial = nullptr;
    EXPECT_EQ(world.Object(mono.get()).Driver()->get_SerialNumber(&serial), E_FAIL);
    EXPECT_EQ(serial, nullptr);
    EXPECT_EQ(calls, 2);
}

TEST_F(DoubleMonoTest, InLayoutThreeTheSideExitReadsAsHiddenWithoutACommand) {
    Pair(71, 70);
    ASSERT_EQ(mono->SetActiveLayout(3, 1), S_OK);
    world.Controller().ClearRecord();
    double width = 0.0;
    ASSERT_EQ(world.Object(mono.get()).Driver()->SlitReadLayoutPosition(Side_Exit, &width), S_OK);
    EXPECT_EQ(width, -1.0);
    EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 0u);
    ASSERT_EQ(world.Object(mono.get()).Driver()->SlitReadLayoutPosition(Front_Exit, &width), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 1u);
}

// A controller that answers the layout with a status above success has the
// driver answer 1 (S_FALSE), with the layout it gave; the component's
// methods answer S_OK over it. (The stand-in's handler keeps S_FALSE for
// "not handled": the controller's status here is 2.)
TEST_F(DoubleMonoTest, TheLayoutReadHandsOnTheControllersNonZeroStatus) {
    Pair(71, 70);
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    for (const HRESULT status : {HRESULT{S_OK}, HRESULT{2}}) {
        SCOPED_TRACE(status);
        world.Controller().SetHandler([&](qvStdCmdSet command,
                                          const devicebase_testing::Values& inputs,
                                          devicebase_testing::Values& outputs) -> HRESULT {
            const HRESULT hr = world.Persona().Handle(command, inputs, outputs);
            const bool layout = command == qv_std_mono_get_layout || command == qv_std_mono_set_layout;
            return layout && SUCCEEDED(hr) ? status : hr;
        });
        EXPECT_EQ(driver.SetActiveLayout(2, 1), status == S_OK ? S_OK : S_FALSE);
        ASSERT_EQ(mono->SetActiveLayout(2, 1), S_OK);
        int32_t layout = 0;
        EXPECT_EQ(driver.GetActiveLayout(&layout), status == S_OK ? S_OK : S_FALSE);
        EXPECT_EQ(layout, 2);
        layout = 0;
        EXPECT_EQ(mono->GetActiveLayout(&layout), S_OK);
        EXPECT_EQ(layout, 2);
    }
}

// The configuration values both halves share reach the child after the
// parent stored them; the parent's own values (the axial intermediate
// port's detector, the fixed flag) stay with the parent.
TEST_F(DoubleMonoTest, SharedConfigurationValuesReachTheChildAndTheParentsOwnStay) {
    Pair(71, 70);
    IQVMonoReqd* child = world.Object(mono.get()).Driver()->Child();
    const Variant none = Variant::missing();
    const auto get = [](IQVMonoReqd* half, int32_t property) {
        Variant value;
        EXPECT_EQ(half->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                value.put()),
                  S_OK)
            << property;
        return value;
    };
    const auto same = [](const Variant& a, const Variant& b) {
        Variant left(a), right(b);
        return SUCCEEDED(left.changeType(VT_BSTR)) && SUCCEEDED(right.changeType(VT_BSTR)) &&
               std::u16string(com::bstrView(left.bstrVal)) ==
                   std::u16string(com::bstrView(right.bstrVal));
    };
    const struct {
        int32_t property;
        Variant value;
        bool forwarded;
    } cases[] = {
        {117, Variant(488.0), true},
        {178, Variant(612.5), true},
        {65, Variant(true), true},
        {170, Variant(u"AXIAL-DET"), true},
        {171, Variant(u"LATERAL-DET"), true},
        {213, Variant(u"LAT-INT-DET"), true},
        {212, Variant(u"AX-INT-DET"), false},
        {177, Variant(true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        const Variant before = get(child, c.property);
        ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(c.property),
                                                c.value, none, none, none),
                  S_OK);
        const Variant parent = get(mono.get(), c.property);
        EXPECT_TRUE(
            same(parent, c.property == 65 || c.property == 177 ? Variant(int32_t{1}) : c.value));
        EXPECT_TRUE(same(get(child, c.property), c.forwarded ? parent : before));
    }
}

// A change of either kind of default units reaches the child as well.
TEST_F(DoubleMonoTest, DefaultUnitsOfBothKindsReachTheChild) {
    Pair(71, 70);
    IQVMonoReqd* child = world.Object(mono.get()).Driver()->Child();
    const auto units = [](IQVMonoReqd* half, qvUnitsType type) {
        qvUnits value{};
        com::Variant text;
        EXPECT_EQ(half->GetDefaultUnits(type, &value, text.put()), S_OK);
        return value;
    };
    const struct {
        qvUnitsType type;
        qvUnits first, second;
    } cases[] = {{qvutSlitWidth, qvuMicrons, qvuMillimeters},
                 {qvutWavelength, qvuWavenumbers, qvuNanometers}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const qvUnits wanted = units(child, c.type) == c.first ? c.second : c.first;
        ASSERT_EQ(mono->SetDefaultUnits(c.type, wanted), S_OK);
        EXPECT_EQ(units(mono.get(), c.type), wanted);
        EXPECT_EQ(units(child, c.type), wanted);
    }
}

// The backlash switch goes to the parent, then to the child; a parent that
// refuses it fails the call and the child is not switched.
TEST_F(DoubleMonoTest, TheBacklashSwitchReachesTheChildOnlyAfterTheParentTookIt) {
    Pair(71, 70);
    com::VariantBool on;
    on.value = VARIANT_TRUE;
    ASSERT_EQ(mono->put_BacklashEnabled(on), S_OK);
    EXPECT_EQ(DevicesOf(world, qv_std_mono_backlash_enable_set), (std::vector<int32_t>{1, 2}));
    for (const auto& command : world.Controller().Commands()) {
        if (command.command == qv_std_mono_backlash_enable_set) {
            EXPECT_EQ(Variant(command.inputs.at(qv_pid_parameter_value)).iVal, VARIANT_TRUE);
        }
    }
    world.Controller().ClearRecord();
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command == qv_std_mono_backlash_enable_set &&
            Variant(inputs.at(qv_pid_device_number)).lVal == 1)
            return E_FAIL;
        return world.Persona().Handle(command, inputs, outputs);
    });
    EXPECT_TRUE(FAILED(mono->put_BacklashEnabled(on)));
    EXPECT_EQ(DevicesOf(world, qv_std_mono_backlash_enable_set), (std::vector<int32_t>{1}));
}

// A double monochromator built of two single models: the intermediate slit
// is the child's entrance and the parent's exit on the side the exit mirror
// selects.
TEST_F(DoubleMonoTest, AnIntermediateSlitMovesTheChildsEntranceAndTheParentsExit) {
    Pair(77, 9);
    ASSERT_EQ(mono->MovetoSlitWidth(First_Intermediate, 0.25), S_OK);
    EXPECT_EQ(SlitMoves(world), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 2}}));
}

// With the exit mirror at the side the intermediate slit is the child's side
// entrance (not installed on this model, so left) and the parent's side exit;
// the child does not read its entrance or intermediate slits, which belong to
// the parent's light path.
TEST_F(DoubleMonoTest, AnIntermediateSlitFollowsTheExitMirrorAndTheChildLeavesItsEntranceUnread) {
    Pair(77, 9);
    ASSERT_EQ(mono->MovetoMirrorPosition(ExitMirror, Side), S_OK);
    world.Controller().ClearRecord();
    ASSERT_EQ(mono->MovetoSlitWidth(First_Intermediate, 0.25), S_OK);
    EXPECT_EQ(SlitMoves(world), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));

    IQVMonoReqd* child = world.Object(mono.get()).Driver()->Child();
    world.Controller().ClearRecord();
    for (const SlitLocation slit : {Front_Entrance, Side_Entrance, First_Intermediate}) {
        double width = 7.5;
        EXPECT_EQ(child->GetCurrentSlitWidth(slit, &width), S_OK);
        EXPECT_EQ(width, 7.5) << slit << ": left untouched";
    }
    EXPECT_TRUE(DevicesOf(world, qv_std_slit_read_position).empty());
}

// A half that is both a child and a parent (the middle of three) hands an
// intermediate slit on to its own child by that index (the last half moves
// its exit slit of the side the exit mirror selects), then moves its own
// entrance slit of that side; its own exit slit is its child's, already at
// the width.
TEST_F(DoubleMonoTest, AMiddleHalfHandsAnIntermediateSlitToItsChildAndMovesItsOwnEntrance) {
    world.AddMono({u"Mono1", 77, 1, u"Mono2", u""});
    world.AddMono({u"Mono2", 9, 2, u"Mono3", u"Mono1"});
    world.AddMono({u"Mono3", 9, 3, u"", u"Mono2"});
    mono = world.Create();
    ASSERT_TRUE(mono);
    IQVMonoReqd* middle = world.Object(mono.get()).Driver()->Child();
    ASSERT_NE(middle, nullptr);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    world.Controller().ClearRecord();
    ASSERT_EQ(middle->MovetoSlitWidth(First_Intermediate, 0.25), S_OK);
    EXPECT_EQ(SlitMoves(world), (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {2, 0}}));
}

// On the parent of a double monochromator built of two single models the
// exit slits are the child's: a move goes to the child's slit of that index
// only (none when the child has no such slit, though the parent has one), and
// a reading asks the child.
TEST_F(DoubleMonoTest, TheParentsExitSlitsAreMovedAndReadOnTheChild) {
    Pair(77, 9);  // the parent has both exit slits, the child the front one only
    const struct {
        SlitLocation slit;
        std::vector<std::pair<int32_t, int32_t>> moves;  // device, slit
    } cases[] = {{Front_Exit, {{2, 2}}}, {Side_Exit, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slit);
        world.Controller().ClearRecord();
        ASSERT_EQ(mono->MovetoSlitWidth(c.slit, 0.5), S_OK);
        EXPECT_EQ(SlitMoves(world), c.moves);
    }
    world.Controller().ClearRecord();
    double width = -1.0;
    ASSERT_EQ(mono->GetCurrentSlitWidth(Front_Exit, &width), S_OK);
    EXPECT_DOUBLE_EQ(width, 0.5);
    EXPECT_EQ(DevicesOf(world, qv_std_slit_read_position), (std::vector<int32_t>{2}));
}

class EmulatedMonoTest : public ::testing::Test {
protected:
    void Make(int32_t dbId) {
        world.AddMono({u"Mono1", dbId});
        mono = world.Create();
        ASSERT_TRUE(mono);
        sink = Connect(mono.get(), &cookie);
    }
    void TearDown() override {
        if (mono) mono->Uninitialize();
    }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
    ComPtr<devicebase_testing::EventsSink> sink;
    uint32_t cookie = 0;
};

TEST_F(EmulatedMonoTest, AnEmulatedMonochromatorStartsFromItsFixedState) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    ASSERT_NE(dynamic_cast<CMonoWorkEmulate*>(world.Object(mono.get()).Driver()), nullptr);
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(1) >= 1; }, std::chrono::seconds(10)));
    com::BSTR version = nullptr;
    ASSERT_EQ(mono->get_FirmwareVersion(&version), S_OK);
    EXPECT_EQ(std::u16string(com::bstrView(version)), u"QV Mono Emulation v1.0");
    com::SysFreeString(version);
    // The emulation flag as the device keeps it (its low 16 bits): 1.
    com::VariantBool emulating;
    ASSERT_EQ(mono->get_Emulating(&emulating), S_OK);
    EXPECT_EQ(emulating.value, 1);
    double wavelength = 0.0;
    ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
    EXPECT_DOUBLE_EQ(wavelength, 500.0);
    for (int32_t slit = 0; slit < 6; ++slit) {
        double width = 0.0;
        ASSERT_EQ(mono->GetCurrentSlitWidth(static_cast<SlitLocation>(slit), &width), S_OK);
        EXPECT_DOUBLE_EQ(width, 1.1 + 0.1 * slit) << slit;
    }
    int32_t layout = 0, turret = -1;
    ASSERT_EQ(mono->GetActiveLayout(&layout), S_OK);
    EXPECT_EQ(layout, 1);
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 0);
    const auto shutter = [&] {
        OpenOrClose state = static_cast<OpenOrClose>(-1);
        EXPECT_EQ(mono->GetCurrentShutterPosition(&state), S_OK);
        return state;
    };
    EXPECT_EQ(shutter(), ShutterClose);
    ASSERT_EQ(mono->OpenShutter(), S_OK);
    EXPECT_EQ(shutter(), ShutterOpen);
    ASSERT_EQ(mono->CloseShutter(), S_OK);
    EXPECT_EQ(shutter(), ShutterClose);
    double minimum = -1, maximum = -1, ramp = -1, slitSpeed = -1;
    ASSERT_EQ(mono->GetGratingMotorSpeeds(&minimum, &maximum, &ramp), S_OK);
    EXPECT_EQ(std::vector<double>({minimum, maximum, ramp}), std::vector<double>({0, 0, 0}));
    ASSERT_EQ(mono->get_SlitMotorSpeed(static_cast<SlitLocation>(3), &slitSpeed), S_OK);
    EXPECT_EQ(slitSpeed, 0.0);
    // One slit motor speed serves all six slits.
    ASSERT_EQ(mono->put_SlitMotorSpeed(static_cast<SlitLocation>(1), 250.0), S_OK);
    ASSERT_EQ(mono->get_SlitMotorSpeed(static_cast<SlitLocation>(5), &slitSpeed), S_OK);
    EXPECT_EQ(slitSpeed, 250.0);
    // Never busy, ready as 1 (not VARIANT true), the lid at 0, the laser's
    // power rate kept as given.
    com::VariantBool busy, ready, lid;
    busy.value = lid.value = VARIANT_TRUE;
    ASSERT_EQ(mono->IsBusy(&busy), S_OK);
    EXPECT_EQ(busy.value, 0);
    ASSERT_EQ(mono->IsReady(&ready), S_OK);
    EXPECT_EQ(ready.value, 1);
    ASSERT_EQ(mono->GetInterlockLidStatus(&lid), S_OK);
    EXPECT_EQ(lid.value, 0);
    int32_t power = -1;
    ASSERT_EQ(mono->get_MonoLaserPowerRate(&power), S_OK);
    EXPECT_EQ(power, 0);
    ASSERT_EQ(mono->put_MonoLaserPowerRate(35), S_OK);
    ASSERT_EQ(mono->get_MonoLaserPowerRate(&power), S_OK);
    EXPECT_EQ(power, 35);
    EXPECT_TRUE(world.Controller().Commands().empty());
}

// Each emulated Initialize builds a fresh emulated driver that carries the
// unique id, both default units and the three logging settings over, also
// from an emulated driver.
TEST_F(EmulatedMonoTest, EverySwapToTheEmulatorCarriesTheIdUnitsAndLoggingOver) {
    Make(9);
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    ASSERT_EQ(mono->SetDefaultUnits(qvutSlitWidth, qvuMillimeters), S_OK);
    const std::pair<qvDeviceConfigProperty, int32_t> logging[] = {
        {qvDevConfigSystemLoggingEnabled, 1},
        {qvDevConfigSystemLevelDeviceLoggingEnabled, 1},
        {qvDevConfigSystemLoggingLevel, 3}};
    for (const auto& [property, value] : logging)
        ASSERT_EQ(mono->SetDeviceConfigProperty(property, Variant(value), Missing(), Missing(),
                                                Missing()),
                  S_OK);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
        const CMonoWork* driver = world.Object(mono.get()).Driver();
        ASSERT_NE(dynamic_cast<const CMonoWorkEmulate*>(driver), nullptr);
        ASSERT_TRUE(
            PumpThreadUntil([&] { return sink->CountOf(1) >= static_cast<size_t>(pass + 1); },
                            std::chrono::seconds(10)));
        com::BStr id;
        ASSERT_EQ(mono->get_Uniqueid(id.put()), S_OK);
        EXPECT_EQ(id.view(), u"Mono1");
        qvUnits wavelength = qvuUndefined, slit = qvuUndefined;
        ASSERT_EQ(mono->GetDefaultUnits(qvutWavelength, &wavelength, nullptr), S_OK);
        ASSERT_EQ(mono->GetDefaultUnits(qvutSlitWidth, &slit, nullptr), S_OK);
        EXPECT_EQ(wavelength, qvuWavenumbers);
        EXPECT_EQ(slit, qvuMillimeters);
        for (const auto& [property, value] : logging) {
            Variant read;
            ASSERT_EQ(mono->GetDeviceConfigProperty(property, read.put()), S_OK);
            int32_t number = -1;
            read.toInt32(&number);
            EXPECT_EQ(number, value) << property;
        }
    }
}

TEST_F(EmulatedMonoTest, ANumericEmulateFlagKeepsTheRealDriver) {
    Make(9);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    ASSERT_EQ(mono->Initialize(Missing(), Variant(int32_t{1}), Missing()), S_OK);
    EXPECT_EQ(dynamic_cast<CMonoWorkEmulate*>(world.Object(mono.get()).Driver()), nullptr);
    PumpThreadUntil([&] { return sink->CountOf(1) >= 1; }, std::chrono::seconds(10));
}

TEST_F(EmulatedMonoTest, WithoutAutomaticCalibrationThePromptFollowsTheInitializeEvent) {
    Make(64);  // AUTO_CAL=0
    QVHeadlessErrorPrompt().ClearLog();
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    size_t eventsWhenAsked = 99;
    // The headless prompt answers the dialog as skipped; the count of events
    // delivered by then shows the order.
    ASSERT_TRUE(PumpThreadUntil(
        [&] {
            if (!QVHeadlessErrorPrompt().ComponentDialogs().empty() && eventsWhenAsked == 99)
                eventsWhenAsked = sink->CountOf(1);
            return eventsWhenAsked != 99;
        },
        std::chrono::seconds(10)));
    // Whatever is queued behind the first prompt runs now: no second one.
    for (int round = 0; round < 16 && devicebase_testing::PumpThread() > 0; ++round) {
    }
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              (std::vector<std::u16string>{u"QVMono.CalibrationPrompt"}));
    EXPECT_EQ(eventsWhenAsked, 1u);
}

// An emulator that is initialised again (a later Initialize without
// emulation keeps it) repeats the Initialized event and the converter
// hand-overs only: its start-up, the manual calibration prompt with it, ran
// with the first event.
TEST_F(EmulatedMonoTest, InitialisingTheEmulatorAgainAsksForNoSecondCalibration) {
    Make(64);  // AUTO_CAL=0
    QVHeadlessErrorPrompt().ClearLog();
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const CMonoWork* emulator = world.Object(mono.get()).Driver();
    ASSERT_NE(dynamic_cast<const CMonoWorkEmulate*>(emulator), nullptr);
    ASSERT_TRUE(PumpThreadUntil([&] { return !QVHeadlessErrorPrompt().ComponentDialogs().empty(); },
                                std::chrono::seconds(10)));
    ASSERT_EQ(mono->Initialize(Missing(), Bool(false), Missing()), S_OK);
    EXPECT_EQ(world.Object(mono.get()).Driver(), emulator) << "the emulator stays";
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(1) >= 2; }, std::chrono::seconds(10)));
    for (int round = 0; round < 16 && devicebase_testing::PumpThread() > 0; ++round) {
    }
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              (std::vector<std::u16string>{u"QVMono.CalibrationPrompt"}));
    com::VariantBool complete;
    ASSERT_EQ(mono->get_InitializeComplete(&complete), S_OK);
    EXPECT_NE(complete.value, 0);
}

// The emulated drive skips a move to its last target, also after a
// calibration; a grating change keeps the drive angle, and a density no
// grating has keeps the turret.
TEST_F(EmulatedMonoTest, TheEmulatedDriveSkipsItsLastTargetAndRescalesOnAGratingChange) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    CMonoWork* driver = world.Object(mono.get()).Driver();
    ASSERT_NE(driver, nullptr);
    const auto position = [&] {
        double value = 0.0;
        EXPECT_EQ(driver->MonoReadPosition(&value), S_OK);
        return value;
    };
    ASSERT_EQ(driver->MonoMoveAbsPosition(600.0), S_OK);
    ASSERT_EQ(driver->MonoCalibrate(650.0, 1), S_OK);
    EXPECT_DOUBLE_EQ(position(), 650.0);
    ASSERT_EQ(driver->MonoMoveAbsPosition(600.0), S_OK);
    EXPECT_DOUBLE_EQ(position(), 650.0) << "the last target is not moved to again";

    ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigMonoGratingDensity, Variant(int32_t{1}),
                                            Variant(600.0), Variant(u"500nm"), Variant(u"")),
              S_OK);
    double density = 0.0;
    Variant densities;
    ASSERT_EQ(driver->ReadGratingDensity(&density, densities.put()), S_OK);
    ASSERT_EQ(densities.vt, VT_ARRAY | VT_R8);
    int32_t second = 1;
    double other = 0.0;
    ASSERT_EQ(com::SafeArrayGetElement(densities.parray, &second, &other), S_OK);
    ASSERT_EQ(other, 600.0);
    ASSERT_NE(density, 600.0);
    const auto turret = [&] {
        int32_t value = -1;
        EXPECT_EQ(driver->ReadTurretPosition(&value), S_OK);
        return value;
    };
    ASSERT_EQ(driver->MovetoGrating(density * 4), S_OK);
    EXPECT_EQ(turret(), 0) << "no grating has that density";
    EXPECT_DOUBLE_EQ(position(), 650.0 / 4);
    ASSERT_EQ(driver->MovetoGrating(other), S_OK);
    EXPECT_EQ(turret(), 1);
    EXPECT_DOUBLE_EQ(position(), 650.0 / 4 * density / other);
}

// A prompt whose calibration dialog is answered with the reading `value`
// and OK, or with Cancel when `value` is empty.
class CalibrationAnswer final : public IQVErrorPrompt {
public:
    explicit CalibrationAnswer(std::u16string value) : m_Value(std::move(value)) {}
    int32_t Ask(const QVPromptRequest& request) override {
        return QVDefaultAnswer(request.boxType);
    }
    int32_t RunComponentDialog(const QVComponentDialogRequest& request) override {
        ++asked;
        if (m_Value.empty() || !request.act) return IDCANCEL;
        return request.act(u"ok", u"value\t" + m_Value + u"\n").empty() ? IDOK : IDCANCEL;
    }
    int asked = 0;

private:
    std::u16string m_Value;
};

// The last position record is written after a confirmed manual calibration
// only: a cancelled prompt keeps the reading stored before.
TEST_F(EmulatedMonoTest, OnlyAConfirmedManualCalibrationWritesTheLastPosition) {
    const struct {
        const char16_t* answer;  // empty: Cancel
        const char16_t* stored;
        double wavelength;
    } cases[] = {{u"", u"612.50", 500.0}, {u"640.25", u"640.25", 640.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.answer));
        world.AddMono({u"Mono1", 64});  // AUTO_CAL=0
        const std::u16string statePath = world.KeyPath(u"Mono1") + u"\\Config\\State";
        const auto lastValue = [&] {
            CQVRegKey state;
            kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, statePath.c_str(), state.Put());
            return QueryRegistryWideText(state.Get(), u"szLastValue").value_or(u"<none>");
        };
        {
            CQVRegKey state;
            ASSERT_EQ(
                kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, statePath.c_str(), state.Put()),
                ERROR_SUCCESS);
            WriteRegistryWideText(state.Get(), u"szLastValue", u"612.50");
        }
        CalibrationAnswer prompt(c.answer);
        QVSetErrorPrompt(&prompt);
        mono = world.Create();
        ASSERT_TRUE(mono);
        ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
        const bool asked =
            PumpThreadUntil([&] { return prompt.asked > 0; }, std::chrono::seconds(10));
        QVSetErrorPrompt(nullptr);
        ASSERT_TRUE(asked);
        EXPECT_EQ(lastValue(), c.stored);
        double wavelength = 0.0;
        ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
        EXPECT_DOUBLE_EQ(wavelength, c.wavelength);
        mono->Uninitialize();
        mono.reset();
    }
}


// An overloaded "dwAutoCal" of 0 has the real driver ask for a manual
// calibration once initialised, over the database's automatic calibration;
// a fixed monochromator is not asked, nor one whose overload is 1 or absent.
TEST(MonoAutoCalOverload, AnOverloadedAutoCalOfZeroAsksForAManualCalibrationUnlessFixed) {
    const struct {
        std::optional<uint32_t> autoCal;
        uint32_t fixed;
        int asked;
    } cases[] = {{0u, 0u, 1}, {0u, 1u, 0}, {1u, 0u, 0}, {std::nullopt, 0u, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoCal.value_or(99) << " fixed " << c.fixed);
        MonoWorld world;
        world.AddMono({});  // model 9: automatic calibration
        {
            CQVRegKey component, overloads;
            ASSERT_EQ(kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str(),
                                                 component.Put()),
                      ERROR_SUCCESS);
            WriteRegistryDword(component.Get(), u"dwMonoIsFixed", c.fixed);
            ASSERT_EQ(kestrola::os::regCreateKey(component.Get(), u"DefaultOverloads",
                                                 overloads.Put()),
                      ERROR_SUCCESS);
            if (c.autoCal) WriteRegistryDword(overloads.Get(), u"dwAutoCal", *c.autoCal);
        }
        CalibrationAnswer prompt(u"");
        QVSetErrorPrompt(&prompt);
        ComPtr<IQVMonoReqd> mono = world.Create();
        ASSERT_TRUE(mono);
        uint32_t cookie = 0;
        const auto sink = Connect(mono.get(), &cookie);
        ASSERT_EQ(mono->OpenCommunications(), S_OK);
        ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
        ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(1) >= 1; }, std::chrono::seconds(10)));
        devicebase_testing::PumpThread();  // the prompt queued behind the event
        QVSetErrorPrompt(nullptr);
        EXPECT_EQ(prompt.asked, c.asked);
        mono->Uninitialize();
    }
}

}  // namespace

namespace {

// The emulated laser is on for VARIANT true alone; the emulated backlash is
// the driver's without a controller: switching does nothing and it reads 0.
TEST_F(EmulatedMonoTest, TheEmulatedLaserIsOnForTrueOnlyAndBacklashReadsOff) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const auto laserAfter = [&](int16_t flag) {
        com::VariantBool value, enabled;
        value.value = flag;
        EXPECT_EQ(mono->put_MonoLaserEnable(value), S_OK);
        EXPECT_EQ(mono->get_MonoLaserEnable(&enabled), S_OK);
        return enabled.value;
    };
    EXPECT_EQ(laserAfter(-1), 1);
    EXPECT_EQ(laserAfter(1), 0);
    EXPECT_EQ(laserAfter(0), 0);
    com::VariantBool on, backlash;
    on.value = VARIANT_TRUE;
    backlash.value = VARIANT_TRUE;
    EXPECT_EQ(mono->put_BacklashEnabled(on), S_OK);
    EXPECT_EQ(mono->get_BacklashEnabled(&backlash), S_OK);
    EXPECT_EQ(backlash.value, 0);
    EXPECT_TRUE(world.Controller().Commands().empty());
}

}  // namespace

namespace {

// A grating move of density 0 would scale the emulated drive to no number:
// it is refused through the component and the drive stays where it was.
TEST_F(EmulatedMonoTest, AGratingMoveToDensityZeroIsRefusedAndKeepsThePosition) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    EXPECT_EQ(mono->MovetoGrating(0.0), E_INVALIDARG);
    double wavelength = 0.0;
    ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
    EXPECT_DOUBLE_EQ(wavelength, 500.0);
    int32_t turret = -1;
    ASSERT_EQ(mono->GetCurrentTurret(&turret), S_OK);
    EXPECT_EQ(turret, 0);
}

// The emulated layout takes only 1, 2 or 3 but moves the turret in any case;
// an emulated slit reads back to four decimals.
TEST_F(EmulatedMonoTest, ALayoutOutOfRangeStillMovesTheTurretAndSlitsReadToFourDecimals) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const auto layoutAndTurret = [&] {
        int32_t layout = 0, turret = -1;
        EXPECT_EQ(mono->GetActiveLayout(&layout), S_OK);
        EXPECT_EQ(mono->GetCurrentTurret(&turret), S_OK);
        return std::pair{layout, turret};
    };
    ASSERT_EQ(mono->SetActiveLayout(2, 0), S_OK);
    EXPECT_EQ(layoutAndTurret(), (std::pair{2, 0}));
    ASSERT_EQ(mono->SetActiveLayout(4, 1), S_OK);
    EXPECT_EQ(layoutAndTurret(), (std::pair{2, 1})) << "the layout stays, the turret moves";
    ASSERT_EQ(mono->MovetoSlitWidth(static_cast<SlitLocation>(0), 0.123456), S_OK);
    double width = 0.0;
    ASSERT_EQ(mono->GetCurrentSlitWidth(static_cast<SlitLocation>(0), &width), S_OK);
    EXPECT_DOUBLE_EQ(width, 0.1235);
    EXPECT_TRUE(world.Controller().Commands().empty());
}

// Without a turret an emulated turret move is a silent success that changes
// nothing, whatever the position; with one, a position off the table is
// refused and the turret stays.
TEST_F(EmulatedMonoTest, AnEmulatedTurretMoveWithoutATurretChangesNothingWhateverThePosition) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const auto turret = [&] {
        int32_t value = -1;
        EXPECT_EQ(mono->GetCurrentTurret(&value), S_OK);
        return value;
    };
    EXPECT_EQ(mono->MovetoTurret(5), E_INVALIDARG);
    EXPECT_EQ(turret(), 0);
    world.Object(mono.get()).Driver()->Gratings()->SetTurretInstalled(0);
    for (const int32_t position : {1, 5, -2}) {
        EXPECT_EQ(mono->MovetoTurret(position), S_OK) << position;
        EXPECT_EQ(turret(), 0) << position;
    }
}

}  // namespace

namespace {

// The system's converter that, while `refuseGrating` is set, refuses the
// current grating; every other call is the real converter's.
class GratingRefusingConverter final
    : public com::Object<com::DispatchImpl<IQVConverter, GratingRefusingConverter>> {
public:
    static inline std::atomic<bool> refuseGrating{false};
    // While set, every conversion fails.
    static inline std::atomic<bool> refuseConvert{false};
    static const com::InterfaceInfo& dispatchInfo() { return infoOf<IQVConverter>(); }

    HRESULT Convert(VARIANT v, qvUnits from, qvUnits to, VARIANT* out) override {
        if (refuseConvert) return E_FAIL;
        return m_Real->Convert(v, from, to, out);
    }
    // Turret positions handed to the converter.
    static inline std::atomic<int> turretSets{0};
    // While set, the bandpass units are refused with this code.
    static inline std::atomic<HRESULT> refuseBandpass{S_OK};
    HRESULT SetHardwareProperty(qvHardwareProperty property, VARIANT value) override {
        if (property == qvpMonoCurrentGrating && refuseGrating) return E_FAIL;
        if (property == qvpBandpassUnits && FAILED(refuseBandpass.load())) return refuseBandpass;
        if (property == qvpCurrentTurretPosition) ++turretSets;
        return m_Real->SetHardwareProperty(property, value);
    }
    HRESULT GetHardwareProperty(qvHardwareProperty property, VARIANT* value) override {
        return m_Real->GetHardwareProperty(property, value);
    }
    HRESULT GetUnitsFromString(com::BSTR text, qvUnits* units) override {
        return m_Real->GetUnitsFromString(text, units);
    }
    HRESULT GetStringFromUnits(qvUnits units, com::BSTR* text) override {
        return m_Real->GetStringFromUnits(units, text);
    }
    HRESULT GetFirstQVUnits(qvUnits* units, VARIANT* text) override {
        return m_Real->GetFirstQVUnits(units, text);
    }
    HRESULT GetNextQVUnits(qvUnits* units, VARIANT* text) override {
        return m_Real->GetNextQVUnits(units, text);
    }
    HRESULT SetHardwarePropertySlits(qvHardwareProperty property, SlitLocation slit,
                                     VARIANT value) override {
        return m_Real->SetHardwarePropertySlits(property, slit, value);
    }
    HRESULT GetHardwarePropertySlits(qvHardwareProperty property, SlitLocation slit,
                                     VARIANT* value) override {
        return m_Real->GetHardwarePropertySlits(property, slit, value);
    }
    HRESULT ValidateHardwareProperty(qvDeviceType device, qvSubDeviceType sub, int32_t index,
                                     VARIANT value, qvUnits units,
                                     com::VariantBool* valid) override {
        return m_Real->ValidateHardwareProperty(device, sub, index, value, units, valid);
    }
    HRESULT GetStringFromUnitsType(qvUnitsType type, com::BSTR* text) override {
        return m_Real->GetStringFromUnitsType(type, text);
    }
    HRESULT ConvertToBaseGrating(VARIANT value, qvUnits units, VARIANT* out) override {
        return m_Real->ConvertToBaseGrating(value, units, out);
    }
    HRESULT RoundOff(qvUnitsType type, qvUnits units, double value, int32_t digits, VARIANT slit,
                     com::BSTR* text) override {
        return m_Real->RoundOff(type, units, value, digits, slit, text);
    }

private:
    ComPtr<IQVConverter> m_Real{com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>().get()};
};

class RefusingConverterTest : public EmulatedMonoTest {
protected:
    RefusingConverterTest() {
        com::ClassRegistry::instance().registerClass(
            QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
            &com::createObjectAs<GratingRefusingConverter>);
        GratingRefusingConverter::refuseGrating = false;
        GratingRefusingConverter::refuseConvert = false;
        GratingRefusingConverter::refuseBandpass = S_OK;
    }
    ~RefusingConverterTest() override {
        GratingRefusingConverter::refuseGrating = false;
        GratingRefusingConverter::refuseConvert = false;
        GratingRefusingConverter::refuseBandpass = S_OK;
        com::ClassRegistry::instance().registerClass(
            QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
            &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
    }
};

// Slit widths in bandpass units need the converter's bandpass units first:
// on an integrated double a converter that refuses them ends the slit
// reading with its code before anything is read from either half.
TEST_F(RefusingConverterTest, ABandpassSlitReadingTheConverterRefusesReadsNothing) {
    world.AddMono({u"Mono1", 71, 1, u"Mono2", u""});
    world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
    mono = world.Create();
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    ASSERT_EQ(mono->SetDefaultUnits(qvutSlitWidth, qvuBandpass), S_OK);
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040777u);
    GratingRefusingConverter::refuseBandpass = kRefused;
    world.Controller().ClearRecord();
    double width = 0.0;
    EXPECT_EQ(mono->GetCurrentSlitWidth(Front_Exit, &width), kRefused);
    EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 0u);

    GratingRefusingConverter::refuseBandpass = S_OK;
    ASSERT_EQ(mono->GetCurrentSlitWidth(Front_Exit, &width), S_OK);
    EXPECT_EQ(DevicesOf(world, qv_std_slit_read_position), std::vector<int32_t>{1});
}

// A slit width the converter cannot turn into the stored units (or back)
// fails with the converter's status: the slit keeps its width, and no 0 is
// stored or shown in its place.
TEST_F(RefusingConverterTest, ASlitWidthTheConverterRefusesFailsAndKeepsTheSlit) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    qvUnits stored{};
    com::Variant storedText;
    ASSERT_EQ(mono->GetDefaultUnits(qvutSlitWidth, &stored, storedText.put()), S_OK);
    // Shown in other units than the ones the widths are kept in.
    ASSERT_EQ(mono->SetDefaultUnits(qvutSlitWidth, stored == qvuMicrons ? qvuMillimeters : qvuMicrons),
              S_OK);
    const auto slit = static_cast<SlitLocation>(0);
    double before = 0.0;
    ASSERT_EQ(mono->GetCurrentSlitWidth(slit, &before), S_OK);
    ASSERT_NE(before, 0.0);
    GratingRefusingConverter::refuseConvert = true;
    EXPECT_TRUE(FAILED(mono->MovetoSlitWidth(slit, before * 2)));
    double shown = -1.0;
    EXPECT_TRUE(FAILED(world.Object(mono.get()).Driver()->SlitReadPosition(0, &shown)));
    EXPECT_EQ(shown, -1.0);
    GratingRefusingConverter::refuseConvert = false;
    double after = 0.0;
    ASSERT_EQ(mono->GetCurrentSlitWidth(slit, &after), S_OK);
    EXPECT_DOUBLE_EQ(after, before);
}

// Reading a slit gives the converter the turret with the grating in use.
TEST_F(RefusingConverterTest, ReadingASlitHandsTheTurretToTheConverter) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    GratingRefusingConverter::turretSets = 0;
    double width = 0.0;
    ASSERT_EQ(mono->GetCurrentSlitWidth(static_cast<SlitLocation>(0), &width), S_OK);
    EXPECT_EQ(GratingRefusingConverter::turretSets.load(), 1);
}

// The grating goes into the converter once per turret position: a second
// hand-over does nothing, one the converter refuses hands over no turret and
// is tried again at the next call.
TEST_F(RefusingConverterTest, TheGratingIsHandedToTheConverterOnceUntilItIsTaken) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    CMonoWork* driver = world.Object(mono.get()).Driver();
    ASSERT_NE(driver, nullptr);
    GratingRefusingConverter::turretSets = 0;
    driver->SetCurrentGratingInUnitsConverter();
    EXPECT_EQ(GratingRefusingConverter::turretSets.load(), 0) << "already in the converter";
    ASSERT_EQ(driver->MovetoTurretPosition(1), S_OK);
    GratingRefusingConverter::refuseGrating = true;
    driver->SetCurrentGratingInUnitsConverter();
    EXPECT_EQ(GratingRefusingConverter::turretSets.load(), 0) << "refused: no turret";
    GratingRefusingConverter::refuseGrating = false;
    for (int call = 0; call < 2; ++call) driver->SetCurrentGratingInUnitsConverter();
    EXPECT_EQ(GratingRefusingConverter::turretSets.load(), 1);
}

// Reading or calibrating the position while the converter refuses the
// grating ends with its status; a calibration then leaves the position.
TEST_F(RefusingConverterTest, ReadingOrCalibratingWithARefusedGratingFails) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    CMonoWork* driver = world.Object(mono.get()).Driver();
    ASSERT_NE(driver, nullptr);
    GratingRefusingConverter::refuseGrating = true;
    double position = -1.0;
    EXPECT_EQ(driver->MonoReadPosition(&position), E_FAIL);
    EXPECT_EQ(driver->MonoCalibrate(640.0, 1), E_FAIL);
    GratingRefusingConverter::refuseGrating = false;
    ASSERT_EQ(driver->MonoReadPosition(&position), S_OK);
    EXPECT_DOUBLE_EQ(position, 500.0);
}

// A calibration, a slit calibration or a mirror reading the emulated driver
// could not do answers its failure, not S_OK over nothing done; the
// caller's mirror position stays as it was.
TEST_F(RefusingConverterTest, TheComponentsCalibrationsAndMirrorReadingAnswerTheDriversFailure) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    GratingRefusingConverter::refuseGrating = true;
    EXPECT_EQ(mono->Calibrate(640.0), E_FAIL);
    GratingRefusingConverter::refuseGrating = false;
    double wavelength = 0.0;
    ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
    EXPECT_DOUBLE_EQ(wavelength, 500.0) << "a refused calibration keeps the position";
    EXPECT_EQ(mono->CalibrateSlitWidth(static_cast<SlitLocation>(9)), E_INVALIDARG);
    auto mirror = static_cast<MirrorLocation>(7);
    EXPECT_EQ(mono->GetCurrentMirrorPosition(static_cast<MirrorLocation>(5), &mirror),
              E_INVALIDARG);
    EXPECT_EQ(static_cast<int>(mirror), 7);
    ASSERT_EQ(mono->Calibrate(640.0), S_OK);
    ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
    EXPECT_DOUBLE_EQ(wavelength, 640.0);
}

// The component's readings answer the driver's failure, not a value read
// over it: the caller's wavelength and slit width stay as they were.
TEST_F(RefusingConverterTest, TheComponentsReadingsAnswerTheDriversFailure) {
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // Widths shown in other units than they are kept in go through the converter.
    qvUnits stored{};
    com::Variant storedText;
    ASSERT_EQ(mono->GetDefaultUnits(qvutSlitWidth, &stored, storedText.put()), S_OK);
    ASSERT_EQ(mono->SetDefaultUnits(qvutSlitWidth, stored == qvuMicrons ? qvuMillimeters : qvuMicrons),
              S_OK);
    const auto slit = static_cast<SlitLocation>(0);
    double wavelength = -1.0, width = -1.0;
    GratingRefusingConverter::refuseGrating = true;
    EXPECT_EQ(mono->GetCurrentWavelength(&wavelength), E_FAIL);
    EXPECT_EQ(wavelength, -1.0);
    GratingRefusingConverter::refuseGrating = false;
    GratingRefusingConverter::refuseConvert = true;
    EXPECT_EQ(mono->GetCurrentSlitWidth(slit, &width), E_FAIL);
    EXPECT_EQ(width, -1.0);
    GratingRefusingConverter::refuseConvert = false;
    ASSERT_EQ(mono->GetCurrentWavelength(&wavelength), S_OK);
    EXPECT_DOUBLE_EQ(wavelength, 500.0);
    ASSERT_EQ(mono->GetCurrentSlitWidth(slit, &width), S_OK);
    EXPECT_NE(width, -1.0);
}

// A wavelength the converter cannot convert fails the move, the reading and
// the calibration; the emulated drive stays where it was (never at 0 nm)
// and keeps no last target, so the same move runs once the converter takes it.
TEST_F(RefusingConverterTest, AWavelengthTheConverterCannotConvertFailsAndKeepsThePosition) {
    Make(9);
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const auto wavelength = [&] {
        double value = -1.0;
        EXPECT_EQ(mono->GetCurrentWavelength(&value), S_OK);
        return value;
    };
    ASSERT_NEAR(wavelength(), 20000.0, 1e-6);
    GratingRefusingConverter::refuseConvert = true;
    EXPECT_EQ(mono->MovetoWavelength(15625.0), E_FAIL);
    EXPECT_EQ(mono->Calibrate(15625.0), E_FAIL);
    double read = -1.0;
    EXPECT_EQ(mono->GetCurrentWavelength(&read), E_FAIL);
    EXPECT_EQ(read, -1.0);
    GratingRefusingConverter::refuseConvert = false;
    EXPECT_NEAR(wavelength(), 20000.0, 1e-6);
    ASSERT_EQ(mono->MovetoWavelength(15625.0), S_OK);
    EXPECT_NEAR(wavelength(), 15625.0, 1e-6);
}

// A confirmed manual calibration whose value the converter cannot take
// writes no last position over the one kept.
TEST_F(RefusingConverterTest, ACalibrationTheConverterCannotTakeKeepsTheLastPositionRecord) {
    world.AddMono({u"Mono1", 64});  // AUTO_CAL=0
    const std::u16string statePath = world.KeyPath(u"Mono1") + u"\\Config\\State";
    CQVRegKey state;
    ASSERT_EQ(kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, statePath.c_str(), state.Put()),
              ERROR_SUCCESS);
    WriteRegistryWideText(state.Get(), u"szLastValue", u"612.50");
    CalibrationAnswer prompt(u"640.25");
    QVSetErrorPrompt(&prompt);
    mono = world.Create();
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    GratingRefusingConverter::refuseConvert = true;
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const bool asked = PumpThreadUntil([&] { return prompt.asked > 0; }, std::chrono::seconds(10));
    QVSetErrorPrompt(nullptr);
    GratingRefusingConverter::refuseConvert = false;
    ASSERT_TRUE(asked);
    EXPECT_EQ(QueryRegistryWideText(state.Get(), u"szLastValue").value_or(u"<none>"), u"612.50");
}

// A move whose grating the converter refuses ends with the converter's
// status: the position and the last target stay, so the same move later runs.
TEST_F(EmulatedMonoTest, AMoveWhoseGratingTheConverterRefusesFailsAndKeepsThePosition) {
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                          &com::createObjectAs<GratingRefusingConverter>);
    struct RealConverterAfter {
        ~RealConverterAfter() {
            com::ClassRegistry::instance().registerClass(
                QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
        }
    } restore;
    GratingRefusingConverter::refuseGrating = false;
    Make(9);
    ASSERT_EQ(mono->Initialize(Missing(), Bool(true), Missing()), S_OK);
    const auto wavelength = [&] {
        double value = 0.0;
        EXPECT_EQ(mono->GetCurrentWavelength(&value), S_OK);
        return value;
    };
    ASSERT_EQ(mono->MovetoWavelength(600.0), S_OK);
    EXPECT_DOUBLE_EQ(wavelength(), 600.0);
    GratingRefusingConverter::refuseGrating = true;
    EXPECT_EQ(mono->MovetoWavelength(650.0), E_FAIL);
    GratingRefusingConverter::refuseGrating = false;
    EXPECT_DOUBLE_EQ(wavelength(), 600.0);
    ASSERT_EQ(mono->MovetoWavelength(650.0), S_OK);
    EXPECT_DOUBLE_EQ(wavelength(), 650.0);
}

}  // namespace

namespace {

// The busy and ready answers of a double monochromator: the child answers
// only for a parent that is idle (drive and accessories) or ready.
TEST_F(DoubleMonoTest, BusyAndReadyAskTheChildOnlyWhenTheParentIsIdleOrReady) {
    Pair(71, 70);
    bool drive[3] = {}, parentAccessories = false, ready[2] = {};
    int accessoryCalls = 0, readyCalls = 0;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        switch (command) {
            case qv_std_mono_busy_check:
                outputs[qv_pid_mono_busy_status] =
                    Variant(drive[Variant(inputs.at(qv_pid_device_number)).lVal]);
                return S_OK;
            case qv_std_acc_busy_check:  // names no device: the parent asks first
                outputs[qv_pid_status] = Variant(++accessoryCalls == 1 && parentAccessories);
                return S_OK;
            case qv_std_moves_all_done_check:
                outputs[qv_pid_mono_busy_status] = Variant(ready[readyCalls++ == 0 ? 0 : 1]);
                return S_OK;
            default:
                return world.Persona().Handle(command, inputs, outputs);
        }
    });
    const struct {
        bool parentDrive, parentAccessories, childDrive, busy, childAsked;
    } busyCases[] = {{true, false, false, true, false},
                     {false, true, false, true, false},
                     {false, false, true, true, true},
                     {false, false, false, false, true}};
    for (const auto& c : busyCases) {
        SCOPED_TRACE(testing::Message() << c.parentDrive << c.parentAccessories << c.childDrive);
        drive[1] = c.parentDrive;
        drive[2] = c.childDrive;
        parentAccessories = c.parentAccessories;
        accessoryCalls = 0;
        world.Controller().ClearRecord();
        com::VariantBool busy;
        ASSERT_EQ(mono->IsBusy(&busy), S_OK);
        EXPECT_EQ(busy.value != 0, c.busy);
        EXPECT_EQ(DevicesOf(world, qv_std_mono_busy_check),
                  c.childAsked ? (std::vector<int32_t>{1, 2}) : (std::vector<int32_t>{1}));
    }
    const struct {
        bool parent, child, ready;
        int calls;
    } readyCases[] = {{false, true, false, 1}, {true, false, false, 2}, {true, true, true, 2}};
    for (const auto& c : readyCases) {
        SCOPED_TRACE(testing::Message() << c.parent << c.child);
        ready[0] = c.parent;
        ready[1] = c.child;
        readyCalls = 0;
        com::VariantBool answer;
        ASSERT_EQ(mono->IsReady(&answer), S_OK);
        EXPECT_EQ(answer.value != 0, c.ready);
        EXPECT_EQ(readyCalls, c.calls);
    }
}

// Model 71 in layout 3 takes its position from the child: only the child's
// drive is read.
TEST_F(DoubleMonoTest, InLayoutThreeThePositionIsTheChildsReading) {
    Pair(71, 70);
    for (const int32_t layout : {1, 3}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(mono->SetActiveLayout(layout, 1), S_OK);
        world.Controller().ClearRecord();
        double position = 0.0;
        ASSERT_EQ(mono->GetCurrentWavelength(&position), S_OK);
        EXPECT_EQ(DevicesOf(world, qv_std_mono_read_position),
                  (std::vector<int32_t>{layout == 3 ? 2 : 1}));
    }
}

}  // namespace

namespace {

// The exit ports' detector ids through the client interface: each reads back
// what was put; the lateral, axial and lateral intermediate ids reach the
// second half as well, the axial intermediate id stays with the parent.
TEST_F(DoubleMonoTest, TheDetectorIdsReachTheChildButTheAxialIntermediateOne) {
    Pair(73, 70);
    IQVMonoReqd* child = world.Object(mono.get()).Driver()->Child();
    using Put = HRESULT (IQVMonoReqd::*)(BSTR);
    using Get = HRESULT (IQVMonoReqd::*)(BSTR*);
    const struct {
        Put put;
        Get get;
        const char16_t* id;
        bool forwarded;
    } cases[] = {
        {&IQVMonoReqd::put_LateralDetectorId, &IQVMonoReqd::get_LateralDetectorId, u"LAT", true},
        {&IQVMonoReqd::put_AxialDetectorId, &IQVMonoReqd::get_AxialDetectorId, u"AX", true},
        {&IQVMonoReqd::put_LateralIntermediateDetectorId,
         &IQVMonoReqd::get_LateralIntermediateDetectorId, u"LAT-INT", true},
        {&IQVMonoReqd::put_AxialIntermediateDetectorId,
         &IQVMonoReqd::get_AxialIntermediateDetectorId, u"AX-INT", false},
    };
    const auto read = [](IQVMonoReqd* half, Get get) {
        com::BSTR text = nullptr;
        EXPECT_EQ((half->*get)(&text), S_OK);
        std::u16string out(text ? com::bstrView(text) : u"");
        com::SysFreeString(text);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.id));
        com::BStr id(c.id);
        ASSERT_EQ((mono.get()->*c.put)(id.get()), S_OK);
        EXPECT_EQ(read(mono.get(), c.get), c.id);
        EXPECT_EQ(read(child, c.get), c.forwarded ? std::u16string(c.id) : std::u16string());
    }
}

}  // namespace

namespace {

// Initialising the parent initialises the second half after it, each with
// its own device number and the force flag given.
TEST_F(DoubleMonoTest, InitialisingTheParentInitialisesTheChildAfterIt) {
    Pair(71, 70);
    ASSERT_EQ(mono->Initialize(Bool(true), Missing(), Bool(true)), S_OK);
    std::vector<int32_t> devices;
    for (const auto& c : world.Controller().Commands()) {
        if (c.command != qv_std_init) continue;
        devices.push_back(Variant(c.inputs.at(qv_pid_device_number)).lVal);
        Variant force(c.inputs.at(qv_pid_force_init));
        ASSERT_TRUE(SUCCEEDED(force.changeType(VT_BOOL)));
        EXPECT_NE(force.boolVal, 0);
    }
    EXPECT_EQ(devices, (std::vector<int32_t>{1, 2}));
}

}  // namespace

namespace {

// The layouts of the integrated doubles hide the slits the light does not
// pass: each hidden slit of the parent answers -1.0 without a command, every
// other slit is read.
TEST(MonoLayoutVisibilityTest, EachLayoutOfAParentHidesTheSlitsOffItsPath) {
    const struct {
        int32_t parentDb, layout;
        std::set<int32_t> hidden;
    } cases[] = {{71, 1, {Side_Exit, First_Intermediate}},
                 {71, 2, {Side_Exit, First_Intermediate}},
                 {71, 3, {Side_Exit}},
                 {73, 1, {Front_Exit, First_Intermediate}},
                 {73, 2, {Side_Exit, First_Intermediate}},
                 {73, 3, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parentDb << " layout " << c.layout);
        MonoWorld world;
        world.AddMono({u"Mono1", c.parentDb, 1, u"Mono2", u""});
        world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
        auto mono = world.Create();
        ASSERT_TRUE(mono);
        ASSERT_EQ(mono->OpenCommunications(), S_OK);
        CMonoWork& parent = *world.Object(mono.get()).Driver();
        ASSERT_EQ(mono->SetActiveLayout(c.layout, 1), S_OK);
        EXPECT_EQ(parent.TurretPosition(), 1);
        for (int32_t slit = 0; slit < 6; ++slit) {
            world.Controller().ClearRecord();
            double width = 0.0;
            ASSERT_EQ(parent.SlitReadLayoutPosition(slit, &width), S_OK) << slit;
            if (c.hidden.contains(slit)) {
                EXPECT_EQ(width, -1.0) << slit;
                EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 0u) << slit;
            } else {
                EXPECT_EQ(DevicesOf(world, qv_std_slit_read_position), std::vector<int32_t>{1})
                    << slit;
            }
        }
        mono->Uninitialize();
    }
}

// A layout set on a monochromator without a second half is only sent: the
// driver keeps neither the layout nor the turret, and hides no slit.
TEST(MonoLayoutVisibilityTest, WithoutASecondHalfALayoutIsOnlySent) {
    MonoWorld world;
    world.AddMono({u"Mono1", 71, 1, {}, {}});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    const int32_t turret = driver.TurretPosition();
    world.Controller().ClearRecord();
    ASSERT_EQ(mono->SetActiveLayout(3, 2), S_OK);
    ASSERT_EQ(world.Controller().Commands().size(), 1u);
    const auto sent = world.Controller().Last(qv_std_mono_set_layout);
    ASSERT_TRUE(sent);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_device_number)).lVal, 1);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_index_device_position)).lVal, 3);
    EXPECT_EQ(Variant(sent->inputs.at(qv_pid_grating_density)).lVal, 2);
    EXPECT_EQ(driver.TurretPosition(), turret);
    world.Controller().ClearRecord();
    double width = 0.0;
    ASSERT_EQ(driver.SlitReadLayoutPosition(Side_Exit, &width), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 1u);
    mono->Uninitialize();
}

// The manual mode goes to the controller as a 16-bit flag of 1 or 0 before
// the device number, for a client's VARIANT true as for a C-style 1, and
// stays with this half.
TEST_F(DoubleMonoTest, TheManualModeIsSentAsOneOrZeroToThisHalfOnly) {
    Pair(71, 70);
    const struct {
        int16_t flag;
        int16_t sent;
    } cases[] = {{VARIANT_TRUE, 1}, {1, 1}, {0, 0}};
    for (const auto& c : cases) {
        world.Controller().ClearRecord();
        ASSERT_EQ(mono->SetMonoToManual(com::VariantBool(c.flag)), S_OK);
        EXPECT_EQ(DevicesOf(world, qv_std_mono_enable), std::vector<int32_t>{1});
        const auto sent = world.Controller().Last(qv_std_mono_enable);
        ASSERT_TRUE(sent);
        const Variant flag(sent->inputs.at(qv_pid_mono_enabled));
        EXPECT_EQ(flag.vt, VT_I2);
        EXPECT_EQ(flag.iVal, c.sent) << c.flag;
    }
}

}  // namespace

namespace {

// An operating mode set on the parent is set on the second half after it,
// each half with its own device number; a second half that refuses fails the
// parent's call with its code, and one that takes it leaves the parent's
// answer.
TEST_F(DoubleMonoTest, AnOperatingModeSetOnTheParentIsSetOnTheChildAfterIt) {
    Pair(71, 70);
    IQVMonoReqd* child = world.Object(mono.get()).Driver()->Child();
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(mono->Initialize(Missing(), Missing(), Missing()), S_OK);
    // Each half offers its modes once its initialisation was handled.
    const auto offers = [](IQVMonoReqd* half) {
        com::VariantBool supported;
        return SUCCEEDED(half->IsOperatingModeSupported(qvDevOpModeNormal, &supported)) &&
               supported.value != 0;
    };
    ASSERT_TRUE(PumpThreadUntil([&] { return offers(mono.get()) && offers(child); },
                                std::chrono::seconds(10)));
    // A controller that takes the mode on device 1 and, unless told to
    // refuse, on device 2; every other command goes to the persona.
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040301u);
    auto childRefuses = std::make_shared<bool>(false);
    MonoWorld& w = world;
    world.Controller().SetHandler([&w, childRefuses](qvStdCmdSet command, const Values& in, Values& out) {
        if (command != qv_std_set_operating_mode_value) return w.Persona().Handle(command, in, out);
        return *childRefuses && Variant(in.at(qv_pid_device_number)).lVal == 2 ? kRefused : S_OK;
    });
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses);
        *childRefuses = refuses;
        world.Controller().ClearRecord();
        EXPECT_EQ(mono->SetOperatingModeValue(qvDevOpModeNormal, Variant(int32_t{refuses ? 0 : 1})),
                  refuses ? kRefused : S_OK);
        EXPECT_EQ(DevicesOf(world, qv_std_set_operating_mode_value), (std::vector<int32_t>{1, 2}));
    }
    Variant value;
    ASSERT_EQ(child->GetOperatingModeValue(qvDevOpModeNormal, &value), S_OK);
    ASSERT_EQ(value.changeType(VT_I4), S_OK);
    EXPECT_EQ(value.lVal, 0);
}

}  // namespace

namespace {

// Opening the parent's communications opens the second half's after them,
// and only when the parent's succeeded; closing lets both controllers go.
TEST_F(DoubleMonoTest, CommunicationsOpenAndCloseOnBothHalvesParentFirst) {
    world.AddMono({u"Mono1", 71, 1, u"Mono2", u""});
    world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
    mono = world.Create();
    ASSERT_TRUE(mono);
    auto& factory = world.Factory();
    const size_t before = factory.Requests().size();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    EXPECT_EQ(factory.Requests().size(), before + 2) << "the parent's controller, then the child's";
    const int released = factory.ReleaseCount();
    ASSERT_EQ(mono->CloseCommunications(), S_OK);
    EXPECT_EQ(factory.ReleaseCount(), released + 2);

    // A parent that cannot connect does not open the second half.
    factory.FailNext(E_ACCESSDENIED, 1);
    const size_t failedBefore = factory.Requests().size();
    EXPECT_TRUE(FAILED(mono->OpenCommunications()));
    EXPECT_EQ(factory.Requests().size(), failedBefore + 1);
}

}  // namespace
