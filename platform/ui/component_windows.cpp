#include "platform/ui/component_windows.h"

#include <QDialog>
#include <QPointer>

#include <map>

#include "platform/ui/application.h"

namespace kestrola::ui {

namespace {

// Kept past the application's end: a window the toolkit already deleted is
// seen as null.
std::map<uint64_t, QPointer<QDialog>>& componentWindows() {
    static auto* windows = new std::map<uint64_t, QPointer<QDialog>>;
    return *windows;
}

}  // namespace

QDialog* ShowComponentWindow(uint64_t id, const std::function<QDialog*()>& make) {
    ensureApplication();
    QPointer<QDialog>& window = componentWindows()[id];
    if (!window || !window->isVisible()) {
        delete window.data();
        window = make();
        if (!window) return nullptr;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window.data();
}

void HideComponentWindow(uint64_t id) {
    const auto found = componentWindows().find(id);
    if (found == componentWindows().end()) return;
    delete found->second.data();
    componentWindows().erase(found);
}

}  // namespace kestrola::ui
