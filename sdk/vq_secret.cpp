/*
 * Makes temporary passwords and erases typed ones, wiping the intermediate copy of the text in
 * both cases.
 */
#include "sdk/vq_secret.h"

#include "platform/os/secret_hash.h"
#include "platform/os/text.h"

std::u16string TemporaryPassword() {
    std::string secret = kestrola::os::temporarySecret();
    std::u16string password = kestrola::os::utf8ToUtf16(secret);
    kestrola::os::wipeSecret(secret);
    return password;
}

void WipeTextNode(const CVQVar& node) {
    if (!node.Exists()) return;
    std::u16string text = node.GetWString().c_str();
    if (!text.empty()) {
        // Blanks of equal length replace the text before Remove, while the node still exists.
        node = std::u16string(text.size(), u' ').c_str();
        kestrola::os::wipeSecret(text);
    }
    node.Remove(1);
}
