#pragma once
// The window class, extended style and style a widget's window is made with.

#include <cstdint>
#include <string>

#include "app/gui/widger/widger.h"

struct VQWindowRecipe {
    const char16_t* className = u"static";
    uint32_t exStyle = 0;
    uint32_t style = 0;
};

VQWindowRecipe VQWindowRecipeFor(const CVQWidger& widger, int32_t index);
