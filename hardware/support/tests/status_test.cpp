#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "hardware/support/com_error.h"
#include "hardware/support/qv_status.h"
#include "platform/os/text.h"

namespace {

TEST(StatusTest, SystemAndGpibCodesBecomeStatuses) {
    EXPECT_EQ(QVStatusFromSystemError(0), S_OK);
    EXPECT_EQ(QVStatusFromSystemError(ETIMEDOUT), static_cast<HRESULT>(0x80070000u + ETIMEDOUT));
    EXPECT_EQ(QVStatusFromSystemError(0x12345u), static_cast<HRESULT>(0x80072345u));
    EXPECT_EQ(QVStatusFromGpibError(6), static_cast<HRESULT>(0x80040306u));
}

TEST(StatusTest, StandardTextsOfStatuses) {
    struct Case {
        HRESULT hr;
        std::u16string text;
    };
    const Case cases[] = {
        {E_FAIL, u"Unspecified error"},
        {E_INVALIDARG, u"The parameter is incorrect."},
        {DISP_E_EXCEPTION, u"Exception occurred."},
        {QVStatusFromSystemError(ENOENT), kestrola::os::utf8ToUtf16(std::strerror(ENOENT))},
        {QVStatusFromGpibError(6), u"IDispatch error #262"},
        {static_cast<HRESULT>(0x80040200u), u"IDispatch error #0"},
        {static_cast<HRESULT>(0x8007FFFFu), u"Unknown error 0x8007FFFF"},
        {static_cast<HRESULT>(0x00040604u), u"Unknown error 0x40604"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVStandardErrorText(c.hr), c.text) << std::hex << static_cast<uint32_t>(c.hr);
    EXPECT_EQ(_com_error(E_POINTER).ErrorMessage(), u"Invalid pointer");
}

}  // namespace
