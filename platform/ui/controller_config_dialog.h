#pragma once
// The "Controller Configuration" dialog: a tab per property page of labelled
// controls in columns (check boxes, drop-down lists with item data, edits,
// static texts, group frames), and the buttons OK, Cancel, Apply and the
// disabled "Save To File" and "Load To File". Every edit goes to the
// handlers at once; Apply runs with the buttons disabled. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrola::ui {

enum class ConfigControlKind { Label, Check, List, Edit, Group };

struct ConfigControl {
    ConfigControlKind kind = ConfigControlKind::Label;
    int32_t id = 0;
    std::u16string label;
    std::u16string text;
    int32_t column = 0;
    std::vector<std::pair<std::u16string, int32_t>> entries;
    int32_t selected = -1;
    bool checked = false;
    bool enabled = true;
    bool readOnly = false;
    bool sameRow = false;  // beside the control before it
};

struct ConfigPage {
    std::u16string title;
    std::vector<ConfigControl> controls;
};

struct ControllerConfigContent {
    std::u16string caption;
    std::vector<ConfigPage> pages;
    std::function<void(size_t page, int32_t id, int32_t value)> changed;
    // Answers the text the edit shows afterwards.
    std::function<std::u16string(size_t page, int32_t id, const std::u16string& text)> editDone;
    std::function<void()> apply;
};

// Modal: 1 (OK) or 2 (Cancel, also the close box).
int32_t RunControllerConfiguration(const ControllerConfigContent& content);

}  // namespace kestrola::ui
