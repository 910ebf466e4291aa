// Buttons, statics and edits on Qt controls.
#include <type_traits>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/ui/canvas.h"
#include "platform/ui/control_colours.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/painted_control.h"

namespace kestrola::ui {

namespace {

// Check boxes, radio buttons and group boxes are drawn on their parent's
// background like statics; push buttons only take the brush around their face.
void followButtonColours(WindowObject& window, QWidget* widget, uint32_t type) {
    using R = QPalette::ColorRole;
    if (!dynamic_cast<QCheckBox*>(widget) && !dynamic_cast<QRadioButton*>(widget) &&
        type != BS_GROUPBOX) {
        FollowParentColours(window.handle(), widget, nullptr, [] { return WM_CTLCOLORBTN; },
                            {{}, {R::Window}, true});
        return;
    }
    ControlColourRoles roles{{R::WindowText}, {R::Window}, true};
    if (type == BS_GROUPBOX) roles.text.push_back(R::Text);
    FollowParentColours(
        window.handle(), widget, nullptr, [] { return WM_CTLCOLORSTATIC; }, std::move(roles));
}

// An owner-drawn button: the parent paints it on WM_DRAWITEM.
class OwnerDrawButton : public QPushButton {
public:
    OwnerDrawButton(WindowObject& window, QWidget* parent) : QPushButton(parent), window_(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        image.fill(palette().button().color());
        auto surface = std::make_shared<BitmapObject>(std::move(image));
        auto canvas = std::make_shared<Canvas>(surface, 0);
        HDC dc = HandleTable::instance().add(canvas);
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<uint32_t>(window_.id);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = (isDown() ? ODS_SELECTED : 0) | (hasFocus() ? ODS_FOCUS : 0) |
                         (isEnabled() ? 0 : ODS_DISABLED) | (isChecked() ? ODS_CHECKED : 0);
        item.hwndItem = window_.handle();
        item.hDC = dc;
        item.rcItem = {0, 0, width(), height()};
        if (window_.parent)
            SendMessageW(window_.parent, WM_DRAWITEM, window_.id, reinterpret_cast<LPARAM>(&item));
        HandleTable::instance().remove(dc);
        canvas.reset();
        QPainter painter(this);
        painter.drawImage(0, 0, surface->image);
    }

private:
    WindowObject& window_;
};

// A check box or radio button offers its parent the drawing of its label
// (NM_CUSTOMDRAW, pre-paint stage) before it paints; when the parent answers
// CDRF_SKIPDEFAULT the control draws only its box and shows what the parent drew.
template <class Base>
class CustomDrawButton : public Base {
public:
    CustomDrawButton(WindowObject& window, const QString& text, QWidget* parent)
        : Base(text, parent), window_(window) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        LRESULT answer = 0;
        auto surface = paintLayer(this->size(), window_.handle(), [&](HDC dc) {
            NMCUSTOMDRAW draw;
            draw.hdr.code = NM_CUSTOMDRAW;
            draw.dwDrawStage = CDDS_PREPAINT;
            draw.hdc = dc;
            draw.rc = {0, 0, this->width(), this->height()};
            answer = notifyParent(window_, draw.hdr);
        });
        if (!(answer & CDRF_SKIPDEFAULT)) {
            Base::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionButton option;
        this->initStyleOption(&option);
        option.text.clear();
        painter.drawControl(kElement, option);
        painter.drawImage(0, 0, surface->image);
    }

private:
    static constexpr QStyle::ControlElement kElement =
        std::is_same_v<Base, QCheckBox> ? QStyle::CE_CheckBox : QStyle::CE_RadioButton;
    WindowObject& window_;
};

class ButtonControl : public Control {
public:
    ButtonControl(WindowObject& window, const QString& text, QWidget* parent) : window_(window) {
        uint32_t type = window.style & BS_TYPEMASK;
        switch (type) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_3STATE:
            case BS_AUTO3STATE: {
                auto* box = new CustomDrawButton<QCheckBox>(window, text, parent);
                box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
                button_ = box;
                automatic_ = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
                break;
            }
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: {
                auto* radio = new CustomDrawButton<QRadioButton>(window, text, parent);
                radio->setAutoExclusive(type == BS_AUTORADIOBUTTON);
                button_ = radio;
                automatic_ = type == BS_AUTORADIOBUTTON;
                break;
            }
            case BS_GROUPBOX:
                group_ = new QGroupBox(text, parent);
                followButtonColours(window, group_, type);
                break;
            case BS_OWNERDRAW:
                button_ = new OwnerDrawButton(window, parent);
                break;
            default:
                button_ = new QPushButton(text, parent);
                break;
        }
        if (!button_) return;
        if (window.style & BS_PUSHLIKE) button_->setCheckable(true);
        button_->setText(text);
        if (!automatic_ && (type == BS_CHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE)) {
            // A plain check box or radio button only changes when told to.
            QObject::connect(button_, &QAbstractButton::clicked, [this] {
                QSignalBlocker block(button_);
                if (auto* box = dynamic_cast<QCheckBox*>(button_.data()))
                    box->setCheckState(state_);
                else
                    button_->setChecked(state_ == Qt::Checked);
            });
        }
        QObject::connect(button_, &QAbstractButton::clicked,
                         [this] { notifyCommand(window_, BN_CLICKED); });
        if (type != BS_OWNERDRAW) followButtonColours(window, button_, type);
    }

    QWidget* widget() override { return button_ ? static_cast<QWidget*>(button_) : group_; }

    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (handleTextMessage(message, wParam, lParam, result, [this] { return text(); },
                              [this](const QString& value) { setText(value); }))
            return true;
        switch (message) {
            case BM_GETCHECK:
                result = checkState();
                return true;
            case BM_SETCHECK:
                setCheck(static_cast<uint32_t>(wParam));
                return true;
            case BM_GETSTATE:
                result = checkState() | (button_ && button_->isDown() ? BST_PUSHED : 0);
                return true;
            case BM_SETSTATE:
                if (button_) button_->setDown(wParam != 0);
                return true;
            case BM_CLICK:
                if (button_) button_->click();
                return true;
            case BM_SETSTYLE:
                window_.style = (window_.style & ~0xFFFFu) | (wParam & 0xFFFF);
                return true;
            case BM_SETIMAGE:
                result = static_cast<LRESULT>(std::exchange(image_, static_cast<HBITMAP>(lParam)));
                return true;
            case BM_GETIMAGE:
                result = image_;
                return true;
            default:
                return false;
        }
    }

private:
    uint32_t checkState() const {
        if (!button_) return BST_UNCHECKED;
        if (auto* box = dynamic_cast<QCheckBox*>(button_.data()))
            return box->checkState() == Qt::Checked            ? BST_CHECKED
                   : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                               : BST_UNCHECKED;
        return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    void setCheck(uint32_t check) {
        state_ = check == BST_CHECKED         ? Qt::Checked
                 : check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                              : Qt::Unchecked;
        if (!button_) return;
        QSignalBlocker block(button_);
        if (auto* box = dynamic_cast<QCheckBox*>(button_.data()))
            box->setCheckState(state_);
        else if (auto* radio = dynamic_cast<QRadioButton*>(button_.data())) {
            bool exclusive = radio->autoExclusive();
            radio->setAutoExclusive(false);
            radio->setChecked(state_ == Qt::Checked);
            radio->setAutoExclusive(exclusive);
        } else {
            button_->setCheckable(true);
            button_->setChecked(state_ == Qt::Checked);
        }
    }
    QString text() const {
        return button_ ? button_->text() : group_ ? group_->title() : QString();
    }
    void setText(const QString& text) {
        if (button_) button_->setText(text);
        if (group_) group_->setTitle(text);
    }

    WindowObject& window_;
    QPointer<QAbstractButton> button_;
    QPointer<QGroupBox> group_;
    bool automatic_ = false;
    Qt::CheckState state_ = Qt::Unchecked;
    HBITMAP image_ = 0;
};

class ClickableLabel : public QLabel {
public:
    ClickableLabel(WindowObject& window, QWidget* parent) : QLabel(parent), window_(window) {}

protected:
    // A notifying static takes the press itself, so that its parent neither
    // sees it nor captures the mouse and the release (the click) comes back
    // here; a plain static lets the press through to its parent.
    void mousePressEvent(QMouseEvent* event) override {
        if (window_.style & SS_NOTIFY)
            event->accept();
        else
            QLabel::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (window_.style & SS_NOTIFY) notifyCommand(window_, STN_CLICKED);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (window_.style & SS_NOTIFY) notifyCommand(window_, STN_DBLCLK);
    }

private:
    WindowObject& window_;
};

// The text a static shows: "&&" is one ampersand and a single "&", the
// mnemonic mark, is not shown, unless the static is SS_NOPREFIX.
QString shownStaticText(const QString& text, uint32_t style) {
    if (style & SS_NOPREFIX) return text;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}

class StaticControl : public Control {
public:
    StaticControl(WindowObject& window, const QString& text, QWidget* parent)
        : window_(window), label_(new ClickableLabel(window, parent)) {
        label_->setTextFormat(Qt::PlainText);
        setText(text);
        Qt::Alignment horizontal = (window.style & 0x3) == SS_CENTER  ? Qt::AlignHCenter
                                   : (window.style & 0x3) == SS_RIGHT ? Qt::AlignRight
                                                                      : Qt::AlignLeft;
        label_->setAlignment(horizontal |
                             ((window.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        label_->setWordWrap(!(window.style & SS_CENTERIMAGE));
        if (window.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE))
            label_->setFrameShape(QFrame::Panel);
        using R = QPalette::ColorRole;
        FollowParentColours(window.handle(), label_, nullptr, [] { return WM_CTLCOLORSTATIC; },
                            {{R::WindowText}, {R::Window}, true});
    }
    QWidget* widget() override { return label_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (handleTextMessage(message, wParam, lParam, result, [this] { return text_; },
                              [this](const QString& value) { setText(value); }))
            return true;
        switch (message) {
            case STM_SETIMAGE: {
                result = static_cast<LRESULT>(std::exchange(image_, static_cast<HBITMAP>(lParam)));
                auto bitmap = HandleTable::instance().get<BitmapObject>(image_, HandleKind::Bitmap);
                if (bitmap) label_->setPixmap(QPixmap::fromImage(bitmap->image));
                return true;
            }
            case STM_GETIMAGE:
                result = image_;
                return true;
            default:
                return false;
        }
    }

private:
    void setText(const QString& text) {
        text_ = text;
        label_->setText(shownStaticText(text, window_.style));
    }

    WindowObject& window_;
    QPointer<QLabel> label_;
    QString text_;
    HBITMAP image_ = 0;
};

class EditControl : public Control {
public:
    EditControl(WindowObject& window, const QString& text, QWidget* parent) : window_(window) {
        if (window.style & ES_MULTILINE) {
            multi_ = new QPlainTextEdit(text, parent);
            multi_->setReadOnly(window.style & ES_READONLY);
            QObject::connect(multi_, &QPlainTextEdit::textChanged,
                             [this] { notifyCommand(window_, EN_CHANGE); });
        } else {
            line_ = new QLineEdit(text, parent);
            line_->setReadOnly(window.style & ES_READONLY);
            if (window.style & ES_PASSWORD) line_->setEchoMode(QLineEdit::Password);
            Qt::Alignment align = (window.style & 0x3) == ES_CENTER  ? Qt::AlignHCenter
                                  : (window.style & 0x3) == ES_RIGHT ? Qt::AlignRight
                                                                     : Qt::AlignLeft;
            line_->setAlignment(align | Qt::AlignVCenter);
            QObject::connect(line_, &QLineEdit::textChanged,
                             [this] { notifyCommand(window_, EN_CHANGE); });
        }
        FollowParentColours(window.handle(), widget(), multi_ ? multi_->viewport() : nullptr,
                            [this] { return colourMessage(); },
                            {{QPalette::Text}, {QPalette::Base}, false});
    }
    QWidget* widget() override { return line_ ? static_cast<QWidget*>(line_) : multi_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        const auto setShown = [this](const QString& value) {
            if (line_) line_->setText(value);
            if (multi_) multi_->setPlainText(value);
        };
        if (handleTextMessage(message, wParam, lParam, result, [this] { return text(); }, setShown))
            return true;
        switch (message) {
            case EM_SETREADONLY:
                if (line_) line_->setReadOnly(wParam != 0);
                if (multi_) multi_->setReadOnly(wParam != 0);
                result = 1;
                return true;
            case EM_LIMITTEXT:
                if (line_) line_->setMaxLength(wParam == 0 ? 32767 : static_cast<int>(wParam));
                return true;
            case EM_SETSEL:
                if (line_) {
                    int start = static_cast<int>(wParam), end = static_cast<int>(lParam);
                    if (start < 0) {
                        line_->deselect();
                        return true;
                    }
                    if (end < 0) end = line_->text().size();
                    line_->setSelection(start, end - start);
                }
                return true;
            case EM_GETLINECOUNT:
                result = multi_ ? multi_->blockCount() : 1;
                return true;
            default:
                return false;
        }
    }

private:
    QString text() const {
        return line_ ? line_->text() : multi_ ? multi_->toPlainText() : QString();
    }
    // Fields the user cannot type into are coloured like statics.
    UINT colourMessage() const {
        const bool readOnly = line_ ? line_->isReadOnly() : multi_ && multi_->isReadOnly();
        const bool enabled = line_ ? line_->isEnabled() : multi_ && multi_->isEnabled();
        return readOnly || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    }
    WindowObject& window_;
    QPointer<QLineEdit> line_;
    QPointer<QPlainTextEdit> multi_;
};

}  // namespace

std::unique_ptr<Control> createButton(WindowObject& window, const QString& text, QWidget* parent) {
    return std::make_unique<ButtonControl>(window, text, parent);
}
std::unique_ptr<Control> createStatic(WindowObject& window, const QString& text, QWidget* parent) {
    return std::make_unique<StaticControl>(window, text, parent);
}
std::unique_ptr<Control> createEdit(WindowObject& window, const QString& text, QWidget* parent) {
    return std::make_unique<EditControl>(window, text, parent);
}

}  // namespace kestrola::ui
