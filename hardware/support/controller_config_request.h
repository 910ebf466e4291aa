#pragma once
// The "Controller Configuration" dialog as the hardware layer describes it
// to the prompt: tabbed pages of labelled controls (check boxes, drop-down
// lists with item data, edits, static texts, group frames) in columns, and
// the handlers the dialog calls as the user edits. The page models build it
// (hardware/QVHardware/config); a front end draws it. Qt-free.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class QVConfigControlKind { Label, Check, List, Edit, Group };

struct QVConfigControl {
    QVConfigControlKind kind = QVConfigControlKind::Label;
    int32_t id = 0;
    std::u16string label;  // caption of a check box or group, label before a list or edit
    std::u16string text;   // a static's or an edit's text
    int32_t column = 0;
    std::vector<std::pair<std::u16string, int32_t>> entries;  // list texts and item data
    int32_t selected = -1;                                    // list entry index, -1 none
    bool checked = false;
    bool enabled = true;
    bool readOnly = false;
    bool digitsOnly = false;
    bool sameRow = false;  // beside the control before it
};

struct QVConfigPageContent {
    std::u16string title;
    std::vector<QVConfigControl> controls;
};

struct QVControllerConfigRequest {
    std::u16string caption = u"Controller Configuration";
    std::vector<QVConfigPageContent> pages;
    // A check box clicked (0 or 1) or a list's selection (its item data).
    std::function<void(size_t page, int32_t id, int32_t value)> changed;
    // An edit that lost the focus, with its text: answers the text the edit
    // shows afterwards (what the page holds once the component has taken
    // the change, so an edit never keeps a value nobody stored).
    std::function<std::u16string(size_t page, int32_t id, const std::u16string& text)> editDone;
    // "Apply"; the dialog's buttons are disabled while it runs.
    std::function<void()> apply;
};
