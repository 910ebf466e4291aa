// Interactive sessions (QA) driven through their windows against the real
// filter-wheel and laser components and the configuration browser: ids,
// what Finish stores, what Cancel leaves alone.

#include <typeindex>
#include <typeinfo>

#include "hardware/QVDeviceConfig/pages/accessory_pages.h"
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVDeviceConfig/pages/device_pages.h"
#include "hardware/QVDeviceConfig/pages/fw_info_page.h"
#include "hardware/QVDeviceConfig/pages/gen_info_pages.h"
#include "hardware/QVDeviceConfig/pages/scd_info_page.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "hardware/QVDeviceConfig/tests/wizard_world.h"
#include "hardware/QVFilterWheel/filter_wheel_interface.h"

namespace {

using namespace wizard_testing;
using QVSYSTEMLIBLib::IQVFilterWheelReqd;

// Tests here share one pattern: a Script queues one step per window, QA() runs the whole session
// synchronously and hands each window it opens to the next step, and Left() tells how many steps
// were never used. A leftover means the wizard opened fewer windows than expected, so most tests
// check it along with the store.
class WizardSessionTest : public WizardWorld {
protected:
    // One filter wheel added in a session of its own.
    void AddFilterWheel() {
        // Three steps configure the wheel. The fourth is needed because the type dialog comes back
        // after each finished sheet, and cancelling it there ends the session.
        Script script({ChooseClass(u"Accessory"), ChooseKind(u"Filter Wheel"), FinishSheet(),
                       Press(u"cancel")});
        EXPECT_EQ(wizard->QA(), S_OK);
        EXPECT_EQ(script.Left(), 0u);
    }
    // Must return void, since the fatal ASSERT macros return from the function they stand in. A
    // failed ASSERT leaves only this helper, so the calling test still goes on to its next check.
    void ExpectDefaultWheel(const std::u16string& id) {
        ASSERT_TRUE(KeyExists(u"Accessories\\FilterWheels\\" + id))
            << kestrola::os::utf16ToUtf8(id);
        auto wheel = Reload<IQVFilterWheelReqd>(u"QVFilterWheel.QVFilterWheelInterface", id);
        ASSERT_TRUE(wheel);
        int32_t minimum = 0, maximum = 0;
        wheel->GetIndexMinPosition(&minimum, com::Variant::missing());
        wheel->GetIndexMaxPosition(&maximum, com::Variant::missing());
        EXPECT_EQ(minimum, 1);
        EXPECT_EQ(maximum, 6);
        // Each default filter is described by its own position number, "1" to "6", and spans the
        // full range from 100 to 10000.
        for (int32_t p = 1; p <= 6; ++p) {
            com::BSTR description = nullptr;
            double low = 0, high = 0;
            wheel->GetFilterInfo(p, &description, &low, &high);
            // The text is copied into a std::u16string for the comparison before the BSTR is freed
            // on the next line; the view alone would dangle afterwards.
            EXPECT_EQ(std::u16string(com::bstrView(description)), QVDecimal(p));
            com::SysFreeString(description);
            EXPECT_EQ(low, 100);
            EXPECT_EQ(high, 10000);
        }
    }
};

TEST_F(WizardSessionTest, FilterWheelsLeftUnchangedAreStoredWithSixFiltersAndCountOn) {
    // Two passes of three steps within one QA() call, then the closing cancel: seven windows. The
    // second wheel can only become FW2 if the first was stored before the second pass picked its
    // id.
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"Filter Wheel"), FinishSheet(),
                   ChooseClass(u"Accessory"), ChooseKind(u"Filter Wheel"), FinishSheet(),
                   Press(u"cancel")});
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
    ExpectDefaultWheel(u"FW1");
    ExpectDefaultWheel(u"FW2");
    std::u16string listed;
    Controller().ListConfiguredDevices(&listed);
    // The list holds one id per line, in the order they were configured, with a line break after
    // the last one too.
    EXPECT_EQ(listed, u"FW1\nFW2\n");
    // After a session the current id is empty again.
    EXPECT_EQ(CurrentId(), u"");
}

// Regression: the next id was the count of stored wheels plus one, so with
// FW1 and FW3 stored a new wheel took FW3's key and overwrote it.
TEST_F(WizardSessionTest, ANewWheelAfterAGapTakesTheNextFreeNumberAndLeavesStoredOnesAlone) {
    AddFilterWheel();
    AddFilterWheel();
    AddFilterWheel();
    ASSERT_TRUE(KeyExists(u"Accessories\\FilterWheels\\FW3"));
    // With FW2 gone two wheels are left, FW1 and FW3. The number for the next one has to come from
    // the highest stored number, 3 + 1 = 4; the gap at 2 is not filled, as the checks further down
    // confirm.
    os::regDeleteTree(HKEY_LOCAL_MACHINE,
                      u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW2");
    // FW3 gets a description of its own, which the next wheel must not touch.
    {
        // The inner block releases this object before the next session starts, so the values
        // checked at the end come from a fresh Reload and not from this instance.
        auto fw3 = Reload<IQVFilterWheelReqd>(u"QVFilterWheel.QVFilterWheelInterface", u"FW3");
        com::BSTR green = com::allocBstr(u"Green");
        fw3->SetFilterInfo(2, green, 500, 560);
        com::SysFreeString(green);
        fw3->Save();
    }
    // Taken after FW3 was edited, so that the inequality at the end can only come from the session
    // that adds FW4.
    const std::string before = Store();
    AddFilterWheel();
    EXPECT_TRUE(KeyExists(u"Accessories\\FilterWheels\\FW4"));
    EXPECT_FALSE(KeyExists(u"Accessories\\FilterWheels\\FW2"));
    auto fw3 = Reload<IQVFilterWheelReqd>(u"QVFilterWheel.QVFilterWheelInterface", u"FW3");
    com::BSTR description = nullptr;
    double low = 0, high = 0;
    fw3->GetFilterInfo(2, &description, &low, &high);
    EXPECT_EQ(std::u16string(com::bstrView(description)), u"Green");
    com::SysFreeString(description);
    EXPECT_EQ(low, 500);
    // Guards against a session that wrote nothing: FW3 would then be intact as well, and only this
    // difference and the FW4 key show that a wheel was really stored.
    EXPECT_NE(Store(), before);
}

TEST_F(WizardSessionTest, CancelOnAnyPageLeavesTheStoreAsItWas) {
    AddFilterWheel();
    // The page number is also the count of Next presses before Cancel: 0 cancels on the first
    // page, 3 on the summary, the last of the wheel's four pages.
    for (size_t page = 0; page < 4; ++page) {
        const std::string before = Store();
        Script script({ChooseClass(u"Accessory"), ChooseKind(u"Filter Wheel"),
                       [page](CWizardModal& window) {
                           CQVPropertySheet& sheet = AsSheet(window);
                           // A failed ASSERT returns from this lambda only, so the sheet would be
                           // left without its Cancel and the failure would show up again in the
                           // checks after QA().
                           for (size_t i = 0; i < page; ++i) ASSERT_TRUE(sheet.Next());
                           sheet.Cancel();
                       },
                       Press(u"cancel")});
        EXPECT_EQ(wizard->QA(), S_OK);
        EXPECT_EQ(Store(), before) << "cancel on page " << page;
    }
}

// What the wizard asked with the caption "Validate Hardware".
std::vector<std::u16string> ValidateMessages() {
    // Reads the prompt's log, which keeps growing until ClearLog(), so a test clears it just
    // before the action it wants to look at. Boxes with another caption, or with none, are dropped
    // here; a test that cares about those reads Asked() itself.
    std::vector<std::u16string> texts;
    for (const QVPromptRequest& asked : QVHeadlessErrorPrompt().Asked())
        if (asked.caption == u"Validate Hardware") texts.push_back(asked.text);
    return texts;
}

TEST_F(WizardSessionTest, ValidateHardwareOnTheSummaryPageRemovesOnlyTheKeyItWrote) {
    AddFilterWheel();
    const std::string before = Store();
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"Filter Wheel"),
                   [](CWizardModal& window) {
                       CQVPropertySheet& sheet = AsSheet(window);
                       // Next() returns false once there is no further page, which leaves the
                       // sheet on the summary at index 3 whatever the pages before it are.
                       while (sheet.Next()) {
                       }
                       EXPECT_EQ(sheet.ActiveIndex(), 3);
                       // Validating writes the device under its id for the check and then takes
                       // that key away again. Cancel follows instead of Finish, so any difference
                       // in the store afterwards would be the work of the button.
                       sheet.ActivePage().Click(CDevSummaryPage::kValidate);
                       sheet.Cancel();
                   },
                   Press(u"cancel")});
    // The steps do not run until QA(), so clearing here removes what adding the first wheel logged
    // and keeps everything this session asks.
    QVHeadlessErrorPrompt().ClearLog();
    wizard->QA();
    // Found or not (the wheel's controller line decides), one answer.
    EXPECT_EQ(ValidateMessages().size(), 1u);
    EXPECT_EQ(Store(), before);
}

TEST_F(WizardSessionTest, ValidateHardwareOnAnUnreachableDeviceWarnsAndRemovesItsTemporaryKey) {
    AddFilterWheel();
    const std::string before = Store();
    // The template numbers are the device class and type, here 3 and 4, a filter wheel. No sheet
    // is involved: the summary page is built directly around the device and its handler is called
    // by hand.
    auto device = com::makeObject<FakeDevice<QVSYSTEMLIBLib::IQVSystemReqd, 3, 4>>();
    // FW9 is not among the stored ids, where only FW1 exists, so the refusal of an id already in
    // use does not get in the way.
    qv_device::PutUniqueId(device.get(), u"FW9");
    QVHeadlessErrorPrompt().ClearLog();
    CDevSummaryPage page(device.get());
    page.ValidateHardware();
    const auto messages = ValidateMessages();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with start position 0 can match only at the beginning, which makes this a test for a
    // prefix; the rest of the message is left open here.
    EXPECT_EQ(messages[0].rfind(u"Device not found\n", 0), 0u);
    // One save proves that a temporary key was written at all. Without this check an unchanged
    // store would also pass if the page had skipped the save.
    EXPECT_EQ(device->Record()->saves, 1);
    EXPECT_EQ(Store(), before);
}

// A wheel whose hardware answers as told and whose save may write no key.
class AnsweringWheel final : public FakeDevice<QVSYSTEMLIBLib::IQVSystemReqd, 3, 4> {
public:
    // The defaults describe the plain case, hardware found and key written; a test changes them
    // before it hands the device to the page.
    HRESULT answer = S_OK;
    bool writesKey = true;
    HRESULT ValidateHW() override {
        // Logged in the same list as "Save", which lets a test compare the order of the two calls.
        Record()->calls.push_back(u"ValidateHW");
        return answer;
    }
    HRESULT Save() override {
        // The base class writes the key and logs the call itself. The other path only logs and
        // still reports S_OK, so the page takes the save as done and finds out when it tries to
        // delete the key.
        if (writesKey) return FakeDevice::Save();
        Record()->calls.push_back(u"Save");
        return S_OK;
    }
};

// The answer follows the hardware's, asked after the save; a temporary key
// that is not there to remove is told in a box of its own, without caption.
TEST_F(WizardSessionTest, ValidateHardwareTellsTheHardwaresAnswerAndAKeyItCouldNotRemove) {
    AddFilterWheel();
    const std::string before = Store();
    const std::u16string notFound =
        u"Device not found\nIf you want to save this configuration\nClick the Finish button on the "
        u"Wizard\nUse the cancel button if you don't want to save configuration";
    // S_FALSE is chosen because it is a success code in COM: a check with SUCCEEDED would call it
    // found, while the page has to accept S_OK alone. Each case lists the boxes in the order they
    // must appear.
    const struct {
        const char* what;
        HRESULT answer;
        bool writesKey;
        std::vector<QVPromptRequest> asked;
    } cases[] = {
        {"found", S_OK, true, {{u"Found hardware!", u"Validate Hardware", 0}}},
        {"an answer other than S_OK", S_FALSE, true,
         {{notFound, u"Validate Hardware", MB_ICONWARNING}}},
        {"found, no key written", S_OK, false,
         {{u"Found hardware!", u"Validate Hardware", 0},
          {u"Unable to delete temporary registry key", u"", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = com::makeObject<AnsweringWheel>();
        device->answer = c.answer;
        device->writesKey = c.writesKey;
        qv_device::PutUniqueId(device.get(), u"FW9");
        QVHeadlessErrorPrompt().ClearLog();
        CDevSummaryPage page(device.get());
        page.ValidateHardware();
        // Reads the whole log and not ValidateMessages(), because the box about the key has an
        // empty caption and would be filtered out.
        const std::vector<QVPromptRequest>& asked = QVHeadlessErrorPrompt().Asked();
        // Fatal on purpose, since the loop below uses one index for both lists and would run past
        // the end of the expected one if more boxes were shown.
        ASSERT_EQ(asked.size(), c.asked.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].text, c.asked[i].text);
            EXPECT_EQ(asked[i].caption, c.asked[i].caption);
            EXPECT_EQ(asked[i].boxType, c.asked[i].boxType);
        }
        const std::vector<std::u16string> calls = device->Record()->calls;
        // The search for "ValidateHW" starts at the first "Save", so a question put to the
        // hardware before the save does not satisfy it.
        const auto save = std::find(calls.begin(), calls.end(), u"Save");
        ASSERT_NE(save, calls.end());
        EXPECT_NE(std::find(save, calls.end(), u"ValidateHW"), calls.end()) << "asked after the save";
        // Holds in all three cases for different reasons: in the first two the key is written and
        // removed again, in the third it was never there.
        EXPECT_EQ(Store(), before);
    }
}

// Regression: "Validate Hardware" saved the device under its id and then
// deleted that key, whichever device it belonged to.
TEST_F(WizardSessionTest, ValidateHardwareRefusesAnIdThatAStoredDeviceHas) {
    AddFilterWheel();
    const std::string before = Store();
    // A wheel whose id is that of the stored one, as a foreign run might set it.
    com::ComPtr<IQVFilterWheelReqd> wheel;
    // The real component is created straight from its prog id, outside any session, so nothing has
    // given it a free number and it can carry FW1 like the stored wheel.
    ASSERT_EQ(com::createInstance(u"QVFilterWheel.QVFilterWheelInterface", &wheel), S_OK);
    com::BSTR id = com::allocBstr(u"FW1");
    wheel->put_Uniqueid(id);
    com::SysFreeString(id);
    QVHeadlessErrorPrompt().ClearLog();
    CDevSummaryPage page(wheel.get());
    page.ValidateHardware();
    const auto messages = ValidateMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"already has the id FW1"), std::u16string::npos);
    // Covers both ways to harm the stored FW1, overwriting it by the save and deleting it as if it
    // were the temporary key.
    EXPECT_EQ(Store(), before);
}

TEST_F(WizardSessionTest, AKindWithoutAnInstalledComponentShowsTheTypeDialogAgain) {
    const std::string before = Store();
    // No polarizer component is registered in this test, so no sheet opens after the choice. The
    // third step therefore meets the type dialog again; Left() at zero proves that it did come
    // back.
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"Polarizer"), Press(u"cancel")});
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(Store(), before);
}

TEST_F(WizardSessionTest, CancellingTheSubTypeDialogEndsThePassAndAsksAgain) {
    // The first cancel closes the dialog that asks for the detector's kind, the second the type
    // dialog that follows. If the inner cancel ended the whole session, one step would be left
    // over.
    Script script({ChooseClass(u"Detector"), Press(u"cancel"), Press(u"cancel")});
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(WizardSessionTest, TheTypeDialogsCancelAsksAndNoKeepsItOpen) {
    // Stands in for the headless prompt and answers every question alike. It starts with No, and
    // the last step switches it to Yes, so the same button press has the opposite effect there.
    struct AnsweringPrompt final : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest&) override { return answer; }
        int32_t answer = IDNO;
    } prompt;
    QVSetErrorPrompt(&prompt);
    Script script({[&](CWizardModal& dialog) {
                       dialog.Press(u"cancel");
                       // Pressing cancel and answering No must leave the dialog fully usable,
                       // which is why the step goes on to press Next on the same window.
                       EXPECT_FALSE(dialog.Ended());
                       // Next without a choice is a monochromator.
                       dialog.Press(u"next");
                       EXPECT_EQ(dialog.Result(), IDOK);
                       // The default choice lands in the controller as class 2 and type 3,
                       // although nothing was selected in the dialog.
                       EXPECT_EQ(Controller().DeviceClass(), 2);
                       EXPECT_EQ(Controller().DeviceType(), 3);
                   },
                   Press(u"cancel"),
                   [&](CWizardModal& dialog) {
                       prompt.answer = IDYES;
                       dialog.Press(u"cancel");
                       EXPECT_EQ(dialog.Result(), IDCANCEL);
                   }});
    wizard->QA();
    // The prompt is a local variable, so the pointer to it has to be withdrawn before the test
    // returns; otherwise a later question would go to a dead object.
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(WizardSessionTest, APresetClassConfiguresOneDeviceWithoutTheTypeDialog) {
    // Class 3 stands for the accessories, so the session opens with the dialog for the kind. A
    // session with a preset class ends after one device, which is why this script has no closing
    // cancel.
    wizard->put_WhichDevice(3);
    Script script({ChooseKind(u"Laser Source"), FinishSheet()});
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_TRUE(KeyExists(u"Accessories\\Lasers\\Laser1"));
}

TEST_F(WizardSessionTest, WithNoWindowToShowTheSessionEndsAtItsFirstDialog) {
    const std::string before = Store();
    // No Script exists here, so nothing answers the first dialog. The session still ends with S_OK
    // and does not ask a second time: the log below holds exactly one request.
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(Store(), before);
    EXPECT_EQ(QVHeadlessErrorPrompt().ComponentDialogs(),
              std::vector<std::u16string>{u"QVDeviceConfig.Wizard"});
}

}  // namespace

namespace {

using namespace wizard_testing;

// These tests run against fake components registered under the prog ids the wizard asks for. Each
// fake leaves a FakeRecord in creation order, so the list is cleared for each test and index 0 is
// the first device that test created.
class WizardOutsideKindsTest : public WizardWorld {
protected:
    void SetUp() override {
        WizardWorld::SetUp();
        FakeRecords().clear();
    }
};

// A bath with a built-in sample changer is followed by the changer's own
// sheet on the same line.
TEST_F(WizardOutsideKindsTest, ATemperatureControllerOfType46IsFollowedByASampleChangerSheet) {
    RegisterFake<FakeTemperatureController>(
        u"QVTemperatureController.QVTemperatureControllerInterface.1",
        "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D02}");
    RegisterFake<FakeSampleChanger>(u"QVSampleChanger.QVSampleChangerInterface",
                                    "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D03}");
    std::u16string changerCaption;
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"Temperature Controller"),
                   FinishSheet([](CQVPropertySheet& sheet, CQVPropertyPage& page) {
                       // The bath's controller answers type 46 once it is chosen.
                       if (sheet.ActiveIndex() == 1)
                           qv_device::SetConfig(static_cast<CDevicePage&>(page).Device(),
                                                QVSYSTEMLIBLib::qvDevConfigControllerType,
                                                com::Variant(int32_t{46}));
                   }),
                   [&](CWizardModal& window) {
                       CQVPropertySheet& sheet = AsSheet(window);
                       changerCaption = sheet.Caption();
                       // One page fewer than the four of a sample changer that is configured by
                       // itself, because this one shares the line of the bath.
                       EXPECT_EQ(sheet.PageCount(), 3u);
                       // FinishSheet() only builds a step; the second pair of parentheses runs it
                       // at once on this window, so a custom step can look at the sheet first and
                       // then finish it as usual.
                       FinishSheet()(window);
                   },
                   Press(u"cancel")});
    wizard->QA();
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(changerCaption, u"SC1");
    ASSERT_EQ(FakeRecords().size(), 2u);
    const FakeRecord& changer = *FakeRecords()[1];
    EXPECT_EQ(changer.id, u"SC1");
    // The changer carries the bath's controller type, 46, though nothing in the script sets it on
    // the changer, and covers positions 1 to 4.
    EXPECT_EQ(changer.Property(QVSYSTEMLIBLib::qvDevConfigControllerType), 46);
    EXPECT_EQ(changer.Property(QVSYSTEMLIBLib::qvDevConfigMinPosition), 1);
    EXPECT_EQ(changer.Property(QVSYSTEMLIBLib::qvDevConfigMaxPosition), 4);
    EXPECT_EQ(changer.saves, 1);
    // The bath must be saved exactly once; the second sheet saves the changer alone.
    EXPECT_EQ(FakeRecords()[0]->saves, 1);
}

// A light source asked for by its class alone: no dialog asks which kind,
// and the one sheet is that of a light source numbered after the stored ones.
TEST_F(WizardOutsideKindsTest, APresetLightSourceClassRunsTheLightSourceSheetOnce) {
    RegisterFake<FakeLightSource>(u"QVLightSource.QVLightSourceInterface",
                                  "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D01}");
    // Class 4 has a single kind, so both selection dialogs are skipped and the script needs just
    // the one step for the sheet.
    wizard->put_WhichDevice(4);
    std::u16string caption;
    Script script({[&](CWizardModal& window) {
        // Read before the sheet is finished and copied out, because the window is gone by the time
        // QA() returns.
        caption = AsSheet(window).Caption();
        FinishSheet()(window);
    }});
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(caption, u"LS1");
    ASSERT_EQ(FakeRecords().size(), 1u);
    EXPECT_EQ(FakeRecords()[0]->id, u"LS1");
    EXPECT_EQ(FakeRecords()[0]->saves, 1);
}

// Without the USB board list a light source's communication page holds no
// device, yet its sheet still runs and Finish stores the light source.
TEST_F(WizardOutsideKindsTest, ALightSourceIsConfiguredEvenWhenABoardDatabaseIsMissing) {
    const std::filesystem::path root = scratch / "root";
    // Works on a copy of the staged files below the scratch folder, so removing the board list
    // does not affect other tests. The registry value set afterwards points the wizard to that
    // copy and has to be in place before QA().
    std::filesystem::copy(std::filesystem::path(KESTROLA_STAGE_DIR) / "Register" / "Acquisition", root,
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(root / "Common" / "QV Components" / "qvAllUSBDevs.ini");
    os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir",
                     os::utf8ToUtf16(root.string()));
    RegisterFake<FakeLightSource>(u"QVLightSource.QVLightSourceInterface",
                                  "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D01}");
    wizard->put_WhichDevice(4);
    // Starts as true so that a step that never ran makes the check below fail instead of passing
    // unnoticed.
    bool usable = true;
    Script script({[&](CWizardModal& window) {
        usable = static_cast<CDevCommParamsPage&>(AsSheet(window).Page(1)).IsUsable();
        FinishSheet()(window);
    }});
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_FALSE(usable);
    ASSERT_EQ(FakeRecords().size(), 1u);
    EXPECT_EQ(FakeRecords()[0]->id, u"LS1");
    EXPECT_EQ(FakeRecords()[0]->saves, 1);
}

// A sample changer's sheet: general, its communication, its positions and
// the summary, in that order.
TEST_F(WizardOutsideKindsTest, ASampleChangerSheetHasItsPositionsPageAfterTheCommunication) {
    RegisterFake<FakeSampleChanger>(u"QVSampleChanger.QVSampleChangerInterface",
                                    "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D03}");
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"Sample Changer"),
                   [](CWizardModal& window) {
                       CQVPropertySheet& sheet = AsSheet(window);
                       // Fatal because the next lines reach for pages 0 to 3. The casts then give
                       // a null pointer for a page of another class, so each line fixes one place
                       // in the order.
                       ASSERT_EQ(sheet.PageCount(), 4u);
                       EXPECT_NE(dynamic_cast<CDevGenInfoPage*>(&sheet.Page(0)), nullptr);
                       EXPECT_NE(dynamic_cast<CDevCommParamsPage*>(&sheet.Page(1)), nullptr);
                       EXPECT_NE(dynamic_cast<CSampleChangerInfoPage*>(&sheet.Page(2)), nullptr);
                       EXPECT_NE(dynamic_cast<CDevSummaryPage*>(&sheet.Page(3)), nullptr);
                       FinishSheet()(window);
                   },
                   Press(u"cancel")});
    wizard->QA();
    EXPECT_EQ(script.Left(), 0u);
    ASSERT_EQ(FakeRecords().size(), 1u);
    EXPECT_EQ(FakeRecords()[0]->id, u"SC1");
}

// Every accessory and the light source: the pages of its sheet in their
// order; the two kinds without a wizard show no sheet at all.
TEST_F(WizardOutsideKindsTest, EachKindsSheetHasItsPagesInTheirOrder) {
    using namespace QVSYSTEMLIBLib;
    const char* clsid = "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3E%02d}";
    int next = 0;
    const auto stand = [&]<class Fake>(const char16_t* progId) {
        char text[64];
        // Every fake needs a class id of its own, so a counter fills the last two digits: 00 for
        // the first and 10 for the eleventh. The finished text has 38 characters and fits the
        // buffer with its terminator.
        std::snprintf(text, sizeof text, clsid, next++);
        RegisterFake<Fake>(progId, text);
    };
    // The fake's type cannot be deduced from the prog id, so the lambda's call operator has to be
    // named with its template argument. The filter wheel and the laser are missing from this list
    // because the real components serve them.
    stand.operator()<FakeDevice<IQVPolarizerReqd, 3, 5>>(u"QVPolarizer.QVPolarizerInterface");
    stand.operator()<FakeTemperatureController>(
        u"QVTemperatureController.QVTemperatureControllerInterface.1");
    stand.operator()<FakeXYStage>(u"QVXYStage.QVXYStageInterface");
    stand.operator()<FakeSampleChanger>(u"QVSampleChanger.QVSampleChangerInterface");
    stand.operator()<FakeDevice<IQVTitratorReqd, 3, 13>>(u"QVTitrator.QVTitratorInterface");
    stand.operator()<FakeMicroscope>(u"QVMicroscope.QVMicroscopeInterface");
    stand.operator()<FakeDevice<IQVHVControllerReqd, 3, 18>>(u"QVHVController.QVHVControllerInterface");
    stand.operator()<FakeDevice<IQVTCSPCReqd, 3, 19>>(u"QVTCSPC.QVTCSPChubInterface");
    stand.operator()<FakeDevice<IQVStirrerReqd, 3, 20>>(u"QVStirrer.QVStirrerInterface");
    stand.operator()<FakeDevice<IQVFocusMountReqd, 3, 21>>(u"QVFocusMount.QVFocusMountInterface");
    stand.operator()<FakeLightSource>(u"QVLightSource.QVLightSourceInterface");
    // type_info itself cannot be copied; type_index wraps it so that page types can be stored in
    // vectors and compared.
    const std::type_index general = typeid(CDevGenInfoPage), comm = typeid(CDevCommParamsPage),
                          summary = typeid(CDevSummaryPage);
    const struct {
        int32_t deviceClass, deviceType;
        std::vector<std::type_index> pages;  // empty: no sheet
    } kCases[] = {
        {3, 4, {comm, general, typeid(CFWInfoPage), summary}},
        {3, 5, {comm, general, typeid(CPolarizerInfoPage), summary}},
        {3, 6, {comm, general, summary}},
        {3, 7, {comm, general, typeid(CXYStageInfoPage), summary}},
        {3, 8, {}},
        {3, 9, {general, comm, typeid(CSampleChangerInfoPage), summary}},
        {3, 10, {}},
        {3, 13, {comm, general, typeid(CTitratorInfoPage), summary}},
        {3, 17, {general, typeid(CMicroscopeConfigPage), summary}},
        {3, 18, {general, comm, summary}},
        {3, 19, {general, comm, summary}},
        {3, 20, {general, comm, typeid(CStirrerPropPage), summary}},
        {3, 21, {general, comm, typeid(CFocusInfoPage), summary}},
        {3, 23, {general, typeid(CLaserConfigPage), summary}},
        {4, 12, {general, comm, typeid(CLSInfoPage), summary}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "class " << c.deviceClass << ", type " << c.deviceType);
        std::vector<std::type_index> shown;
        std::deque<Step> steps;
        if (c.deviceClass == 3)
            steps.push_back([&](CWizardModal& dialog) {
                // The type is set on the controller directly, so the table can go by numbers and
                // needs no list texts. Class 4 shows no such dialog and gets only the sheet step.
                Controller().SetDeviceType(c.deviceType);
                dialog.Press(u"next");
            });
        steps.push_back([&](CWizardModal& window) {
            CQVPropertySheet& sheet = AsSheet(window);
            // typeid on a reference to a polymorphic object gives its actual class, not
            // CQVPropertyPage, so the list shows what was really built.
            for (size_t i = 0; i < sheet.PageCount(); ++i) shown.push_back(typeid(sheet.Page(i)));
            // Cancel stores nothing, so each round starts from the same store as the one before.
            sheet.Cancel();
        });
        Script script(std::move(steps));
        wizard->put_WhichDevice(c.deviceClass);
        EXPECT_EQ(wizard->QA(), S_OK);
        // A kind without a wizard uses the dialog step but never opens a sheet, so exactly one
        // step stays unused: types 8 and 10 leave 1, all other rows 0.
        EXPECT_EQ(script.Left(), c.pages.empty() ? 1u : 0u);
        EXPECT_TRUE(shown == c.pages) << shown.size() << " pages shown";
    }
}

// The wizard buttons and tab texts as the pages set them: Next alone on the
// general page and on a page after it that sets none, Finish alone on the
// summary; the general page's tab is the id up to its first digit, the
// summary's the component's name.
TEST_F(WizardOutsideKindsTest, ThePagesChooseTheButtonsAndNameTheirTabs) {
    RegisterFake<FakeMicroscope>(u"QVMicroscope.QVMicroscopeInterface",
                                 "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D20}");
    std::vector<uint32_t> buttons;
    std::vector<bool> back;
    std::vector<std::u16string> tabs;
    Script script({ChooseKind(u"Microscope with Stage"), [&](CWizardModal& window) {
                       CQVPropertySheet& sheet = AsSheet(window);
                       // The name is set before the summary page is reached, since that page's tab
                       // takes its text from the device.
                       qv_device::PutName(static_cast<CDevicePage&>(sheet.Page(0)).Device(), u"Upright");
                       // The bound of five keeps a sheet that never stops advancing from hanging
                       // the test. With three pages the loop ends by itself: Next succeeds on
                       // pages 0 and 1 and fails on page 2, which gives three entries.
                       for (int guard = 0; guard < 5; ++guard) {
                           buttons.push_back(sheet.Buttons());
                           // Back is really tried on each page, not just read from the button
                           // flags. It must return false and leave the page as it is, or the
                           // entries that follow would belong to the wrong pages.
                           back.push_back(sheet.Back());
                           if (!sheet.Next()) break;
                       }
                       const QVComponentDialogRequest shown = window.Request();
                       for (const auto& row : shown.tables.at(u"tabs")) tabs.push_back(row.at(0));
                       EXPECT_TRUE(sheet.Finish());
                       EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
                   }});
    wizard->put_WhichDevice(3);
    EXPECT_EQ(wizard->QA(), S_OK);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_EQ(buttons, (std::vector<uint32_t>{PSWIZB_NEXT, PSWIZB_NEXT, PSWIZB_FINISH}));
    EXPECT_EQ(back, (std::vector<bool>{false, false, false}));
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0], u"Microscope");
    EXPECT_EQ(tabs[2], u"Upright");
    ASSERT_EQ(FakeRecords().size(), 1u);
    EXPECT_EQ(FakeRecords()[0]->saves, 1);
}

// A single-channel detector on the network controller, read as current.
TEST_F(WizardOutsideKindsTest, ACarilloDetectorOnCurrentStoresItsTokensAndChannel5) {
    RegisterFake<FakeDevice<QVSYSTEMLIBLib::IQVSCDReqd, 1, 2>>(
        u"QVSCD.QVSCD", "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D04}");
    const std::filesystem::path config = scratch / "config files";
    // The folder is created first, so the path typed further down names one that exists.
    std::filesystem::create_directories(config);
    Script script({ChooseClass(u"Detector"), ChooseKind(u"Single-Channel Detector"),
                   FinishSheet([&](CQVPropertySheet& sheet, CQVPropertyPage& page) {
                       // The catalogue page first, then the communication page.
                       if (sheet.ActiveIndex() == 0) {
                           EXPECT_GT(page.GetCount(CSCDInfoPage::kType), 0);
                           return;
                       }
                       if (sheet.ActiveIndex() != 1) return;
                       ASSERT_TRUE(
                           page.ChooseText(CDevCommParamsPage::kController, u"Carillo Aux"));
                       EXPECT_TRUE(page.IsVisible(CDevCommParamsPage::kConfigPath));
                       // Without its configuration folder the page stays.
                       EXPECT_FALSE(sheet.Next());
                       EXPECT_EQ(page.GetFocus(), CDevCommParamsPage::kConfigPath);
                       page.Type(CDevCommParamsPage::kConfigPath, os::utf8ToUtf16(config.string()));
                       page.Click(CDevCommParamsPage::kCarilloCurrent);
                   }),
                   Press(u"cancel")});
    wizard->QA();
    ASSERT_EQ(FakeRecords().size(), 1u);
    const FakeRecord& detector = *FakeRecords()[0];
    EXPECT_EQ(detector.id, u"SCD1");
    EXPECT_EQ(detector.Property(QVSYSTEMLIBLib::qvDevConfigDetectorSCDType), 9);
    EXPECT_EQ(detector.Property(QVSYSTEMLIBLib::qvDevConfigDetectorSCDModel), 15);
    EXPECT_EQ(detector.Property(QVSYSTEMLIBLib::qvDevConfigDetectorSCDAmplifier), 9);
    // Channels are counted from zero in the property, so channel 5 is stored as 4.
    EXPECT_EQ(detector.Property(QVSYSTEMLIBLib::qvDevConfigDeviceNum), 4);  // channel 5
    EXPECT_EQ(detector.Comm(QVSYSTEMLIBLib::qvCPTCommType), 3);
    EXPECT_EQ(detector.Comm(QVSYSTEMLIBLib::qvCPTPortNum), 4321);
    std::u16string name;
    // at() throws if the page never sent a device name, so a missing entry cannot pass as an empty
    // text. The name is sent without the space that the list entry "Carillo Aux" shows.
    detector.comm.at(QVSYSTEMLIBLib::qvCPTDeviceName).toText(&name);
    EXPECT_EQ(name, u"CarilloAux");
    EXPECT_EQ(detector.saves, 1);
}

// A single-channel detector counts only the stored detectors of its own
// prefix; with a second display channel it is stored twice: under its id
// with its first name, then under the next id with the second channel's
// name and index.
TEST_F(WizardOutsideKindsTest, ASingleChannelDetectorWithASecondChannelIsStoredUnderTwoIds) {
    RegisterFake<FakeDevice<QVSYSTEMLIBLib::IQVSCDReqd, 1, 2>>(
        u"QVSCD.QVSCD", "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D04}");
    // Four detectors are stored but only one has the prefix SCD. Counting all of them would lead
    // to SCD5; counting within the prefix gives SCD2, and SCD3 for the second channel.
    for (const char16_t* stored : {u"CCD1", u"CCD2", u"CCD3", u"SCD1"}) {
        const std::u16string key =
            std::u16string(u"SOFTWARE\\Tarvek Ulmen\\Components\\Detectors\\") + stored;
        os::regSetString(HKEY_LOCAL_MACHINE, key, u"szName", stored);
        os::regSetString(HKEY_LOCAL_MACHINE, key, u"szUniqueId", stored);
    }
    Script script({ChooseClass(u"Detector"), ChooseKind(u"Single-Channel Detector"),
                   FinishSheet([&](CQVPropertySheet& sheet, CQVPropertyPage& page) {
                       // True only on the last page, as the index starts at 0 and the count at 1.
                       // Setting the channels there means no later page can change them before
                       // Finish.
                       if (sheet.ActiveIndex() + 1 != static_cast<int32_t>(sheet.PageCount()))
                           return;
                       IQVSystemReqd* device = static_cast<CDevicePage&>(page).Device();
                       qv_device::SetConfig(device, QVSYSTEMLIBLib::qvDevConfigDisplayName,
                                            com::Variant(u"Channel A"));
                       qv_device::SetConfig(device, QVSYSTEMLIBLib::qvDevConfigSecondaryDisplayName,
                                            com::Variant(u"Channel B"));
                       qv_device::SetConfig(device, QVSYSTEMLIBLib::qvDevConfigSecondaryDisplayIndex,
                                            com::Variant(int32_t{2}));
                   }),
                   Press(u"cancel")});
    wizard->QA();
    EXPECT_EQ(script.Left(), 0u);
    ASSERT_EQ(FakeRecords().size(), 1u);
    const FakeRecord& detector = *FakeRecords()[0];
    // Builds a line the way the fake logs a property, for example "Set", the property's number and
    // the value, so the expected list can use the property names.
    const auto set = [](QVSYSTEMLIBLib::qvDeviceConfigProperty property, std::u16string value) {
        return u"Set " + QVDecimal(property) + u" " + value;
    };
    std::vector<std::u16string> calls;
    bool after = false;
    for (const std::u16string& call : detector.calls) {
        // The flag turns on at the first "Save" and stays on, so that save is part of the list
        // while the settings made by the pages before it are left out.
        after |= call == u"Save";  // from the first channel's save on
        if (after && (call.rfind(u"Set ", 0) == 0 || call.rfind(u"Uniqueid", 0) == 0 || call == u"Save"))
            calls.push_back(call);
    }
    using namespace QVSYSTEMLIBLib;
    // The order matters: the device is stored with its first name, then the second channel's name
    // and index take the first one's place and the secondary values are reset to empty and -1. The
    // id has to change before the second save, or the first channel's key would be overwritten.
    EXPECT_EQ(calls, (std::vector<std::u16string>{
                         u"Save", set(qvDevConfigDisplayName, u"Channel B"),
                         set(qvDevConfigSecondaryDisplayName, u""), set(qvDevConfigDisplayIndex, u"2"),
                         set(qvDevConfigSecondaryDisplayIndex, u"-1"), u"Uniqueid SCD3", u"Save"}));
    EXPECT_EQ(detector.calls.front(), u"Uniqueid SCD2");
    std::u16string listed;
    EXPECT_EQ(Controller().ListConfiguredDevices(&listed), S_OK);
    // Both channels are in the list, but a single device object served them, so both lines show
    // the id it ended with. That SCD2 was stored as well can be seen only from the keys checked
    // next.
    EXPECT_EQ(listed, u"SCD3\nSCD3\n");
    EXPECT_TRUE(KeyExists(u"Detectors\\SCD2"));
    EXPECT_TRUE(KeyExists(u"Detectors\\SCD3"));
}

}  // namespace

namespace {

using namespace wizard_testing;

// Looks at what the accessory pages send to their device, using the calls and properties that the
// fakes record; the records are cleared for each test as in the fixture above.
class WizardAccessoryPagesTest : public WizardWorld {
protected:
    void SetUp() override {
        WizardWorld::SetUp();
        FakeRecords().clear();
    }
    // The page's calls of the given kind, in order.
    static std::vector<std::u16string> Calls(const FakeRecord& record, std::u16string_view kind) {
        // Matches by the start of the line, since the fakes log a call's name first and its
        // arguments after it.
        std::vector<std::u16string> calls;
        for (const std::u16string& call : record.calls)
            if (call.rfind(kind, 0) == 0) calls.push_back(call);
        return calls;
    }
};

TEST_F(WizardAccessoryPagesTest, TheXYStagePageSendsItsPlatesFromTheLastWithTokensCountingUp) {
    RegisterFake<FakeXYStage>(u"QVXYStage.QVXYStageInterface",
                              "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D05}");
    Script script({ChooseClass(u"Accessory"), ChooseKind(u"XY Stage"),
                   FinishSheet([](CQVPropertySheet& sheet, CQVPropertyPage& page) {
                       // Index 2 is the stage's own page, after communication and general; the
                       // other pages keep their defaults.
                       if (sheet.ActiveIndex() != 2) return;
                       // Plates named apart, on the 96-well plate the page opens with.
                       for (const char16_t* name : {u"A", u"B", u"C"}) {
                           page.SetText(CXYStageInfoPage::kPlateName, name);
                           page.SetText(CXYStageInfoPage::kRows, u"8");
                           page.SetText(CXYStageInfoPage::kColumns, u"12");
                           page.Click(CXYStageInfoPage::kAdd);
                       }
                       // A name that differs only in case is refused.
                       page.SetText(CXYStageInfoPage::kPlateName, u"b");
                       // "b" meets the stored "B", so the count below stays at three and no fourth
                       // plate is sent.
                       page.Click(CXYStageInfoPage::kAdd);
                       EXPECT_EQ(page.GetCount(CXYStageInfoPage::kPlates), 3);
                   }),
                   Press(u"cancel")});
    wizard->QA();
    ASSERT_EQ(FakeRecords().size(), 1u);
    // Plates were added as A, B, C and are sent as C, B, A, with tokens given in sending order: C
    // gets 1, B gets 2 and A gets 3.
    EXPECT_EQ(Calls(*FakeRecords()[0], u"SetPlateInfo"),
              (std::vector<std::u16string>{u"SetPlateInfo C 8x12 1 at 0.565,0.445 size 0.354,0.354",
                                           u"SetPlateInfo B 8x12 2 at 0.565,0.445 size 0.354,0.354",
                                           u"SetPlateInfo A 8x12 3 at 0.565,0.445 size 0.354,0.354"}));
    // The stage with the lowest token, under the name on the page.
    EXPECT_EQ(Calls(*FakeRecords()[0], u"SetStageInfo"),
              (std::vector<std::u16string>{u"SetStageInfo XY Stage 1 25400 home 0,0"}));
}

TEST_F(WizardAccessoryPagesTest,
       AHubPolarizerAsksForItsStepsAndAStepsFieldThatIsNoIntegerKeepsTheDialog) {
    RegisterFake<FakeDevice<QVSYSTEMLIBLib::IQVPolarizerReqd, 3, 5>>(
        u"QVPolarizer.QVPolarizerInterface", "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D06}");
    Script script(
        {ChooseClass(u"Accessory"), ChooseKind(u"Polarizer"),
         [](CWizardModal& window) {
             CQVPropertySheet& sheet = AsSheet(window);
             ASSERT_TRUE(sheet.Next());
             // The second Next leads past communication and general to the polarizer's page at
             // index 2.
             ASSERT_TRUE(sheet.Next());
             CQVPropertyPage& page = sheet.ActivePage();
             // Type 33 is what makes the wizard ask for the steps in an extra dialog. It is set on
             // the device directly, and that dialog uses the script's third step as its fourth
             // step.
             qv_device::SetConfig(static_cast<CDevicePage&>(page).Device(),
                                  QVSYSTEMLIBLib::qvDevConfigControllerType,
                                  com::Variant(int32_t{33}));
             // Without positions the page stays.
             EXPECT_FALSE(sheet.Next());
             page.ChooseText(CPolarizerInfoPage::kType, u"Manual");
             EXPECT_EQ(page.GetCount(CPolarizerInfoPage::kSubType), 1);
             page.ChooseText(CPolarizerInfoPage::kSubType, u"Finite");
             // Choosing the sub type fills in the number of positions, so the Next that was
             // refused above now goes through without typing one.
             EXPECT_EQ(page.GetText(CPolarizerInfoPage::kPositions), u"4");
             EXPECT_TRUE(sheet.Next());
             sheet.Finish();
         },
         [](CWizardModal& steps) {
             // Only a whole integer in range is sent; anything else keeps the dialog.
             for (const char16_t* text : {u"", u"abc", u"12x", u" ", u"-", u"99999999999"}) {
                 // The texts cover an empty field, letters, digits followed by a letter, a blank,
                 // a lone sign and a number beyond 32 bits. After each one the same dialog has to
                 // stay open for the next.
                 steps.ActiveForm().SetText(CPolarizerStepsDlg::kStepsPerRev, text);
                 steps.Press(u"ok");
                 EXPECT_FALSE(steps.Ended())
                     << std::string(text, text + std::char_traits<char16_t>::length(text));
             }
             // 4801 and 4800 fix the upper limit from both sides: the first is one too many and
             // keeps the dialog, the second is the largest value accepted.
             steps.ActiveForm().SetText(CPolarizerStepsDlg::kStepsPerRev, u"4801");
             steps.Press(u"ok");
             EXPECT_FALSE(steps.Ended());
             steps.ActiveForm().SetText(CPolarizerStepsDlg::kStepsPerRev, u"4800");
             steps.Press(u"ok");
             EXPECT_TRUE(steps.Ended());
         },
         Press(u"cancel")});
    wizard->QA();
    EXPECT_EQ(script.Left(), 0u);
    ASSERT_EQ(FakeRecords().size(), 1u);
    const FakeRecord& polarizer = *FakeRecords()[0];
    EXPECT_EQ(polarizer.Property(QVSYSTEMLIBLib::qvDevConfigAccType), 2);
    EXPECT_EQ(polarizer.Property(QVSYSTEMLIBLib::qvDevConfigAccSubType), 2);
    EXPECT_EQ(polarizer.Property(QVSYSTEMLIBLib::qvDevConfigMaxPosition), 90);
    // Only the accepted entry reaches the device; the refused texts before it must leave no trace
    // in the property.
    EXPECT_EQ(polarizer.Property(QVSYSTEMLIBLib::qvDevConfigPolStepsPerRev), 4800);
    EXPECT_EQ(polarizer.Property(QVSYSTEMLIBLib::qvDevConfigPolBacklashSteps), 33);
    EXPECT_EQ(polarizer.saves, 1);
}

}  // namespace
