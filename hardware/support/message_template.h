#pragma once
// Message templates as the system's message formatter reads them, used
// without insert arguments: "%n" is a line break ("\r\n"), "%r" a carriage
// return, "%t" a tab, "%0" ends the text, and "%%", "%.", "%!" and "%" plus a
// space stand for that character; any other character after '%' stands for
// itself. An insert ("%1" to "%99") has no argument to take, so the
// formatting fails.

#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> QVExpandMessageTemplate(std::string_view text);
