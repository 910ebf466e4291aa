#pragma once
// The child half of a test that runs part of its work in a fresh process of
// the same test program. The parent starts /proc/self/exe with `variable` set
// and --gtest_filter=<Fixture>.<Name>; the child half is registered only in
// such a process, so a normal run neither lists nor skips it.
//
//   KESTROLA_CHILD_TEST_F(MyFixture, ChildHalf, "KESTROLA_MY_CHILD") {
//       ... the fixture's members, as in a TEST_F ...
//   }

#include <gtest/gtest.h>

#include <cstdlib>

#define KESTROLA_CHILD_TEST_F(fixture, name, variable)                                     \
    class fixture##_##name##_ChildTest : public fixture {                                  \
    public:                                                                                \
        void TestBody() override;                                                          \
    };                                                                                     \
    [[maybe_unused]] static const bool fixture##_##name##_child_registered = [] {          \
        if (std::getenv(variable))                                                         \
            ::testing::RegisterTest(#fixture, #name, nullptr, nullptr, __FILE__, __LINE__, \
                                    []() -> fixture* {                                     \
                                        return new fixture##_##name##_ChildTest;           \
                                    });                                                    \
        return true;                                                                       \
    }();                                                                                   \
    void fixture##_##name##_ChildTest::TestBody()
