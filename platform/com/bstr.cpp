/*
 * Allocates, replaces and frees counted UTF-16 texts, each in one malloc block that holds a 4-byte
 * length, the text and its terminator. The pointers handed out lead past the length, so reading
 * the length or freeing the text first steps back four bytes. BstrScratch lays out its block in
 * the same way but keeps it for the next fill.
 */
#include "platform/com/bstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestrola::com {

namespace {

constexpr size_t kHeader = sizeof(uint32_t);

uint32_t* headerOf(BSTR text) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kHeader);
}

// Room for `bytes` of text plus a two-byte terminator.
BSTR allocateBytes(uint32_t bytes) {
    // Keeps the sum below from wrapping round.
    if (bytes > std::numeric_limits<uint32_t>::max() - kHeader - 4) return nullptr;
    // An odd byte count gets one more zero byte, so the block ends on a whole character: 5 bytes
    // of text take 4 + 5 + 2 + 1 = 12.
    char* block = static_cast<char*>(std::malloc(kHeader + bytes + 2 + (bytes & 1)));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, kHeader);
    char* text = block + kHeader;
    std::memset(text + bytes, 0, 2 + (bytes & 1));
    return reinterpret_cast<BSTR>(text);
}

uint32_t lengthOf(const char16_t* text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const char16_t* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, lengthOf(text));
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
    // Above this limit the doubled length would no longer fit the 32-bit byte count.
    if (length > std::numeric_limits<uint32_t>::max() / 2 - 8) return nullptr;
    BSTR result = allocateBytes(length * 2);
    if (result && text) std::memcpy(result, text, length * sizeof(char16_t));
    // Without a source the characters are zeroed, so the caller gets room to fill in.
    if (result && !text) std::memset(result, 0, length * sizeof(char16_t));
    return result;
}

BSTR SysAllocStringByteLen(const char* bytes, uint32_t length) {
    BSTR result = allocateBytes(length);
    if (result && bytes) std::memcpy(result, bytes, length);
    return result;
}

int SysReAllocString(BSTR* target, const char16_t* text) {
    if (!target) return 0;
    return SysReAllocStringLen(target, text, text ? lengthOf(text) : 0);
}

int SysReAllocStringLen(BSTR* target, const char16_t* text, uint32_t length) {
    if (!target) return 0;
    // The copy is made before the old text is freed, so text may point into *target itself.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return 0;
    SysFreeString(*target);
    *target = fresh;
    return 1;
}

BstrScratch::~BstrScratch() {
    std::free(block_);
}

BSTR BstrScratch::fill(std::u16string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max() / 2 - 8) return nullptr;
    const auto length = static_cast<uint32_t>(text.size());
    if (!block_ || length > capacity_) {
        // Room for at least 63 characters: the first short text takes 4 + 64 * 2 = 132 bytes, and
        // later ones up to that length reuse them.
        const uint32_t capacity = std::max<uint32_t>(length, 63);
        char* block = static_cast<char*>(std::malloc(kHeader + (size_t(capacity) + 1) * 2));
        // On failure the old block and its capacity stay as they were.
        if (!block) return nullptr;
        std::free(block_);
        block_ = block;
        capacity_ = capacity;
    }
    const uint32_t bytes = length * 2;
    std::memcpy(block_, &bytes, kHeader);
    auto text16 = reinterpret_cast<BSTR>(block_ + kHeader);
    if (length) std::memcpy(text16, text.data(), bytes);
    text16[length] = u'\0';
    return text16;
}

void SysFreeString(BSTR text) {
    if (text) std::free(headerOf(text));
}

uint32_t SysStringByteLen(BSTR text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, headerOf(text), kHeader);
    return bytes;
}

uint32_t SysStringLen(BSTR text) {
    // An odd byte length is rounded down: 5 bytes count as 2 characters.
    return SysStringByteLen(text) / 2;
}

}  // namespace kestrola::com
