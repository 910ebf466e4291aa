#pragma once
// The scratch folder of the shared test support, under the name tests written
// before it used (kestrola::os::testing::ScratchFolder). New tests include
// platform/os/testing/scratch_folder.h.

#include "platform/os/testing/scratch_folder.h"

namespace kestrola::os::testing {
using kestrola::testing::ScratchFolder;
}  // namespace kestrola::os::testing
