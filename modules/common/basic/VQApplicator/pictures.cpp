// Pictures of graph areas: the painter of the main program draws the area
// into the pixels of a white bitmap of the picture's size, which is written as PNG, JPEG
// or BMP, or wrapped into an SVG document, or put on the clipboard. Files are
// named by what they hold, written atomically, and any failure (painter,
// encoder, memory) is answered as an error with no file left behind.

#include "modules/common/basic/VQApplicator/pictures.h"

#include <algorithm>
#include <string>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "sdk/vq_picture.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;

std::u16string LowerExtension(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return ext;
}

std::string Base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t b0 = static_cast<uint8_t>(bytes[i]);
        const uint32_t b1 = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
        const uint32_t b2 = i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0;
        const uint32_t word = (b0 << 16) | (b1 << 8) | b2;
        out += kDigits[(word >> 18) & 63];
        out += kDigits[(word >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(word >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[word & 63] : '=';
    }
    return out;
}

// The picture size in pixels from the copy options, or the given size.
void PictureSize(int32_t flags, int32_t sizeX, int32_t sizeY, double* zoom, int32_t* width,
                 int32_t* height, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    int32_t w = kDefaultWidth, h = kDefaultHeight;
    *zoom = 1.0;
    if (flags & 0x40000000) *zoom = static_cast<double>(params["CopyZ"]) / 100.0;
    if (static_cast<uint32_t>(flags) & 0x80000000u) {
        const double dpi = (flags & 0x100000) ? static_cast<double>(params["Resol"]) : 96.0;
        const int32_t old = w;
        w = Round(static_cast<double>(params["CopyX"]) * dpi / 25.4);
        h = Round(static_cast<double>(params["CopyY"]) * dpi / 25.4);
        if (flags & 0x100000) *zoom *= static_cast<double>(w) / std::max(old, 1);
    }
    if (sizeX) w = sizeX;
    if (sizeY) h = sizeY;
    *width = std::clamp(w, 80, 80000);
    *height = std::clamp(h, 80, 80000);
}

// The area drawn by the painter into a new white bitmap; 0 on failure. The
// program's painter cannot see this module's drawing contexts: it draws into
// the bitmap's pixels through the picture call.
HBITMAP DrawArea(const CVQVar& area, int32_t flags, int32_t width, int32_t height, double zoom,
                 int32_t* status, CVQStatus* ctx) {
    namespace ui = kestrola::ui;
    IVQRoot* root = ApplicatorRoot();
    *status = E_FAIL;
    if (!root) return 0;
    uint32_t* bits = nullptr;
    const HBITMAP bitmap = ui::CreateDIBSection32(width, height, &bits);
    if (!bitmap || !bits) {
        if (bitmap) ui::DeleteObject(bitmap);
        root->ShowMessage("Not enough memory", ctx, "", 0, 0, 0, 0, 0);
        *status = E_OUTOFMEMORY;
        return 0;
    }
    // A bitmap cannot be transparent: it is always filled white first.
    std::fill_n(bits, static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    const uint32_t paintFlags = (static_cast<uint32_t>(flags) & 0x1FFFFFFFu) | 0x2 | 0x200;
    CVQVar path = area;
    VQAreaPixels picture{width, height, width * 4, bits};
    *status = root->RootCall(VQR_PAINT_PICTURE, ctx, static_cast<int32_t>(paintFlags), 0, &path,
                             &picture, &zoom, nullptr);
    if (SUCCEEDED(*status) && !picture.drawn) *status = E_NOTIMPL;  // no graph areas
    if (FAILED(*status)) {
        ui::DeleteObject(bitmap);
        return 0;
    }
    return bitmap;
}

int32_t WriteSvg(HBITMAP bitmap, int32_t width, int32_t height, const fs::path& target) {
    kestrola::os::File scratch;
    if (!kestrola::os::createTempFile("picture-", ".png", scratch)) return E_FAIL;
    const fs::path png = scratch.path();
    scratch.close();
    std::string bytes;
    const bool encoded = kestrola::ui::SaveBitmapFile(bitmap, png.string(), "PNG") &&
                         kestrola::os::readWholeFile(png, bytes).ok() && !bytes.empty();
    kestrola::os::removeTempFile(png);
    if (!encoded) return E_FAIL;
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
        w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n<image width=\"" + w +
        "\" height=\"" + h + "\" xlink:href=\"data:image/png;base64," + Base64(bytes) +
        "\"/>\n</svg>\n";
    return kestrola::os::writeWholeFile(target, svg).ok() ? S_OK : E_FAIL;
}

int32_t WritePicture(HBITMAP bitmap, VQPictureKind kind, int32_t width, int32_t height,
                     const fs::path& target) {
    switch (kind) {
        case VQPictureKind::Svg:
            return WriteSvg(bitmap, width, height, target);
        case VQPictureKind::Png:
            return kestrola::ui::SaveBitmapFile(bitmap, target.string(), "PNG") ? S_OK : E_FAIL;
        case VQPictureKind::Jpeg:
            return kestrola::ui::SaveBitmapFile(bitmap, target.string(), "JPG", 100) ? S_OK
                                                                                     : E_FAIL;
        case VQPictureKind::Bmp:
            return kestrola::ui::SaveBitmapFile(bitmap, target.string(), "BMP") ? S_OK : E_FAIL;
        default:
            return E_INVALIDARG;
    }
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
                            int32_t sizeX, int32_t sizeY, CVQStatus* ctx) {
    if (!name || !*name) return E_INVALIDARG;
    const VQPictureKind kind = PictureKindOf(name);
    const fs::path target = ExportTarget(name, ctx);
    // PDF is not offered: the pictures are bitmaps.
    if (target.empty() || kind == VQPictureKind::Unknown || kind == VQPictureKind::Pdf)
        return E_INVALIDARG;
    const CVQVar areaPath = area ? *area : CurrentRoot(ctx)["Areas"][areaID];
    int32_t flags = mode ? *mode : 0;
    if (flags == -1) {
        flags = ModuleParams(ctx)["CopyMode"];
        if (mode) *mode = flags;
    }
    if (!areaPath.Exists()) return E_FAIL;
    int32_t width = 0, height = 0, status = E_FAIL;
    double zoom = 1.0;
    PictureSize(flags, sizeX, sizeY, &zoom, &width, &height, ctx);
    const HBITMAP bitmap = DrawArea(areaPath, flags, width, height, zoom, &status, ctx);
    if (!bitmap) return status;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    status = error ? E_FAIL : WritePicture(bitmap, kind, width, height, target);
    kestrola::ui::DeleteObject(bitmap);
    return status;
}

int32_t CopyAreaPicture(const CVQVar& area, int32_t flags, int32_t, CVQStatus* ctx) {
    if (!area.Exists()) return E_FAIL;
    int32_t width = 0, height = 0, status = E_FAIL;
    double zoom = 1.0;
    PictureSize(flags, 0, 0, &zoom, &width, &height, ctx);
    const HBITMAP bitmap = DrawArea(area, flags, width, height, zoom, &status, ctx);
    if (!bitmap) return status;
    const bool put = kestrola::ui::SetClipboardBitmap(bitmap);
    kestrola::ui::DeleteObject(bitmap);
    return put ? S_OK : E_FAIL;
}
