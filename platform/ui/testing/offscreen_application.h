#pragma once
// Tests that need the toolkit (clipboard, dialogs) include this: one
// application on the offscreen platform (unless the environment names
// another) for the whole test program, made before the first test.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"

namespace kestrola::testing {

class OffscreenApplication : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        kestrola::ui::ensureApplication();
    }
};

inline ::testing::Environment* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

}  // namespace kestrola::testing
