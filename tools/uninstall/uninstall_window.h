#pragma once
// The uninstaller's window (platform/ui/uninstall_dialog.h) running the
// uninstall of one installation; a refused list line is said on stderr.

#include <filesystem>

#include "platform/ui/uninstall_dialog.h"
#include "tools/uninstall/uninstall.h"

namespace kestrola::uninstall {

class UninstallWindow {
public:
    UninstallWindow(Places places, std::filesystem::path program);
    void show() { m_Dialog.show(); }
    int exec() { return m_Dialog.exec(); }
    bool done() const { return m_Dialog.done(); }
    QDialog* window() const { return m_Dialog.window(); }

private:
    Places m_Places;
    std::filesystem::path m_Program;
    ui::UninstallDialog m_Dialog;
};

}  // namespace kestrola::uninstall
