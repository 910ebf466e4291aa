#include "platform/ui/color_edit_view.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QWidget>

#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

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
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<uint32_t>(key);
    return 0;
}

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

class GridWidget : public QWidget {
public:
    GridWidget(ColorEditView::Source& source, ColorEditView::KeyHandler& keys)
        : source_(source), keys_(keys) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setPointSize(10);
        setFont(font);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        const QFontMetrics metrics(font);
        cellWidth_ = metrics.horizontalAdvance(QLatin1Char('M'));
        lineHeight_ = metrics.height();
        ascent_ = metrics.ascent();
    }
    int cellWidth() const { return cellWidth_; }
    int lineHeight() const { return lineHeight_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const int32_t first = source_.firstLine();
        const int32_t count = source_.lineCount();
        const auto sel = source_.selection();
        for (int32_t line = first; line < count; ++line) {
            const int y = (line - first) * lineHeight_;
            if (y > height()) break;
            const std::u16string& text = source_.line(line);
            const std::vector<uint32_t>& colours = source_.colours(line);
            for (size_t i = 0; i < text.size(); ++i) {
                const auto column = static_cast<int32_t>(i);
                const bool selected = std::array{line, column} >= std::array{sel[0], sel[1]} &&
                                      std::array{line, column} < std::array{sel[2], sel[3]};
                const int x = column * cellWidth_;
                if (selected) painter.fillRect(x, y, cellWidth_, lineHeight_, Qt::black);
                painter.setPen(selected ? QColor(Qt::white)
                                        : FromColorRef(i < colours.size() ? colours[i] : 0));
                painter.drawText(x, y + ascent_, QString(QChar(text[i])));
            }
        }
        const auto caret = source_.caret();
        painter.fillRect(caret[1] * cellWidth_, (caret[0] - first) * lineHeight_, 2, lineHeight_,
                         Qt::black);
    }
    void keyPressEvent(QKeyEvent* event) override {
        uint32_t modifiers = 0;
        if (event->modifiers() & Qt::ControlModifier) modifiers |= ColorEditView::kControl;
        if (event->modifiers() & Qt::ShiftModifier) modifiers |= ColorEditView::kShift;
        const QString text = event->text();
        const std::u16string typed(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<size_t>(text.size()));
        if (keys_ && keys_(VirtualKey(event->key()), modifiers, typed)) {
            update();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    ColorEditView::Source& source_;
    ColorEditView::KeyHandler& keys_;
    int cellWidth_ = 10;
    int lineHeight_ = 10;
    int ascent_ = 8;
};

}  // namespace

struct ColorEditView::Impl {
    Impl(Source s, KeyHandler k) : source(std::move(s)), keys(std::move(k)), grid(source, keys) {
        list = new QListWidget(&grid);
        list->hide();
        tip = new QLabel(&grid);
        tip->setStyleSheet(QStringLiteral("background: #ffffe0; border: 1px solid #808080;"));
        tip->hide();
    }
    QPoint belowCaret() const {
        const auto caret = source.caret();
        return QPoint(caret[1] * grid.cellWidth(),
                      (caret[0] - source.firstLine() + 1) * grid.lineHeight());
    }
    Source source;
    KeyHandler keys;
    GridWidget grid;
    QListWidget* list = nullptr;
    QLabel* tip = nullptr;
};

ColorEditView::ColorEditView(Source source, KeyHandler keys) {
    ensureApplication();
    impl_ = std::make_unique<Impl>(std::move(source), std::move(keys));
}

ColorEditView::~ColorEditView() = default;

void ColorEditView::setHostWindow(uint32_t window) {
    QWidget* host = windowWidget(static_cast<HWND>(window));
    if (!host || impl_->grid.parentWidget() == host) return;
    impl_->grid.setParent(host);
    impl_->grid.setGeometry(host->rect());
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

void ColorEditView::sendKey(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text) {
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & kControl) qtModifiers |= Qt::ControlModifier;
    if (modifiers & kShift) qtModifiers |= Qt::ShiftModifier;
    QKeyEvent event(QEvent::KeyPress, QtKey(virtualKey), qtModifiers, ToQString(text));
    QApplication::sendEvent(&impl_->grid, &event);
}

void ColorEditView::showList(const std::vector<std::u16string>& items) {
    impl_->list->clear();
    for (const std::u16string& item : items) impl_->list->addItem(ToQString(item));
    if (!items.empty()) impl_->list->setCurrentRow(0);
    const QPoint at = impl_->belowCaret();
    impl_->list->setGeometry(
        at.x(), at.y(), 18 * impl_->grid.cellWidth(),
        std::min<int>(8, static_cast<int>(items.size()) + 1) * impl_->grid.lineHeight());
    impl_->list->show();
}

void ColorEditView::hideList() {
    impl_->list->hide();
}

bool ColorEditView::listShown() const {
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

void ColorEditView::setListSelection(int32_t index) {
    impl_->list->setCurrentRow(index);
}

void ColorEditView::showTip(const std::u16string& text) {
    if (text.empty()) {
        impl_->tip->hide();
        return;
    }
    impl_->tip->setText(ToQString(text));
    impl_->tip->adjustSize();
    impl_->tip->move(impl_->belowCaret());
    impl_->tip->show();
}

std::u16string ColorEditView::tipText() const {
    if (impl_->tip->isHidden()) return {};
    const QString text = impl_->tip->text();
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

bool ColorEditView::savePicture(const std::filesystem::path& file) {
    return impl_->grid.grab().save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace kestrola::ui
