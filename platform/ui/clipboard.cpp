/*
 * Moves text and pictures between the program and the system clipboard. One helper hands out Qt's
 * clipboard and yields null off the GUI thread, so there the plain setters answer false, the
 * getters answer empty or 0, and clearing does nothing. Text can also be set from another thread,
 * by queueing the write to the GUI thread and waiting for its result. Bitmaps go in and out as
 * handles of the shared handle table.
 */
#include "platform/ui/clipboard.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QClipboard>
#include <QMetaObject>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/ui/application.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

QClipboard* clipboard() {
    if (!isGuiThread()) return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

bool SetClipboardText(const std::u16string& text) {
    QClipboard* board = clipboard();
    if (!board) return false;
    board->setText(toQString(text));
    return true;
}

bool SetClipboardTextFromAnyThread(const std::u16string& text, std::chrono::milliseconds wait) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return false;
    // A queued call could not run while this same thread waits for it, so the GUI thread writes
    // directly.
    if (isGuiThread()) return SetClipboardText(text);
    struct Handover {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        bool result = false;
    };
    // Shared ownership keeps the state alive for a queued call that runs after the caller has
    // timed out and returned.
    auto handover = std::make_shared<Handover>();
    QMetaObject::invokeMethod(
        app,
        [handover, text] {
            // Held through the write: a caller whose time runs out meanwhile must first get the
            // lock back, then finds finished set and returns the real result.
            std::lock_guard guard(handover->lock);
            // The caller gave up: it has reported the clipboard unchanged.
            if (handover->abandoned) return;
            handover->result = SetClipboardText(text);
            handover->finished = true;
            handover->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock guard(handover->lock);
    if (!handover->done.wait_for(guard, wait, [&] { return handover->finished; })) {
        handover->abandoned = true;
        return false;
    }
    return handover->result;
}

std::u16string GetClipboardText() {
    QClipboard* board = clipboard();
    return board ? fromQString(board->text()) : std::u16string();
}

bool SetClipboardBitmap(HBITMAP handle) {
    QClipboard* board = clipboard();
    auto bitmap = HandleTable::instance().get<BitmapObject>(handle, HandleKind::Bitmap);
    if (!board || !bitmap) return false;
    board->setImage(bitmap->image.copy());
    return true;
}

bool SetClipboardPicture(HBITMAP handle, const std::string& svg) {
    if (svg.empty()) return SetClipboardBitmap(handle);
    QClipboard* board = clipboard();
    auto bitmap = HandleTable::instance().get<BitmapObject>(handle, HandleKind::Bitmap);
    if (!board || !bitmap) return false;
    auto* data = new QMimeData;
    // Both formats go into one object, because each new content replaces what the clipboard held
    // before.
    data->setImageData(bitmap->image.copy());
    data->setData(QStringLiteral("image/svg+xml"),
                  QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    board->setMimeData(data);  // the clipboard owns it
    return true;
}

HBITMAP GetClipboardBitmap() {
    QClipboard* board = clipboard();
    if (!board) return 0;
    const QMimeData* data = board->mimeData();
    if (!data || !data->hasImage()) return 0;
    QImage image = board->image();
    if (image.isNull()) return 0;
    return HandleTable::instance().add(
        std::make_shared<BitmapObject>(image.convertToFormat(QImage::Format_RGB32)));
}

void EmptyClipboard() {
    if (QClipboard* board = clipboard()) board->clear();
}

}  // namespace kestrola::ui
