#pragma once
// The drawing scope of the service module's paint hooks: selects a pen,
// brush or text colour from an area's colour and style nodes and restores
// the drawer's previous one at the end of the scope.

#include <cstdint>

#include "sdk/vq_drawer.h"

namespace service {

class DrawScope {
public:
    DrawScope(IVQDrawer* drawer, CVQVar colour, CVQVar style, int32_t defColour, uint32_t kind)
        : m_pDrawer(drawer), m_Colour(colour), m_Style(style), m_nKind(kind) {
        m_hMade = drawer->SelectStyle(&m_Colour, &m_Style, defColour, 0, 0, kind, &m_pSaved);
    }
    ~DrawScope() { m_pDrawer->RestoreStyle(m_nKind, m_hMade, m_pSaved); }
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

private:
    IVQDrawer* m_pDrawer;
    CVQVar m_Colour, m_Style;
    uint32_t m_nKind;
    HGDIOBJ m_hMade = 0;
    void* m_pSaved = nullptr;
};

}  // namespace service
