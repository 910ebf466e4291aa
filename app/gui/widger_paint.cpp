// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_show_state.h"

COLORREF CVQWidger::GetBackColor(HWND) { return 0xF5F5F5; }
bool CVQWidger::IsInFrame(HWND) { return false; }
HBRUSH CVQWidger::OnCtlColor(HWND, HDC) { return 0; }
COLORREF CVQWidger::OnEditColor(HWND) { return 0x4B4022; }
void CVQWidger::EraseWidget(HWND, HDC) {}
void CVQWidger::OnPaint(HWND, HDC, const RECT&) {}
void CVQWidger::OnDrawItem(const DRAWITEMSTRUCT&) {}
