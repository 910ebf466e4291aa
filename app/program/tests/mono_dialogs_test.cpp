// The monochromator's dialogs as the program draws them, asked for from an
// instrument thread and served on the GUI thread: a picture of each, and
// the buttons that write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

// The component's headers before Qt's, whose "slots" keyword would clash.
#include "hardware/QVMono/mono_dialogs.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/program/tests/prompt_dialog_driver.h"
#include "platform/ui/window_object.h"

namespace {

namespace fs = std::filesystem;
using namespace QVSYSTEMLIBLib;

// Opens the monochromator's dialogs over a simulated device and works their fields and buttons as
// a user would, then checks the answer, the driver and the registry. A blocking dialog goes
// through Show, or straight through ask where one button press is not enough: the dialog's Run
// waits on a worker thread while a drive callback on the GUI thread finds the window, edits it and
// presses a button. The modeless setup window has no such wait, so its test pumps the event loop
// itself. Each test builds its MonoWorld first, then switches to the real clock, adds devices and
// creates the object. Pictures go to one shared folder.
const fs::path kPictures = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "hardware_dialogs";

using prompt_dialog_testing::shown;

class MonoDialogPictures : public prompt_dialog_testing::PromptDialogTest {
protected:
    // The base fixture is set up first, since this override replaces its SetUp. The folder is made
    // here because saving a picture does not create it; one left by an earlier run is accepted as
    // it is.
    void SetUp() override {
        PromptDialogTest::SetUp();
        fs::create_directories(kPictures);
    }
    // Shows a dialog from a worker thread; on the GUI thread its picture is
    // taken and `press` names the button that ends it.
    int32_t Show(const std::function<int32_t()>& run, const char* objectName, const char* picture,
                 const std::function<void(QWidget*)>& edit, const char* press) {
        // -7 is neither of the answers the tests expect, 1 for OK and 2 for Cancel, so a Run that
        // never delivered its result cannot pass for either.
        int32_t result = -7;
        bool pictured = false;
        const auto drive = [&] {
            QWidget* dialog = shown(objectName);
            // The callback has to bear being called before the dialog is up and again after it was
            // handled. It returns until the window is found, and the flag then keeps the edit,
            // picture and click to a single round.
            if (!dialog || pictured) return;
            pictured = true;
            // The edit runs before the grab, so the picture shows the dialog as edited. An ASSERT
            // failing inside the edit leaves only that callback: the picture is still taken and
            // the button still pressed, so the dialog ends.
            if (edit) edit(dialog);
            dialog->grab().save(QString::fromStdString((kPictures / picture).string()));
            auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(press));
            ASSERT_NE(button, nullptr);
            // Posted rather than clicked here, so the callback returns before the dialog starts to
            // end. With the button as context, the click is dropped if the button is destroyed
            // first.
            QTimer::singleShot(0, button, [button] { button->click(); });
        };
        // The locals are captured by reference on both sides, so they are read only once ask has
        // returned.
        ask([&] { result = run(); }, drive);
        EXPECT_TRUE(pictured) << objectName;
        return result;
    }

    // The GUI prompt waits for its dialog on the process clock: a real one.
    static void RealClock() { kestrola::os::installClockForTests(nullptr); }
};

// Covers the whole way of one setting: registry value 2 is shown as "COM 2", picking "COM 4" and
// pressing OK stores 4. The stored number is thus the port's own number and not its place in the
// list.
TEST_F(MonoDialogPictures, TheConfigurationOfASerialDeviceAppliesItsPort) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    {
        // The inner scope ends this key before the object is created, and the values are in place
        // by then. It also leaves the name free for the key that reads the result back.
        CQVRegKey key;
        kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str(), key.Put());
        WriteRegistryDword(key.Get(), u"dwCommType", 2);
        WriteRegistryDword(key.Get(), u"dwPort", 2);
    }
    auto mono = world.Create();
    // A plain reference obtained through mono, which therefore has to outlive it. The dialog
    // object is declared after mono and keeps to the same driver; locals end in reverse order, so
    // it goes first.
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CMonoConfig config(driver);
    const int32_t result = Show([&] { return config.Run(); }, "monoConfig", "mono_config_dialog.png",
                                [](QWidget* dialog) {
                                    auto* port = dialog->findChild<QComboBox*>(QStringLiteral("comPort"));
                                    ASSERT_NE(port, nullptr);
                                    EXPECT_EQ(port->currentText(), QStringLiteral("COM 2"));
                                    port->setCurrentText(QStringLiteral("COM 4"));
                                },
                                "ok");
    EXPECT_EQ(result, 1);
    CQVRegKey key;
    // Read back through a newly opened key, so the check sees what OK stored in the registry and
    // not what the dialog or driver holds in memory.
    kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str(), key.Put());
    EXPECT_EQ(QueryRegistryDword(key.Get(), u"dwPort"), 4u);
}

// Serial settings the dialog's lists do not offer (COM 9, 38400 baud) show
// no entry and are written back as they were by an OK that changed nothing.
TEST_F(MonoDialogPictures, TheConfigurationKeepsSerialSettingsItsListsDoNotOffer) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    {
        CQVRegKey key;
        kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str(), key.Put());
        WriteRegistryDword(key.Get(), u"dwCommType", 2);
        WriteRegistryDword(key.Get(), u"dwPort", 9);
        WriteRegistryDword(key.Get(), u"dwBaudRate", 38400);
    }
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CMonoConfig config(driver);
    const int32_t result = Show([&] { return config.Run(); }, "monoConfig", "mono_config_unoffered.png",
                                [](QWidget* dialog) {
                                    for (const char* name : {"comPort", "baudRate"}) {
                                        auto* list = dialog->findChild<QComboBox*>(QString::fromLatin1(name));
                                        ASSERT_NE(list, nullptr);
                                        // -1 is a combo box's index for no selection. OK must
                                        // therefore not turn this index or the blank text into a
                                        // port or baud rate, which is what the read-back of 9 and
                                        // 38400 proves.
                                        EXPECT_EQ(list->currentIndex(), -1) << name;
                                    }
                                },
                                "ok");
    EXPECT_EQ(result, 1);
    CQVRegKey key;
    kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str(), key.Put());
    EXPECT_EQ(QueryRegistryDword(key.Get(), u"dwPort"), 9u);
    EXPECT_EQ(QueryRegistryDword(key.Get(), u"dwBaudRate"), 38400u);
}

// Changes a density and cancels: the typed 600 must not reach the driver, whose first grating
// stays at 1200.
TEST_F(MonoDialogPictures, TheAccessoriesOfADoubleMonochromatorCancelWritingNothing) {
    mono_tests::MonoWorld world;
    RealClock();
    // The two entries name each other, Mono1 pointing to Mono2 and Mono2 back to Mono1. That makes
    // them one double monochromator, so the dialog built on Mono1 shows a second half.
    world.AddMono({u"Mono1", 71, 1, u"Mono2", u""});
    world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CMonoConfigAcc accessories(driver);
    EXPECT_TRUE(accessories.ShowsSecondHalf());
    // The shutter's state is taken before the dialog and compared afterwards, so the test does not
    // depend on what the world starts with.
    const int32_t before = driver.Shutters()->IsInstalled(0);
    EXPECT_EQ(Show([&] { return accessories.Run(); }, "monoAccessories", "mono_accessories_dialog.png",
                   [](QWidget* dialog) {
                       dialog->findChild<QLineEdit*>(QStringLiteral("density1"))->setText(QStringLiteral("600"));
                   },
                   "cancel"),
              2);
    EXPECT_EQ(driver.Shutters()->IsInstalled(0), before);
    EXPECT_EQ(driver.Gratings()->GetDensity(0), 1200.0);
}

// In the drawn accessories dialog a box or a mirror type frees or locks its
// fields at once: the software offsets with their box, the intermediate
// slit's type list with its box, a mirror's lists with its box and type.
TEST_F(MonoDialogPictures, TheAccessoriesBoxesFreeAndLockTheirFieldsAsTheyAreClicked) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    // Offsets, slit 4 and the entrance mirror are all turned off before the dialog object is
    // built, so each dependent field has to start locked and every change below comes from a
    // click.
    driver.Gratings()->SetUseSoftwareOffsets(0);
    driver.Slits()->SetInstalled(4, 0);
    driver.Mirrors()->SetInstalled(0, 0);
    CMonoConfigAcc accessories(driver);
    const auto click = [](QWidget* dialog) {
        const auto check = [dialog](const char* name) {
            return dialog->findChild<QCheckBox*>(QString::fromLatin1(name));
        };
        const auto widget = [dialog](const char* name) {
            return dialog->findChild<QWidget*>(QString::fromLatin1(name));
        };
        // findChild gives null for a missing name, and the lines below dereference at once. All
        // widgets are checked first, so a renamed one is reported as a failure instead of crashing
        // the run.
        ASSERT_TRUE(check("useOffsets") && check("slit4") && check("entrance"));
        ASSERT_TRUE(widget("offset2") && widget("slit4Type") && widget("entranceType") &&
                    widget("entranceDefault"));
        EXPECT_FALSE(widget("offset2")->isEnabled());
        // click() emits clicked as a user's press does, while setChecked() would emit only
        // toggled. The second click shows that the lock comes back as well.
        check("useOffsets")->click();
        EXPECT_TRUE(widget("offset2")->isEnabled());
        check("useOffsets")->click();
        EXPECT_FALSE(widget("offset2")->isEnabled());
        EXPECT_FALSE(widget("slit4Type")->isEnabled());
        check("slit4")->click();
        EXPECT_TRUE(widget("slit4Type")->isEnabled());
        EXPECT_FALSE(widget("entranceType")->isEnabled());
        ASSERT_TRUE(widget("entranceTypeLabel") && widget("entranceDefaultLabel"));
        EXPECT_FALSE(widget("entranceTypeLabel")->isEnabled());
        check("entrance")->click();
        EXPECT_TRUE(widget("entranceType")->isEnabled());
        EXPECT_TRUE(widget("entranceTypeLabel")->isEnabled());
        auto* type = dialog->findChild<QComboBox*>(QStringLiteral("entranceType"));
        type->setCurrentText(QStringLiteral("Fixed Lateral"));
        // Selecting an entry from code does not emit activated, which Qt keeps for a user's
        // choice. It is emitted by hand so that the dialog reacts as if the entry had been picked.
        emit type->activated(type->currentIndex());
        EXPECT_FALSE(widget("entranceDefault")->isEnabled());
        EXPECT_FALSE(widget("entranceDefaultLabel")->isEnabled());
        // A fixed type decides the default itself: "Fixed Lateral" puts "Lateral" in the list and
        // locks it. "Controllable" below frees the list again.
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("entranceDefault"))->currentText(),
                  QStringLiteral("Lateral"));
        type->setCurrentText(QStringLiteral("Controllable"));
        emit type->activated(type->currentIndex());
        EXPECT_TRUE(widget("entranceDefault")->isEnabled());
    };
    EXPECT_EQ(Show([&] { return accessories.Run(); }, "monoAccessories",
                   "mono_accessories_clicked.png", click, "cancel"),
              2);
    EXPECT_EQ(driver.Gratings()->GetUseSoftwareOffsets(), 0) << "Cancel writes nothing";
}

// A density off the scale is refused at OK with the "Mono Grating" box: the
// dialog stays up with the grating's held density in the edit, selected and
// given the focus, and nothing is written.
TEST_F(MonoDialogPictures, TheAccessoriesKeepTheirDialogOverARefusedDensity) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    // Starts the shutter as not installed, so the box ticked below is a real change. It is valid
    // on its own, and finding 0 afterwards shows that one refused density holds back the other
    // fields too.
    driver.Shutters()->SetInstalled(0, 0);
    CMonoConfigAcc accessories(driver);
    bool upAfterOk = false;
    const auto refuse = [&](QWidget* dialog) {
        auto* density = dialog->findChild<QLineEdit*>(QStringLiteral("density1"));
        auto* shutter = dialog->findChild<QCheckBox*>(QStringLiteral("frontShutter"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        ASSERT_TRUE(density && shutter && ok);
        density->setText(QStringLiteral("20000"));
        shutter->setChecked(true);
        // The click runs its handlers before it returns, with the message box asked and answered
        // inside it. The next lines therefore already see the outcome of the refusal.
        ok->click();  // the test prompt answers the box
        upAfterOk = dialog->isVisible();
        EXPECT_EQ(density->text(), QStringLiteral("1200"));
        EXPECT_EQ(density->selectedText(), QStringLiteral("1200"));
        // focusWidget() names the child that last took the focus within this window, so the check
        // holds even when the window is not the active one.
        EXPECT_EQ(dialog->focusWidget(), density);
    };
    // The 2 comes from the Cancel that Show presses after the refusal; had the refused OK ended
    // the dialog, the answer would not be Cancel's.
    EXPECT_EQ(Show([&] { return accessories.Run(); }, "monoAccessories",
                   "mono_accessories_refused.png", refuse, "cancel"),
              2);
    EXPECT_TRUE(upAfterOk) << "the refusal keeps the dialog";
    EXPECT_EQ(driver.Shutters()->IsInstalled(0), 0);
    EXPECT_EQ(driver.Gratings()->GetDensity(0), 1200.0);
}

// Draws two dialogs in turn on one driver. The first gets a row added and is cancelled; the second
// is answered with OK on an untouched field.
TEST_F(MonoDialogPictures, TheAdvancedSetupAndCalibrationDialogsAreDrawn) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CMonoAdvancedConfig advanced(driver);
    // A row added through the dialog's own lists and button, before the picture.
    const auto addRow = [](QWidget* dialog) {
        auto* name = dialog->findChild<QComboBox*>(QStringLiteral("name"));
        auto* value = dialog->findChild<QLineEdit*>(QStringLiteral("value"));
        auto* add = dialog->findChild<QPushButton*>(QStringLiteral("add"));
        auto* rows = dialog->findChild<QTreeWidget*>(QStringLiteral("rows"));
        ASSERT_TRUE(name && value && add && rows);
        name->setCurrentText(QStringLiteral("dwBacklashAmount"));
        // Choosing a name makes the dialog set the type list: dwBacklashAmount gives "Unsigned
        // Integer". As activated comes only from a user's choice, it is emitted here.
        emit name->activated(name->currentIndex());
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("type"))->currentText(),
                  QStringLiteral("Unsigned Integer"));
        value->setText(QStringLiteral("40"));
        add->click();
        ASSERT_EQ(rows->topLevelItemCount(), 1);
        EXPECT_EQ(rows->topLevelItem(0)->text(2), QStringLiteral("40"));
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("port"))->count(), 2);
    };
    EXPECT_EQ(Show([&] { return advanced.Run(); }, "monoAdvanced", "mono_advanced_dialog.png", addRow,
                   "cancel"),
              2);
    // The row is still in the object after Cancel: Rows() reports the dialog's working list, which
    // Cancel does not empty.
    ASSERT_EQ(advanced.Rows().size(), 1u);
    CMonoCalibrationPrompt calibration(driver, u"Nanometers", 532.1);
    // The empty edit is skipped by Show, so OK takes the field as it opened and GetValue must give
    // back the 532.1 passed in.
    EXPECT_EQ(Show([&] { return calibration.Run(); }, "monoCalibration",
                   "mono_calibration_prompt.png", {}, "ok"),
              1);
    EXPECT_DOUBLE_EQ(calibration.GetValue(), 532.1);
}

// A reading outside the drive's limits is answered by a box under the
// component's title, and the prompt stays until a reading within is given.
TEST_F(MonoDialogPictures, TheCalibrationPromptRefusesAReadingOutsideTheLimitsInTheComponentsBox) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    auto mono = world.Create();
    // With this start value the prompt opens with an empty field, as the check of fieldAtStart
    // below confirms; the 532.1 of the test above is instead a reading it can offer.
    CMonoCalibrationPrompt calibration(*world.Object(mono.get()).Driver(), u"Nanometers", -99999.0);
    QString title, message, fieldAtStart;
    // 0: type an out-of-range reading; 1: the box; 2: a reading within; 3: done.
    int step = 0;
    const auto drive = [&] {
        // The refusal is a real message box standing over the prompt, so this test drives ask
        // itself: Show handles one window and one press only.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (step == 1 && box && box->isVisible()) {
            title = box->windowTitle();
            message = box->text();
            // The step moves on before the posted accept runs, so a further call in between cannot
            // read and answer the same box twice.
            step = 2;
            QTimer::singleShot(0, box, [box] { box->accept(); });
            return;
        }
        QWidget* dialog = shown("monoCalibration");
        // Waits in step 1 until the box appears, and in step 2 until it has gone, since the prompt
        // under an open box is not to be worked. Step 3 has nothing left to do.
        if ((step != 0 && step != 2) || !dialog || (box && box != dialog)) return;
        auto* value = dialog->findChild<QLineEdit*>(QStringLiteral("value"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        ASSERT_TRUE(value && ok);
        if (step == 0) fieldAtStart = value->text();
        // The first round types 2000, beyond the upper limit of 1500, and moves to step 1; the
        // round after the box types 532.1 and moves to step 3.
        value->setText(step == 0 ? QStringLiteral("2000") : QStringLiteral("532.1"));
        ++step;
        // This click can open the modal box, whose own event loop would hold a direct call until
        // the box closed. Posted, it lets the callback return and be called again to answer that
        // box.
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
    };
    int32_t result = -7;
    ask([&] { result = calibration.Run(); }, drive);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fieldAtStart, QString());
    EXPECT_EQ(title, QStringLiteral("QVMono"));
    EXPECT_EQ(message, QStringLiteral("Input 2000 is out of range [-10, 1500].  Try again."));
    EXPECT_DOUBLE_EQ(calibration.GetValue(), 532.1);
}

// The setup test window is modeless: Setup returns with the window up, a
// second Setup brings up the same window, one its user closed is made anew,
// and Uninitialize closes it.
TEST_F(MonoDialogPictures, TheSetupWindowStaysUpWhileTheCallerGoesOn) {
    mono_tests::MonoWorld world;
    RealClock();
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    QVMONOLib::CMonochromator& object = world.Object(mono.get());
    // Pumps events before each look, because the window may need the event loop to appear. After
    // 200 rounds without one it returns null, so a missing window fails the test instead of
    // hanging it.
    const auto setupWindow = [] {
        QWidget* window = nullptr;
        for (int i = 0; i < 200 && !window; ++i) {
            QApplication::processEvents();
            window = shown("monoSetup");
        }
        return window;
    };
    ASSERT_EQ(object.Setup(), S_OK);
    // A QPointer turns null when its widget is destroyed. The checks further down can thus tell a
    // destroyed window from one merely hidden, without touching a dangling pointer.
    QPointer<QWidget> first = setupWindow();
    ASSERT_TRUE(first);
    first->grab().save(QString::fromStdString((kPictures / "mono_setup_dialog.png").string()));
    // Its buttons reach the driver while the caller goes on.
    first->findChild<QLineEdit*>(QStringLiteral("target"))->setText(QStringLiteral("632.8"));
    first->findChild<QPushButton*>(QStringLiteral("movetoWl"))->click();
    // No events are pumped after the click, so the move has to have reached the simulated device
    // by the time the click returns.
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 632.8);
    // ">>" shows the shutter and mirror groups; pressed twice the dialog is
    // as narrow as it opened.
    auto* expand = first->findChild<QPushButton*>(QStringLiteral("expand"));
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->text(), QStringLiteral(">>"));
    // Measured before the first press, so that the second press can be held to exactly this width.
    const int narrow = first->width();
    expand->click();
    EXPECT_EQ(expand->text(), QStringLiteral("<<"));
    EXPECT_GT(first->width(), narrow);
    first->grab().save(
        QString::fromStdString((kPictures / "mono_setup_dialog_expanded.png").string()));
    expand->click();
    EXPECT_EQ(expand->text(), QStringLiteral(">>"));
    EXPECT_EQ(first->width(), narrow);
    ASSERT_EQ(object.Setup(), S_OK);
    EXPECT_EQ(setupWindow(), first.data()) << "a second Setup shows the same window";
    // The pointer comparison alone would miss a second window standing beside the first, so the
    // visible windows of this name are counted; each match adds one.
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += widget->objectName() == QLatin1String("monoSetup") && widget->isVisible();
    EXPECT_EQ(windows, 1);
    first->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(first->isVisible());
    // The window was hidden by its cancel button, so this call must not bring the old one back:
    // the first pointer has to be null and a new window visible.
    ASSERT_EQ(object.Setup(), S_OK);
    QPointer<QWidget> second = setupWindow();
    ASSERT_TRUE(second);
    EXPECT_TRUE(first.isNull()) << "the closed window is replaced";
    // A new window starts with "0" in its target field. The 632.8 typed into the first one is not
    // carried over, although the device was moved there.
    EXPECT_EQ(second->findChild<QLineEdit*>(QStringLiteral("target"))->text(), QStringLiteral("0"));
    mono->Uninitialize();
    // The window's end may need the event loop, so events are pumped until the pointer turns null,
    // for 200 rounds at most.
    for (int i = 0; i < 200 && second; ++i) QApplication::processEvents();
    EXPECT_TRUE(second.isNull()) << "Uninitialize closes the window";
}

}  // namespace
