#include "platform/ui/control_colours.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/canvas.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

COLORREF ControlColourAnswer::background() const {
    if (brush != kUntouched) return brush;
    if (backMode == OPAQUE && back != kUntouched) return back;
    return kUntouched;
}

namespace {

COLORREF brushColour(HBRUSH brush) {
    if (brush == 0) return ControlColourAnswer::kUntouched;
    auto object = HandleTable::instance().get<BrushObject>(brush, HandleKind::Brush);
    if (!object) return ControlColourAnswer::kUntouched;
    if (object->hatch == BrushObject::kNull) return ControlColourAnswer::kHollow;
    const COLORREF colour = GetSolidBrushColor(brush);
    return colour == CLR_INVALID ? ControlColourAnswer::kUntouched : colour;
}

}  // namespace

ControlColourAnswer AskParentForColours(HWND control, UINT message) {
    ControlColourAnswer answer;
    const HWND parent = GetParent(control);
    if (parent == 0) return answer;
    // A context of the control over a pixel of its own: the parent may draw
    // into it without touching anything that shows.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    auto canvas =
        std::make_shared<Canvas>(std::make_shared<BitmapObject>(std::move(pixel)), control);
    canvas->setTextColour(ControlColourAnswer::kUntouched);
    canvas->setBackColour(ControlColourAnswer::kUntouched);
    const HDC dc = HandleTable::instance().add(canvas);
    if (dc == 0) return answer;
    const auto brush = static_cast<HBRUSH>(
        SendMessageW(parent, message, static_cast<WPARAM>(dc), static_cast<LPARAM>(control)));
    answer.text = canvas->textColour();
    answer.back = canvas->backColour();
    answer.backMode = canvas->backMode();
    answer.brush = brushColour(brush);
    HandleTable::instance().remove(dc);
    return answer;
}

ControlColours::ControlColours(HWND control, QWidget* widget, QWidget* painted,
                               MessageChooser message, ControlColourRoles roles)
    : QObject(widget),
      control_(control),
      widget_(widget),
      painted_(painted ? painted : widget),
      message_(std::move(message)),
      roles_(std::move(roles)),
      original_(widget->palette()),
      originalFill_(widget->autoFillBackground()) {
    // Buttons fill with their face colour by default; the answer is the colour around it.
    if (roles_.fillsBackground) widget->setBackgroundRole(QPalette::Window);
    painted_->installEventFilter(this);
}

bool ControlColours::stillOurs() const {
    auto object = windowObject(control_);
    return object && widget_ && object->widget == widget_;
}

bool ControlColours::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || watched != painted_ || asking_ || !stillOurs())
        return false;
    asking_ = true;  // a parent that repaints the control from its answer asks nothing more
    const ControlColourAnswer answer = AskParentForColours(control_, message_());
    asking_ = false;
    if (answer == last_ || !stillOurs()) return false;
    last_ = answer;
    apply(answer);
    fillFirstPaint(event);
    return false;
}

void ControlColours::apply(const ControlColourAnswer& answer) {
    QPalette palette = original_;
    bool fill = originalFill_;
    if (answer.text != ControlColourAnswer::kUntouched) {
        const QColor text = toQColor(answer.text);
        for (QPalette::ColorRole role : roles_.text) {
            palette.setColor(QPalette::Active, role, text);
            palette.setColor(QPalette::Inactive, role, text);
        }
    }
    const COLORREF background = answer.background();
    if (background == ControlColourAnswer::kHollow) {
        if (roles_.fillsBackground) fill = false;
    } else if (background != ControlColourAnswer::kUntouched) {
        const QColor colour = toQColor(background);
        for (QPalette::ColorRole role : roles_.background) palette.setColor(role, colour);
        if (roles_.fillsBackground) fill = true;
    }
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(fill);
}

// Qt filled an auto-filled background with the old palette before this paint
// reached the filter; the new background is painted under the control now.
void ControlColours::fillFirstPaint(QEvent* event) {
    if (!painted_->autoFillBackground()) return;
    QPainter painter(painted_);
    painter.fillRect(static_cast<QPaintEvent*>(event)->rect(),
                     painted_->palette().brush(painted_->backgroundRole()));
}

void FollowParentColours(HWND control, QWidget* widget, QWidget* painted,
                         ControlColours::MessageChooser message, ControlColourRoles roles) {
    if (!widget || control == 0) return;
    new ControlColours(control, widget, painted, std::move(message), std::move(roles));
}

}  // namespace kestrola::ui
