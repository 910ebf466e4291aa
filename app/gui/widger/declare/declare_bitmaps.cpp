// Images of widgets by name, from the BITMAPS folder of the install tree.
#include <string>

#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"

namespace {

// Names come from modules and scripts: a name never leaves the BITMAPS folder.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name.find(':') != std::string::npos) return false;
    if (name.front() == '\\' || name.front() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("\\/", start);
        const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

bool HasImageExtension(const std::string& name) {
    const std::string lower = kestrola::os::toLowerCp1252(name);
    const auto endsWith = [&](const char* ending) {
        const std::string tail(ending);
        return lower.size() > tail.size() &&
               lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith(".png") || endsWith(".bmp");
}

HBITMAP LoadFromBitmaps(const std::string& file) {
    const auto path = kestrola::os::mapPath("BITMAPS\\" + file);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return 0;
    return kestrola::ui::LoadBitmapFile(path.string());
}

}  // namespace

VQDeclareState::~VQDeclareState() {
    for (const auto& [name, bitmap] : bitmaps)
        if (bitmap) kestrola::ui::DeleteObject(bitmap);
}

HBITMAP CVQDeclarations::LoadWidgetBitmap(const char* name) {
    if (!name || !*name) return 0;
    const std::string key = kestrola::os::toLowerCp1252(name);
    auto& cache = m_pState->bitmaps;
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    const std::string file(name);
    HBITMAP bitmap = 0;
    if (IsPlainName(file)) {
        if (HasImageExtension(file)) bitmap = LoadFromBitmaps(file);
        if (!bitmap) bitmap = LoadFromBitmaps(file + ".png");
        if (!bitmap) bitmap = LoadFromBitmaps(file + ".bmp");
    }
    // A missing image is remembered too, so it is not searched for on every pass;
    // the cache also makes this line appear once per name.
    if (!bitmap)
        kestrola::os::logf(kestrola::os::LogLevel::debug, "widgets",
                           "no picture \"%s\" in BITMAPS (.png or .bmp)", name);
    cache.emplace(key, bitmap);
    return bitmap;
}
