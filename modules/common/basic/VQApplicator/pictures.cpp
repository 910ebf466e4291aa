// Pictures of graph areas. The painter of the main program draws into a
// device context of its own handle table; until a module can be handed such
// a device (or the root paints an area into a picture on request), drawing
// answers E_NOTIMPL instead of reporting a picture that was never written.

#include "modules/common/basic/VQApplicator/pictures.h"

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;

namespace {

std::u16string LowerExtension(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return ext;
}

}  // namespace

VQPictureKind PictureKindOf(const std::u16string& name) {
    const std::u16string ext = LowerExtension(name);
    if (ext == u".svg" || ext == u".wmf" || ext == u".emf") return VQPictureKind::Svg;
    if (ext == u".pdf") return VQPictureKind::Pdf;
    if (ext == u".png") return VQPictureKind::Png;
    // The second character of the extension decides JPEG, as callers have relied on.
    if (ext.size() >= 2 && ext[1] == u'j') return VQPictureKind::Jpeg;
    if (ext == u".bmp") return VQPictureKind::Bmp;
    return VQPictureKind::Unknown;
}

fs::path ExportTarget(const std::u16string& name, CVQStatus*) {
    if (name.empty() || name == u"." || name == u"..") return {};
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20) return {};
    if (name.find(u"..") != std::u16string::npos) return {};
    std::u16string stored = name;
    const std::u16string ext = LowerExtension(name);
    // Files are named by what they hold: a metafile request is written as SVG.
    if (ext == u".wmf" || ext == u".emf") stored = name.substr(0, name.size() - 4) + u".svg";
    return kestrola::os::userDataFolder() / "EXPORT" / kestrola::os::utf16ToUtf8(stored);
}

int32_t GetPictureForModule(int32_t areaID, CVQVar* area, int32_t* mode, const char16_t* name,
                            int32_t, int32_t, CVQStatus* ctx) {
    if (!name || !*name) return E_INVALIDARG;
    const fs::path target = ExportTarget(name, ctx);
    if (target.empty() || PictureKindOf(name) == VQPictureKind::Unknown) return E_INVALIDARG;
    const CVQVar areaPath = area ? *area : CurrentRoot(ctx)["Areas"][areaID];
    if (mode && *mode == -1) *mode = ModuleParams(ctx)["CopyMode"];
    if (!areaPath.Exists()) return E_FAIL;
    return E_NOTIMPL;
}

int32_t CopyAreaPicture(const CVQVar&, int32_t, int32_t, CVQStatus*) {
    return E_NOTIMPL;
}
