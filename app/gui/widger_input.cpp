// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_input_state.h"

LRESULT CVQWidger::WidgetWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CVQWidger* widger = VQWidger();
    return widger ? widger->WindowProc(window, message, wParam, lParam) : 0;
}
LRESULT CVQWidger::WindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
bool CVQWidger::OnWidgetMessage(UINT, HWND, WPARAM, LPARAM, bool) { return false; }
int32_t CVQWidger::WidgetFromPoint(int32_t, HWND*, int32_t* key, int32_t* word) {
    if (key) *key = -1;
    if (word) *word = -1;
    return 0;
}
int32_t CVQWidger::GetWindowVarKey(HWND, int32_t* key) {
    if (key) *key = -1;
    return 0;
}
void CVQWidger::SelectFrame(HWND) {}
