#pragma once
// The modeless windows of the hardware components, one per id: made when
// first shown and again after their user closed them; a window that is up
// is brought to the front as it stands. GUI thread only.

#include <cstdint>
#include <functional>

class QDialog;

namespace kestrola::ui {

// The window `id`: `make` builds a new one (not yet shown) when none is up.
// Returns the window shown.
QDialog* ShowComponentWindow(uint64_t id, const std::function<QDialog*()>& make);
// Closes and deletes the window `id`, when there is one.
void HideComponentWindow(uint64_t id);

}  // namespace kestrola::ui
