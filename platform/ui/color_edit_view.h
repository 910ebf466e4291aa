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
    };
    // A key press: Windows virtual-key code, modifiers and the typed text.
    // Returns true when the owner handled it.
    using KeyHandler =
        std::function<bool(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text)>;

    ColorEditView(Source source, KeyHandler keys);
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

    // Completion list at the caret; the chosen entry is handed back on Enter.
    void showList(const std::vector<std::u16string>& items);
    void hideList();
    bool listShown() const;
    std::vector<std::u16string> listItems() const;
    int32_t listSelection() const;
    void setListSelection(int32_t index);
    // Parameter tip below the caret; empty hides it.
    void showTip(const std::u16string& text);
    std::u16string tipText() const;

    // The window as it looks now, as a PNG file.
    bool savePicture(const std::filesystem::path& file);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrola::ui
