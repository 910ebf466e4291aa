// The laser component on the accessory persona: the laser commands and their
// parameters, emission as the flag and operation together decide it, the
// experiment actions, emulation, and the setup dialog's model.

#include <gtest/gtest.h>

#include <functional>

#include "hardware/QVLaser/laser_dialog.h"
#include "hardware/QVLaser/laser_interface.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/accessory/accessory_persona.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/com/error_info.h"
#include "platform/os/text.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using namespace QVLASERLib;
using kestrola::com::BStr;
using kestrola::hw_testing::AccessoryPersona;
namespace com = kestrola::com;
namespace os = kestrola::os;

const std::u16string kLaserKey = u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\Lasers\\LS1";

class LaserTest : public ::testing::Test {
protected:
    LaserTest() {
        // The handler refers to the fixture's persona and does not copy it, so a later SetSilent
        // or a direct Answer takes effect on the next command.
        world.Controller().SetHandler([this](qvStdCmdSet command, const Values& in, Values& out) {
            return persona.Answer(command, in, out);
        });
    }
    // The assertion needs a void function, and its failure leaves just this helper, not the
    // calling test. The stored 5 is the device number that later appears in the commands.
    void StoreLaser() {
        ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, kLaserKey, u"dwDevNum", 5), ERROR_SUCCESS);
    }
    // The order matters: the key must exist and the id be set before Load, which looks the
    // settings up by that id. The record is cleared last, so that counts in the tests leave out
    // whatever opening the connection sent.
    void Connect() {
        StoreLaser();
        ASSERT_EQ(laser->put_Uniqueid(BStr(u"LS1").get()), S_OK);
        ASSERT_EQ(laser->Load(), S_OK);
        ASSERT_EQ(laser->OpenCommunications(), S_OK);
        world.Controller().ClearRecord();
    }
    // The value parameter of the newest record of `command`.
    Variant SentValue(qvStdCmdSet command) {
        // A command that was not sent and one sent without a value both give an empty Variant, so
        // a test that must tell them from a zero checks the type too.
        const auto record = world.Controller().Last(command);
        if (!record || !record->inputs.contains(qv_pid_parameter_value)) return Variant();
        return record->inputs.at(qv_pid_parameter_value);
    }
    // Runs one experiment action with the value as its qvEOPValue parameter; std::nullopt leaves
    // the parameter out altogether. ActionSet can change the list, so a caller that wants to see
    // the result passes `list`.
    HRESULT Action(qvExpCommand command, std::optional<Variant> value,
                   ComPtr<StandInExpParamList>* list = nullptr) {
        auto params = com::makeObject<StandInExpParamList>();
        if (value) params->AddParameter(qvEOPValue, *value);
        const HRESULT hr = laser->ActionSet(command, params.get());
        // The list is handed back on failure as well, which lets the failing cases check that
        // nothing was added to it.
        if (list) *list = params;
        return hr;
    }

    // Members are destroyed in reverse order, so the laser goes first, while the persona and the
    // world it talks to still exist. Keep the laser last.
    DeviceWorld world;
    AccessoryPersona persona;
    ComPtr<CQVLaserInterface> laser = com::makeObject<CQVLaserInterface>();
};

TEST_F(LaserTest, PowerAndVersionTravelAsTheValueParameterOfTheLaserCommands) {
    Connect();
    ASSERT_EQ(laser->put_PowerPercentage(40), S_OK);
    const auto set = world.Controller().Last(qv_std_laser_set_power_rate);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->inputs.at(qv_pid_parameter_value).lVal, 40);
    EXPECT_EQ(set->inputs.at(qv_pid_index_device_type).lVal, 23);
    // This is the dwDevNum written by StoreLaser, which shows that the stored number reaches the
    // command, while 23 above is the laser's fixed device type.
    EXPECT_EQ(set->inputs.at(qv_pid_device_number).lVal, 5);

    int32_t power = 0;
    ASSERT_EQ(laser->get_PowerPercentage(&power), S_OK);
    // The count shows that the rate was asked of the laser and not taken from the 40 set just
    // before.
    EXPECT_EQ(world.Controller().CountOf(qv_std_laser_get_power_rate), 1u);
    EXPECT_EQ(power, 40);

    com::BSTR version = nullptr;
    ASSERT_EQ(laser->GetVersion(&version), S_OK);
    EXPECT_EQ(com::bstrView(version), u"Persona Laser 2.1");
    com::SysFreeString(version);
}

TEST_F(LaserTest, OffAlwaysSendsOffAndOnSendsItsFlagUnchanged) {
    Connect();
    // Flag 1 is there because VARIANT_TRUE is -1: sent as 1 it proves that the flag is not
    // normalised on its way. The third case shows that On with a false flag sends 0 and so leaves
    // the light off.
    const struct {
        bool on;
        VARIANT_BOOL flag;
        int16_t sent;
    } kCases[] = {{true, VARIANT_TRUE, -1}, {true, 1, 1},  {true, VARIANT_FALSE, 0},
                  {false, VARIANT_TRUE, 0}, {false, 1, 0}, {false, VARIANT_FALSE, 0}};
    for (const auto& c : kCases) {
        AccessoryPersona::Values none;
        // Each case starts with the light on, otherwise a case expecting 0 after another such case
        // would pass even if nothing was switched. The call goes straight to the persona, past the
        // controller, so it does not enter the controller's record.
        ASSERT_EQ(persona.Answer(qv_std_laser_power_emission,
                                 {{qv_pid_index_device_type, Variant(int32_t{23})},
                                  {qv_pid_parameter_value, Variant(int32_t{1})}},
                                 none),
                  S_OK);
        const HRESULT hr = c.on ? laser->SetEmissionLightOn(c.flag) : laser->SetEmissionLightOff(c.flag);
        EXPECT_EQ(hr, S_OK);
        const Variant sent = SentValue(qv_std_laser_power_emission);
        // The flag travels as a 16-bit value, so the checks read iVal, while the power rate is a
        // 32-bit value read from lVal.
        EXPECT_EQ(sent.vt, VT_I2);
        EXPECT_EQ(sent.iVal, c.sent) << c.on << " " << c.flag;
        EXPECT_EQ(persona.EmissionOn(), c.sent != 0);
    }
}

TEST_F(LaserTest, ExperimentActionsSetOrQueryThePowerAndSwitchTheEmission) {
    Connect();
    ASSERT_EQ(Action(qvExpCmdLaserPowerRate, Variant(int32_t{25})), S_OK);
    EXPECT_EQ(SentValue(qv_std_laser_set_power_rate).lVal, 25);
    // An action without a value counts as 0 and sets the power to 0; it is not treated as a query.
    ASSERT_EQ(Action(qvExpCmdLaserPowerRate, std::nullopt), S_OK);
    EXPECT_EQ(SentValue(qv_std_laser_set_power_rate).lVal, 0);

    AccessoryPersona::Values none;
    // The rate is changed on the persona directly, since the last rate the laser sent was 0. The
    // 62 found below can then come from nowhere but a real query.
    ASSERT_EQ(persona.Answer(qv_std_laser_set_power_rate,
                             {{qv_pid_index_device_type, Variant(int32_t{23})},
                              {qv_pid_parameter_value, Variant(int32_t{62})}},
                             none),
              S_OK);
    ComPtr<StandInExpParamList> params;
    // A rate of -1 asks for the power instead of setting it. The answer replaces the -1 in the
    // same qvEOPValue parameter, which is why the list is fetched here.
    ASSERT_EQ(Action(qvExpCmdLaserPowerRate, Variant(int32_t{-1}), &params), S_OK);
    EXPECT_EQ(world.Controller().CountOf(qv_std_laser_get_power_rate), 1u);
    EXPECT_EQ(params->Get(qvEOPValue).lVal, 62);

    // A true value goes out as VARIANT_TRUE, -1, and a false one as 0.
    ASSERT_EQ(Action(qvExpCmdLaserEmissionPower, Variant(true)), S_OK);
    EXPECT_EQ(SentValue(qv_std_laser_power_emission).iVal, -1);
    ASSERT_EQ(Action(qvExpCmdLaserEmissionPower, Variant(false)), S_OK);
    EXPECT_EQ(SentValue(qv_std_laser_power_emission).iVal, 0);

    // An action that is not one of the laser's answers S_OK and sends nothing. The record is
    // emptied first, so that the commands from above do not spoil the check.
    world.Controller().ClearRecord();
    EXPECT_EQ(Action(qvExpCmdMove, Variant(int32_t{3})), S_OK);
    EXPECT_TRUE(world.Controller().Commands().empty());
}

// An action value the laser cannot read (a rate past 16 bits, a text that is
// no number or no truth) fails the action and sends nothing: read as 0 it set
// the power to 0 or switched the light off.
TEST_F(LaserTest, AnActionValueThatCannotBeReadFailsAndSendsNothing) {
    Connect();
    // 40000 lies above 32767, the largest signed 16-bit number, though it fits the 32-bit Variant
    // that carries it. The text "12x" shows that a number at the start is not enough.
    struct {
        qvExpCommand command;
        Variant value;
    } cases[] = {{qvExpCmdLaserPowerRate, Variant(int32_t{40000})},
                 {qvExpCmdLaserPowerRate, Variant(u"abc")},
                 {qvExpCmdLaserPowerRate, Variant(u"12x")},
                 {qvExpCmdLaserEmissionPower, Variant(u"abc")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        // Each case needs its own empty record, so that a command sent by one is not charged to
        // the next.
        world.Controller().ClearRecord();
        ComPtr<StandInExpParamList> params;
        // Any failure code passes, so the test does not tie an overflow and an unreadable text to
        // the same code.
        EXPECT_TRUE(FAILED(Action(c.command, c.value, &params)));
        EXPECT_TRUE(world.Controller().Commands().empty());
    }
    // Numbers and truths the conversions read still act.
    ASSERT_EQ(Action(qvExpCmdLaserPowerRate, Variant(u"30")), S_OK);
    EXPECT_EQ(SentValue(qv_std_laser_set_power_rate).lVal, 30);
    // The integer 1 is read as a truth here and goes out as -1. Given directly to
    // SetEmissionLightOn, a flag of 1 stays 1.
    ASSERT_EQ(Action(qvExpCmdLaserEmissionPower, Variant(int32_t{1})), S_OK);
    EXPECT_EQ(SentValue(qv_std_laser_power_emission).iVal, -1);
}

// An experiment action whose laser command fails answers that failure, and a
// power query that got no answer adds no made-up rate to the list.
TEST_F(LaserTest, AnExperimentActionOnASilentLaserAnswersItsFailure) {
    Connect();
    // The laser falls silent after Connect, so the failures below come from the commands
    // themselves and not from opening the connection.
    persona.SetSilent(true);
    struct {
        qvExpCommand command;
        Variant value;
    } cases[] = {{qvExpCmdLaserPowerRate, Variant(int32_t{25})},
                 {qvExpCmdLaserPowerRate, Variant(int32_t{-1})},
                 {qvExpCmdLaserEmissionPower, Variant(true)},
                 {qvExpCmdLaserEmissionPower, Variant(false)}};
    for (const auto& c : cases) {
        ComPtr<StandInExpParamList> params;
        EXPECT_EQ(Action(c.command, c.value, &params), AccessoryPersona::kSilent)
            << c.command << " " << c.value.lVal;
        // Type and value must both be those passed in. For the query this means that the -1 is
        // still there, and no caller can mistake a leftover for a measured rate.
        const Variant left = params->Get(qvEOPValue);
        EXPECT_EQ(left.vt, c.value.vt) << "no rate added";
        EXPECT_EQ(left.lVal, c.value.lVal);
    }
    // The failure does not stick: the next action succeeds on the same connection, without a new
    // Load or OpenCommunications.
    persona.SetSilent(false);
    EXPECT_EQ(Action(qvExpCmdLaserPowerRate, Variant(int32_t{25})), S_OK);
}

// A laser that does not answer fails every laser method, so that a client
// switching the emission or the power learns that the laser did not follow;
// a power query leaves the caller's value as it was.
TEST_F(LaserTest, ASilentLaserFailsEveryLaserMethod) {
    Connect();
    persona.SetSilent(true);
    com::BSTR version = nullptr;
    EXPECT_EQ(laser->GetVersion(&version), AccessoryPersona::kSilent);
    // The 7 is a marker. It must survive the failed query here and the one on the unconnected
    // engine further down, which reuses the variable.
    int32_t power = 7;
    EXPECT_EQ(laser->get_PowerPercentage(&power), AccessoryPersona::kSilent);
    EXPECT_EQ(power, 7);
    EXPECT_EQ(laser->put_PowerPercentage(40), AccessoryPersona::kSilent);
    EXPECT_EQ(laser->SetEmissionLightOn(VARIANT_TRUE), AccessoryPersona::kSilent);
    EXPECT_EQ(laser->SetEmissionLightOff(VARIANT_TRUE), AccessoryPersona::kSilent);
    // Once the persona answers again the same call succeeds, so its failure above was due to the
    // silence and not to its flag.
    persona.SetSilent(false);
    EXPECT_EQ(laser->SetEmissionLightOff(VARIANT_TRUE), S_OK);

    // Without a connection the engine has no controller.
    CQVLaserObject unconnected(nullptr);
    // E_POINTER, unlike kSilent, says that there was no controller to send the command to, so a
    // caller can tell a missing connection from a laser that does not answer.
    EXPECT_EQ(unconnected.GetPowerRate(&power), E_POINTER);
    EXPECT_EQ(power, 7);
}

TEST_F(LaserTest, ANewLaserIsANeverBusyAccessoryAndAnUnknownIdFailsToLoad) {
    qvDeviceType type{};
    qvDeviceClass deviceClass{};
    // The type starts at 9 and the busy flag below at true, so the expected 0 and false must have
    // been written by the calls.
    qvAccessoryType accessoryType = qvAccessoryType(9);
    VariantBool busy(VARIANT_TRUE);
    EXPECT_EQ(laser->get_DeviceType(&type), S_OK);
    EXPECT_EQ(laser->get_DeviceClass(&deviceClass), S_OK);
    EXPECT_EQ(laser->get_AccessoryType(&accessoryType), S_OK);
    EXPECT_EQ(laser->get_AccessoryBusy(&busy), S_OK);
    EXPECT_EQ(type, qvDevTypeLaser);
    EXPECT_EQ(deviceClass, qvDevClassAccessory);
    EXPECT_EQ(accessoryType, 0);
    EXPECT_EQ(busy.value, VARIANT_FALSE);

    // The engine is used directly because it reports a failed Load by throwing _com_error, whereas
    // the interface methods are checked through their HRESULT. LS9 has no stored key.
    CQVLaserObject engine(nullptr);
    engine.SetUniqueId(u"LS9");
    try {
        engine.Load();
        // Without this line a Load that does not throw would leave the try block quietly, and the
        // missing exception would go unnoticed.
        ADD_FAILURE() << "Load succeeded";
    } catch (const _com_error& error) {
        EXPECT_TRUE(FAILED(error.Error()));
    }
    // The laser's own report names the missing component, whatever the key
    // lookup itself reported.
    const std::u16string description = engine.GetErrorInfo().GetDescription();
    EXPECT_NE(description.find(u"Failed to get registry key for component [LS9]\n"),
              std::u16string::npos)
        << os::utf16ToUtf8(description);
    EXPECT_NE(description.find(u"CQVLaserObject::Load"), std::u16string::npos);
}

// One implementation answers the whole device interface chain; error
// information is declared for the laser's own interface only; the one
// connection point carries the device events.
TEST_F(LaserTest, EveryDeviceInterfaceIsTheLasersAndOnlyTheDeviceEventsConnect) {
    // Every successful QueryInterface adds a reference, so each pointer obtained here is released
    // once. `reqd` is kept until the loop is done because the others are compared with it.
    void* reqd = nullptr;
    ASSERT_EQ(laser->QueryInterface(IQVLaserReqd::iid, &reqd), S_OK);
    for (const com::IID& iid : {IQVAccessoryReqd::iid, IQVSystemReqd::iid, IQVDeviceReqd::iid}) {
        void* other = nullptr;
        ASSERT_EQ(laser->QueryInterface(iid, &other), S_OK);
        // Equal addresses show that the four interfaces are one inheritance chain on one object,
        // and not separate bases that could answer differently.
        EXPECT_EQ(other, reqd);
        static_cast<com::IUnknown*>(other)->Release();
    }
    static_cast<com::IUnknown*>(reqd)->Release();
    void* own = nullptr;
    EXPECT_EQ(laser->QueryInterface(IQVLaserInterface::iid, &own), S_OK);
    if (own) static_cast<com::IUnknown*>(own)->Release();
    EXPECT_EQ(laser->InterfaceSupportsErrorInfo(IQVLaserInterface::iid), S_OK);
    EXPECT_EQ(laser->InterfaceSupportsErrorInfo(IQVLaserReqd::iid), S_FALSE);
    com::IConnectionPoint* point = nullptr;
    ASSERT_EQ(laser->FindConnectionPoint(_IQVDeviceReqdEvents::iid, &point), S_OK);
    point->Release();
    // The pointer was released above, so it is cleared before it is used as an output again. The
    // system events are refused although the system interface itself belongs to the chain.
    point = nullptr;
    EXPECT_EQ(laser->FindConnectionPoint(_IQVSystemReqdEvents::iid, &point), CONNECT_E_NOCONNECTION);
}

// The laser answers its own, the error-information, the connection-point,
// its device interface chain, the experiment and the self-test interfaces;
// it is no indexed accessory and no filter wheel.
TEST_F(LaserTest, TheClassAnswersItsInterfaceListAndNoOther) {
    // The first list holds what the class must answer, the second what it must refuse. An
    // interface added to the class or taken from it has to be changed here as well.
    kestrola::hw_testing::CheckInterfaceList(
        laser->identity(), IQVLaserInterface::iid,
        {IQVLaserInterface::iid, com::ISupportErrorInfo::iid, com::IConnectionPointContainer::iid,
         IQVLaserReqd::iid, com::IDispatch::iid, IQVAccessoryReqd::iid, IQVDeviceReqd::iid,
         IQVSystemReqd::iid, IQVExperimentRequired::iid, IQVRT::iid},
        {IQVAccIndexReqd::iid, IQVFilterWheelReqd::iid,
         com::makeGuid("{BC96888E-B922-4324-BDE0-D77A1E2D4A14}"), com::IClassFactory::iid});
}

// The support folder crosses the interface in the ANSI code page both ways,
// so a folder with accents reads back as it was written; the unique id's
// null output is refused without touching any error information.
TEST_F(LaserTest, TheSupportFolderKeepsItsAccentsAndANullIdOutputPostsNoError) {
    // The euro sign makes the test strict: Latin-1 has the two other special characters but not
    // this one, so a conversion through Latin-1 would lose it.
    const std::u16string folder = u"D:\\Donn\u00E9es\\\u00B5-tables \u20AC";
    ASSERT_EQ(laser->put_SupportFilesPath(BStr(folder).get()), S_OK);
    com::BSTR back = nullptr;
    ASSERT_EQ(laser->get_SupportFilesPath(&back), S_OK);
    EXPECT_EQ(com::bstrView(back), folder);
    com::SysFreeString(back);

    // Error information belongs to the thread and may be left from an earlier call. It is cleared
    // first, so that anything found afterwards was posted by get_Uniqueid.
    com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(laser->get_Uniqueid(nullptr), E_POINTER);
    com::IErrorInfo* posted = nullptr;
    com::GetErrorInfo(0, &posted);
    EXPECT_EQ(posted, nullptr);
    // GetErrorInfo passes a reference to its caller, so an object that should not be there is
    // still released when the check fails.
    if (posted) posted->Release();
}

// A null output is refused with the parameter's name in the component's
// record; only the four display modes are kept; the units come back without
// their name; after Uninitialize closing and uninitialising still answer S_OK.
TEST_F(LaserTest, OutputPointersNameTheirParameterAndAnUninitializedLaserStillCloses) {
    // The calls are stored as functions and run in the loop below, each after a reset of the
    // record. In the last one both pointers are null and the first parameter, charCount, is the
    // one reported.
    const struct {
        const char* method;
        std::function<HRESULT()> call;
        const char16_t* text;
    } cases[] = {
        {"AccessoryClass", [&] { return laser->get_AccessoryClass(nullptr); }, u"pVal == NULL"},
        {"AccessoryType", [&] { return laser->get_AccessoryType(nullptr); }, u"pVal == NULL"},
        {"FirmwareVersion", [&] { return laser->get_FirmwareVersion(nullptr); }, u"pVal == NULL"},
        {"Emulating", [&] { return laser->get_Emulating(nullptr); }, u"pVal == NULL"},
        {"PassThru", [&] { return laser->get_PassThruSendTerminationCharacter(nullptr); },
         u"pVal == NULL"},
        {"Name", [&] { return laser->get_Name(nullptr); }, u"Name == NULL"},
        {"Description", [&] { return laser->get_Description(nullptr); }, u"Description == NULL"},
        {"DeviceClass", [&] { return laser->get_DeviceClass(nullptr); }, u"devClass == NULL"},
        {"DeviceType", [&] { return laser->get_DeviceType(nullptr); }, u"devType == NULL"},
        {"LastError", [&] { return laser->get_LastError(nullptr); }, u"hr == NULL"},
        {"ReadString both", [&] { return laser->ReadString(nullptr, nullptr); },
         u"charCount == NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Several cases expect the same text, "pVal == NULL". Without the reset, the text left by
        // one case would satisfy the search of the next.
        laser->ErrorRecord().Reset();
        EXPECT_EQ(c.call(), E_POINTER);
        EXPECT_NE(laser->ErrorRecord().GetDescription().find(c.text), std::u16string::npos)
            << os::utf16ToUtf8(laser->ErrorRecord().GetDescription());
    }
    // With a valid count the check of the first output passes, and the null second output becomes
    // the one that is named.
    int32_t count = 4;
    laser->ErrorRecord().Reset();
    EXPECT_EQ(laser->ReadString(&count, nullptr), E_POINTER);
    EXPECT_NE(laser->ErrorRecord().GetDescription().find(u"stringRead == NULL"),
              std::u16string::npos);

    com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(laser->GetDeviceConfigProperty(qvDevConfigLogLevel, nullptr), E_POINTER);
    com::IErrorInfo* posted = nullptr;
    com::GetErrorInfo(0, &posted);
    EXPECT_EQ(posted, nullptr) << "a null property output touches no error information";
    if (posted) posted->Release();

    // 7 and -1 are no display modes and end as 0. The -1 follows a stored 3, which shows that a
    // bad mode falls back to 0 and does not keep the previous one.
    for (const auto& [put, expected] : {std::pair{7, 0}, {2, 2}, {3, 3}, {-1, 0}, {1, 1}}) {
        EXPECT_EQ(laser->put_ErrDisplayMode(qvErrDisplayMode(put)), S_OK);
        // The 5 is none of the expected results, so a call that leaves its output alone cannot
        // pass.
        qvErrDisplayMode mode = qvErrDisplayMode(5);
        EXPECT_EQ(laser->get_ErrDisplayMode(&mode), S_OK);
        EXPECT_EQ(static_cast<int>(mode), expected) << put;
    }

    // The -7 is a marker that the call must overwrite even though the pointer for the name is
    // null.
    qvUnits units = qvUnits(-7);
    EXPECT_EQ(laser->GetDefaultUnits(qvUnitsType(0), &units, nullptr), S_OK);
    EXPECT_NE(static_cast<int>(units), -7) << "the units come back without their name";

    // Uninitialize drops the engine, so the calls that follow run with a null one and must cope
    // with it. The object remains usable: the Initialize at the end gives it a new engine, this
    // time an emulator.
    ASSERT_EQ(laser->Uninitialize(), S_OK);
    EXPECT_EQ(laser->GetEngine(), nullptr);
    EXPECT_EQ(laser->CloseCommunications(), S_OK);
    EXPECT_EQ(laser->Uninitialize(), S_OK);
    ASSERT_EQ(laser->Initialize(Missing(), Bool(true), Missing()), S_OK);
    EXPECT_NE(dynamic_cast<CQVLaserEmulator*>(laser->GetEngine()), nullptr);
}

TEST_F(LaserTest, TheEmulatedLaserKeepsPowerAndEmissionInMemory) {
    // The integer 1 does not switch emulation on, while the boolean true passed to the next
    // Initialize does. The type of the argument counts and not just its being non-zero.
    ASSERT_EQ(laser->Initialize(Missing(), Variant(int32_t{1}), Missing()), S_OK);
    EXPECT_EQ(dynamic_cast<CQVLaserEmulator*>(laser->GetEngine()), nullptr);

    ASSERT_EQ(laser->Initialize(Missing(), Bool(true), Missing()), S_OK);
    // The emulator is the laser's own engine, reached here to read the emission state, for which
    // the tests use no interface call. The pointer must not be used after Uninitialize, which
    // drops the engine.
    auto* emulator = dynamic_cast<CQVLaserEmulator*>(laser->GetEngine());
    ASSERT_NE(emulator, nullptr);
    VariantBool emulating;
    EXPECT_EQ(laser->get_Emulating(&emulating), S_OK);
    // The flag answers 1 and not VARIANT_TRUE, which is -1, so comparing it with VARIANT_TRUE
    // would give the wrong result.
    EXPECT_EQ(emulating.value, 1);
    // Starting at -1 shows that the 0 is written by the call; it is the emulator's initial power
    // rate.
    int32_t power = -1;
    EXPECT_EQ(laser->get_PowerPercentage(&power), S_OK);
    EXPECT_EQ(power, 0);
    EXPECT_EQ(laser->put_PowerPercentage(75), S_OK);
    EXPECT_EQ(laser->get_PowerPercentage(&power), S_OK);
    EXPECT_EQ(power, 75);
    com::BSTR version = nullptr;
    EXPECT_EQ(laser->GetVersion(&version), S_OK);
    EXPECT_EQ(com::bstrView(version), u"QV Emulating Laser");
    com::SysFreeString(version);
    // The flag decides and not the method's name, so On with a false flag keeps the light off.
    laser->SetEmissionLightOn(VARIANT_FALSE);
    EXPECT_FALSE(emulator->EmissionOn());
    laser->SetEmissionLightOn(VARIANT_TRUE);
    EXPECT_TRUE(emulator->EmissionOn());
    // The same true flag that switched the light on through the On method switches it off here,
    // because Off ignores its flag.
    laser->SetEmissionLightOff(VARIANT_TRUE);
    EXPECT_FALSE(emulator->EmissionOn());
}

TEST_F(LaserTest, TheEmulatedLaserKeepsTheUniqueIdWithOrWithoutStoredSettings) {
    // The round without settings has to come first. StoreLaser's key stays for the rest of the
    // test, so in the opposite order both rounds would find stored settings.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "never stored");
        if (stored) StoreLaser();
        laser->put_Uniqueid(BStr(u"LS1").get());
        ASSERT_EQ(laser->Initialize(Missing(), Bool(true), Missing()), S_OK);
        com::BSTR id = nullptr;
        ASSERT_EQ(laser->get_Uniqueid(&id), S_OK);
        EXPECT_EQ(com::bstrView(id), u"LS1");
        com::SysFreeString(id);
        ASSERT_EQ(laser->Uninitialize(), S_OK);
        // A new object for the second round makes sure that the id read there was not kept from
        // the first.
        laser = com::makeObject<CQVLaserInterface>();
    }
}

// Validating the hardware connects a second time only when the first attempt
// fails, and answers the last attempt; a failed connection is told under the
// laser's own method name.
TEST_F(LaserTest, ValidatingTheHardwareTriesTheConnectionASecondTime) {
    // These steps stand in for Connect, which would also open the connection, while here
    // ValidateHW has to make the first attempt itself.
    StoreLaser();
    ASSERT_EQ(laser->put_Uniqueid(BStr(u"LS1").get()), S_OK);
    ASSERT_EQ(laser->Load(), S_OK);
    // With one failure the second request connects. With two, both attempts are used up and the
    // call fails after 2 requests, so there is no third try.
    const struct {
        int failures;
        bool connects;
        size_t requests;
    } cases[] = {{0, true, 1}, {1, true, 2}, {2, false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        // The factory's list of requests grows over the rounds, so each round counts the
        // difference from its own start.
        const size_t before = world.Factory().Requests().size();
        if (c.failures) world.Factory().FailNext(E_FAIL, c.failures);
        const HRESULT hr = laser->ValidateHW();
        EXPECT_EQ(SUCCEEDED(hr), c.connects);
        EXPECT_EQ(world.Factory().Requests().size() - before, c.requests);
        if (!c.connects) {
            EXPECT_NE(laser->ErrorRecord().GetDescription().find(
                          u"CQVLaserInterface::OpenCommunications"),
                      std::u16string::npos);
        }
        // Closing makes the next round request a controller again. It has to answer S_OK after the
        // failed round too, where nothing was connected.
        ASSERT_EQ(laser->CloseCommunications(), S_OK);
    }
}

TEST_F(LaserTest, InitialisationRunsOnTheWorkerEvenWhenAskedNotTo) {
    Connect();
    auto sink = com::makeObject<EventsSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(com::adviseSink(laser->identity(), _IQVDeviceReqdEvents::iid, sink.get(), &cookie), S_OK);
    // The third argument asks for initialisation without a thread. The thread comparison below
    // shows that the request has no effect on the laser.
    ASSERT_EQ(laser->Initialize(Missing(), Missing(), Bool(true)), S_OK);
    // The work goes on after Initialize has returned, so the init record can be missing until the
    // event arrives. The test thread pumps messages while it waits, for at most ten seconds.
    ASSERT_TRUE(PumpThreadUntil([&] { return sink->CountOf(1) == 1; }, std::chrono::seconds(10)));
    const auto init = world.Controller().Last(qv_std_init);
    ASSERT_TRUE(init);
    EXPECT_NE(init->thread, std::this_thread::get_id());
    // The sink is disconnected with the cookie from adviseSink, so the connection point does not
    // keep it after the test.
    com::unadviseSink(laser->identity(), _IQVDeviceReqdEvents::iid, cookie);
}

TEST_F(LaserTest, TheSetupDialogSelectsStoredValuesAndOKWritesASerialConnection) {
    Connect();
    // Stored as another connection type: OK writes a serial one all the same.
    laser->OpenCommunicationsEx(qvUSB, 4, Variant(u"ttyS4"), Variant(int32_t{19200}),
                                Variant(int32_t{8}), Variant(int32_t{1}), Variant(int32_t{1}));
    laser->SetDeviceConfigProperty(qvDevConfigLogEnabled, Variant(int32_t{1}), Missing(), Missing(),
                                   Missing());
    // The dialog works on the laser's engine directly, so its values are read back through that
    // engine. OnInitDialog must run first, as it fills the fields from the stored settings.
    CLaserSetupDlg dialog(laser->GetEngine());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Fields().at(u"BaudRate"), u"-1");  // 19200 has no entry
    EXPECT_EQ(dialog.Fields().at(u"Parity"), u"1");     // "Odd"
    EXPECT_EQ(dialog.Fields().at(u"StopBits"), u"1");   // "1.5"
    EXPECT_EQ(dialog.Fields().at(u"Version"), u"Persona Laser 2.1");
    EXPECT_EQ(dialog.Fields().at(u"LoggingLevel.enabled"), u"1");

    // OK takes the complete set of fields. The copy keeps what the dialog showed, and just the
    // baud rate and the name are changed, among them the rate that had no entry.
    QVDialogFields edited = dialog.Fields();
    edited[u"BaudRate"] = u"115200";
    edited[u"Name"] = u"Green laser";
    dialog.OnOK(edited);
    qvCommType type{};
    Variant baud, flow;
    // Outputs the test does not need are passed as null. The order matches OpenCommunicationsEx:
    // type, port, port name, baud rate, data bits, parity and stop bits.
    laser->GetEngine()->GetCommParams(&type, nullptr, nullptr, &baud, nullptr, nullptr, nullptr);
    laser->ReadCommSetting(qvCPTFlowCtrl, &flow);
    EXPECT_EQ(type, qvSerial);
    EXPECT_EQ(baud.lVal, 115200);
    EXPECT_EQ(flow.lVal, 4);
    EXPECT_EQ(os::regGetString(HKEY_LOCAL_MACHINE, kLaserKey, u"szName").value_or(u""), u"Green laser");
}

// "Enable" cleared disables the level list; OK then writes logging off with
// the level still selected, and a serial value no entry holds as -1.
TEST_F(LaserTest, TheSetupDialogWritesLoggingOffWithTheSelectedLevelAndUnlistedValuesAsNone) {
    Connect();
    laser->OpenCommunicationsEx(qvSerial, 3, Variant(u"ttyS3"), Variant(int32_t{19200}),
                                Variant(int32_t{8}), Variant(int32_t{1}), Variant(int32_t{1}));
    laser->SetDeviceConfigProperty(qvDevConfigLogEnabled, Variant(int32_t{1}), Missing(), Missing(),
                                   Missing());
    laser->SetDeviceConfigProperty(qvDevConfigLogLevel, Variant(int32_t{2}), Missing(), Missing(),
                                   Missing());
    CLaserSetupDlg dialog(laser->GetEngine());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Fields().at(u"LoggingEnabled"), u"1");
    EXPECT_EQ(dialog.Fields().at(u"LoggingLevel"), u"2");
    // The request carries the `act` function, through which a click reaches the dialog as an
    // action name and encoded fields. The answer comes back as encoded fields too.
    const auto request = dialog.Request();
    // What was typed in the other fields before the click stays as typed.
    QVDialogFields typed = dialog.Fields();
    // The name and the port differ from the stored values, so finding them in the answer proves
    // that the click did not reload the fields from the device.
    typed[u"Name"] = u"Typed laser";
    typed[u"Port"] = u"7";
    typed[u"LoggingEnabled"] = u"0";
    // The action names the control and its new state and brings along all fields as typed at that
    // moment.
    const QVDialogFields shown =
        QVDecodeDialogFields(request.act(u"check", QVEncodeDialogAction({u"LoggingEnabled", u"0", typed})));
    EXPECT_EQ(shown.at(u"LoggingEnabled"), u"0");
    EXPECT_EQ(shown.at(u"LoggingLevel.enabled"), u"0") << "the level list is disabled";
    EXPECT_EQ(shown.at(u"Name"), u"Typed laser");
    EXPECT_EQ(shown.at(u"Port"), u"7");
    // OK is sent with the dialog's own fields, not with `typed`, so the logging flag written below
    // is 0 because the dialog kept the result of the click.
    const QVDialogFields answer =
        QVDecodeDialogFields(request.act(u"ok", QVEncodeDialogAction({u"", u"", dialog.Fields()})));
    EXPECT_FALSE(answer.contains(kQVDialogRefusal));
    Variant enabled, level, baud, parity, stop;
    laser->GetDeviceConfigProperty(qvDevConfigLogEnabled, &enabled);
    laser->GetDeviceConfigProperty(qvDevConfigLogLevel, &level);
    EXPECT_EQ(enabled.lVal, 0);
    EXPECT_EQ(level.lVal, 2);
    laser->GetEngine()->GetCommParams(nullptr, nullptr, nullptr, &baud, nullptr, &parity, &stop);
    // The connection was opened with 19200, so the -1 was written by OK: a rate that the list
    // cannot show is replaced and not preserved. Parity and stop bits have entries and keep their
    // 1.
    EXPECT_EQ(baud.lVal, -1) << "19200 has no entry";
    EXPECT_EQ(parity.lVal, 1);
    EXPECT_EQ(stop.lVal, 1);
}

// The port is an integer field: OK with anything else answers the
// framework's message, which keeps the dialog open, and writes nothing.
TEST_F(LaserTest, TheSetupDialogRefusesAPortThatIsNoIntegerAndWritesNothing) {
    Connect();
    // Port 4 is stored first as the value that every refused OK must leave in place.
    laser->OpenCommunicationsEx(qvSerial, 4, Variant(u"ttyS4"), Variant(int32_t{57600}),
                                Variant(int32_t{8}), Variant(int32_t{0}), Variant(int32_t{0}));
    CLaserSetupDlg dialog(laser->GetEngine());
    dialog.OnInitDialog();
    const auto request = dialog.Request();
    // These cover an empty text, blanks alone, a number with a tail, letters, and digits that
    // overflow: 99999999999 is more than the 32-bit limit of 2147483647.
    for (const char16_t* port : {u"", u"  ", u"12x", u"abc", u"99999999999"}) {
        QVDialogFields edited = dialog.Fields();
        edited[u"Port"] = port;
        // The name is valid and still must not be stored, which shows that the port is checked
        // before any field is written.
        edited[u"Name"] = u"Renamed";
        const QVDialogFields answer =
            QVDecodeDialogFields(request.act(u"ok", QVEncodeDialogAction({u"", u"", edited})));
        // The whole answer is compared, so besides the message it may hold no other field.
        EXPECT_EQ(answer, (QVDialogFields{{kQVDialogRefusal, u"Please enter an integer."}}))
            << os::utf16ToUtf8(port);
        int32_t stored = -1;
        laser->GetEngine()->GetCommParams(nullptr, &stored, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
        EXPECT_EQ(stored, 4);
        EXPECT_FALSE(os::regGetString(HKEY_LOCAL_MACHINE, kLaserKey, u"szName"));
    }
    QVDialogFields edited = dialog.Fields();
    // The same dialog accepts a good port after the refusals, and blanks around the number do not
    // count: " 7 " is stored as 7.
    edited[u"Port"] = u" 7 ";
    const QVDialogFields answer =
        QVDecodeDialogFields(request.act(u"ok", QVEncodeDialogAction({u"", u"", edited})));
    EXPECT_FALSE(answer.contains(kQVDialogRefusal));
    int32_t stored = -1;
    laser->GetEngine()->GetCommParams(nullptr, &stored, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(stored, 7);
}

// A device call that fails during OK is the device's own report; the
// dialog closes all the same and no failure leaves it.
TEST_F(LaserTest, TheSetupDialogClosesWhenSavingFails) {
    Connect();
    CLaserSetupDlg dialog(laser->GetEngine());
    dialog.OnInitDialog();
    const auto request = dialog.Request();
    laser->GetEngine()->SetUniqueId(u"Unknown");  // Save refuses a device without its id
    std::u16string answer;
    // The engine reports failures by throwing, so the action must catch them itself. A missing
    // refusal in the answer is what lets the dialog close.
    EXPECT_NO_THROW(
        answer = request.act(u"ok", QVEncodeDialogAction({u"", u"", dialog.Fields()})));
    EXPECT_FALSE(QVDecodeDialogFields(answer).contains(kQVDialogRefusal));
}

TEST_F(LaserTest, HeadlessConfigureAndSetupAreSkippedAndWriteNothing) {
    Connect();
    const auto before = os::regSubkeyNames(HKEY_LOCAL_MACHINE, kLaserKey);
    // The prompt's log outlasts single calls, so it is emptied to leave just the two dialogs
    // opened here.
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(laser->Configure(), S_OK);
    EXPECT_EQ(laser->Setup(), S_OK);
    // Configure and Setup both lead to the same setup dialog, so its name is logged twice, once
    // for each call.
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              (std::vector<std::u16string>{kQVLaserSetupDialog, kQVLaserSetupDialog}));
    // The fixture stores the device number and no accessory type, so finding dwAccType here would
    // mean that settings had been saved.
    EXPECT_FALSE(os::regGetDword(HKEY_LOCAL_MACHINE, kLaserKey, u"dwAccType"));
}

}  // namespace
