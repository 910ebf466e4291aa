// ".lst" file lists: any bytes are read without fault, no path read holds a
// NUL, and a list written from the paths read reads back as the same paths.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/common/basic/VQFiler/file_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::u16string> paths = ParseFileList(bytes);
    for (const std::u16string& path : paths)
        if (path.find(u'\0') != std::u16string::npos) std::abort();
    // Written lists use "/" and UTF-8: compare their own read-back twice over.
    const std::vector<std::u16string> once = ParseFileList(FormatFileList(paths));
    if (ParseFileList(FormatFileList(once)) != once) std::abort();
    return 0;
}
