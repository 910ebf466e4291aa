// Ini files come from users, older installations and other programs: any
// bytes parse, and what the document writes parses back to the same text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/ini_document.h"

using kestrola::os::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument document = IniDocument::parse(bytes);
    for (const auto& section : document.sectionNames())
        for (const auto& [key, value] : document.entries(section))
            if (document.value(section, key) != value) std::abort();
    const std::string written = document.serialize();
    if (IniDocument::parse(written).serialize() != written) std::abort();
    document.setValue(u"Fuzz", u"Key", u"a\nb");
    if (document.value(u"Fuzz", u"Key") != u"a b") std::abort();
    return 0;
}
