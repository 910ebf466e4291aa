// A camera's property pages as a person uses them, on the offscreen
// platform: each change goes to the camera at once, a refused one shows the
// value the camera keeps, Cancel gives back what the dialog changed, OK
// names the chosen frame size.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "platform/ui/camera_dialogs.h"
#include "platform/ui/tests/test_app.h"

namespace {

using namespace kestrola::ui;

// A camera whose gain refuses odd values.
struct Camera {
    std::map<uint32_t, int32_t> values{{1, 40}, {2, 0}, {3, 1}};
    std::vector<std::pair<uint32_t, int32_t>> writes;
    // The write is noted before the gain check, so refused writes are in the list as well, while
    // values keeps the last accepted number: 61 for the gain returns false and leaves 60.
    bool Set(uint32_t id, int32_t value) {
        writes.emplace_back(id, value);
        if (id == 1 && value % 2) return false;
        values[id] = value;
        return true;
    }
};

// The pages hold the camera by reference, so it must outlive them. In each row the last two
// numbers are the default and the present value; the present ones must match Camera's starting
// values, 40, 0 and 1, as Cancel is checked against those.
CameraPropertyPages Pages(Camera& camera) {
    CameraPropertyPages pages;
    pages.caption = u"Camera 1";
    pages.controls = {
        {1, u"Gain", CameraControlRow::Range, 0, 100, 2, 50, 40, {}},
        {2, u"Auto exposure", CameraControlRow::Switch, 0, 1, 1, 1, 0, {}},
        {3, u"Power line frequency", CameraControlRow::Choice, 0, 2, 1, 2, 1,
         {{0, u"Disabled"}, {1, u"50 Hz"}, {2, u"60 Hz"}}},
    };
    pages.setControl = [&camera](uint32_t id, int32_t value) { return camera.Set(id, value); };
    pages.pixelFormat = u"YUYV";
    pages.sizes = {{1280, 960}, {640, 480}, {320, 240}};
    // An index into sizes, not a width: 1 is 640 by 480. The result's size counts the same way.
    pages.currentSize = 1;
    return pages;
}

class CameraPagesTest : public ::testing::Test {
protected:
    void SetUp() override { kestrola::ui::testing::ensureApp(); }
};

TEST_F(CameraPagesTest, ChangesReachTheCameraAtOnceAndCancelGivesThemBack) {
    Camera camera;
    const CameraPropertyPages pages = Pages(camera);
    int32_t refusedShows = -1;
    kestrola::ui::testing::whenShown("cameraPages", [&](QDialog* d) {
        d->findChild<QSlider*>(QStringLiteral("control1"))->setValue(60);
        auto* number = d->findChild<QSpinBox*>(QStringLiteral("control1Number"));
        EXPECT_EQ(number->value(), 60) << "the number follows the slider";
        number->setValue(61);  // refused by the camera
        // Read right after the refused write, so it shows that the box went back from 61 to 60
        // without any further step.
        refusedShows = number->value();
        d->findChild<QCheckBox*>(QStringLiteral("control2"))->setChecked(true);
        d->findChild<QComboBox*>(QStringLiteral("control3"))->setCurrentIndex(2);
        // Compared before Cancel, while the dialog is still open; afterwards the same map must be
        // back at 40, 0 and 1.
        EXPECT_EQ(camera.values, (std::map<uint32_t, int32_t>{{1, 60}, {2, 1}, {3, 2}}));
        d->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    const CameraPagesResult result = RunCameraPropertyPages(pages);
    EXPECT_EQ(result.answer, 2);
    EXPECT_EQ(result.size, -1);
    EXPECT_EQ(refusedShows, 60) << "a refused value shows what the camera keeps";
    EXPECT_EQ(camera.values, (std::map<uint32_t, int32_t>{{1, 40}, {2, 0}, {3, 1}}));
}

TEST_F(CameraPagesTest, OkKeepsTheChangesAndNamesTheChosenSize) {
    Camera camera;
    const CameraPropertyPages pages = Pages(camera);
    kestrola::ui::testing::whenShown("cameraPages", [&](QDialog* d) {
        // The defaults are 50, 1 and 2, which differ from the start in all three controls, so the
        // final map shows that OK does not restore the old values.
        d->findChild<QPushButton*>(QStringLiteral("defaults"))->click();
        d->findChild<QComboBox*>(QStringLiteral("frameSize"))->setCurrentIndex(2);
        d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    const CameraPagesResult result = RunCameraPropertyPages(pages);
    EXPECT_EQ(result.answer, 1);
    EXPECT_EQ(result.size, 2);
    EXPECT_EQ(camera.values, (std::map<uint32_t, int32_t>{{1, 50}, {2, 1}, {3, 2}}));
}

TEST_F(CameraPagesTest, TheAnswerHookStandsInForThePages) {
    Camera camera;
    // The hook writes through setControl, as the real dialog does, so 20 has to arrive in the
    // camera.
    setCameraPagesAnswerForTests([](const CameraPropertyPages& p) {
        p.setControl(1, 20);
        return CameraPagesResult{1, 0};
    });
    const CameraPagesResult result = RunCameraPropertyPages(Pages(camera));
    // The hook outlives the call, so it is taken out here; left in place it would answer for the
    // pages in later tests too.
    setCameraPagesAnswerForTests(nullptr);
    EXPECT_EQ(result.answer, 1);
    EXPECT_EQ(result.size, 0);
    EXPECT_EQ(camera.values[1], 20);
}

}  // namespace
