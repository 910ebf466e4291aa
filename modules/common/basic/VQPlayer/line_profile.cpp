// The line intensity profile along the length cursor of an image area.

#include "declare.h"

int32_t CVQManager::PaintAfter(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx) {
    return m_Beter.PaintProfile(dataPath, drawer, ctx);
}

int32_t CVQBeter::AddProfileOptions(IVQWidger*, CVQStatus*) {
    return 0;
}

int32_t CVQBeter::PaintProfile(CVQVar*, IVQDrawer*, CVQStatus*) {
    return 0;
}
