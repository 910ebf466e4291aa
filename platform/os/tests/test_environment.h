#pragma once
// The environment of a test program. Every test program already runs with
// HOME, the XDG folders and TMPDIR in a scratch folder of its own (the shared
// test support, platform/os/testing/user_environment.h, linked into each one),
// so no test reads or writes the user's own documents, settings, registry or
// log. ScopedVariable sets one environment variable for a scope.

#include "platform/os/testing/scoped_variable.h"
#include "platform/os/testing/user_environment.h"

namespace kestrola::os::testing {
using kestrola::testing::ScopedVariable;
}  // namespace kestrola::os::testing
