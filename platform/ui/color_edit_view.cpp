/*
 * Shows a coloured, monospaced text editor whose text, colours, caret, selection and scroll
 * position belong to an owner reached through callbacks. The grid widget draws what the source
 * callbacks return, passes keys, mouse, wheel, menu and scroll bar input to the handlers, and
 * repaints to show what they changed. The completion list and the tip are children of the grid,
 * placed just under the caret. The send, click and trigger methods feed made-up input into the
 * same handlers as real input. A host window shows the grid, but the view keeps ownership of it.
 */
#include "platform/ui/color_edit_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

// Red sits in the lowest byte, as in a Windows COLORREF: 0xC08040 gives red 64, green 128 and blue
// 192.
QColor FromColorRef(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt's keys as the Windows virtual keys the owner's tables use.
uint32_t VirtualKey(int key) {
    switch (key) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Delete:
            return 0x2E;
        case Qt::Key_Period:
            return 0xBE;
        default:
            break;
    }
    // Qt numbers these keys by their ASCII codes, as Windows does, so A is 0x41 in both. Keys not
    // covered here give 0, and the owner can tell them apart only by the event's text.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<uint32_t>(key);
    return 0;
}

// Undoes VirtualKey for the listed codes, so a key sent through sendKey reaches the owner with the
// code it started from. Other codes pass unchanged, which is right for letters and digits.
int QtKey(uint32_t vk) {
    switch (vk) {
        case 0x08:
            return Qt::Key_Backspace;
        case 0x09:
            return Qt::Key_Tab;
        case 0x0D:
            return Qt::Key_Return;
        case 0x1B:
            return Qt::Key_Escape;
        case 0x20:
            return Qt::Key_Space;
        case 0x21:
            return Qt::Key_PageUp;
        case 0x22:
            return Qt::Key_PageDown;
        case 0x23:
            return Qt::Key_End;
        case 0x24:
            return Qt::Key_Home;
        case 0x25:
            return Qt::Key_Left;
        case 0x26:
            return Qt::Key_Up;
        case 0x27:
            return Qt::Key_Right;
        case 0x28:
            return Qt::Key_Down;
        case 0x2E:
            return Qt::Key_Delete;
        case 0xBE:
            return Qt::Key_Period;
        default:
            return static_cast<int>(vk);
    }
}

uint32_t ModifiersOf(Qt::KeyboardModifiers m) {
    uint32_t modifiers = 0;
    if (m & Qt::ControlModifier) modifiers |= ColorEditView::kControl;
    if (m & Qt::ShiftModifier) modifiers |= ColorEditView::kShift;
    return modifiers;
}

std::u16string FromQ(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

// The tip is shown as rich text, so an angle bracket or ampersand in a name must be escaped or it
// would be read as formatting.
QString Escaped(const std::u16string& text) {
    return ToQString(text).toHtmlEscaped();
}

// An entry of the completion list: the list is in alphabetical order with
// letter case aside, as the prefix that chooses an entry is matched.
class CompletionItem final : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override {
        const int order = text().compare(other.text(), Qt::CaseInsensitive);
        // Entries that differ only in case are compared again with case, which gives them a fixed
        // order: ABC comes before abc.
        return order != 0 ? order < 0 : text() < other.text();
    }
};

// The two pictures of the completion list: a method and a property.
QIcon KindIcon(int32_t kind) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == 0) {
        painter.setBrush(QColor(128, 0, 128));
        painter.setPen(QColor(64, 0, 64));
        const QPointF diamond[] = {{8, 2}, {14, 8}, {8, 14}, {2, 8}};
        painter.drawPolygon(diamond, 4);
    } else {
        painter.setBrush(QColor(40, 90, 200));
        painter.setPen(QColor(20, 45, 100));
        painter.drawRect(3, 5, 10, 7);
    }
    return QIcon(picture);
}

// Holds references to the callbacks, not copies, so their owner must outlive the widget. It stores
// no text, caret or scroll offset; each paint asks the source again, which is why the input
// methods end in update().
class GridWidget : public QWidget {
public:
    static constexpr int kTextLeft = 10;

    GridWidget(ColorEditView::Source& source, ColorEditView::KeyHandler& keys,
               ColorEditView::Handlers& handlers)
        : source_(source), keys_(keys), handlers_(handlers) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setPointSize(10);
        setFont(font);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::IBeamCursor);
        const QFontMetrics metrics(font);
        // One width serves for every column. Characters are drawn one by one at multiples of it,
        // so columns line up even where a substituted font has glyphs of another width.
        cellWidth_ = metrics.horizontalAdvance(QLatin1Char('M'));
        lineHeight_ = metrics.height();
        ascent_ = metrics.ascent();
        vertical_ = new QScrollBar(Qt::Vertical, this);
        horizontal_ = new QScrollBar(Qt::Horizontal, this);
        for (QScrollBar* bar : {vertical_, horizontal_}) {
            bar->setFocusPolicy(Qt::NoFocus);
            bar->setRange(0, 0);
            bar->setEnabled(false);
            QObject::connect(bar, &QAbstractSlider::actionTriggered,
                             [this, bar](int action) { onScrollAction(bar, action); });
        }
    }
    int cellWidth() const { return cellWidth_; }
    int lineHeight() const { return lineHeight_; }
    QScrollBar* bar(bool vertical) const { return vertical ? vertical_ : horizontal_; }
    // The strips for the scroll bars are kept free even while the bars are disabled, so the text
    // area does not change when scrolling becomes possible. A widget smaller than the bars gives
    // an empty area, not a negative one.
    QRect textArea() const {
        return QRect(0, 0, std::max(0, width() - vertical_->sizeHint().width()),
                     std::max(0, height() - horizontal_->sizeHint().height()));
    }
    int32_t firstColumn() const { return source_.firstColumn ? source_.firstColumn() : 0; }
    void triggerAction(bool vertical, int action) {
        QScrollBar* b = bar(vertical);
        b->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QRect area = textArea();
        vertical_->setGeometry(area.width(), 0, width() - area.width(), area.height());
        horizontal_->setGeometry(0, area.height(), area.width(), height() - area.height());
        // The owner learns the cell size and the text area in pixels here, after each resize, and
        // can work out from them how many lines and columns fit.
        if (handlers_.geometry)
            handlers_.geometry(cellWidth_, lineHeight_, area.width(), area.height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = textArea();
        // WA_OpaquePaintEvent tells Qt that this method covers the whole widget, so everything is
        // filled first, including the corner between the two bars.
        painter.fillRect(rect(), palette().window());
        painter.fillRect(area, Qt::white);
        painter.setClipRect(area);
        const int32_t first = source_.firstLine();
        const int32_t left = firstColumn();
        const int32_t count = source_.lineCount();
        const auto sel = source_.selection();
        for (int32_t line = std::max(0, first); line < count; ++line) {
            const int y = (line - first) * lineHeight_;
            if (y > area.height()) break;
            const std::u16string& text = source_.line(line);
            const std::vector<uint32_t>& colours = source_.colours(line);
            for (size_t i = static_cast<size_t>(std::max(0, left)); i < text.size(); ++i) {
                const auto column = static_cast<int32_t>(i);
                const int x = kTextLeft + (column - left) * cellWidth_;
                if (x > area.width()) break;
                const bool selected = std::array{line, column} >= std::array{sel[0], sel[1]} &&
                                      std::array{line, column} < std::array{sel[2], sel[3]};
                if (selected) painter.fillRect(x, y, cellWidth_, lineHeight_, Qt::black);
                painter.setPen(selected ? QColor(Qt::white)
                                        : FromColorRef(i < colours.size() ? colours[i] : 0));
                painter.drawText(x, y + ascent_, QString(QChar(text[i])));
            }
        }
        // The caret belongs to the keyboard focus: another field being typed
        // in shows no second caret here.
        if (!hasFocus()) return;
        const auto caret = source_.caret();
        painter.fillRect(kTextLeft - 1 + (caret[1] - left) * cellWidth_,
                         (caret[0] - first) * lineHeight_, 2, lineHeight_, Qt::black);
    }
    void keyPressEvent(QKeyEvent* event) override {
        uint32_t modifiers = ModifiersOf(event->modifiers());
        // Qt reports Shift+Tab as a key of its own. VirtualKey turns it into plain Tab, so Shift
        // is set here to keep the two apart for the owner.
        if (event->key() == Qt::Key_Backtab) modifiers |= ColorEditView::kShift;
        // True from the owner means the key was used. Otherwise the base class gets it, which lets
        // the event go on to the parent widget.
        if (keys_ && keys_(VirtualKey(event->key()), modifiers, FromQ(event->text()))) {
            update();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Tab stays in the editor rather than moving the focus on.
    bool focusNextPrevChild(bool) override { return false; }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        // Opening a popup, such as the context menu, takes the focus only for a while, so it does
        // not count as leaving the editor.
        if (event->reason() != Qt::PopupFocusReason && handlers_.focusLost) handlers_.focusLost();
        update();  // the caret's look follows the focus
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        setFocus(Qt::MouseFocusReason);
        mouse(ColorEditView::MouseAction::press, event->position().toPoint(), event->modifiers());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            mouse(ColorEditView::MouseAction::move, event->position().toPoint(),
                  event->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            mouse(ColorEditView::MouseAction::release, event->position().toPoint(),
                  event->modifiers());
    }
    // Qt sends a double click as press, release, double click, release, so the owner has already
    // seen an ordinary press and release when this arrives.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        setFocus(Qt::MouseFocusReason);
        mouse(ColorEditView::MouseAction::doubleClick, event->position().toPoint(),
              event->modifiers());
    }
    // The owner gets the modifiers and the vertical angle but no position: x and y are passed as
    // 0. Accepting the event keeps the host from scrolling as well.
    void wheelEvent(QWheelEvent* event) override {
        if (handlers_.mouse)
            handlers_.mouse(ColorEditView::MouseAction::wheel, 0, 0,
                            ModifiersOf(event->modifiers()), event->angleDelta().y());
        update();
        event->accept();
    }
    // The items are asked for at each opening, so their enabled state is current. Id 0 stands for
    // a separator and therefore cannot be used for a command. The chosen id travels in the
    // action's data, and a menu closed without a choice sends no command.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!handlers_.menu) return;
        setFocus(Qt::OtherFocusReason);
        QMenu menu(this);
        for (const ColorEditView::MenuItem& item : handlers_.menu()) {
            if (item.id == 0) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(ToQString(item.text));
            action->setEnabled(item.enabled);
            action->setData(item.id);
        }
        QAction* chosen = menu.exec(event->globalPos());
        if (chosen && handlers_.command) handlers_.command(chosen->data().toUInt());
        update();
    }

private:
    void mouse(ColorEditView::MouseAction action, QPoint at, Qt::KeyboardModifiers modifiers) {
        if (handlers_.mouse) handlers_.mouse(action, at.x(), at.y(), ModifiersOf(modifiers), 0);
        update();
    }
    // Qt raises this signal after moving the slider but before taking its position over as the
    // value. The proposed position goes to the owner and the slider is put back first, so the bar
    // moves only if the owner answers with setScrollBars. With the bar at 5, a single step forward
    // proposes 6; without an answer it stays at 5.
    void onScrollAction(QScrollBar* b, int action) {
        int32_t request = -1;
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                request = 0;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                request = 1;
                break;
            case QAbstractSlider::SliderPageStepSub:
                request = 2;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                request = 3;
                break;
            case QAbstractSlider::SliderMove:
                request = 4;
                break;
            case QAbstractSlider::SliderToMinimum:
                request = 5;
                break;
            case QAbstractSlider::SliderToMaximum:
                request = 6;
                break;
            default:
                return;
        }
        // The owner decides where the view goes; its answer (setScrollBars)
        // replaces the position the bar worked out itself.
        const int position = b->sliderPosition();
        const int before = b->value();
        b->setSliderPosition(before);
        if (handlers_.scroll) handlers_.scroll(b == vertical_, request, position);
        update();
    }

    ColorEditView::Source& source_;
    ColorEditView::KeyHandler& keys_;
    ColorEditView::Handlers& handlers_;
    QScrollBar* vertical_ = nullptr;
    QScrollBar* horizontal_ = nullptr;
    int cellWidth_ = 10;
    int lineHeight_ = 10;
    int ascent_ = 8;
};

// Keeps the editor filling its host window as the layout resizes the host.
class HostFollower : public QObject {
public:
    explicit HostFollower(QWidget& grid) : grid_(grid) {}
    // Returning false lets the host handle the resize too. The parent check ignores resizes of a
    // window that no longer holds the grid.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == grid_.parentWidget())
            grid_.setGeometry(grid_.parentWidget()->rect());
        return false;
    }

private:
    QWidget& grid_;
};

}  // namespace

// Member order matters: the grid takes references to source, keys and handlers, so they are
// declared before it and destroyed after it. The follower refers to the grid and so comes later
// still. The list and the tip are children of the grid and are deleted with it.
struct ColorEditView::Impl {
    Impl(Source s, KeyHandler k, Handlers h)
        : source(std::move(s)),
          keys(std::move(k)),
          handlers(std::move(h)),
          grid(source, keys, handlers) {
        list = new QListWidget(&grid);
        // The list takes no focus, so a click in it leaves the keyboard with the editor and does
        // not raise focusLost.
        list->setFocusPolicy(Qt::NoFocus);
        list->setSortingEnabled(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setIconSize(QSize(16, 16));
        list->hide();
        QObject::connect(list, &QListWidget::itemDoubleClicked, [this](QListWidgetItem* item) {
            list->setCurrentItem(item);
            if (handlers.listChosen) handlers.listChosen();
            grid.update();
        });
        // Also runs when setListSelection changes the row, not just for a click. Clearing the
        // choice gives row -1, which is not reported.
        QObject::connect(list, &QListWidget::currentRowChanged, [this](int row) {
            if (row >= 0 && handlers.listSelected) handlers.listSelected(row);
        });
        tip = new QLabel(&grid);
        tip->setTextFormat(Qt::RichText);
        QFont tipFont(QStringLiteral("Arial"));
        tipFont.setPixelSize(15);
        tip->setFont(tipFont);
        tip->setStyleSheet(
            QStringLiteral("background: #ffffc8; color: black; border: 1px solid black; "
                           "padding: 0px 2px;"));
        tip->hide();
    }
    QPoint belowCaret() const {
        const auto caret = source.caret();
        const int32_t left = source.firstColumn ? source.firstColumn() : 0;
        return QPoint(GridWidget::kTextLeft - 1 + (caret[1] - left) * grid.cellWidth(),
                      (caret[0] - source.firstLine() + 1) * grid.lineHeight());
    }
    Source source;
    KeyHandler keys;
    Handlers handlers;
    GridWidget grid;
    HostFollower follower{grid};
    QListWidget* list = nullptr;
    QLabel* tip = nullptr;
    std::u16string tipPlain;
    int32_t tipCurrent = -1;
};

ColorEditView::ColorEditView(Source source, KeyHandler keys, Handlers handlers) {
    // Qt needs its application object before any widget is made, and Impl makes several.
    ensureApplication();
    impl_ = std::make_unique<Impl>(std::move(source), std::move(keys), std::move(handlers));
}

ColorEditView::~ColorEditView() = default;

// A window without a widget leaves the present host in place, and naming the same host again
// changes nothing.
void ColorEditView::setHostWindow(uint32_t window) {
    QWidget* host = windowWidget(static_cast<HWND>(window));
    if (!host || impl_->grid.parentWidget() == host) return;
    if (QWidget* old = impl_->grid.parentWidget()) {
        // Both ties to the old host must go. If its destroyed signal stayed connected, its later
        // end would pull the grid out of the new host.
        old->removeEventFilter(&impl_->follower);
        QObject::disconnect(old, &QObject::destroyed, &impl_->follower, nullptr);
    }
    impl_->grid.setParent(host);
    host->installEventFilter(&impl_->follower);
    // The view owns its grid, the host only shows it: a host that goes first
    // (its window torn down with the main window) lets go of the grid before
    // it deletes its children, which come right after this signal.
    QObject::connect(host, &QObject::destroyed, &impl_->follower, [grid = &impl_->grid] {
        grid->hide();
        grid->setParent(nullptr);
    });
    impl_->grid.setGeometry(host->rect());
    // Changing a widget's parent hides it, so it has to be shown again.
    impl_->grid.show();
}

void ColorEditView::resize(int32_t width, int32_t height) {
    impl_->grid.resize(width, height);
}

void ColorEditView::show() {
    impl_->grid.show();
}

void ColorEditView::update() {
    impl_->grid.update();
}

// The event is delivered at once and through keyPressEvent, so the owner's key handler has run
// when this returns.
void ColorEditView::sendKey(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text) {
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & kControl) qtModifiers |= Qt::ControlModifier;
    if (modifiers & kShift) qtModifiers |= Qt::ShiftModifier;
    QKeyEvent event(QEvent::KeyPress, QtKey(virtualKey), qtModifiers, ToQString(text));
    QApplication::sendEvent(&impl_->grid, &event);
}

void ColorEditView::showList(const std::vector<std::u16string>& items) {
    showList(items, std::vector<int32_t>(items.size(), 0));
}

// Each entry inserts itself into the list, which then owns it, at its sorted place. Rows therefore
// follow the sorted order and not that of `items`: passing b, A gives A in row 0 and b in row 1.
// Indexes in the other list methods and in listSelected are these rows, so the owner should look
// names up through listItems. A missing kind counts as 0.
void ColorEditView::showList(const std::vector<std::u16string>& items,
                             const std::vector<int32_t>& kinds) {
    impl_->list->clear();
    for (size_t i = 0; i < items.size(); ++i)
        new CompletionItem(KindIcon(i < kinds.size() ? kinds[i] : 0), ToQString(items[i]),
                            impl_->list);
    impl_->list->setCurrentRow(-1);
    impl_->list->clearSelection();
    const QPoint at = impl_->belowCaret();
    impl_->list->setGeometry(at.x(), at.y(), 200, 100);
    impl_->list->show();
    impl_->list->raise();
}

// Moves whichever of the two is open to the caret's present place. Neither follows by itself when
// the caret or the scroll position changes.
void ColorEditView::placeCompletion() {
    const QPoint at = impl_->belowCaret();
    if (!impl_->list->isHidden()) impl_->list->move(at);
    if (!impl_->tip->isHidden()) impl_->tip->move(at);
}

void ColorEditView::hideList() {
    impl_->list->hide();
}

bool ColorEditView::listShown() const {
    // Asks whether the list itself was hidden, not whether it can be seen, so the answer holds
    // even while the grid or its host is not on screen.
    return !impl_->list->isHidden();
}

std::vector<std::u16string> ColorEditView::listItems() const {
    std::vector<std::u16string> items;
    for (int i = 0; i < impl_->list->count(); ++i) {
        const QString text = impl_->list->item(i)->text();
        items.emplace_back(reinterpret_cast<const char16_t*>(text.utf16()),
                           static_cast<size_t>(text.size()));
    }
    return items;
}

int32_t ColorEditView::listSelection() const {
    return impl_->list->currentRow();
}

// An index outside the list clears the choice. The current row and the selection are separate
// things in Qt, so both are reset.
void ColorEditView::setListSelection(int32_t index) {
    if (index < 0 || index >= impl_->list->count()) {
        impl_->list->setCurrentRow(-1);
        impl_->list->clearSelection();
        return;
    }
    impl_->list->setCurrentRow(index);
    impl_->list->scrollToItem(impl_->list->item(index));
}

// Scrolls first, so that the row's centre lies inside the visible part, then sends a press and a
// release to the viewport, the widget where an item view takes its mouse input. An index without
// an entry does nothing.
void ColorEditView::clickListItem(int32_t index) {
    QListWidgetItem* item = impl_->list->item(index);
    if (!item) return;
    impl_->list->scrollToItem(item);
    QWidget* port = impl_->list->viewport();
    const QPoint at = impl_->list->visualItemRect(item).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, port->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    }
}

void ColorEditView::doubleClickListItem(int32_t index) {
    // Raises the list's own signal, so the handler set up in Impl makes the item current and then
    // calls listChosen.
    if (QListWidgetItem* item = impl_->list->item(index)) emit impl_->list->itemDoubleClicked(item);
}

// Builds the text twice, formatted for the label and plain for tipText. `current` counts
// parameters from 1, with 0 for the function name; another value makes nothing bold. Function Move
// with parameters x and y and current 2 reads Move(x, y) with y in bold.
void ColorEditView::showTip(const std::u16string& function,
                            const std::vector<std::u16string>& parameters, int32_t current) {
    auto piece = [](const std::u16string& text, bool bold) {
        return bold ? QStringLiteral("<b>") + Escaped(text) + QStringLiteral("</b>")
                    : Escaped(text);
    };
    QString html = piece(function, current == 0) + QStringLiteral("(");
    std::u16string plain = function + u"(";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i) {
            html += QStringLiteral(", ");
            plain += u", ";
        }
        html += piece(parameters[i], static_cast<int32_t>(i) + 1 == current);
        plain += parameters[i];
    }
    html += QStringLiteral(")");
    impl_->tipPlain = plain + u")";
    impl_->tipCurrent = current;
    impl_->tip->setText(html);
    impl_->tip->adjustSize();
    impl_->tip->move(impl_->belowCaret());
    impl_->tip->show();
    impl_->tip->raise();
}

int32_t ColorEditView::tipCurrent() const {
    return impl_->tip->isHidden() ? -1 : impl_->tipCurrent;
}

// Shows a plain message with no current part, so tipCurrent answers -1. An empty text closes the
// tip.
void ColorEditView::showTip(const std::u16string& text) {
    if (text.empty()) {
        impl_->tip->hide();
        impl_->tipPlain.clear();
        return;
    }
    impl_->tipPlain = text;
    impl_->tipCurrent = -1;
    impl_->tip->setText(Escaped(text));
    impl_->tip->adjustSize();
    impl_->tip->move(impl_->belowCaret());
    impl_->tip->show();
}

std::u16string ColorEditView::tipText() const {
    if (impl_->tip->isHidden()) return {};
    return impl_->tipPlain;
}

// Positions are grid pixels and the events pass through the grid's own handlers before this
// returns. The wheel delta is a vertical angle in Qt's units, eighths of a degree, where a usual
// wheel notch is 120.
void ColorEditView::sendMouse(MouseAction action, int32_t x, int32_t y, uint32_t modifiers,
                              int32_t wheelDelta) {
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & kControl) qtModifiers |= Qt::ControlModifier;
    if (modifiers & kShift) qtModifiers |= Qt::ShiftModifier;
    QWidget* target = &impl_->grid;
    const QPointF local(x, y);
    const QPointF global = target->mapToGlobal(local);
    switch (action) {
        case MouseAction::wheel: {
            QWheelEvent event(local, global, QPoint(), QPoint(0, wheelDelta), Qt::NoButton,
                              qtModifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
            return;
        }
        case MouseAction::press:
        case MouseAction::doubleClick: {
            const QEvent::Type type = action == MouseAction::press ? QEvent::MouseButtonPress
                                                                   : QEvent::MouseButtonDblClick;
            QMouseEvent event(type, local, global, Qt::LeftButton, Qt::LeftButton, qtModifiers);
            QApplication::sendEvent(target, &event);
            return;
        }
        case MouseAction::move: {
            // Qt names no button as the cause of a move but lists those held down. The left one is
            // listed because mouseMoveEvent ignores moves without it, so this is a drag.
            QMouseEvent event(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton,
                              qtModifiers);
            QApplication::sendEvent(target, &event);
            return;
        }
        case MouseAction::release: {
            QMouseEvent event(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                              Qt::NoButton, qtModifiers);
            QApplication::sendEvent(target, &event);
            return;
        }
    }
}

// Runs the focus-lost handling without moving the real focus, so a grid that has the focus goes on
// drawing its caret.
void ColorEditView::sendFocusOut() {
    QFocusEvent event(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&impl_->grid, &event);
}

// The menu runs its own event loop, so if the owner supplies one this returns only after it is
// closed. contextMenuItems gives the entries without opening it.
void ColorEditView::sendContextMenu(int32_t x, int32_t y) {
    QWidget* target = &impl_->grid;
    const QPoint local(x, y);
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &event);
}

std::vector<ColorEditView::MenuItem> ColorEditView::contextMenuItems() const {
    return impl_->handlers.menu ? impl_->handlers.menu() : std::vector<MenuItem>{};
}

// Takes ranges the Windows way: a maximum of 99 with a page of 20 gives Qt a last position of 99 -
// 20 + 1 = 80. Signals are blocked meanwhile, so the new position does not come back to the owner
// as a scroll request. A maximum of 0 or less disables the bar.
void ColorEditView::setScrollBars(int32_t verticalMax, int32_t verticalPage,
                                  int32_t verticalPosition, int32_t horizontalMax,
                                  int32_t horizontalPage, int32_t horizontalPosition) {
    auto set = [](QScrollBar* bar, int32_t maximum, int32_t page, int32_t position) {
        const QSignalBlocker quiet(bar);
        // A Windows range includes the last page; Qt's maximum is its first line.
        const int32_t top = std::max(0, maximum - std::max(0, page) + 1);
        bar->setRange(0, maximum > 0 ? top : 0);
        bar->setPageStep(std::max(1, page));
        bar->setSingleStep(1);
        bar->setSliderPosition(std::clamp(position, 0, bar->maximum()));
        bar->setValue(bar->sliderPosition());
        bar->setEnabled(maximum > 0);
    };
    set(impl_->grid.bar(true), verticalMax, verticalPage, verticalPosition);
    set(impl_->grid.bar(false), horizontalMax, horizontalPage, horizontalPosition);
    impl_->grid.update();
}

// The table follows the request numbers of onScrollAction, so request 3 reaches the owner as 3
// again. Request 4 carries no new position and reports the one the bar has.
void ColorEditView::triggerScrollBar(bool vertical, int32_t request) {
    static constexpr QAbstractSlider::SliderAction kActions[] = {
        QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderSingleStepAdd,
        QAbstractSlider::SliderPageStepSub,   QAbstractSlider::SliderPageStepAdd,
        QAbstractSlider::SliderMove,          QAbstractSlider::SliderToMinimum,
        QAbstractSlider::SliderToMaximum};
    if (request < 0 || request > 6) return;
    impl_->grid.triggerAction(vertical, kActions[request]);
}

// Turns Qt's range back into the Windows maximum, page and position: a last position of 80 with a
// page of 20 gives 80 + 20 - 1 = 99. A disabled bar answers a maximum of 0.
std::array<int32_t, 3> ColorEditView::scrollBar(bool vertical) const {
    const QScrollBar* bar = impl_->grid.bar(vertical);
    return {bar->isEnabled() ? bar->maximum() + bar->pageStep() - 1 : 0, bar->pageStep(),
            bar->value()};
}

int32_t ColorEditView::cellWidth() const {
    return impl_->grid.cellWidth();
}

int32_t ColorEditView::lineHeight() const {
    return impl_->grid.lineHeight();
}

// Draws the grid into a picture with its scroll bars and, if open, the list and the tip. False
// when the file could not be written.
bool ColorEditView::savePicture(const std::filesystem::path& file) {
    return impl_->grid.grab().save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace kestrola::ui
