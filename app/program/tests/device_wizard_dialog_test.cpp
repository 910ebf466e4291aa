// The device configuration wizard's windows, served through the hardware
// prompt and driven on the GUI thread: a CCD configured through the
// communication page's USB board list and the table-file page, then the
// type dialogs, the filter-wheel, laser and monochromator pages of an
// interactive session. Each window keeps a picture under the build folder.
// The component's headers come before Qt's (Qt's "slots" keyword).
#include "hardware/QVCCD/ccd_com_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "hardware/QVLaser/laser_interface.h"
#include "hardware/QVMono/monochromator.h"
#include "platform/com/class_factory.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>
#include <QWizard>

#include "app/program/tests/prompt_dialog_driver.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"

namespace {

namespace fs = std::filesystem;
namespace com = kestrola::com;
namespace os = kestrola::os;
using namespace std::chrono_literals;
using prompt_dialog_testing::shown;

// Lies outside the fixture's scratch folder, so the pictures can still be looked at after a run.
const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "device_wizard";

// Saves what the window shows at this moment, so a step must call it before pressing a button that
// changes the page or closes the window. A failed save is not reported.
void Picture(QWidget* window, const char* name) {
    fs::create_directories(kPictures);
    // The labels a step has just filled in are laid out first, as the event
    // loop would before the window is next drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->grab().save(QString::fromStdString((kPictures / name).string()));
}

// Finds a control by its number: id 217 is the object named "wizardControl217". On a sheet the
// current page alone is searched, so a control with the same id on another page isn't returned by
// mistake. The result is null when there is no page, no such object, or the object isn't a T;
// callers use that to test both presence and kind.
template <class T>
T* Control(QWidget* window, int id) {
    QWidget* scope = window;
    if (auto* wizard = qobject_cast<QWizard*>(window)) scope = wizard->currentPage();
    return scope ? scope->findChild<T*>(QStringLiteral("wizardControl%1").arg(id)) : nullptr;
}

// Picks an entry by its exact text from whichever control has the id, trying a combo box first and
// then a list. The ASSERTs leave this function only: the calling step carries on and may still
// press its button after a failed choice.
void ChooseEntry(QWidget* window, int id, const QString& text) {
    if (auto* combo = Control<QComboBox>(window, id)) {
        // findText gives -1 when the text isn't there, and the check below reports it by name.
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        // Qt emits activated() for a user's choice, not for setCurrentIndex, so it is sent by hand
        // for a page that listens to that signal.
        emit combo->activated(index);
    } else if (auto* list = Control<QListWidget>(window, id)) {
        const auto items = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << text.toStdString();
        // A list needs no extra signal: setCurrentItem itself reports the change of the current
        // item.
        list->setCurrentItem(items.front());
    } else {
        ADD_FAILURE() << "no control " << id;
    }
}

// On a sheet the text is a word for the button's role, not its label: "next", "finish" and "back"
// are recognised and anything else, a misspelling included, presses Cancel. On a dialog it must
// equal the label exactly, with its mnemonic, as in "&Next >".
void Press(QWidget* window, const QString& text) {
    if (auto* wizard = qobject_cast<QWizard*>(window)) {
        const QWizard::WizardButton which = text == QLatin1String("next")     ? QWizard::NextButton
                                            : text == QLatin1String("finish") ? QWizard::FinishButton
                                            : text == QLatin1String("back")   ? QWizard::BackButton
                                                                              : QWizard::CancelButton;
        wizard->button(which)->click();
        return;
    }
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text) {
            // Returns straight after the click, because the click may close the window whose
            // buttons are being walked.
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// One step per shown window state: the window's object name, the page of
// a sheet (-1 for a dialog) and what to do there.
struct Step {
    const char* window;
    // Compared only when the window is a QWizard, so the -1 given for a dialog is a mere
    // placeholder.
    int page;
    std::function<void(QWidget*)> act;
};

// Runs a wizard session on the GUI thread with configuration and user registry in a scratch
// folder. A test describes the expected windows as a queue of steps and passes it to Drive
// together with the wizard call to make; the call blocks in its windows while a timer works
// through the queue. The texts of message boxes are gathered on the side, so that a test can
// afterwards check what was reported during the session.
class DeviceWizardDialogTest : public prompt_dialog_testing::PromptDialogTest {
protected:
    void SetUp() override {
        PromptDialogTest::SetUp();
        // Data, configuration and user registry go to the scratch folder, while the install root
        // and the registry's manifest come from the stage. This has to be in place before the
        // wizard is created.
        os::setUserDataFolderForTests(scratch / "data");
        os::setConfigFolderForTests(scratch / "config");
        os::setInstallRoot(KESTROLA_STAGE_DIR);
        os::resetRegistryForTests(scratch / "user", fs::path(KESTROLA_STAGE_DIR) / "REGISTRY");
        auto& classes = com::ClassRegistry::instance();
        // Emptied first, so that classes left by an earlier test in this process don't mix with
        // the ones registered below.
        classes.resetForTests();
        classes.registerClass(QVFILTERWHEELLib::filterWheelRegistration(),
                              &com::createObjectAs<QVFILTERWHEELLib::CQVFilterWheelInterface>);
        classes.registerClass(QVLASERLib::laserRegistration(), &com::createObjectAs<QVLASERLib::CQVLaserInterface>);
        classes.registerClass(QVMONOLib::CMonochromator::registration(), &com::createObjectAs<QVMONOLib::CMonochromator>);
        classes.registerClass(QVCCDLib::CQVMCD::registration(), &com::createObjectAs<QVCCDLib::CQVMCD>);
        classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                              &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
        classes.registerClass(QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                              &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
        kestrola::ui::SetMessageBoxLogger([this](const kestrola::ui::MessageBoxRecord& box) {
            // The logger may be called on whichever thread shows a box, hence the lock.
            std::lock_guard lock(boxesLock);
            boxes.push_back(box.text);
        });
        // Created last, when folders, registry and device classes are ready. If this fails, the
        // fatal failure in SetUp makes gtest skip the test's body but still run TearDown.
        ASSERT_EQ(com::createObjectAs<QVDEVICECONFIGLib::CQVDevConfigInterface>(
                      QVDEVICECONFIGLib::IQVDevConfigInterface::iid, wizard.putVoid()),
                  S_OK);
    }
    void TearDown() override {
        // The logger holds a pointer to this fixture, so it has to be removed before the fixture
        // goes away.
        kestrola::ui::SetMessageBoxLogger(nullptr);
        // Released while the class registry and the folder map it worked with are still set up.
        wizard.reset();
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
        PromptDialogTest::TearDown();
    }

    // Runs `call` on the GUI thread while the steps drive its windows.
    // Message boxes (the end of a session) are answered OK or Yes.
    HRESULT Drive(std::deque<Step> steps, const std::function<HRESULT()>& call) {
        // The limit covers the whole call, not each step.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            // Boxes are dealt with before the steps, since an open box can hold up the windows
            // behind it. The labels are compared whole, so a box offering neither "OK" nor "Yes"
            // is left alone until the deadline closes it. After a click the function returns, as
            // the list of windows may be out of date.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible() || !widget->inherits("QMessageBox")) continue;
                for (QAbstractButton* button : widget->findChildren<QAbstractButton*>())
                    if (button->text() == QStringLiteral("OK") || button->text() == QStringLiteral("Yes")) {
                        button->click();
                        return;
                    }
            }
            // Checked before the empty-queue test, so it also catches a window that stays open
            // after the last step. Closing all the windows lets the blocked call return, and the
            // failure says how many steps were left.
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the wizard's windows were left open, " << steps.size() << " steps to go";
                for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
                return;
            }
            if (steps.empty()) return;
            QWidget* window = shown(steps.front().window);
            if (!window) return;
            // The same sheet object serves several steps, so its name isn't enough: a step for
            // page 2 waits here while page 0 or 1 is current.
            if (auto* wizard = qobject_cast<QWizard*>(window); wizard && wizard->currentId() != steps.front().page)
                return;
            // The step is copied because pop_front destroys the one in the queue, and removed
            // before it runs so that it is carried out once even if one of its checks fails and
            // leaves it early.
            const Step step = steps.front();
            steps.pop_front();
            step.act(window);
        });
        driver.start(20);
        // Doesn't return until the session is over; the timer fires from the event loops of the
        // windows it opens.
        const HRESULT result = call();
        driver.stop();
        // A session that ended early, for instance because a page was skipped, leaves steps behind
        // and fails here even if the call itself succeeded.
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps were not reached";
        return result;
    }

    // No box said a device being configured is missing from the configuration.
    void ExpectNoConfigurationError() {
        std::lock_guard lock(boxesLock);
        // Searches for the phrase anywhere in the text, so the wording around it may differ. With
        // no boxes shown the check passes.
        for (const std::u16string& text : boxes)
            EXPECT_EQ(text.find(u"Device Not found in configuration"), std::u16string::npos)
                << os::utf16ToUtf8(text);
    }

    // Guards boxes, which the logger fills and ExpectNoConfigurationError reads.
    std::mutex boxesLock;
    std::vector<std::u16string> boxes;  // every message box's text, as it was shown
    kestrola::testing::ScratchFolder scratch{"device-wizard-dialogs"};
    // Each test gets a new object from SetUp, so no session state passes from one test to the
    // next.
    com::ComPtr<QVDEVICECONFIGLib::IQVDevConfigInterface> wizard;
};

// Walks pages 0 to 3 of the sheet and finishes it, where most of the other tests cancel theirs.
// The configured device must then be the wizard's current one.
TEST_F(DeviceWizardDialogTest, ACcdIsConfiguredThroughTheUsbBoardListAndTheTableFilePage) {
    const std::string tables = (scratch / "tables").string();
    fs::create_directories(tables);
    const HRESULT result = Drive(
        {{"deviceWizardSheet", 0,
          [](QWidget* sheet) {
              // The interface is chosen first, because the board list and the field checked below
              // are expected to show the values that go with it.
              ChooseEntry(sheet, 217, QStringLiteral("Trelm USB"));
              auto* boards = Control<QComboBox>(sheet, 274);
              ASSERT_NE(boards, nullptr);
              EXPECT_EQ(boards->itemText(0), QStringLiteral("Trelm USB CCD"));
              EXPECT_EQ(Control<QLineEdit>(sheet, 407)->text(), QStringLiteral("4098"));
              Picture(sheet, "comm_params_page.png");
              Press(sheet, QStringLiteral("next"));
          }},
         {"deviceWizardSheet", 1, [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); }},
         {"deviceWizardSheet", 2,
          [tables](QWidget* sheet) {
              auto* folder = Control<QLineEdit>(sheet, 257);
              ASSERT_NE(folder, nullptr);
              folder->setText(QString::fromStdString(tables));
              // setText doesn't emit textEdited, which Qt keeps for typing, so it is sent by hand
              // to let the page take over the folder.
              emit folder->textEdited(folder->text());
              Picture(sheet, "ccd_tab_file_page.png");
              Press(sheet, QStringLiteral("next"));
          }},
         {"deviceWizardSheet", 3,
          [](QWidget* sheet) {
              Picture(sheet, "summary_page.png");
              Press(sheet, QStringLiteral("finish"));
          }}},
        [&] { return wizard->DoCCDConfig(); });
    EXPECT_EQ(result, S_OK);
    // The string returned belongs to the caller: it is copied for the comparison and then freed
    // below.
    com::BSTR id = nullptr;
    wizard->GetCurrentUniqueID(&id);
    EXPECT_EQ(std::u16string(com::bstrView(id)), u"CCD1");
    com::SysFreeString(id);
    ExpectNoConfigurationError();
}

// Goes through three devices in one session. Cancelling a device's sheet doesn't end the session
// but brings the type dialog back, so the steps alternate between the two: the filter wheel, then
// the laser, then the monochromator. Cancel in the type dialog itself ends it, and Drive answers
// the question that follows.
TEST_F(DeviceWizardDialogTest, AnInteractiveSessionShowsTheTypeDialogsAndTheDevicePages) {
    const auto sheetCancel = [](QWidget* sheet) { Press(sheet, QStringLiteral("cancel")); };
    std::deque<Step> steps{
        {"deviceWizardDialog", -1,
         [](QWidget* dialog) {
             Picture(dialog, "dev_type_dialog.png");
             ChooseEntry(dialog, 410, QStringLiteral("Accessory"));
             Press(dialog, QStringLiteral("&Next >"));
         }},
        {"deviceWizardDialog", -1,
         [](QWidget* dialog) {
             Picture(dialog, "dev_subtype_dialog.png");
             // Nothing is chosen here: the entry already selected leads to the filter-wheel sheet,
             // whose page is pictured below.
             Press(dialog, QStringLiteral("&Next >"));
         }},
        {"deviceWizardSheet", 0, [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); }},
        {"deviceWizardSheet", 1, [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); }},
        {"deviceWizardSheet", 2,
         [](QWidget* sheet) {
             Picture(sheet, "fw_info_page.png");
             Press(sheet, QStringLiteral("cancel"));
         }},
        {"deviceWizardDialog", -1,
         [](QWidget* dialog) {
             ChooseEntry(dialog, 410, QStringLiteral("Accessory"));
             Press(dialog, QStringLiteral("&Next >"));
         }},
        {"deviceWizardDialog", -1,
         [](QWidget* dialog) {
             ChooseEntry(dialog, 412, QStringLiteral("Laser Source"));
             Press(dialog, QStringLiteral("&Next >"));
         }},
        {"deviceWizardSheet", 0, [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); }},
        {"deviceWizardSheet", 1,
         [](QWidget* sheet) {
             Picture(sheet, "laser_config_page.png");
             Press(sheet, QStringLiteral("cancel"));
         }},
        {"deviceWizardDialog", -1, [](QWidget* dialog) { Press(dialog, QStringLiteral("&Next >")); }},
        {"deviceWizardSheet", 0,
         [](QWidget* sheet) {
             auto* models = Control<QTreeWidget>(sheet, 270);
             ASSERT_NE(models, nullptr);
             // With two rows or fewer the sorting checks below would prove little.
             ASSERT_GT(models->topLevelItemCount(), 2);
             EXPECT_EQ(models->headerItem()->text(1), QStringLiteral("Description"));
             // Reads the rows as they stand at the time of the call, so it has to be called again
             // after the order has changed.
             const auto column = [models](int k) {
                 QStringList cells;
                 for (int i = 0; i < models->topLevelItemCount(); ++i) cells << models->topLevelItem(i)->text(k);
                 return cells;
             };
             const QStringList names = column(0);
             // Compares with QString's own ordering, which goes by character code and so puts
             // capitals before small letters.
             EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names.join(u',').toStdString();
             // A click on the description's header sorts by it, descending first.
             emit models->header()->sectionClicked(1);
             const QStringList descriptions = column(1);
             // Descending order is ascending order read backwards: C, B, A passes because A, B, C
             // is sorted. Equal neighbours pass too.
             EXPECT_TRUE(std::is_sorted(descriptions.rbegin(), descriptions.rend()))
                 << descriptions.join(u',').toStdString();
             Picture(sheet, "mono_type_page.png");
             Press(sheet, QStringLiteral("cancel"));
         }},
        {"deviceWizardDialog", -1,
         [](QWidget* dialog) {
             // Yes to "This will end the device configuration session."
             Press(dialog, QStringLiteral("Cancel"));
         }},
    };
    (void)sheetCancel;
    // The queue is moved into Drive, which uses it up; steps must not be read after this.
    EXPECT_EQ(Drive(std::move(steps), [&] { return wizard->QA(); }), S_OK);
    // Each new device got its id before its key exists: that is no error.
    ExpectNoConfigurationError();
}

// The light-source and microscope components are outside this system:
// stand-ins take their place so that their pages show. The lamp page shows
// both lamps; the microscope page shows its serial lists only for RS-232.
// The titrator stands in the same way.
TEST_F(DeviceWizardDialogTest, TheLampMicroscopeAndTitratorPagesShowTheirRows) {
    wizard_testing::RegisterFake<wizard_testing::FakeLightSource>(u"QVLightSource.QVLightSourceInterface",
                                                                  "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D01}");
    wizard_testing::RegisterFake<wizard_testing::FakeMicroscope>(u"QVMicroscope.QVMicroscopeInterface",
                                                                 "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D02}");
    const auto next = [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); };
    const auto text = [](QWidget* sheet, int id) {
        auto* edit = Control<QLineEdit>(sheet, id);
        return edit ? edit->text() + (edit->isEnabled() ? "" : " (off)") : QStringLiteral("<none>");
    };
    // With the device kind set beforehand the session skips the type dialog. For 4 it opens the
    // sheet at once; for 3, used further down, it starts with the subtype dialog.
    wizard->put_WhichDevice(4);
    EXPECT_EQ(Drive({{"deviceWizardSheet", 0, next},
                     {"deviceWizardSheet", 1, next},
                     {"deviceWizardSheet", 2,
                      [&](QWidget* sheet) {
                          auto* kind = Control<QComboBox>(sheet, 260);
                          ASSERT_NE(kind, nullptr);
                          EXPECT_EQ(kind->currentText(), QStringLiteral("Dual Xenon Lamps"));
                          // The lamp kind is shown but can't be changed, and the same goes for the
                          // lamps' descriptions below. Their names stay editable.
                          EXPECT_FALSE(kind->isEnabled());
                          EXPECT_EQ(text(sheet, 275), QStringLiteral("CW Xenon (off)"));
                          EXPECT_EQ(text(sheet, 272), QStringLiteral("Xe CW"));
                          EXPECT_EQ(text(sheet, 273), QStringLiteral("Pulsed Xenon (off)"));
                          EXPECT_EQ(text(sheet, 274), QStringLiteral("Xe Pulsed"));
                          Picture(sheet, "ls_info_page.png");
                          Press(sheet, QStringLiteral("cancel"));
                      }}},
                    [&] { return wizard->QA(); }),
              S_OK);
    wizard->put_WhichDevice(3);
    EXPECT_EQ(Drive({{"deviceWizardDialog", -1,
                      [](QWidget* dialog) {
                          ChooseEntry(dialog, 412, QStringLiteral("Microscope with Stage"));
                          Press(dialog, QStringLiteral("&Next >"));
                      }},
                     {"deviceWizardSheet", 0, next},
                     {"deviceWizardSheet", 1,
                      [](QWidget* sheet) {
                          for (int id : {356, 357, 358}) EXPECT_NE(Control<QComboBox>(sheet, id), nullptr) << id;
                          EXPECT_EQ(Control<QComboBox>(sheet, 357)->currentText(), QStringLiteral("MarzHauser"));
                          // findChild finds hidden children as well, so null means that the page
                          // has no such list at this point, not just that it can't be seen.
                          EXPECT_EQ(Control<QComboBox>(sheet, 443), nullptr) << "hidden until RS-232";
                          ChooseEntry(sheet, 358, QStringLiteral("RS-232"));
                          // Looked up after the choice, because before it there was nothing to
                          // find.
                          auto* port = Control<QComboBox>(sheet, 443);
                          auto* baud = Control<QComboBox>(sheet, 445);
                          ASSERT_NE(port, nullptr);
                          ASSERT_NE(baud, nullptr);
                          EXPECT_TRUE(port->isEnabled());
                          EXPECT_EQ(port->count(), 6);
                          EXPECT_EQ(baud->itemText(1), QStringLiteral("57600"));
                          Picture(sheet, "microscope_config_page.png");
                          Press(sheet, QStringLiteral("cancel"));
                      }}},
                    [&] { return wizard->QA(); }),
              S_OK);
    // The titrator's syringes: each frame with its number and its speed's unit.
    wizard_testing::RegisterFake<wizard_testing::FakeDevice<QVSYSTEMLIBLib::IQVTitratorReqd, 3, 13>>(
        u"QVTitrator.QVTitratorInterface", "{6A2C3A9E-3F0B-4C43-9D1A-5E1A1B2C3D03}");
    // Set again for the new session rather than relying on what the previous one left behind.
    wizard->put_WhichDevice(3);
    EXPECT_EQ(Drive({{"deviceWizardDialog", -1,
                      [](QWidget* dialog) {
                          ChooseEntry(dialog, 412, QStringLiteral("Titrator"));
                          Press(dialog, QStringLiteral("&Next >"));
                      }},
                     {"deviceWizardSheet", 0, next},
                     {"deviceWizardSheet", 1, next},
                     {"deviceWizardSheet", 2,
                      [](QWidget* sheet) {
                          // Pairs each label's id with the number it must show: 345 with "1" and
                          // 346 with "2".
                          for (const auto& [id, number] : {std::pair{345, "1"}, std::pair{346, "2"}}) {
                              auto* syringe = Control<QLabel>(sheet, id);
                              ASSERT_NE(syringe, nullptr) << id;
                              EXPECT_EQ(syringe->text(), QLatin1String(number));
                          }
                          EXPECT_NE(Control<QLineEdit>(sheet, 339), nullptr);
                          Picture(sheet, "titrator_info_page.png");
                          Press(sheet, QStringLiteral("cancel"));
                      }}},
                    [&] { return wizard->QA(); }),
              S_OK);
}

// After the integrated double monochromator with three lamp ports the
// excitation dialog asks for each port's light source: a list and a name box
// per port, the box usable only for "Other".
TEST_F(DeviceWizardDialogTest, AModelWithThreeLampPortsIsFollowedByTheExcitationDialog) {
    const auto next = [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); };
    std::deque<Step> steps{
        {"deviceWizardDialog", -1, [](QWidget* dialog) { Press(dialog, QStringLiteral("&Next >")); }},
        {"deviceWizardSheet", 0,
         [](QWidget* sheet) {
             auto* models = Control<QTreeWidget>(sheet, 270);
             ASSERT_NE(models, nullptr);
             // Searches column 0, the model's name, for the whole text. The row has to be made
             // current before "next", as the pages and the dialog that follow depend on the model
             // chosen.
             const auto found = models->findItems(QStringLiteral("Double Subtractive Stage 1"), Qt::MatchExactly, 0);
             ASSERT_FALSE(found.isEmpty());
             models->setCurrentItem(found.front());
             Press(sheet, QStringLiteral("next"));
         }},
        {"deviceWizardSheet", 1, next},
        {"deviceWizardSheet", 2, next},
        {"deviceWizardSheet", 3, next},
        {"deviceWizardSheet", 4, [](QWidget* sheet) { Press(sheet, QStringLiteral("finish")); }},
        {"deviceWizardDialog", -1,
         [](QWidget* dialog) {
             // This dialog has the same object name as the type dialog, so Drive can't tell them
             // apart; the title shows that the right one came up.
             EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Excitation Light Source"));
             // Each port's name box has the id after its list's: lists 376, 379 and 382 go with
             // boxes 377, 380 and 383.
             for (int list : {376, 379, 382}) {
                 auto* sources = Control<QComboBox>(dialog, list);
                 ASSERT_NE(sources, nullptr) << list;
                 EXPECT_EQ(sources->count(), 10) << list;
                 EXPECT_EQ(sources->currentText(), QStringLiteral("Xenon Lamp")) << list;
                 auto* name = Control<QLineEdit>(dialog, list + 1);
                 ASSERT_NE(name, nullptr) << list + 1;
                 EXPECT_FALSE(name->isEnabled()) << list + 1;
             }
             // Choosing "Other" for the middle port must enable its own box, 380, and leave the
             // first port's box, 377, disabled, which shows that the ports are handled separately.
             ChooseEntry(dialog, 379, QStringLiteral("Other"));
             EXPECT_TRUE(Control<QLineEdit>(dialog, 380)->isEnabled());
             EXPECT_FALSE(Control<QLineEdit>(dialog, 377)->isEnabled());
             Picture(dialog, "excitation_source_dialog.png");
             Press(dialog, QStringLiteral("OK"));
         }},
        {"deviceWizardDialog", -1, [](QWidget* dialog) { Press(dialog, QStringLiteral("Cancel")); }},
    };
    EXPECT_EQ(Drive(std::move(steps), [&] { return wizard->QA(); }), S_OK);
}

TEST_F(DeviceWizardDialogTest, TheAccessoriesPageOfADoubleMonochromatorShowsTheSecondHalf) {
    // Allocated here and freed by this test. It must live until Drive returns, because the call
    // that uses it runs inside Drive.
    com::BSTR name = com::allocBstr(u"Mono A");
    const HRESULT result = Drive({{"deviceWizardSheet", 0, [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); }},
                                  {"deviceWizardSheet", 1, [](QWidget* sheet) { Press(sheet, QStringLiteral("next")); }},
                                  {"deviceWizardSheet", 2,
                                   [](QWidget* sheet) {
                                       EXPECT_NE(Control<QComboBox>(sheet, 291), nullptr)
                                           << "the second half's mirror type";
                                       Picture(sheet, "mono_acc_page.png");
                                       // The sheet is cancelled and the call must still give S_OK:
                                       // leaving the wizard early is not reported as a failure.
                                       Press(sheet, QStringLiteral("cancel"));
                                   }}},
                                 [&] { return wizard->DoEmission1MonoConfig(name, 64); });
    com::SysFreeString(name);
    EXPECT_EQ(result, S_OK);
    ExpectNoConfigurationError();
}

}  // namespace
