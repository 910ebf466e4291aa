// The device class and kind dialogs on their own: what each choice writes
// into the controller, the cancel question and the dialogs' controls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "hardware/QVDeviceConfig/dev_type_dialogs.h"
#include "hardware/QVDeviceConfig/tests/wizard_world.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

namespace {

using wizard_testing::Script;

// Puts itself in as the error prompt for as long as it lives, records each question and returns
// the preset answer, so no test waits for a person. The destructor resets the prompt to null
// instead of restoring an earlier one, so keep only one alive at a time: an inner one going away
// would also unhook the outer.
struct AnsweringPrompt final : IQVErrorPrompt {
    AnsweringPrompt() { QVSetErrorPrompt(this); }
    ~AnsweringPrompt() override { QVSetErrorPrompt(nullptr); }
    int32_t Ask(const QVPromptRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    // Starts as a refusal, so a Cancel that asks leaves the window open until a test sets IDYES.
    int32_t answer = IDNO;
    std::vector<QVPromptRequest> asked;
};

// Classes 2 and 4 fix the device type by themselves. Classes 1 and 3 leave it alone, as their type
// comes from the kind chosen in CDevSubTypeDlg.
TEST(DevTypeDlg, EachClassSetsItsClassAndOnlyMonochromatorAndLightSourceSetTheType) {
    const struct {
        const char16_t* entry;
        int32_t deviceClass, deviceType;
    } cases[] = {
        {u"Monochromator", 2, 3},
        {u"Detector", 1, 77},  // the type stays as it was
        {u"Accessory", 3, 77},
        {u"Light Source", 4, 12},
    };
    for (const auto& c : cases) {
        // The entries are plain ASCII, so narrowing them one character at a time loses nothing;
        // the trace names the failing row.
        SCOPED_TRACE(std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry)));
        CDevConfigController controller;
        // 77 is none of the types this dialog sets, so finding it afterwards proves that nothing
        // was written.
        controller.SetDeviceType(77);
        CDevTypeDlg dialog(controller);
        Script script({[&](CWizardModal& window) {
            CWizardForm& form = window.ActiveForm();
            // The class names in the list's sorted order, "Monochromator" chosen.
            ASSERT_EQ(form.GetCount(CDevTypeDlg::kList), 4);
            EXPECT_EQ(form.GetEntryText(CDevTypeDlg::kList, 0), u"Accessory");
            EXPECT_EQ(form.SelectedText(CDevTypeDlg::kList), u"Monochromator");
            // The preselected class is already in the controller before any choice is made, so the
            // Monochromator row picks what is already selected and must still end with type 3.
            EXPECT_EQ(controller.DeviceClass(), 2);
            // The save switch is there but hidden.
            EXPECT_FALSE(form.IsVisible(CDevTypeDlg::kSaveToDisk));
            EXPECT_EQ(form.GetText(CDevTypeDlg::kHint), u"Click Cancel To End Device Configuration");
            EXPECT_TRUE(form.ChooseText(CDevTypeDlg::kList, c.entry));
            window.Press(u"next");
        }});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(controller.DeviceClass(), c.deviceClass);
        EXPECT_EQ(controller.DeviceType(), c.deviceType);
        EXPECT_FALSE(dialog.SaveToDisk());
    }
}

TEST(DevTypeDlg, CancelAsksOnceAndAConfirmedCancelIsFinal) {
    CDevConfigController controller;
    CDevTypeDlg dialog(controller);
    AnsweringPrompt prompt;
    Script script({[&](CWizardModal& window) {
        window.Press(u"cancel");
        EXPECT_FALSE(window.Ended());
        // Guards the indexing below. A failed ASSERT inside the lambda leaves only the lambda, not
        // the whole test.
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].text, u"This will end the device configuration session.  Proceed?");
        EXPECT_EQ(prompt.asked[0].caption, u"Warning");
        // The low four bits hold the button set and the higher ones flags such as the icon: 0x34
        // masked with 0xF gives 4, which is MB_YESNO.
        EXPECT_EQ(prompt.asked[0].boxType & 0xF, static_cast<uint32_t>(MB_YESNO));
        prompt.answer = IDYES;
        window.Press(u"cancel");
        EXPECT_TRUE(window.Ended());
        // Once confirmed, Cancel asks nothing more.
        window.Press(u"cancel");
        // One question was refused and one confirmed; the third press adds none.
        EXPECT_EQ(prompt.asked.size(), 2u);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(DevSubTypeDlg, EachKindSetsItsTypeInTheControllerAndTheDialog) {
    const struct {
        int32_t deviceClass;
        const char16_t* entry;
        int32_t deviceType;
    } cases[] = {
        {1, u"Multi-Channel Detector", 1}, {1, u"Single-Channel Detector", 2},
        {3, u"Filter Wheel", 4},           {3, u"Polarizer", 5},
        {3, u"Temperature Controller", 6}, {3, u"XY Stage", 7},
        {3, u"Sample Changer", 9},         {3, u"Titrator", 13},
        {3, u"Microscope with Stage", 17}, {3, u"Laser Source", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry)));
        CDevConfigController controller;
        // The class decides which kinds the list offers, so it is set before the dialog is built.
        controller.SetDeviceClass(c.deviceClass);
        CDevSubTypeDlg dialog(controller);
        Script script({[&](CWizardModal& window) {
            CWizardForm& form = window.ActiveForm();
            // Preselected: the first kind of the class, already in force.
            EXPECT_EQ(form.GetCount(CDevSubTypeDlg::kList), c.deviceClass == 1 ? 2 : 8);
            EXPECT_EQ(form.SelectedText(CDevSubTypeDlg::kList),
                      c.deviceClass == 1 ? u"Multi-Channel Detector" : u"Filter Wheel");
            // The default counts without a click: type 1 for Multi-Channel Detector, 4 for Filter
            // Wheel.
            EXPECT_EQ(controller.DeviceType(), c.deviceClass == 1 ? 1 : 4);
            EXPECT_TRUE(form.ChooseText(CDevSubTypeDlg::kList, c.entry));
            window.Press(u"next");
        }});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(controller.DeviceType(), c.deviceType);
        EXPECT_EQ(dialog.ChosenType(), c.deviceType);
    }
}

TEST(DevSubTypeDlg, AClassWithoutKindsClosesAtOnceAndCancelAsksNothing) {
    AnsweringPrompt prompt;
    // Classes 2 and 4 have no kinds to choose from, and 0 is none of the four classes.
    for (int32_t deviceClass : {2, 4, 0}) {
        CDevConfigController controller;
        controller.SetDeviceClass(deviceClass);
        controller.SetDeviceType(3);
        CDevSubTypeDlg dialog(controller);
        // With no steps in the script, Shown() staying at 0 proves that no window opened.
        Script script({});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << deviceClass;
        EXPECT_EQ(script.Shown(), 0u) << deviceClass;
        EXPECT_EQ(controller.DeviceType(), 3) << deviceClass;
        // ChosenType() gives 4 although nothing was chosen and the controller keeps 3, so it
        // stands for a choice only when DoModal returned IDOK.
        EXPECT_EQ(dialog.ChosenType(), 4) << deviceClass;
    }
    CDevConfigController controller;
    controller.SetDeviceClass(1);
    CDevSubTypeDlg dialog(controller);
    // Class 1 has kinds, so this window does open. Unlike in CDevTypeDlg, one Cancel ends it
    // without a question.
    Script script({wizard_testing::Press(u"cancel")});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(prompt.asked.empty());
}


// Each excitation port offers the same ten light sources, the first chosen;
// "Other" opens only that port's name box, another entry closes it again
// and names the port. An empty name box left says which port and keeps the
// focus.
TEST(ExcitationSourceDlg, OtherOpensThePortsNameBoxAndAnEmptyNameNamesItsPort) {
    AnsweringPrompt prompt;
    prompt.answer = IDOK;
    CExcitationSourceDlg dialog;
    const int32_t lists[] = {CExcitationSourceDlg::kList1, CExcitationSourceDlg::kList2,
                             CExcitationSourceDlg::kList3};
    const int32_t boxes[] = {CExcitationSourceDlg::kName1, CExcitationSourceDlg::kName2,
                             CExcitationSourceDlg::kName3};
    Script script({[&](CWizardModal& window) {
        CWizardForm& form = window.ActiveForm();
        const std::vector<std::u16string> sources = {
            u"Xenon Lamp", u"SuperK EXTREME", u"Tungsten Lamp", u"Tivolux", u"Orbisque",
            u"Velarin",    u"Globar",         u"Deuterium",     u"Other",   u"None"};
        for (int port = 0; port < 3; ++port) {
            SCOPED_TRACE(port + 1);
            std::vector<std::u16string> offered;
            // Comparing the whole list checks the order of the sources as well as their names.
            for (const QVListEntry& entry : form.Control(lists[port]).entries) offered.push_back(entry.text);
            EXPECT_EQ(offered, sources);
            EXPECT_EQ(form.GetCurSel(lists[port]), 0);
            ASSERT_TRUE(form.ChooseText(lists[port], u"Other"));
            // Checks all three boxes each time, so a box left open by an earlier port would show
            // up here.
            for (int other = 0; other < 3; ++other) EXPECT_EQ(form.IsEnabled(boxes[other]), other == port);
            // Questions pile up over the three ports, so only the increase since this point
            // counts.
            const size_t asked = prompt.asked.size();
            form.SetFocus(boxes[port]);
            form.Leave(boxes[port]);
            ASSERT_EQ(prompt.asked.size(), asked + 1);
            // The loop counts from 0 but the message from 1: port 0 gives "Port1 Name could not be
            // empty".
            EXPECT_EQ(prompt.asked.back().text,
                      u"Port" + std::u16string(1, char16_t(u'1' + port)) + u" Name could not be empty");
            EXPECT_EQ(form.GetFocus(), boxes[port]);
            // Leaves the port with a listed source, so its empty name box is closed before the
            // next port's turn.
            ASSERT_TRUE(form.ChooseText(lists[port], u"Deuterium"));
            EXPECT_FALSE(form.IsEnabled(boxes[port]));
        }
        window.Press(u"ok");
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // PortName() counts from 1, unlike the arrays above, and still answers after the window has
    // closed.
    for (int port = 1; port <= 3; ++port) EXPECT_EQ(dialog.PortName(port), u"Deuterium") << port;
}

}  // namespace
