#include "platform/os/message_box_buttons.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/os/win_constants.h"

using namespace kestrola::os;

namespace {

std::vector<int32_t> buttonsOf(uint32_t type) {
    const auto buttons = messageBoxButtons(type);
    return {buttons.begin(), buttons.end()};
}

}  // namespace

// The real box lays its buttons out in this order and picks its default by
// position, so the lists and the index must agree with the answers.
TEST(MessageBoxButtons, EveryTypeListsItsButtonsInOrder) {
    const struct {
        uint32_t type;
        std::vector<int32_t> buttons;
    } cases[] = {
        {MB_OK, {IDOK}},
        {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO, {IDYES, IDNO}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
        {0x7, {IDOK}},  // unknown types have OK alone
    };
    for (const auto& c : cases) EXPECT_EQ(buttonsOf(c.type), c.buttons) << c.type;
}

TEST(MessageBoxButtons, DefaultButtonBeyondTheButtonsIsTheFirst) {
    EXPECT_EQ(messageBoxDefaultIndex(MB_CANCELTRYCONTINUE | MB_DEFBUTTON3), 2u);
    EXPECT_EQ(messageBoxDefaultAnswer(MB_CANCELTRYCONTINUE | MB_DEFBUTTON3), IDCONTINUE);
    EXPECT_EQ(messageBoxDefaultIndex(MB_RETRYCANCEL | MB_DEFBUTTON3), 0u);
    EXPECT_EQ(messageBoxDefaultAnswer(MB_RETRYCANCEL | MB_DEFBUTTON3), IDRETRY);
}
