#pragma once
// One QApplication for the whole test program (offscreen platform).

#include "platform/ui/application.h"

namespace kestrola::ui::testing {

inline void ensureApp() {
    ensureApplication();
}

}  // namespace kestrola::ui::testing
