#pragma once
// The device kinds the wizard configures: class and type, the prefix of
// their unique ids, the ProgID of their component and the interface asked
// for at creation. Only the monochromator, CCD, filter-wheel and laser
// components are part of this system; the others are created by ProgID when
// an installation provides them.

#include <cstdint>

#include "platform/com/guid.h"

struct QVDeviceKind {
    int32_t deviceClass;
    int32_t deviceType;  // 0: any type of the class
    const char16_t* prefix;
    const char16_t* progId;
    kestrola::com::IID typeInterface;
};

// The kind of a class and type, or null (no wizard for it).
const QVDeviceKind* QVFindDeviceKind(int32_t deviceClass, int32_t deviceType);
