// The CCD component's "CCD Setup" window as a person uses it, on the
// offscreen platform: the mode buttons set the vertical binning the next
// acquisition sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/ui/ccd_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

// Switching to "Image" unbins the rows and switching back to "Scan" bins
// the whole area into one: each acquisition sends the binning its mode
// needs, not the one the other mode left in the field.
TEST(CcdSetupWindowTest, TheModeButtonsSetTheVerticalBinningTheAcquisitionSends) {
    // Qt needs a QApplication before the first widget is constructed, so this comes ahead of
    // anything that builds a window.
    kestrola::ui::testing::ensureApp();
    // Each entry is a copy of the fields taken at the moment of an Acquire, so edits made after
    // the first acquisition cannot alter what was recorded for it.
    std::vector<std::map<std::u16string, std::u16string>> acquisitions;
    std::map<std::u16string, std::u16string> fields;
    CcdSetupContent content;
    // The stored yBin equals the stored ySize, 100, which is the binning Scan needs. Image must
    // therefore change the field for the test to see "1".
    content.texts = {{u"caption", u"Setup - [CCD1]"}, {u"integrationTime", u"20"},
                     {u"xStart", u"1"},  {u"yStart", u"1"},   {u"xSize", u"400"},
                     {u"ySize", u"100"}, {u"xBin", u"1"},     {u"yBin", u"100"},
                     {u"mode", u"Scan"}, {u"status", u"Idle"}};
    content.act = [&](const std::u16string& action, const std::u16string& argument) {
        if (action == u"field") {
            // The argument reads name=value and is split at its first '=', so "yBin=64" stores
            // "64" under "yBin" and a value may itself contain '='. With no '=' at all, npos + 1
            // wraps to 0 and the whole text becomes both key and value.
            const size_t equals = argument.find(u'=');
            fields[argument.substr(0, equals)] = argument.substr(equals + 1);
        } else if (action == u"Acquire") {
            acquisitions.push_back(fields);
        }
        return std::u16string(u"data:0|0|0|0|1|1|0");
    };
    std::vector<QString> shownBins;
    // The callback is registered before RunCcdSetup because that call returns only after the
    // window has closed. The script must therefore end by pressing a button that closes it.
    kestrola::ui::testing::whenShown("ccdSetup", [&](QDialog* dialog) {
        auto* yBin = dialog->findChild<QLineEdit*>(QStringLiteral("yBin"));
        auto* acquire = dialog->findChild<QPushButton*>(QStringLiteral("acquire"));
        dialog->findChild<QRadioButton*>(QStringLiteral("image"))->click();
        shownBins.push_back(yBin->text());
        acquire->click();
        // The height is changed from the stored 100 to 64 before going back to Scan. A binning
        // restored from the stored value would show 100, while one taken from the current field
        // shows 64.
        dialog->findChild<QLineEdit*>(QStringLiteral("ySize"))->setText(QStringLiteral("64"));
        dialog->findChild<QRadioButton*>(QStringLiteral("scan"))->click();
        shownBins.push_back(yBin->text());
        acquire->click();
        dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(RunCcdSetup(content), 1);
    // These are the texts in the window; the checks below cover the values the component received.
    // Both are needed, since a field could show the right binning while an old one is sent.
    EXPECT_EQ(shownBins, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("64")}));
    // A fatal check, because the indexing below would run past the vector if an acquisition were
    // missing. A field that was never sent makes at() throw, which also fails the test.
    ASSERT_EQ(acquisitions.size(), 2u);
    EXPECT_EQ(acquisitions[0].at(u"mode"), u"Image");
    EXPECT_EQ(acquisitions[0].at(u"yBin"), u"1");
    EXPECT_EQ(acquisitions[1].at(u"mode"), u"Scan");
    EXPECT_EQ(acquisitions[1].at(u"yBin"), u"64");
}

// A stored log level or linearisation outside its list shows no entry and
// goes back as it was stored; an entry the user chooses goes back as chosen.
TEST(CcdConfigurationTest, AListValueOutsideItsEntriesGoesBackAsStored) {
    kestrola::ui::testing::ensureApp();
    // The first pass presses OK without touching the lists, the second picks an entry in both.
    // Together they show that keeping the stored value does not block a real choice.
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose);
        std::map<std::u16string, std::u16string> fields;
        CcdConfigurationContent content;
        // One value lies above its list and the other is negative, so both ends of the range are
        // covered.
        content.texts = {{u"commType", u"USB"}, {u"logEnabled", u"1"}, {u"logLevel", u"7"},
                         {u"linearization", u"-3"}};
        content.act = [&](const std::u16string& action, const std::u16string& argument) {
            if (action == u"field") {
                const size_t equals = argument.find(u'=');
                fields[argument.substr(0, equals)] = argument.substr(equals + 1);
            }
            return std::u16string();
        };
        kestrola::ui::testing::whenShown("ccdConfiguration", [&](QDialog* dialog) {
            if (choose) {
                // The entry's index is what goes back as text: index 1 here is expected as "1",
                // and index 2 below as "2".
                dialog->findChild<QComboBox*>(QStringLiteral("logLevel"))->setCurrentIndex(1);
                dialog->findChild<QComboBox*>(QStringLiteral("linearization"))->setCurrentIndex(2);
            }
            dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
        });
        EXPECT_EQ(RunCcdConfiguration(content), 1);
        // operator[] inserts an empty string for a missing key, so a field that was never sent
        // fails the comparison instead of ending the test with an exception.
        EXPECT_EQ(fields[u"logLevel"], choose ? u"1" : u"7");
        EXPECT_EQ(fields[u"linearization"], choose ? u"2" : u"-3");
    }
}

// OK while the component names a field that holds no number: the prompt is
// shown and the window stays open with the text as typed; once the field is
// corrected, OK closes it.
TEST(CcdConfigurationTest, OkStaysOpenWhileAFieldHoldsNoNumber) {
    kestrola::ui::testing::ensureApp();
    std::map<std::u16string, std::u16string> fields;
    int oks = 0;
    CcdConfigurationContent content;
    // The stored centerPixel, 617, is a valid number but not the one the handler accepts, so the
    // second OK can succeed only with the text typed in the window.
    content.texts = {{u"commType", u"GPIB"}, {u"port", u"7"}, {u"centerPixel", u"617"}};
    content.act = [&](const std::u16string& action, const std::u16string& argument) {
        if (action == u"field") {
            const size_t equals = argument.find(u'=');
            fields[argument.substr(0, equals)] = argument.substr(equals + 1);
        } else if (action == u"OK") {
            ++oks;
            // This relies on the window sending its fields before the "OK" action. Otherwise the
            // second OK would still be judged by the text of the first. A non-empty answer keeps
            // the window open and becomes the prompt; an empty one lets it close.
            if (fields[u"centerPixel"] != u"512.5") return std::u16string(u"Please enter a number.");
        }
        return std::u16string();
    };
    std::vector<MessageBoxRecord> boxes;
    SetMessageBoxLogger([&](const MessageBoxRecord& box) { boxes.push_back(box); });
    bool openAfterBadOk = false;
    QString keptText;
    kestrola::ui::testing::whenShown("ccdConfiguration", [&](QDialog* dialog) {
        auto* center = dialog->findChild<QLineEdit*>(QStringLiteral("centerPixel"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        center->setText(QStringLiteral("not a number"));
        ok->click();
        // Read straight after the click, while the callback still runs. An accepted dialog would
        // be hidden and have its result set to Accepted, so both conditions fail if OK went
        // through.
        openAfterBadOk = dialog->isVisible() && dialog->result() != QDialog::Accepted;
        keptText = center->text();
        center->setText(QStringLiteral("512.5"));
        ok->click();
    });
    EXPECT_EQ(RunCcdConfiguration(content), 1);
    // The logger holds a reference to the local vector, so it is removed before the vector goes
    // out of scope, and ahead of ASSERT_EQ, which leaves the test at once when it fails.
    SetMessageBoxLogger(nullptr);
    EXPECT_TRUE(openAfterBadOk);
    EXPECT_EQ(keptText, QStringLiteral("not a number"));
    // One refused OK and one accepted: both clicks reached the component, and only the first
    // produced a box.
    EXPECT_EQ(oks, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Please enter a number.");
    EXPECT_EQ(fields[u"centerPixel"], u"512.5");
}

// Each control of the window does what it names: the connection buttons
// switch the port label and the controls of their kind, the two boxes free
// their fields, "IGA" writes the device name, the method list frees the
// coefficients of the polynomial methods only, and "Set Address" is given up
// once the address dialog changed the address. "Validate" and "Help" do
// nothing, and the window stays open through all of it.
TEST(CcdConfigurationTest, EachControlDoesWhatItNames) {
    kestrola::ui::testing::ensureApp();
    // The answers to successive "SetAddress" actions: empty means the address stayed as it was,
    // "1" means it changed.
    std::vector<std::u16string> answers = {u"", u"1"};
    int addressRuns = 0;
    CcdConfigurationContent content;
    content.texts = {{u"commType", u"GPIB"}, {u"portLabel", u"Port:"}, {u"override", u"0"},
                     {u"targetTemperature", u"-1"}, {u"logEnabled", u"0"}, {u"logLevel", u"2"},
                     {u"linearization", u"0"}, {u"deviceName", u"GPIB0"}};
    content.act = [&](const std::u16string& action, const std::u16string&) {
        if (action != u"SetAddress") return std::u16string();
        // The post-increment counts the runs while min() holds the index at the last answer: runs
        // 0, 1 and 2 read entries 0, 1 and 1.
        return answers[static_cast<size_t>(std::min(addressRuns++, 1))];
    };
    struct Seen {
        QString label;
        bool prefix, controller, address, setAddress;
    };
    std::vector<Seen> kinds;
    std::vector<bool> temperature, level;
    std::vector<QString> deviceNames;
    std::vector<std::vector<bool>> coefficients;
    std::vector<bool> setAddressEnabled;
    bool openAfterDeadButtons = false;
    kestrola::ui::testing::whenShown("ccdConfiguration", [&](QDialog* dialog) {
        // Looks up any control by its object name through the common QWidget base. findChild
        // returns null for an unknown name and the result is used unchecked, so the names here
        // must match those set in the window.
        const auto widget = [&](const char* name) {
            return dialog->findChild<QWidget*>(QString::fromLatin1(name));
        };
        const auto seen = [&] {
            // isVisibleTo(dialog) reports whether a control has been hidden within the window,
            // independently of whether the window itself is on screen.
            kinds.push_back({dialog->findChild<QLabel*>(QStringLiteral("portLabel"))->text(),
                             widget("prefix")->isVisibleTo(dialog),
                             widget("controllerType")->isVisibleTo(dialog),
                             widget("hardwareAddress")->isVisibleTo(dialog),
                             widget("setAddress")->isVisibleTo(dialog)});
        };
        // The first snapshot shows the state built from the stored "GPIB". The three clicks add
        // one each, and ending on gpib proves that the USB and IP controls are hidden again.
        seen();
        for (const char* kind : {"usb", "ip", "gpib"}) {
            dialog->findChild<QRadioButton*>(QString::fromLatin1(kind))->click();
            seen();
        }
        auto* override = dialog->findChild<QCheckBox*>(QStringLiteral("override"));
        auto* logging = dialog->findChild<QCheckBox*>(QStringLiteral("logEnabled"));
        auto* iga = dialog->findChild<QCheckBox*>(QStringLiteral("iga"));
        // The state is sampled before each pair of clicks and once more after the loop. Both boxes
        // start cleared, so the three samples read off, on, off.
        for (int i = 0; i < 2; ++i) {
            temperature.push_back(widget("targetTemperature")->isEnabled());
            level.push_back(widget("logLevel")->isEnabled());
            override->click();
            logging->click();
        }
        temperature.push_back(widget("targetTemperature")->isEnabled());
        level.push_back(widget("logLevel")->isEnabled());
        auto* deviceName = dialog->findChild<QLineEdit*>(QStringLiteral("deviceName"));
        // The first click ticks the box and the second clears it. Clearing does not bring back the
        // stored "GPIB0"; the window writes a name of its own, which is checked below.
        for (int i = 0; i < 2; ++i) {
            iga->click();
            deviceNames.push_back(deviceName->text());
        }
        auto* method = dialog->findChild<QComboBox*>(QStringLiteral("linearization"));
        // The list already stands at 0, so the first step records the initial state without a
        // change of index. The closing 0 shows that the coefficients are locked again after a
        // polynomial method.
        for (const int mode : {0, 1, 2, 0}) {
            method->setCurrentIndex(mode);
            std::vector<bool> enabled;
            for (const char* c : {"c0", "c1", "c2", "c3", "c4"})
                enabled.push_back(widget(c)->isEnabled());
            coefficients.push_back(enabled);
        }
        // The loop over the connection kinds ended on gpib, where "Set Address" is hidden, so the
        // window is switched back to the kind that offers it.
        dialog->findChild<QRadioButton*>(QStringLiteral("ip"))->click();
        auto* setAddress = dialog->findChild<QPushButton*>(QStringLiteral("setAddress"));
        // The first click gets the empty answer and leaves the button enabled. The second gets "1"
        // and disables it, giving {true, false}.
        for (int i = 0; i < 2; ++i) {
            setAddress->click();
            setAddressEnabled.push_back(setAddress->isEnabled());
        }
        dialog->findChild<QPushButton*>(QStringLiteral("validate"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("help"))->click();
        openAfterDeadButtons = dialog->isVisible() && dialog->result() == 0;
        dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    // Cancel returns 2 here and OK returns 1. QDialog::Rejected is 0, so the run function's result
    // is not simply Qt's own code.
    EXPECT_EQ(RunCcdConfiguration(content), 2);
    // Guards the loop below, which indexes expected[] by the snapshot number and has four rows to
    // read.
    ASSERT_EQ(kinds.size(), 4u);
    const struct {
        const char* label;
        bool usbControls, ipControls;
    } expected[] = {{"Port:", false, false}, {"Prod Id:", true, false}, {"Port:", false, true},
                    {"Port:", false, false}};
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kinds[i].label, QString::fromLatin1(expected[i].label));
        EXPECT_EQ(kinds[i].prefix, expected[i].usbControls);
        EXPECT_EQ(kinds[i].controller, expected[i].usbControls);
        EXPECT_EQ(kinds[i].address, expected[i].ipControls);
        EXPECT_EQ(kinds[i].setAddress, expected[i].ipControls);
    }
    EXPECT_EQ(temperature, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(level, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(deviceNames,
              (std::vector<QString>{QStringLiteral("IGA"), QStringLiteral("Carillo")}));
    const std::vector<bool> off(5, false), on(5, true);
    EXPECT_EQ(coefficients, (std::vector<std::vector<bool>>{off, on, on, off}));
    EXPECT_EQ(addressRuns, 2);
    EXPECT_EQ(setAddressEnabled, (std::vector<bool>{true, false}));
    EXPECT_TRUE(openAfterDeadButtons);
}

// The mode line shows the component's text: the emulation notice, or nothing
// for a detector on its hardware.
TEST(CcdConfigurationTest, TheModeLineShowsTheComponentsTextAndNothingElse) {
    kestrola::ui::testing::ensureApp();
    for (const std::u16string mode : {u"", u"***Emulating Hardware***"}) {
        CcdConfigurationContent content;
        content.texts = {{u"commType", u"GPIB"}, {u"mode", mode}};
        // A starting text the component never supplies, so an empty mode line can be told apart
        // from a callback that did not run.
        QString shown = QStringLiteral("(none)");
        kestrola::ui::testing::whenShown("ccdConfiguration", [&](QDialog* dialog) {
            shown = dialog->findChild<QLabel*>(QStringLiteral("mode"))->text();
            dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        });
        EXPECT_EQ(RunCcdConfiguration(content), 2);
        EXPECT_EQ(shown.toStdString(), QString::fromStdU16String(mode).toStdString());
    }
}

// The window grows with its data view: the area column keeps to the right
// edge, the foot row (Acquire, OK) to the bottom, and the status bar with its
// clock pane runs along the bottom.
TEST(CcdSetupWindowTest, ResizingStretchesTheDataViewAndKeepsTheControlsAtTheirEdges) {
    kestrola::ui::testing::ensureApp();
    CcdSetupContent content;
    content.texts = {{u"caption", u"Setup - [CCD1]"}, {u"mode", u"Scan"}};
    // Names ending in 0 hold the geometry before the resize, those ending in 1 the geometry after
    // it.
    QRect view0, view1, area0, area1, acquire0, acquire1, bar1;
    QSize size1;
    QString clock;
    kestrola::ui::testing::whenShown("ccdSetup", [&](QDialog* dialog) {
        auto* view = dialog->findChild<QWidget*>(QStringLiteral("data"));
        auto* area = dialog->findChild<QGroupBox*>(QStringLiteral("area"));
        auto* acquire = dialog->findChild<QPushButton*>(QStringLiteral("acquire"));
        auto* bar = dialog->findChild<QStatusBar*>(QStringLiteral("statusBar"));
        // The lookups are guarded so that a missing bar or pane leaves clock and bar1 at their
        // defaults, and the checks after the run fail instead of dereferencing null.
        if (bar)
            if (auto* pane = bar->findChild<QLabel*>(QStringLiteral("clockPane"))) clock = pane->text();
        view0 = view->geometry();
        area0 = area->geometry();
        acquire0 = acquire->geometry();
        dialog->resize(dialog->size() + QSize(200, 100));
        // Layout work can be queued as events, so they are delivered before the second
        // measurement; without this the old geometry might be read.
        QApplication::processEvents();
        size1 = dialog->size();
        view1 = view->geometry();
        area1 = area->geometry();
        acquire1 = acquire->geometry();
        if (bar) bar1 = bar->geometry();
        dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(RunCcdSetup(content), 1);
    // The pane is expected to hold this literal text, not a time of day.
    EXPECT_EQ(clock, QStringLiteral("HH:MM"));
    // The view takes the whole growth in both directions, while the two checks below expect the
    // area to move only sideways and the button only down.
    EXPECT_EQ(view1.size(), view0.size() + QSize(200, 100));
    EXPECT_EQ(area1.topLeft(), area0.topLeft() + QPoint(200, 0));
    EXPECT_EQ(acquire1.topLeft(), acquire0.topLeft() + QPoint(0, 100));
    // QRect::bottom() is top + height - 1, so in a window 500 pixels high a bar that touches the
    // lower edge ends at 499.
    EXPECT_EQ(bar1.bottom(), size1.height() - 1);
    EXPECT_EQ(bar1.width(), size1.width());
}

// A failed step is a box without a caption; the controller's readiness
// answers carry the warning icon, the other failures none.
TEST(CcdSetupWindowTest, AFailedStepShowsItsTextWithoutACaption) {
    kestrola::ui::testing::ensureApp();
    std::vector<MessageBoxRecord> boxes;
    SetMessageBoxLogger([&](const MessageBoxRecord& box) { boxes.push_back(box); });
    // The order matters: the type check at the end treats the first two entries as readiness
    // answers and the third as another kind of failure.
    const std::u16string answers[] = {u"Controller Not Ready!!", u"Ready For Acquisition Failed",
                                      u"Failed to Define Area"};
    size_t next = 0;
    CcdSetupContent content;
    content.texts = {{u"caption", u"Setup - [CCD1]"}, {u"mode", u"Scan"}};
    content.act = [&](const std::u16string& action, const std::u16string&) {
        // Only "Acquire" uses up an answer; other actions get an empty one. The script must not
        // click Acquire more often than there are answers, since next is not bounded.
        return action == u"Acquire" ? answers[next++] : std::u16string();
    };
    kestrola::ui::testing::whenShown("ccdSetup", [&](QDialog* dialog) {
        auto* acquire = dialog->findChild<QPushButton*>(QStringLiteral("acquire"));
        for (size_t i = 0; i < std::size(answers); ++i) acquire->click();
        dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    EXPECT_EQ(RunCcdSetup(content), 2);
    SetMessageBoxLogger(nullptr);
    ASSERT_EQ(boxes.size(), 3u);
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, answers[i]);
        EXPECT_EQ(boxes[i].caption, u"");
        EXPECT_EQ(boxes[i].type, i < 2 ? 0x30u : 0u);
    }
}

// An image keeps the proportions of the scales that come with it, centred
// in the view with the background around it.
TEST(CcdSetupWindowTest, TheDataViewDrawsAnImageInTheProportionsOfItsScales) {
    kestrola::ui::testing::ensureApp();
    // The handler captures this by reference, so each click returns the text assigned just before
    // it.
    std::u16string answer;
    CcdSetupContent content;
    content.texts = {{u"caption", u"Setup - [CCD1]"}, {u"mode", u"Image"}};
    content.act = [&](const std::u16string& action, const std::u16string&) {
        return action == u"Acquire" ? answer : std::u16string();
    };
    std::vector<QImage> drawn;
    kestrola::ui::testing::whenShown("ccdSetup", [&](QDialog* dialog) {
        auto* view = dialog->findChild<QWidget*>(QStringLiteral("data"));
        // The sample points and margins below are worked out for a view of exactly 400 x 200.
        view->resize(400, 200);
        for (const char16_t* scales : {u"|400|100", u"|100|100"}) {
            // The 4|2 is matched by eight values, all equal, so the picture is one flat tone. Both
            // answers carry the same data and differ only in the scales at the end, which alone
            // must account for the different shapes.
            answer = std::u16string(u"data:5|5|5|0|4|2|5,5,5,5,5,5,5,5") + scales;
            dialog->findChild<QPushButton*>(QStringLiteral("acquire"))->click();
            // grab() renders the widget at once, so there is no need to wait for a paint event.
            drawn.push_back(view->grab().toImage());
        }
        dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(RunCcdSetup(content), 1);
    ASSERT_EQ(drawn.size(), 2u);
    // qGray runs from 0 to 255, so the midpoint separates the dark image from the lighter
    // background without depending on exact colours.
    const auto dark = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    // Scales of 400 x 100 fit the view at min(400/400, 200/100) = 1, which leaves (200 - 100) / 2
    // = 50 rows free above and below. The point at x = 5 shows that the image reaches the side of
    // the view.
    const QImage& wide = drawn[0];  // 400 x 100 pixels, rows 50 to 149
    EXPECT_FALSE(dark(wide, 200, 20));
    EXPECT_TRUE(dark(wide, 200, 60));
    EXPECT_TRUE(dark(wide, 5, 140));
    EXPECT_FALSE(dark(wide, 200, 180));
    // Scales of 100 x 100 fit at min(400/100, 200/100) = 2, so the height sets the size and (400 -
    // 200) / 2 = 100 columns stay free on each side. Samples at x = 50 and 350 fall in those
    // margins, 110 just inside the image.
    const QImage& square = drawn[1];  // 200 x 200 pixels, columns 100 to 299
    EXPECT_FALSE(dark(square, 50, 100));
    EXPECT_TRUE(dark(square, 110, 100));
    EXPECT_FALSE(dark(square, 350, 100));
}

}  // namespace
