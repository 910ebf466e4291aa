#include "platform/os/secret_hash.h"

#include <gtest/gtest.h>

namespace {

using kestrola::os::hashSecret;
using kestrola::os::isSecretHash;
using kestrola::os::SecretCost;
using kestrola::os::verifySecret;

TEST(SecretHash, SaltedHashesVerifyOnlyTheirOwnSecret) {
    const std::string first = hashSecret(u"Kennwort-ä1", SecretCost::Least);
    const std::string second = hashSecret(u"Kennwort-ä1", SecretCost::Least);
    ASSERT_TRUE(isSecretHash(first));
    EXPECT_NE(first, second);  // a salt of its own each time
    EXPECT_TRUE(verifySecret(first, u"Kennwort-ä1"));
    EXPECT_TRUE(verifySecret(second, std::string_view("Kennwort-\xC3\xA4" "1")));
    for (const char16_t* wrong : {u"kennwort-ä1", u"Kennwort-a1", u"", u"Kennwort-ä1 "})
        EXPECT_FALSE(verifySecret(first, wrong));
}

TEST(SecretHash, EntriesThatAreNoHashNeverMatch) {
    for (const char* entry : {"", "secret", "$argon2i$v=19$m=8,t=1,p=1$x$y", "$argon2id$broken"}) {
        EXPECT_FALSE(verifySecret(entry, std::string_view(entry))) << entry;
        EXPECT_FALSE(verifySecret(entry, std::string_view("secret"))) << entry;
    }
    EXPECT_FALSE(isSecretHash("secret"));
}

}  // namespace
