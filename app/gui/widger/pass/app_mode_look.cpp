// What the painters read of the interface settings of the last build.
#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/pass/gui_build_state.h"

int32_t CVQGuiBuild::MenuRadius() const {
    return m_pState->menuRadius;
}

const CVQDraw& CVQGuiBuild::MainScheme() const {
    return m_pState->mainScheme;
}

const CVQDraw& CVQGuiBuild::PopupScheme() const {
    return m_pState->popupScheme;
}

void CVQGuiBuild::SetSchemes(const CVQDraw& main, const CVQDraw& popup) {
    m_pState->mainScheme = main;
    m_pState->popupScheme = popup;
}
