#pragma once
// The decimal separator of the user's numeric locale (as the environment
// names it; the process's own locale stays English), which the devices and
// the text data files use between the stored '.' and the user's numbers.

#include <optional>
#include <string>

// Up to 100 characters; none when the locale cannot be read.
std::optional<std::string> QVUserDecimalSeparator();
// Test hook: a fixed answer in place of the locale's (none restores it).
void QVSetUserDecimalSeparatorForTests(std::optional<std::string> separator);
