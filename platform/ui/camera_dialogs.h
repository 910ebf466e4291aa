#pragma once
// A camera's property pages: its controls (sliders with a number field,
// switches, lists of choices), each change handed at once to the camera so
// the picture follows it, and its frame sizes. OK keeps what is shown and
// names the chosen size; Cancel (also the close box) gives every control
// changed in the dialog its value from before back. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrola::ui {

struct CameraControlRow {
    enum Kind : int32_t { Range = 0, Switch = 1, Choice = 2 };
    uint32_t id = 0;
    std::u16string name;
    Kind kind = Range;
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
    std::vector<std::pair<int32_t, std::u16string>> choices;  // Choice: value, text
};

struct CameraPropertyPages {
    std::u16string caption;
    // The controls' page; empty: none.
    std::vector<CameraControlRow> controls;
    // A control's new value; false when the camera refuses it (the row then
    // shows the value the camera keeps).
    std::function<bool(uint32_t id, int32_t value)> setControl;
    // The format's page; no sizes: none.
    std::u16string pixelFormat;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int32_t currentSize = -1;
};

struct CameraPagesResult {
    int32_t answer = 2;  // 1 OK, 2 Cancel
    int32_t size = -1;   // the chosen entry of sizes on OK, else -1
};

// Modal.
CameraPagesResult RunCameraPropertyPages(const CameraPropertyPages& pages);

// Tests of the callers: the pages are not shown and `answer` gives the
// result (it may call setControl as a user would); empty restores the dialog.
void setCameraPagesAnswerForTests(std::function<CameraPagesResult(const CameraPropertyPages&)> answer);

}  // namespace kestrola::ui
