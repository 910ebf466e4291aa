/*
 * Hands the dialog a job that runs runUninstall on the window's own places and program path. The
 * job passes the dialog's setter on for progress and returns how many list lines were refused,
 * printing each to stderr.
 */
#include "tools/uninstall/uninstall_window.h"

#include <cstdio>

namespace kestrola::uninstall {

UninstallWindow::UninstallWindow(Places places, std::filesystem::path program)
    : m_Places(std::move(places)),
      m_Program(std::move(program)),
      m_Dialog([this](const std::function<void(int)>& set) {
          int refused = 0;
          Progress progress;
          progress.set = set;
          progress.refused = [&refused](const std::string& line) {
              ++refused;
              std::fprintf(stderr,
                           "VQUninst: refused a list line outside the folder or too long: %s\n",
                           line.c_str());
          };
          runUninstall(m_Places, progress, m_Program);
          return refused;
      }) {}

}  // namespace kestrola::uninstall
