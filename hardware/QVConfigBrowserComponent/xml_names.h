#pragma once
// Registry names as XML names and back. A name whose first character comes
// before ':' gets the prefix "XMLnum_", a space becomes "_XMLw_" and a '+'
// "_XMLplus_"; every other character an XML name cannot hold (and ':', which
// would read as a namespace prefix, and the letters of the newer XML name
// classes, which libxml2 refuses to write) becomes "_XMLx" + its hexadecimal
// code + "_", and so does the 'X' of a name's own text that would read back as
// an escape, so no name is lost. Unescaping reverses the four in that order.

#include <string>

namespace kestrola::browser {

std::u16string EscapeXmlName(const std::u16string& name);
std::u16string UnescapeXmlName(const std::u16string& name);

}  // namespace kestrola::browser
