#pragma once
// The uninstaller's window, "Kestrola6 Uninstall": a progress bar, a line of
// text, "Uninstall" (then "Exit") and "Cancel". Uninstall runs the whole
// uninstall at once; closing or Cancel before it changes nothing.

#include <filesystem>
#include <memory>

#include <QDialog>

#include "tools/uninstall/uninstall.h"

namespace kestrola::uninstall {

class UninstallWindow : public QDialog {
public:
    UninstallWindow(Places places, std::filesystem::path program);
    bool done() const { return m_bDone; }

private:
    void uninstall();

    Places m_Places;
    std::filesystem::path m_Program;
    bool m_bDone = false;
};

}  // namespace kestrola::uninstall
