/*
 * Keeps lists of equally sized pictures as objects in the shared handle table. Adding cuts a
 * bitmap into transparent-backed copies, and drawing code fetches them by index as images. A
 * handle that names no list gives a neutral answer such as 0, -1 or a null image.
 */
#include "platform/ui/image_list.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <QPainter>

#include "platform/ui/gdi_objects.h"
#include "platform/ui/handle_table.h"

namespace kestrola::ui {

namespace {

class ImageListObject : public HandleObject {
public:
    explicit ImageListObject(QSize size) : HandleObject(HandleKind::ImageList), size(size) {}
    // Fixed at creation, so it is read without the lock; the mutex guards pictures.
    const QSize size;
    std::mutex mutex;
    std::vector<QImage> pictures;
};

std::shared_ptr<ImageListObject> listOf(HIMAGELIST handle) {
    return HandleTable::instance().get<ImageListObject>(handle, HandleKind::ImageList);
}

}  // namespace

HIMAGELIST ImageList_Create(int32_t cx, int32_t cy, uint32_t, int32_t, int32_t) {
    if (cx < 1 || cy < 1) return 0;
    return HandleTable::instance().add(std::make_shared<ImageListObject>(QSize(cx, cy)));
}

int32_t ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP) {
    const auto list = listOf(handle);
    const auto bitmap = HandleTable::instance().get<BitmapObject>(image, HandleKind::Bitmap);
    if (!list || !bitmap) return -1;
    const QImage source = bitmap->image;
    // A 50-pixel bitmap in a list of width 16 gives 3 pictures and its last 2 columns are left
    // out; one of 10 pixels gives 0, raised to 1.
    const int32_t count = std::max(source.width() / list->size.width(), 1);
    // Held over the whole loop, so the pictures of one call get consecutive indexes from first on.
    std::lock_guard lock(list->mutex);
    const auto first = static_cast<int32_t>(list->pictures.size());
    for (int32_t i = 0; i < count; ++i) {
        QImage picture(list->size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, and a smaller source does not cover them all.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.drawImage(QPoint(0, 0), source,
                          QRect(QPoint(i * list->size.width(), 0), list->size));
        // The painter must let go of the picture before it is moved into the list.
        painter.end();
        list->pictures.push_back(std::move(picture));
    }
    return first;
}

int32_t ImageList_GetImageCount(HIMAGELIST handle) {
    const auto list = listOf(handle);
    if (!list) return 0;
    std::lock_guard lock(list->mutex);
    return static_cast<int32_t>(list->pictures.size());
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    if (!listOf(handle)) return 0;
    // Drops the table's reference; a call that already holds the list can still finish with it.
    return HandleTable::instance().remove(handle) ? 1 : 0;
}

QImage imageListPicture(HIMAGELIST handle, int32_t index) {
    const auto list = listOf(handle);
    if (!list || index < 0) return {};
    std::lock_guard lock(list->mutex);
    return static_cast<size_t>(index) < list->pictures.size()
               ? list->pictures[static_cast<size_t>(index)]
               : QImage();
}

QSize imageListSize(HIMAGELIST handle) {
    const auto list = listOf(handle);
    return list ? list->size : QSize();
}

}  // namespace kestrola::ui
