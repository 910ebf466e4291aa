/*
 * Moves pictures between image files and bitmap objects in the handle table, using Qt's codecs.
 * Saving encodes into memory first and then replaces the file in one step, so a failed encoding
 * leaves an existing file as it was. Loading converts to a 32-bit format and registers a new
 * handle, which lives until it is removed from the table.
 */
#include "platform/ui/image_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "platform/os/files.h"
#include "platform/ui/gdi_objects.h"

namespace kestrola::ui {

namespace {

QByteArray formatFor(const std::string& path, const char* format) {
    if (format) return QByteArray(format).toUpper();
    auto dot = path.find_last_of('.');
    // A path without a dot is written as PNG; "photo.jpeg" becomes "JPG".
    if (dot == std::string::npos) return "PNG";
    QByteArray extension = QByteArray::fromStdString(path.substr(dot + 1)).toUpper();
    if (extension == "JPEG") return "JPG";
    return extension;
}

}  // namespace

bool SaveBitmapFile(HBITMAP handle, const std::string& path, const char* format, int quality,
                    int dotsPerInch) {
    auto bitmap = HandleTable::instance().get<BitmapObject>(handle, HandleKind::Bitmap);
    if (!bitmap || path.empty()) return false;
    QByteArray kind = formatFor(path, format);
    if (kind != "PNG" && kind != "BMP" && kind != "JPG") return false;
    // A QImage copy shares its pixels until changed, so setting the resolution below does not
    // touch the bitmap itself.
    QImage image = bitmap->image;
    if (dotsPerInch > 0) {
        // Image files count dots per metre: 300 dots per inch / 0.0254 = 11811.02, stored as
        // 11811.
        const int perMetre =
            static_cast<int>(std::lround(std::min(dotsPerInch, 100000) / 0.0254));
        image.setDotsPerMeterX(perMetre);
        image.setDotsPerMeterY(perMetre);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, kind.constData(), quality)) return false;
    return os::replaceFileAtomically(
               path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))
        .ok();
}

HBITMAP LoadBitmapFile(const std::string& path, bool keepAlpha) {
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull()) return 0;
    const QImage::Format format =
        keepAlpha && image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    auto bitmap = std::make_shared<BitmapObject>(image.convertToFormat(format));
    return HandleTable::instance().add(bitmap);
}

}  // namespace kestrola::ui
