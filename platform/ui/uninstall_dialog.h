#pragma once
// The uninstaller's window, "Kestrola6 Uninstall": a progress bar, a line of
// text, "Uninstall" (then "Exit") and "Cancel". Uninstall runs the whole
// uninstall at once; closing or Cancel before it changes nothing. GUI thread
// only.

#include <functional>
#include <memory>

class QDialog;

namespace kestrola::ui {

class UninstallDialog {
public:
    // run does the uninstall, telling its progress in percent, and answers
    // how many lines of the file list it refused.
    using Run = std::function<int(const std::function<void(int percent)>& progress)>;

    explicit UninstallDialog(Run run);
    ~UninstallDialog();
    UninstallDialog(const UninstallDialog&) = delete;
    UninstallDialog& operator=(const UninstallDialog&) = delete;

    void show();
    // Modal: 1 after "Exit", 0 after Cancel or the close box.
    int exec();
    // Whether the uninstall ran.
    bool done() const;
    // The window itself, for tests that look at it.
    QDialog* window() const;

private:
    struct Window;
    std::unique_ptr<Window> m_pWindow;
};

}  // namespace kestrola::ui
