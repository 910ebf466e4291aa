// The monochromator's dialog models, headless: what each reads from the
// driver, what its buttons write, and that nothing is written otherwise.

#include <gtest/gtest.h>

#include "hardware/QVMono/mono_dialogs.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/registry.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;
namespace os = kestrola::os;

class MonoDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.AddMono({});
        mono = world.Create();
        ASSERT_TRUE(mono);
    }
    CMonoWork& Driver() { return *world.Object(mono.get()).Driver(); }
    CQVRegKey Key(const std::u16string& subKey = u"") {
        CQVRegKey key;
        os::regOpenKey(HKEY_LOCAL_MACHINE, (world.KeyPath(u"Mono1") + subKey).c_str(), key.Put());
        return key;
    }
    // A form's values as its controls start.
    static MonoFormValues Shown(const CMonoForm& form) {
        MonoFormValues values;
        const QVComponentDialogRequest request = form.Request(u"x", {});
        for (const auto& row : request.tables.at(u"controls"))
            if (!row[1].empty() && row[0] != u"label") values[row[1]] = row[3];
        return values;
    }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
};

TEST_F(MonoDialogsTest, TheConfigurationWritesTheCommunicationRecordOnApplyOnly) {
    CMonoConfig config(Driver());
    MonoFormValues values = Shown(config.Form());
    EXPECT_EQ(values[u"commType"], u"GPIB");  // dwCommType 1
    values[u"commType"] = u"SERIAL";
    values[u"comPort"] = u"COM 3";
    values[u"baudRate"] = u"57600";
    values[u"name"] = u"Spectrograph";
    // Headless the dialog is skipped: nothing is written.
    EXPECT_EQ(config.Run(), kQVDialogSkipped);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwCommType"), 1u);

    EXPECT_EQ(config.Act(u"apply", values), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwCommType"), 2u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwPort"), 3u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwBaudRate"), 57600u);
    std::u16string name;
    Driver().GetName(&name);
    EXPECT_EQ(name, u"Spectrograph");
}

TEST_F(MonoDialogsTest, TheAdvancedDialogsOkWritesTheSixExitPortValues) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    values[u"szFocalPlaneAngleAxial"] = u"1.5";
    values[u"szFocalPlaneAngleLateral"] = u"-2";
    values[u"szOutputFocalLengthAxial"] = u"320";
    values[u"szOutputFocalLengthLateral"] = u"300";
    values[u"szMultiChannelWlDirectionAxial"] = u"1";
    values[u"szMultiChannelWlDirectionLateral"] = u"0";
    values[u"overloads"] = u"dwMaxLimit=1200.5|dwStepPerBaseUnits=70000 (DWORD)|";
    values[u"detectorAxial"] = u"CCD1";
    EXPECT_EQ(advanced.Act(u"ok", values), u"");
    CQVRegKey overloads = Key(u"\\DefaultOverloads");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szFocalPlaneAngleAxial"), u"1.5");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szFocalPlaneAngleLateral"), u"-2");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szOutputFocalLengthAxial"), u"320");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szOutputFocalLengthLateral"), u"300");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szMultiChannelWlDirectionAxial"), u"1");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szMultiChannelWlDirectionLateral"), u"-1");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"dwMaxLimit"), u"1200.5");
    EXPECT_EQ(QueryRegistryDword(overloads.Get(), u"dwStepPerBaseUnits"), 70000u);
    EXPECT_EQ(QueryRegistryWideText(Key(u"\\Config\\ExitPorts").Get(),
                                    u"szMonoExitPortDetectorUniqueIdAxial"),
              u"CCD1");
}

// The advanced dialog writes the limits as texts where DWORDs are the
// stored form; a later load reads both.
TEST_F(MonoDialogsTest, LimitsWrittenAsTextByTheAdvancedDialogAreReadBack) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    values[u"overloads"] = u"dwMaxLimit=1200.5|";
    advanced.Act(u"ok", values);
    auto again = world.Create();
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(again->GetConverterReference(converter.put()), S_OK);
    Variant limit;
    converter->GetHardwareProperty(qvpMonoMaxLimit, &limit);
    ASSERT_EQ(limit.changeType(VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(limit.dblVal, 1200.5);
}

TEST_F(MonoDialogsTest, TheAccessoriesRefuseADensityOffTheScaleAndWriteNothing) {
    CMonoConfigAcc accessories(Driver());
    MonoFormValues values = Shown(accessories.Form());
    EXPECT_EQ(values[u"totalPositions"], u"3");
    values[u"frontShutter"] = u"1";
    values[u"density2"] = u"20000";
    EXPECT_EQ(accessories.Act(u"ok", values),
              u"Mono Grating #2 has been set to an invalid value (20000)");
    EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 0);
    values[u"density2"] = u"600";
    values[u"offset1"] = u"12.7";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 1);
    EXPECT_EQ(Driver().Gratings()->GetDensity(1), 600.0);
    EXPECT_EQ(Driver().Gratings()->GetStepOffset(0), 12);
    EXPECT_FALSE(accessories.ShowsSecondHalf());
}

TEST_F(MonoDialogsTest, TheSetupTestDrivesTheMonochromatorByHand) {
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    CMonoSetup setup(Driver());
    MonoFormValues values = Shown(setup.Form());
    values[u"target"] = u"632.8";
    EXPECT_EQ(setup.Act(u"movetoWl", values), u"");
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 632.8);
    EXPECT_EQ(setup.Act(u"busy", values), u"set\nbusyText\tTrue\n");
    world.Clock().advance(std::chrono::seconds(60));
    EXPECT_EQ(setup.Act(u"busy", values), u"set\nbusyText\tFalse\n");
    EXPECT_EQ(setup.Act(u"readWl", values), u"set\nwavelength\t632.8\n");
    // "Changeto" without a grating chosen sends nothing.
    world.Controller().ClearRecord();
    EXPECT_EQ(setup.Act(u"changeto", values), u"");
    EXPECT_TRUE(world.Controller().Commands().empty());
    mono->Uninitialize();
}

TEST_F(MonoDialogsTest, TheCalibrationPromptTakesOnlyAReadingWithinTheLimits) {
    CMonoCalibrationPrompt prompt(Driver(), u"Nanometers", kMonoUnset);
    MonoFormValues values = Shown(prompt.Form());
    EXPECT_EQ(values[u"value"], u"");
    values[u"value"] = u"2000";
    EXPECT_EQ(prompt.Act(u"ok", values), u"Input 2000 is out of range [-10, 1500].  Try again.");
    values[u"value"] = u"532.1";
    EXPECT_EQ(prompt.Act(u"ok", values), u"");
    EXPECT_DOUBLE_EQ(prompt.GetValue(), 532.1);
}

}  // namespace
