#pragma once
// The script editor's window: a fixed-pitch character grid painted from a
// text model the owner keeps (one colour per character, selection, caret),
// with a completion list and a parameter tip beside the caret. Keys go to
// the owner; the view only paints and reports. Qt stays inside.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrola::ui {

class ColorEditView {
public:
    enum Modifier : uint32_t { kControl = 1, kShift = 2 };

    struct Source {
        std::function<int32_t()> lineCount;
        std::function<const std::u16string&(int32_t)> line;
        std::function<const std::vector<uint32_t>&(int32_t)> colours;  // 0x00BBGGRR per character
        // Selection in text order (line, column, line, column); equal ends: none.
        std::function<std::array<int32_t, 4>()> selection;
        std::function<std::array<int32_t, 2>()> caret;  // line, column
        std::function<int32_t()> firstLine;
        std::function<int32_t()> firstColumn;  // unset: 0
    };
    // The pointer in the text area's pixels, as the owner's model measures.
    enum class MouseAction { press, move, release, doubleClick, wheel };
    using MouseHandler = std::function<void(MouseAction action, int32_t x, int32_t y,
                                            uint32_t modifiers, int32_t wheelDelta)>;
    // A scroll bar request: 0 line back, 1 line on, 2 page back, 3 page on,
    // 4 thumb at `position`, 5 to the start, 6 to the end.
    using ScrollHandler = std::function<void(bool vertical, int32_t request, int32_t position)>;
    struct MenuItem {
        uint32_t id = 0;  // 0: a separator
        std::u16string text;
        bool enabled = true;
    };
    using MenuSource = std::function<std::vector<MenuItem>()>;
    using CommandHandler = std::function<void(uint32_t id)>;
    // Cell width, line height and the text area's size, whenever they change.
    using GeometryHandler =
        std::function<void(int32_t cellWidth, int32_t lineHeight, int32_t width, int32_t height)>;
    struct Handlers {
        MouseHandler mouse;
        ScrollHandler scroll;
        MenuSource menu;
        CommandHandler command;
        GeometryHandler geometry;
        std::function<void()> listChosen;  // a double click on a list entry
        // An entry became the selected one, by a click or by setListSelection.
        std::function<void(int32_t index)> listSelected;
        // The keyboard focus went elsewhere (a click outside, another window
        // or tab); not for the view's own context menu.
        std::function<void()> focusLost;
    };
    // A key press: Windows virtual-key code, modifiers and the typed text.
    // Returns true when the owner handled it.
    using KeyHandler =
        std::function<bool(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text)>;

    ColorEditView(Source source, KeyHandler keys, Handlers handlers = {});
    ~ColorEditView();
    ColorEditView(const ColorEditView&) = delete;
    ColorEditView& operator=(const ColorEditView&) = delete;

    // Places the view inside a window of the window layer, filling it.
    void setHostWindow(uint32_t window);
    void resize(int32_t width, int32_t height);
    void show();
    void update();
    // Sends a key press through the window as a user's would (tests, automation).
    void sendKey(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text);

    // Sends a mouse action through the window as a user's would (tests).
    void sendMouse(MouseAction action, int32_t x, int32_t y, uint32_t modifiers = 0,
                   int32_t wheelDelta = 0);
    // Asks for the context menu at a point of the window, as a right click does (tests).
    void sendContextMenu(int32_t x, int32_t y);
    // Takes the keyboard focus away from the view as a click elsewhere does (tests).
    void sendFocusOut();
    // The items the context menu would show now (the window shows them on a
    // right click and hands the chosen one to the command handler).
    std::vector<MenuItem> contextMenuItems() const;
    // Scroll bar ranges, pages and positions; a bar with no range is disabled.
    void setScrollBars(int32_t verticalMax, int32_t verticalPage, int32_t verticalPosition,
                       int32_t horizontalMax, int32_t horizontalPage, int32_t horizontalPosition);
    // Presses a scroll bar as a user's click would (tests).
    void triggerScrollBar(bool vertical, int32_t request);
    std::array<int32_t, 3> scrollBar(bool vertical) const;  // maximum, page, position
    int32_t cellWidth() const;
    int32_t lineHeight() const;

    // Completion list at the caret, sorted; kind 0 marks a method, 1 a
    // property. No entry is chosen until the owner chooses one.
    void showList(const std::vector<std::u16string>& items, const std::vector<int32_t>& kinds);
    void showList(const std::vector<std::u16string>& items);
    void hideList();
    // Moves the shown list and tip below the caret (after a scroll).
    void placeCompletion();
    bool listShown() const;
    std::vector<std::u16string> listItems() const;
    int32_t listSelection() const;
    void setListSelection(int32_t index);
    // Clicks or double-clicks an entry as a user would (tests).
    void clickListItem(int32_t index);
    void doubleClickListItem(int32_t index);
    // Parameter tip below the caret; empty hides it.
    void showTip(const std::u16string& text);
    // The tip of a call: the current piece (0 the name, k parameter k) in bold.
    void showTip(const std::u16string& function, const std::vector<std::u16string>& parameters,
                 int32_t current);
    int32_t tipCurrent() const;
    std::u16string tipText() const;

    // The window as it looks now, as a PNG file.
    bool savePicture(const std::filesystem::path& file);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrola::ui
