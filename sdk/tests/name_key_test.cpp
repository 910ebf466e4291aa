/*
 * Pins exact key values for narrow and wide names, including case folding, sign extension and
 * null.
 */
#include "sdk/name_key.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* name;
    int caseFlag;
    uint32_t key;
};

TEST(NameKey, KnownKeys) {
    // In "Values" the last two letters wrap onto the lowest two bytes: 0x756C6176 + 0x7365 =
    // 0x756CD4DB, and the key bit gives 0x7D6CD4DB.
    const KeyCase cases[] = {
        {"Temp", 0, 0x786D6574u},     {"TEMP", 0, 0x786D6574u},  {"temp", 0, 0x786D6574u},
        {"Temp", 1, 0x786D6554u},     {"Datas", 0, 0x697461D7u}, {"Values", 0, 0x7D6CD4DBu},
        {"Stamp", 0, 0x6D6174E3u},    {"", 0, 0x08000000u},      {"\xE9", 0, 0xFFFFFFE9u},
        {"Temp", 0x100, 0x786D6574u},  // only the low byte of the flag counts
    };
    for (const auto& c : cases) EXPECT_EQ(GetHash(c.name, c.caseFlag), c.key) << c.name;
}

TEST(NameKey, NullNameIsZero) {
    EXPECT_EQ(GetHash(nullptr), 0u);
    EXPECT_EQ(GetHashW(nullptr), 0u);
}

TEST(NameKey, WideTakesUnitsUnsigned) {
    // As a narrow byte the same 0xE9 sign-extends to 0xFFFFFFE9.
    EXPECT_EQ(GetHashW(u"\u00E9"), 0x080000E9u);
    EXPECT_EQ(GetHashW(u"Datas"), GetHash("Datas"));
    EXPECT_EQ(GetHashW(u"TEMP"), 0x786D6574u);
}

}  // namespace
