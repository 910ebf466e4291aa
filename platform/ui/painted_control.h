#pragma once
// Standard controls that paint through their window procedure: every paint
// sends WM_PAINT with a context over a transparent layer, so that a
// subclassing owner can draw all or part of the control itself. When the
// message reaches the control's own procedure (the owner passed it on), the
// standard look is painted under the layer. Internal.

#include <memory>
#include <utility>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/canvas.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

// Gives draw a device context of window over a transparent layer of the given
// size (at least one pixel); returns the layer once the context is gone.
template <class Draw>
std::shared_ptr<BitmapObject> paintLayer(QSize size, HWND window, Draw&& draw) {
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    auto surface = std::make_shared<BitmapObject>(std::move(image));
    auto canvas = std::make_shared<Canvas>(surface, window);
    const HDC dc = HandleTable::instance().add(canvas);
    draw(dc);
    HandleTable::instance().remove(dc);
    canvas.reset();
    return surface;
}

// What the class procedure calls on WM_PAINT.
class RoutedPaint {
public:
    virtual ~RoutedPaint() = default;
    // The standard look is to be painted under what the owner drew.
    virtual void paintStandard() = 0;
};

template <class Base>
class PaintRouted : public Base, public RoutedPaint {
public:
    template <class... Args>
    explicit PaintRouted(WindowObject& window, Args&&... args)
        : Base(std::forward<Args>(args)...), window_(window) {}

    void paintStandard() override { standard_ = true; }

protected:
    // The owner draws into a transparent layer; the standard look, when the
    // procedure chain asked for it, goes under that layer.
    void paintEvent(QPaintEvent* event) override {
        const HWND handle = window_.handle();
        auto surface = paintLayer(this->size(), handle, [&](HDC dc) {
            window_.paintDc = dc;
            standard_ = false;
            SendMessageW(handle, WM_PAINT, 0, 0);
            if (auto object = windowObject(handle)) object->paintDc = 0;  // may be gone
        });
        if (standard_) Base::paintEvent(event);
        QPainter painter(this);
        painter.drawImage(0, 0, surface->image);
    }

private:
    WindowObject& window_;
    bool standard_ = false;
};

}  // namespace kestrola::ui
