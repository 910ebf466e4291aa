// Pictures of graph areas. The vector route asks the main program to paint
// the area onto an SVG or PDF document (lines and text stay vectors); the
// bitmap route, for large image and map areas or when the options ask for
// it, has the painter draw into the pixels of a white bitmap, which is
// written as PNG, JPEG or BMP or embedded in an SVG or PDF document. Files
// are named by what they hold, written atomically, and any failure (painter,
// encoder, memory) is answered as an error with no file left behind.

#include "modules/common/basic/VQApplicator/pictures.h"

#include <algorithm>
#include <string>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "platform/os/base64.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/save_status.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/vector_canvas.h"
#include "sdk/module_utils.h"
#include "sdk/vq_kept_file.h"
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

// Excluding white space: for a 2-D or 3-D view with the option, and a legend
// or a 3-D frame, the painter first measures how far the area's content
// reaches past its plot (a layout pass, nothing drawn), and the picture is
// grown or shrunk by that much for every tile.
void FitToContent(const CVQVar& area, int32_t flags, double zoom, int32_t* width,
                  int32_t* height, CVQStatus* ctx) {
    const int32_t style = area["Style"];
    if (!(style & 3) || (style & 0x200000) || !(flags & 0x40)) return;
    const CVQVar info = CurrentRoot(ctx)["Info"]["Areas"];
    const int32_t m = info["AxisMode"];
    const int32_t k = (style & 2) ? 2 : 1;
    const bool legend = m > 1 ? (style & 0x4000000) != 0
                              : (static_cast<int32_t>(info["AxisStylem"][m * 3 + k]) &
                                 0x10000000) != 0;
    IVQRoot* root = ApplicatorRoot();
    if ((!legend && !(style & 2)) || !root) return;
    RECT record[2] = {{0, 0, 0, 0}, {1, 0, 0, 0}};
    VQAreaPixels picture;
    picture.width = *width;
    picture.height = *height;
    picture.bounds = record;
    CVQVar path = area;
    const uint32_t measure = (static_cast<uint32_t>(flags) & 0x1FFFFFFFu) | 0x82;
    const int32_t status = root->RootCall(VQR_PAINT_PICTURE, ctx, static_cast<int32_t>(measure),
                                          0, &path, &picture, &zoom, nullptr);
    if (FAILED(status) || !picture.drawn) return;
    int64_t columns = 1, rows = 1;
    if (style & 0x40) {
        columns = std::max<int64_t>(record[1].left, 1);
        rows = (area["Datas"].GetSize() + columns - 1) / columns;
    }
    const int64_t w = *width + int64_t{record[0].right - record[0].left} * columns;
    const int64_t h = *height + int64_t{record[0].bottom - record[0].top} * rows;
    // The picture keeps the sizes a picture may have.
    *width = static_cast<int32_t>(std::clamp<int64_t>(w, 80, 80000));
    *height = static_cast<int32_t>(std::clamp<int64_t>(h, 80, 80000));
}

// The picture is filled white: asked for, or no background option set.
bool WhiteBackground(int32_t flags) {
    return (flags & 0x20000000) || (flags & 0x600) == 0;
}

// The painter's flags for a copy mode: its own bits, a picture (0x2), and
// 0x200 when the page is white.
uint32_t PaintFlags(int32_t flags) {
    const uint32_t white = WhiteBackground(flags) ? 0x200u : 0u;
    return (static_cast<uint32_t>(flags) & 0x1FFFFFFFu) | 0x2u | white;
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
    // A bitmap cannot be transparent: it is always filled white first. The
    // painter is told so (0x200) unless the screen colours are asked for,
    // which it paints itself.
    std::fill_n(bits, static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    const uint32_t paintFlags = PaintFlags(flags);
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

// Image and map areas whose data hold 3,001 or more points along axis 1 or 2
// would make vector pictures too large: they go through a bitmap.
bool LargeImageData(const CVQVar& area, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!root) return false;
    const CVQVar items = area["Datas"];
    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    auto large = [&](int32_t item) {
        CVQVar data = datas[static_cast<int32_t>(items[item]["ID"])];
        if (!data.Exists()) return false;
        if (root->GetMatrixSize(&data, nullptr, nullptr, nullptr, nullptr, nullptr) < 2)
            return false;
        for (int32_t axis : {1, 2})
            if (data["Matrix"]["Axis"][axis]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) >=
                3001)
                return true;
        return false;
    };
    const int32_t n = items.GetSize();
    if (static_cast<int32_t>(area["Style"]) & 0x10) {
        for (int32_t i = 0; i < n; ++i)
            if (large(i)) return true;
        return false;
    }
    const int32_t active = area["ActData"];
    return active >= 0 && active < n && large(active);
}

bool BitmapRoute(const CVQVar& area, int32_t flags, int32_t extra, CVQStatus* ctx) {
    const int32_t style = area["Style"];
    const bool raster = (style & 3) != 0 && !(style & 0x200000);
    const bool asked = (extra & 1) || ((style & 1) && !(style & 0x200000) &&
                                       LargeImageData(area, ctx));
    return asked && (raster || (flags & 0x400));
}

// The area painted by the program onto a vector document of the picture's
// size; the document's bytes, or the error.
int32_t DrawVector(const CVQVar& area, VQVectorFormat format, int32_t flags, int32_t width,
                   int32_t height, double zoom, std::string* document, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!root) return E_FAIL;
    VQAreaVector picture;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    // The page is filled white unless a transparent or screen background is asked for.
    picture.fillWhite = WhiteBackground(flags) ? 1 : 0;
    const uint32_t paintFlags = PaintFlags(flags);
    CVQVar path = area;
    int32_t status = root->RootCall(VQR_PAINT_VECTOR, ctx, static_cast<int32_t>(paintFlags), 0,
                                    &path, &picture, &zoom, nullptr);
    if (SUCCEEDED(status) && !picture.drawn) status = E_NOTIMPL;  // no graph areas
    if (SUCCEEDED(status)) *document = std::move(picture.document);
    return status;
}

// A bitmap embedded in a one-page PDF of its size.
int32_t WriteBitmapPdf(HBITMAP bitmap, int32_t width, int32_t height, const fs::path& target) {
    namespace ui = kestrola::ui;
    const HDC dc = ui::CreateVectorDC(ui::VectorFormat::Pdf, width, height, 96, u"");
    if (!dc) return E_OUTOFMEMORY;
    const HDC source = ui::CreateCompatibleDC(0);
    const HGDIOBJ previous = ui::SelectObject(source, bitmap);
    ui::BitBlt(dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
    ui::SelectObject(source, previous);
    ui::DeleteDC(source);
    std::string document;
    const bool ended = ui::EndVectorDocument(dc, &document);
    ui::DeleteDC(dc);
    if (!ended) return E_FAIL;
    return kestrola::os::saveFailureCode(kestrola::os::replaceFileAtomically(target, document));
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
        "\" height=\"" + h + "\" xlink:href=\"data:image/png;base64," + kestrola::os::encodeBase64(bytes) +
        "\"/>\n</svg>\n";
    return kestrola::os::saveFailureCode(kestrola::os::replaceFileAtomically(target, svg));
}

int32_t WritePicture(HBITMAP bitmap, VQPictureKind kind, int32_t width, int32_t height,
                     const fs::path& target, const VQPictureEncoding& encoding) {
    const auto save = [&](const char* format, int32_t quality) {
        return kestrola::ui::SaveBitmapFile(bitmap, target.string(), format, quality,
                                            encoding.dotsPerInch)
                   ? S_OK
                   : E_FAIL;
    };
    switch (kind) {
        case VQPictureKind::Svg:
            return WriteSvg(bitmap, width, height, target);
        case VQPictureKind::Pdf:
            return WriteBitmapPdf(bitmap, width, height, target);
        case VQPictureKind::Png:
            return save("PNG", -1);
        case VQPictureKind::Jpeg:
            return save("JPG", encoding.quality);
        case VQPictureKind::Bmp:
            return save("BMP", -1);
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

int32_t WriteAreaPicture(const CVQVar& area, VQPictureKind kind, int32_t flags, int32_t extra,
                         int32_t sizeX, int32_t sizeY, const fs::path& target, CVQStatus* ctx,
                         const VQPictureEncoding& encoding) {
    if (!area.Exists()) return E_FAIL;
    if (kind == VQPictureKind::Unknown || target.empty()) return E_INVALIDARG;
    int32_t width = 0, height = 0, status = E_FAIL;
    double zoom = 1.0;
    PictureSize(flags, sizeX, sizeY, &zoom, &width, &height, ctx);
    FitToContent(area, flags, zoom, &width, &height, ctx);
    std::error_code error;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    if (error) return E_FAIL;
    const bool vector = kind == VQPictureKind::Svg || kind == VQPictureKind::Pdf;
    if (vector && !BitmapRoute(area, flags, extra, ctx)) {
        std::string document;
        status = DrawVector(area, kind == VQPictureKind::Svg ? VQ_VECTOR_SVG : VQ_VECTOR_PDF, flags,
                            width, height, zoom, &document, ctx);
        if (FAILED(status)) return status;
        return kestrola::os::saveFailureCode(kestrola::os::replaceFileAtomically(target, document));
    }
    const HBITMAP bitmap = DrawArea(area, flags, width, height, zoom, &status, ctx);
    if (!bitmap) return status;
    status = WritePicture(bitmap, kind, width, height, target, encoding);
    kestrola::ui::DeleteObject(bitmap);
    return status;
}

int32_t GetPictureForModule(int32_t areaID, CVQVar* area, int32_t* mode, const char16_t* name,
                            int32_t sizeX, int32_t sizeY, CVQStatus* ctx,
                            const VQPictureTarget& where) {
    if (!name || !*name) return E_INVALIDARG;
    const VQPictureKind kind = PictureKindOf(name);
    fs::path target = ExportTarget(name, ctx);
    if (target.empty() || kind == VQPictureKind::Unknown) return E_INVALIDARG;
    if (where.folder && *where.folder) {
        // The module's own folder, absolute; the name stays a plain one.
        const fs::path folder(kestrola::os::utf16ToUtf8(where.folder));
        if (!folder.is_absolute()) return E_INVALIDARG;
        target = folder / target.filename();
    }
    if (where.written && where.writtenSize > 0) {
        const std::u16string full = kestrola::os::utf8ToUtf16(target.string());
        if (full.size() >= static_cast<size_t>(where.writtenSize)) return E_INVALIDARG;
        std::copy(full.begin(), full.end(), where.written);
        where.written[full.size()] = 0;
    }
    const CVQVar areaPath = area ? *area : CurrentRoot(ctx)["Areas"][areaID];
    int32_t flags = mode ? *mode : 0;
    if (flags == -1) {
        flags = ModuleParams(ctx)["CopyMode"];
        if (mode) *mode = flags;
    }
    if (!areaPath.Exists()) return E_FAIL;
    return WriteAreaPicture(areaPath, kind, flags, 0, sizeX, sizeY, target, ctx);
}

int32_t CopyAreaPicture(const CVQVar& area, int32_t flags, int32_t extra, CVQStatus* ctx) {
    if (!area.Exists()) return E_FAIL;
    int32_t width = 0, height = 0, status = E_FAIL;
    double zoom = 1.0;
    PictureSize(flags, 0, 0, &zoom, &width, &height, ctx);
    FitToContent(area, flags, zoom, &width, &height, ctx);
    // The clipboard gets the vector picture as SVG beside a PNG bitmap for
    // programs that take pictures only.
    std::string svg;
    if (!BitmapRoute(area, flags, extra, ctx)) {
        status = DrawVector(area, VQ_VECTOR_SVG, flags, width, height, zoom, &svg, ctx);
        if (FAILED(status)) return status;
    }
    const HBITMAP bitmap = DrawArea(area, flags, width, height, zoom, &status, ctx);
    if (!bitmap) return status;
    const bool put = kestrola::ui::SetClipboardPicture(bitmap, svg);
    kestrola::ui::DeleteObject(bitmap);
    return put ? S_OK : E_FAIL;
}

namespace {

std::u16string FolderOf(const std::u16string& file) {
    const size_t slash = file.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : file.substr(0, slash + 1);
}

std::u16string WideNode(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return node.GetWString().c_str();
    return kestrola::os::cp1252ToUtf16(node.GetString().c_str());
}

}  // namespace

int32_t SavePictureAsFile(CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!root) return E_FAIL;
    const CVQVar params = ModuleParams(ctx);
    const CVQVar area = ActiveArea(ctx);
    kestrola::ui::FileDialogRequest request;
    request.save = true;
    request.overwritePrompt = true;
    request.initialFolder = WideNode(params["Path"]);
    // A metafile is written as SVG, which is what the file then holds; PDF
    // follows the three types so that the stored choices keep their meaning.
    const bool typed =
        root->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) >= 1;
    if (typed) {
        request.filter =
            u"SVG picture (*.svg)|*.svg|JPEG image (*.jpg)|*.jpg|Bitmap image (*.bmp)|*.bmp|"
            u"PDF document (*.pdf)|*.pdf||";
        request.defaultExtension = u"svg";
        request.filterIndex = std::clamp(params["CopyIndex"].Get(1), 1, 4);
    } else {
        request.filter = u"Picture (*.svg)|*.svg||";
        request.defaultExtension = u"svg";
    }
    if (typed)
        request.initialFolder =
            VQAnnounceFileDialog(root, ctx, VQEV_DIALOG_DATA_SAVE, request.initialFolder);
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    int32_t answer = chosen ? IDOK : IDCANCEL;
    if (typed) {
        std::u16string name = chosen ? *chosen : std::u16string();
        root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_SAVE, &answer,
                       name.data(), nullptr, nullptr);
    }
    // A listener may refuse the choice (a folder the user may not use): a cancel.
    if (!chosen || answer != IDOK) return E_FAIL;
    const VQPictureKind kind = PictureKindOf(*chosen);
    if (kind == VQPictureKind::Unknown) {
        // The user chose the name: a type no picture is written as is told, not dropped.
        VQTellSaveFailure(root, ctx, *chosen, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (typed && kind != VQPictureKind::Png) {
        const int32_t index = kind == VQPictureKind::Svg    ? 1
                              : kind == VQPictureKind::Jpeg ? 2
                              : kind == VQPictureKind::Bmp  ? 3
                                                            : 4;
        params["CopyIndex"] = index;
    }
    params["Path"] = FolderOf(*chosen).c_str();
    const bool foreign = static_cast<int32_t>(area["Module"]) != 0;
    int32_t flags = foreign ? 0 : static_cast<int32_t>(params["CopyMode"]);
    const int32_t extra = foreign ? 0 : static_cast<int32_t>(params["ExtraMode"]);
    // Pictures in bitmap formats have a white background.
    if (kind == VQPictureKind::Jpeg || kind == VQPictureKind::Bmp || kind == VQPictureKind::Png)
        flags = static_cast<int32_t>(static_cast<uint32_t>(flags) | 0x20000000u);
    std::u16string file = *chosen;
    const std::u16string ext = LowerExtension(file);
    if (ext == u".wmf" || ext == u".emf") file = file.substr(0, file.size() - 4) + u".svg";
    // A JPEG at full quality; the resolution the sizes were given at goes
    // into the file.
    VQPictureEncoding encoding;
    if (kind == VQPictureKind::Jpeg) encoding.quality = 100;
    if (flags & 0x100000) encoding.dotsPerInch = std::max(Round(params["Resol"].Get(0.0)), 0);
    const int32_t status = WriteAreaPicture(area, kind, flags, extra, 0, 0,
                                            fs::path(kestrola::os::utf16ToUtf8(file)), ctx,
                                            encoding);
    // The user chose the file: a picture that did not reach it is told.
    VQTellSaveFailure(root, ctx, file, status);
    return status;
}
