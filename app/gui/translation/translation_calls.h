#pragma once
// General call 66 (VQR_TRANSLATE): p1 narrow text, p2 wide buffer of i1
// characters, i2 section key (0: the current module). The buffer always ends
// up holding the result, also when an argument was put back; the answer is 1
// for a result and 0 for a null or empty text or a missing buffer, which is
// then left untouched. Runs without the core lock.

#include "app/gui/translation/translation.h"

class CVQRoot;

// The translator's links to the root: the interface folder, the "SaveLang"
// switch and the current module.
VQTranslatorSetup VQTranslatorSetupFor(CVQRoot& root);

// The translator must outlive the root's use of the call.
void VQRegisterTranslationCalls(CVQRoot& root, CVQTranslator& translator);
