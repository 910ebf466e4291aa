// Images of widgets by name, from the BITMAPS folder of the install tree,
// replaced by the copies of the skin in use.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/root.h"
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/show/skin.h"
#include "app/gui/widger/widger.h"
#include "platform/os/case_compare.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/image_list.h"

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

// Every picture here comes from the BITMAPS folder, which is the main
// program's: a skin keeps its copies in the program's folder of the skin.
constexpr char kProgramFolder[] = "Kestrola";

std::string WithoutImageExtension(const std::string& name) {
    return HasImageExtension(name) ? name.substr(0, name.size() - 4) : name;
}

// The skin's copy "SKINS\<n>\Kestrola\<name>.bmp" replaces the picture (the
// alternate set's number first, then the plain one); the ".png" beside it is
// what image buttons draw in its place.
HBITMAP SkinCopy(const std::string& name, int32_t skin, bool alternate, HBITMAP loaded,
                 CVQSkin& painter) {
    const std::string base = WithoutImageExtension(name);
    std::vector<int32_t> numbers;
    if (alternate) numbers.push_back(skin + 16);
    numbers.push_back(skin);
    for (const int32_t number : numbers) {
        const std::string folder =
            "BITMAPS\\SKINS\\" + std::to_string(number) + "\\" + kProgramFolder + "\\" + base;
        const auto copy = kestrola::os::mapCheckedPath(folder + ".bmp");
        std::error_code error;
        if (!copy || !std::filesystem::is_regular_file(*copy, error)) continue;
        const HBITMAP skinned = kestrola::ui::LoadBitmapFile(copy->string());
        if (!skinned) continue;
        if (loaded) kestrola::ui::DeleteObject(loaded);
        if (const auto twin = kestrola::os::mapCheckedPath(folder + ".png"))
            painter.LoadImage(skinned, twin->string());
        return skinned;
    }
    return loaded;
}

// Pictures are kept per skin: after a change of skin the next look-up finds
// that skin's copies, and windows still showing the earlier pictures keep
// live ones.
std::string BitmapKey(const char* name, int32_t skin, bool alternate) {
    std::string key = kestrola::os::toLowerCp1252(name);
    if (skin != 0) key += "|" + std::to_string(skin) + (alternate ? "+" : "");
    return key;
}

// A script's pictures lie beside the scripts; each script has its own.
HBITMAP LoadFromScripts(const std::string& name, int32_t script,
                        std::unordered_map<std::string, HBITMAP>& cache) {
    const std::string key = kestrola::os::toLowerCp1252(name) + "|script " + std::to_string(script);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    HBITMAP bitmap = 0;
    if (IsPlainName(name)) {
        const auto path = kestrola::os::mapPath("SCRIPTS\\" + name + ".bmp");
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            bitmap = kestrola::ui::LoadBitmapFile(path.string());
    }
    if (!bitmap)
        kestrola::os::logf(kestrola::os::LogLevel::debug, "widgets",
                           "no picture \"%s\" in SCRIPTS (.bmp)", name.c_str());
    cache.emplace(key, bitmap);
    return bitmap;
}

bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

}  // namespace

VQDeclareState::~VQDeclareState() {
    for (const auto& [name, bitmap] : bitmaps)
        if (bitmap) kestrola::ui::DeleteObject(bitmap);
    for (const HBITMAP bitmap : retiredBitmaps) kestrola::ui::DeleteObject(bitmap);
    if (tabImageList) kestrola::ui::ImageList_Destroy(tabImageList);
}

HBITMAP CVQDeclarations::LoadWidgetBitmap(const char* name) {
    if (!name || !*name) return 0;
    if (const int32_t script = m_ScriptBitmaps.load(); script != 0)
        return LoadFromScripts(name, script, m_pState->bitmaps);
    const int32_t skin = m_Widger.Build().Skin();
    const bool alternate = skin != 0 && (m_Widger.Build().SkinMode() & VQSKIN_ALTERNATE_SET);
    const std::string key = BitmapKey(name, skin, alternate);
    auto& cache = m_pState->bitmaps;
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    const std::string file(name);
    HBITMAP bitmap = 0;
    if (IsPlainName(file)) {
        if (HasImageExtension(file)) bitmap = LoadFromBitmaps(file);
        if (!bitmap) bitmap = LoadFromBitmaps(file + ".png");
        if (!bitmap) bitmap = LoadFromBitmaps(file + ".bmp");
        if (skin != 0) bitmap = SkinCopy(file, skin, alternate, bitmap, m_Widger.Painting().Skin());
    }
    // A missing image is remembered too, so it is not searched for on every pass;
    // the cache also makes this line appear once per name.
    if (!bitmap)
        kestrola::os::logf(kestrola::os::LogLevel::debug, "widgets",
                           "no picture \"%s\" in BITMAPS (.png or .bmp)", name);
    cache.emplace(key, bitmap);
    return bitmap;
}

void CVQDeclarations::SaveSkinBitmap(const CVQWid& widget, const char* image) {
    namespace fs = std::filesystem;
    CVQWidgetInput& input = m_Widger.Input();
    if (!image || !*image || !widget.m_hWnd || input.DroppedPictureWindow() != widget.m_hWnd)
        return;
    const int32_t skin = m_Widger.Build().Skin();
    const bool alternate = skin != 0 && (m_Widger.Build().SkinMode() & VQSKIN_ALTERNATE_SET);
    auto& cache = m_pState->bitmaps;
    const auto cached = cache.find(BitmapKey(image, skin, alternate));
    if (skin == 0 || cached == cache.end() || !IsPlainName(image)) return;
    const std::string folder = "BITMAPS\\SKINS\\" + std::to_string(alternate ? skin + 16 : skin) +
                               "\\" + kProgramFolder + "\\" + WithoutImageExtension(image);
    const auto bmp = kestrola::os::mapCheckedPath(folder + ".bmp", kestrola::os::PathAccess::write);
    const auto png = kestrola::os::mapCheckedPath(folder + ".png", kestrola::os::PathAccess::write);
    if (!bmp || !png) return;
    const std::u16string chosen = input.DroppedPictureFile();
    const std::u16string lowered = kestrola::os::toLowerUtf16(chosen);
    const fs::path source(kestrola::os::utf16ToUtf8(chosen));
    // A copy replaces the earlier one only when whole.
    std::string reason;
    const auto copyTo = [&](const fs::path& target) {
        std::string bytes;
        kestrola::os::IoStatus status = kestrola::os::readWholeFile(source, bytes);
        if (status.ok()) status = kestrola::os::replaceFileAtomically(target, bytes);
        if (!status.ok()) reason = status.message;
        return status.ok();
    };
    std::error_code error;
    bool done = true;
    fs::create_directories(bmp->parent_path(), error);
    if (Contains(lowered, u"/empty.") || Contains(lowered, u"\\empty.")) {
        // The built-in picture shows again.
        fs::remove(*png, error);
        fs::remove(*bmp, error);
    } else if (Contains(lowered, u".png")) {
        done = CVQSkin::ConvertImage(source.string(), bmp->string(), "image/bmp") && copyTo(*png);
    } else {
        done = copyTo(*bmp);
    }
    input.ClearDroppedPicture();
    if (!done) {
        const std::string text = "The picture \"" + source.string() +
                                 "\" cannot replace the image \"" + image + "\" of the skin" +
                                 (reason.empty() ? std::string() : ": " + reason) + ".";
        m_Widger.Root().ReportError("Skin", 0, text.c_str(), 0, 0, m_Widger.Context(0), 0);
        return;
    }
    // Every picture is looked up again and every image set anew; the
    // pictures windows show now stay alive.
    for (const auto& [name, bitmap] : cache)
        if (bitmap) m_pState->retiredBitmaps.push_back(bitmap);
    cache.clear();
    m_Widger.Build().RequestDeclarationReset();
}
