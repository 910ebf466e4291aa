#include "sdk/vq_command_table.h"

#include <gtest/gtest.h>

#include "platform/os/tests/test_environment.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"

namespace {

int32_t Ping(CVQParList* params, CVQStatus*) {
    const CVQPar value = params ? params->GetParam("Value") : CVQPar();
    return 1000 + (value.m_nKind ? value.GetInt() : 0);
}
int32_t One(CVQParList*, CVQStatus*) {
    return 1;
}
int32_t Two(CVQParList*, CVQStatus*) {
    return 2;
}

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

}  // namespace

TEST(CommandTable, CommandsAreFoundByTheirNameKeyInAnyCase) {
    const CVQCommandTable table{{"Ping", Ping}, {"One", One}, {"Two", Two}};
    CVQParList params("Value", CVQPar(int32_t{5}));
    EXPECT_EQ(table.Run(Key("Ping"), &params, nullptr), 1005);
    EXPECT_EQ(table.Run(Key("PING"), nullptr, nullptr), 1000);
    EXPECT_EQ(table.Run(Key("two"), nullptr, nullptr), 2);
    EXPECT_EQ(table.Run(Key("Three"), nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_TRUE(table.Clashes().empty());
}

TEST(CommandTable, ASecondHandlerOfOneKeyAndAMissingHandlerAreRefused) {
    const CVQCommandTable table{{"One", One}, {"ONE", Two}, {"Empty", nullptr}, {"Two", Two}};
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_EQ(table.Run(Key("one"), nullptr, nullptr), 1);
    EXPECT_EQ(table.Run(Key("Empty"), nullptr, nullptr), E_NOTIMPL);
    ASSERT_EQ(table.Clashes().size(), 2u);
    EXPECT_STREQ(table.Clashes()[0], "ONE");
    EXPECT_STREQ(table.Clashes()[1], "Empty");
}
