#pragma once
// Passwords as the modules hand them out and take them in through the tree.

#include <string>

#include "sdk/vq_tree.h"

// A temporary password from the system's random source (80 bits,
// kestrola::os::temporarySecret); empty when the source fails.
std::u16string TemporaryPassword();

// Overwrites a typed text in the tree and removes its node.
void WipeTextNode(const CVQVar& node);
