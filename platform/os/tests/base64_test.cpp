#include "platform/os/base64.h"

#include <gtest/gtest.h>

namespace kestrola::os {

TEST(Base64Test, RoundTripsAndRefusesForeignCharacters) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"user:pa:ss", "dXNlcjpwYTpzcw=="},
                          {std::string("\0\xFF\x80", 3), "AP+A"}};
    for (const Case& c : cases) {
        EXPECT_EQ(encodeBase64(c.bytes), c.text);
        EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(decodeBase64("Zm9v!"), "");
}

}  // namespace kestrola::os
