#include "platform/os/message_box_buttons.h"

#include <array>
#include <vector>

#include "platform/os/win_constants.h"

namespace kestrola::os {

namespace {

// Indexed by MB_OK ... MB_CANCELTRYCONTINUE.
const std::array<std::vector<int32_t>, 7> kButtons = {{
    {IDOK},
    {IDOK, IDCANCEL},
    {IDABORT, IDRETRY, IDIGNORE},
    {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO},
    {IDRETRY, IDCANCEL},
    {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
}};

}  // namespace

std::span<const int32_t> messageBoxButtons(uint32_t type) {
    const uint32_t index = type & MB_TYPEMASK;
    return index < kButtons.size() ? kButtons[index] : kButtons[MB_OK];
}

size_t messageBoxDefaultIndex(uint32_t type) {
    const size_t index = (type & MB_DEFMASK) >> 8;
    return index < messageBoxButtons(type).size() ? index : 0;
}

int32_t messageBoxDefaultAnswer(uint32_t type) {
    return messageBoxButtons(type)[messageBoxDefaultIndex(type)];
}

}  // namespace kestrola::os
