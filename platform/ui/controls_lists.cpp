// Combo boxes and list boxes on Qt controls.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

#include "platform/ui/canvas.h"
#include "platform/ui/control_colours.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/painted_control.h"

namespace kestrola::ui {

namespace {

// Prefix search from the item after start, wrapping, without regard to case.
int findItem(const QStringList& items, int start, const QString& text, bool exact) {
    // With four items and start 2 the rows are tried in the order 3, 0, 1, 2, so the start item
    // itself comes last. A start of -1 begins at row 0. An empty list never enters the loop, so
    // the remainder by count cannot divide by zero.
    int count = static_cast<int>(items.size());
    for (int step = 1; step <= count; ++step) {
        int i = (start + step) % count;
        // The remainder keeps the sign of a negative left side: start -5 with three items gives -4
        // % 3 = -1 at the first step, which becomes row 2.
        if (i < 0) i += count;
        const QString& item = items[i];
        bool match = exact ? item.compare(text, Qt::CaseInsensitive) == 0
                           : item.startsWith(text, Qt::CaseInsensitive);
        if (match) return i;
    }
    return -1;
}

// What the parent of an owner-drawn box paints for one item (itemId -1: the
// field with no selection) on WM_DRAWITEM, as a picture of the given size.
QImage ownerDrawnItem(WindowObject& window, QSize size, QColor fill, int itemId, uintptr_t data,
                      uint32_t state) {
    // A QImage of zero width or height is a null image that cannot be painted on, so the picture
    // is at least one pixel each way, while rcItem below still tells the parent the size that was
    // asked for.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(fill);
    auto surface = std::make_shared<BitmapObject>(std::move(image));
    auto canvas = std::make_shared<Canvas>(surface, 0);
    // The parent draws through an ordinary HDC, so the canvas is entered in the handle table for
    // the length of the message. The handle is removed right after SendMessageW returns, so a
    // parent must not keep it for later painting.
    const HDC dc = HandleTable::instance().add(canvas);
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = static_cast<uint32_t>(window.id);
    item.itemID = static_cast<uint32_t>(itemId);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = window.handle();
    item.hDC = dc;
    item.rcItem = {0, 0, size.width(), size.height()};
    item.itemData = data;
    // The send is synchronous, which lets item live on the stack. Without a parent nobody draws,
    // and the caller gets a picture in the plain fill colour.
    if (window.parent)
        SendMessageW(window.parent, WM_DRAWITEM, window.id, reinterpret_cast<LPARAM>(&item));
    HandleTable::instance().remove(dc);
    // Canvas and surface share the image, so this reference to the canvas is dropped before the
    // pixels are moved out. The move is spelled out because a member reached through a pointer
    // would otherwise be copied on return.
    canvas.reset();
    return std::move(surface->image);
}

// QComboBox keeps item data under Qt::UserRole by default, so this reads back what CB_SETITEMDATA
// stored. An item that was never given data yields an invalid QVariant, which converts to 0.
uintptr_t itemDataOf(const QModelIndex& index) {
    return static_cast<uintptr_t>(index.data(Qt::UserRole).toLongLong());
}

// The rows of an owner-drawn box's open list are drawn by its parent.
class OwnerDrawnRows : public QStyledItemDelegate {
public:
    OwnerDrawnRows(WindowObject& window, QObject* parent)
        : QStyledItemDelegate(parent), window_(window) {}
    // The parent draws each row off screen and the picture is then copied to its place, so the
    // parent sees coordinates from (0, 0) wherever the row lies. The row number serves as item
    // number, and the palette's base colour is the background the parent starts from.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const uint32_t state = ((option.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                               ((option.state & QStyle::State_Enabled) ? 0 : ODS_DISABLED);
        painter->drawImage(
            option.rect.topLeft(),
            ownerDrawnItem(window_, option.rect.size(), option.palette.base().color(), index.row(),
                           itemDataOf(index), state));
    }

private:
    WindowObject& window_;
};

// An owner-drawn box (CBS_OWNERDRAWFIXED): the frame and arrow are the
// standard look, the field and every row are drawn by the parent.
class OwnerDrawnComboBox : public PaintRouted<QComboBox> {
public:
    OwnerDrawnComboBox(WindowObject& window, QWidget* parent)
        : PaintRouted<QComboBox>(window, parent), window_(window) {
        setItemDelegate(new OwnerDrawnRows(window, this));
    }

protected:
    // The routed base paint comes first because it draws the box as a whole; the parent's picture
    // then covers the edit field area alone. In the reverse order the standard look would
    // overwrite it.
    void paintEvent(QPaintEvent* event) override {
        PaintRouted<QComboBox>::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        const int current = currentIndex();
        const uintptr_t data =
            current >= 0 ? itemDataOf(model()->index(current, modelColumn())) : 0;
        const uint32_t state =
            (hasFocus() ? ODS_SELECTED | ODS_FOCUS : 0) | (isEnabled() ? 0 : ODS_DISABLED);
        QPainter painter(this);
        painter.drawImage(
            field.topLeft(),
            ownerDrawnItem(window_, field.size(), palette().base().color(), current, data, state));
    }

private:
    WindowObject& window_;
};

QComboBox* makeComboBox(WindowObject& window, QWidget* parent) {
    if (window.style & CBS_OWNERDRAWFIXED) return new OwnerDrawnComboBox(window, parent);
    return new PaintRouted<QComboBox>(window, parent);
}

// Answers the CB_ messages by driving a QComboBox and reports user actions to the parent as CBN_
// notifications. The strings, their order and their item data live in the Qt widget alone, so
// there is no second list to keep in step.
class ComboBoxControl : public Control {
public:
    ComboBoxControl(WindowObject& window, QWidget* parent)
        : window_(window), box_(makeComboBox(window, parent)) {
        // The low two bits of the style hold the kind as a number, not as separate flags:
        // CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3. Testing single bits would take a
        // drop-down list for an editable box.
        uint32_t kind = window.style & 0x3;
        box_->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
        // By default an editable QComboBox adds the typed text as a new item on Enter, which would
        // change the list behind the program's back.
        box_->setInsertPolicy(QComboBox::NoInsert);
        sorted_ = window.style & CBS_SORT;
        // activated is emitted for a choice made by the user, not for setCurrentIndex, so
        // selection changes made by messages are not reported. The lambdas capture this, so the
        // control has to live as long as the box can emit.
        QObject::connect(box_, &QComboBox::activated,
                         [this](int) { notifyCommand(window_, CBN_SELCHANGE); });
        // lineEdit() is null unless the box is editable, so this must follow setEditable.
        // textEdited, unlike textChanged, stays silent when the program sets the text.
        if (box_->lineEdit())
            QObject::connect(box_->lineEdit(), &QLineEdit::textEdited,
                             [this](const QString&) { notifyCommand(window_, CBN_EDITCHANGE); });
        using R = QPalette::ColorRole;
        FollowParentColours(window.handle(), box_, nullptr, [this] { return colourMessage(); },
                            {{R::Text, R::ButtonText, R::WindowText}, {R::Base}, false});
    }
    QWidget* widget() override { return box_; }
    // The field of an editable box is an edit; a list's field is coloured as
    // a list box, or as a static while disabled.
    UINT colourMessage() const {
        if (box_->isEditable()) return WM_CTLCOLOREDIT;
        return box_->isEnabled() ? WM_CTLCOLORLISTBOX : WM_CTLCOLORSTATIC;
    }

    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        // Changes made on behalf of a message must not come back to the parent as notifications;
        // the blocker keeps the box silent until handle returns.
        QSignalBlocker block(box_);
        const auto setShown = [this](const QString& value) {
            if (box_->isEditable()) box_->setEditText(value);
        };
        if (handleTextMessage(message, wParam, lParam, result, [this] { return box_->currentText(); },
                              setShown))
            return true;
        switch (message) {
            case CB_ADDSTRING: {
                QString text = textArg(lParam);
                int at = box_->count();
                // The insertion point is the first item that sorts after the new text, so equal
                // strings keep the order in which they were added. Adding "banana" to "Apple" and
                // "Cherry" stops at index 1; on an unsorted box the text goes to the end.
                if (sorted_)
                    for (at = 0; at < box_->count() &&
                                 box_->itemText(at).compare(text, Qt::CaseInsensitive) <= 0;
                         ++at) {
                    }
                box_->insertItem(at, text);
                // A QComboBox selects the first item it receives when it was empty. A list without
                // an edit field must start with nothing selected, so the selection is cleared
                // again when the count has just become 1.
                if (box_->count() == 1 && !box_->isEditable()) box_->setCurrentIndex(-1);
                result = at;
                return true;
            }
            case CB_INSERTSTRING: {
                int at = static_cast<int>(static_cast<intptr_t>(wParam));
                // An index of -1 means the end, and one past the count is treated the same way.
                // The sort style is not consulted here.
                if (at < 0 || at > box_->count()) at = box_->count();
                box_->insertItem(at, textArg(lParam));
                if (box_->count() == 1 && !box_->isEditable()) box_->setCurrentIndex(-1);
                result = at;
                return true;
            }
            case CB_DELETESTRING: {
                int at = static_cast<int>(wParam);
                if (at < 0 || at >= box_->count()) {
                    result = CB_ERR;
                    return true;
                }
                box_->removeItem(at);
                result = box_->count();
                return true;
            }
            case CB_RESETCONTENT:
                box_->clear();
                result = 0;
                return true;
            case CB_GETCOUNT:
                result = box_->count();
                return true;
            case CB_GETCURSEL:
                result = box_->currentIndex();
                return true;
            case CB_SETCURSEL: {
                int at = static_cast<int>(static_cast<intptr_t>(wParam));
                if (at < 0 || at >= box_->count()) {
                    box_->setCurrentIndex(-1);
                    result = CB_ERR;
                } else {
                    box_->setCurrentIndex(at);
                    result = at;
                }
                return true;
            }
            case CB_GETLBTEXT: {
                int at = static_cast<int>(wParam);
                if (at < 0 || at >= box_->count()) {
                    result = CB_ERR;
                    return true;
                }
                // The message carries no buffer size, so the limit handed to copyText is the
                // length of the text plus its terminator. The caller must provide that much room,
                // which CB_GETLBTEXTLEN lets it work out.
                std::u16string text = fromQString(box_->itemText(at));
                result = copyText(text, reinterpret_cast<char16_t*>(lParam),
                                  static_cast<int32_t>(text.size() + 1));
                return true;
            }
            case CB_GETLBTEXTLEN: {
                int at = static_cast<int>(wParam);
                result = (at < 0 || at >= box_->count()) ? CB_ERR : box_->itemText(at).size();
                return true;
            }
            case CB_FINDSTRING:
            case CB_FINDSTRINGEXACT:
            case CB_SELECTSTRING: {
                // wParam names the item before the first one searched, -1 for a search from the
                // top. CB_SELECTSTRING matches by prefix like CB_FINDSTRING and moves the
                // selection only on a hit.
                QStringList items;
                for (int i = 0; i < box_->count(); ++i) items << box_->itemText(i);
                int found = items.isEmpty()
                                ? -1
                                : findItem(items, static_cast<int>(static_cast<intptr_t>(wParam)),
                                           textArg(lParam), message == CB_FINDSTRINGEXACT);
                if (message == CB_SELECTSTRING && found >= 0) box_->setCurrentIndex(found);
                result = found;
                return true;
            }
            case CB_SETITEMDATA: {
                int at = static_cast<int>(wParam);
                if (at < 0 || at >= box_->count()) {
                    result = CB_ERR;
                    return true;
                }
                box_->setItemData(at, QVariant::fromValue<qlonglong>(lParam));
                result = 0;
                return true;
            }
            case CB_GETITEMDATA: {
                int at = static_cast<int>(wParam);
                result = (at < 0 || at >= box_->count())
                             ? CB_ERR
                             : static_cast<LRESULT>(box_->itemData(at).toLongLong());
                return true;
            }
            case CB_SHOWDROPDOWN:
                if (wParam)
                    box_->showPopup();
                else
                    box_->hidePopup();
                result = 1;
                return true;
            case CB_GETDROPPEDSTATE:
                result = box_->view() && box_->view()->isVisible();
                return true;
            default:
                return false;
        }
    }

private:
    WindowObject& window_;
    // The widget is created under the given Qt parent; the QPointer does not own it and turns null
    // when the widget is destroyed.
    QPointer<QComboBox> box_;
    bool sorted_ = false;
};

// The same arrangement as ComboBoxControl for the LB_ messages on a QListWidget, except that
// notifications depend on LBS_NOTIFY and several rows can be selected at once when the style asks
// for it.
class ListBoxControl : public Control {
public:
    ListBoxControl(WindowObject& window, QWidget* parent)
        : window_(window), list_(new QListWidget(parent)) {
        sorted_ = window.style & LBS_SORT;
        if (window.style & LBS_EXTENDEDSEL)
            list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        else if (window.style & LBS_MULTIPLESEL)
            list_->setSelectionMode(QAbstractItemView::MultiSelection);
        if (window.style & LBS_NOTIFY) {
            QObject::connect(list_, &QListWidget::itemSelectionChanged,
                             [this] { notifyCommand(window_, LBN_SELCHANGE); });
            QObject::connect(list_, &QListWidget::itemDoubleClicked,
                             [this](QListWidgetItem*) { notifyCommand(window_, LBN_DBLCLK); });
        }
        FollowParentColours(window.handle(), list_, list_->viewport(),
                            [] { return WM_CTLCOLORLISTBOX; },
                            {{QPalette::Text}, {QPalette::Base}, false});
    }
    QWidget* widget() override { return list_; }

    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        QSignalBlocker block(list_);
        // wParam is read as an index up front for all messages, though for some it is none:
        // LB_SETSEL carries a flag there and its row in lParam. valid thus has a meaning just in
        // the cases that take an index.
        int at = static_cast<int>(static_cast<intptr_t>(wParam));
        bool valid = at >= 0 && at < list_->count();
        switch (message) {
            case LB_ADDSTRING: {
                QString text = textArg(lParam);
                int where = list_->count();
                if (sorted_)
                    for (where = 0; where < list_->count() && list_->item(where)->text().compare(
                                                                  text, Qt::CaseInsensitive) <= 0;
                         ++where) {
                    }
                list_->insertItem(where, text);
                result = where;
                return true;
            }
            case LB_INSERTSTRING: {
                int where = (at < 0 || at > list_->count()) ? list_->count() : at;
                list_->insertItem(where, textArg(lParam));
                result = where;
                return true;
            }
            case LB_DELETESTRING:
                if (!valid) {
                    result = LB_ERR;
                    return true;
                }
                // takeItem hands the item over to the caller, so it must be deleted here.
                delete list_->takeItem(at);
                result = list_->count();
                return true;
            case LB_RESETCONTENT:
                list_->clear();
                result = 0;
                return true;
            case LB_GETCOUNT:
                result = list_->count();
                return true;
            case LB_GETCURSEL: {
                auto selected = list_->selectedItems();
                result = selected.isEmpty() ? LB_ERR : list_->row(selected.front());
                return true;
            }
            case LB_SETCURSEL:
                // Clearing first drops the old rows in the multiple selection modes too. For an
                // invalid index, -1 included, that is the whole effect: nothing stays selected and
                // the answer is LB_ERR.
                list_->clearSelection();
                if (!valid) {
                    list_->setCurrentRow(-1);
                    result = LB_ERR;
                    return true;
                }
                list_->setCurrentRow(at);
                // Selected explicitly, because how a change of the current row affects the
                // selection depends on the selection mode.
                list_->item(at)->setSelected(true);
                result = at;
                return true;
            case LB_SETSEL: {
                int row = static_cast<int>(lParam);
                if (row == -1) {
                    for (int i = 0; i < list_->count(); ++i)
                        list_->item(i)->setSelected(wParam != 0);
                } else if (row >= 0 && row < list_->count()) {
                    list_->item(row)->setSelected(wParam != 0);
                } else {
                    result = LB_ERR;
                    return true;
                }
                result = 0;
                return true;
            }
            case LB_GETSEL:
                result = valid ? (list_->item(at)->isSelected() ? 1 : 0) : LB_ERR;
                return true;
            case LB_GETSELCOUNT:
                result = list_->selectedItems().size();
                return true;
            case LB_GETTEXT: {
                if (!valid) {
                    result = LB_ERR;
                    return true;
                }
                std::u16string text = fromQString(list_->item(at)->text());
                result = copyText(text, reinterpret_cast<char16_t*>(lParam),
                                  static_cast<int32_t>(text.size() + 1));
                return true;
            }
            case LB_GETTEXTLEN:
                result = valid ? list_->item(at)->text().size() : LB_ERR;
                return true;
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT:
            case LB_SELECTSTRING: {
                QStringList items;
                for (int i = 0; i < list_->count(); ++i) items << list_->item(i)->text();
                int found = items.isEmpty() ? -1
                                            : findItem(items, at, textArg(lParam),
                                                       message == LB_FINDSTRINGEXACT);
                if (message == LB_SELECTSTRING && found >= 0) {
                    list_->clearSelection();
                    list_->setCurrentRow(found);
                    list_->item(found)->setSelected(true);
                }
                result = found;
                return true;
            }
            case LB_SETITEMDATA:
                if (!valid) {
                    result = LB_ERR;
                    return true;
                }
                list_->item(at)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lParam));
                result = 0;
                return true;
            case LB_GETITEMDATA:
                result =
                    valid ? static_cast<LRESULT>(list_->item(at)->data(Qt::UserRole).toLongLong())
                          : LB_ERR;
                return true;
            case LB_GETTOPINDEX:
                // itemAt finds nothing in an empty list and row() then gives -1; the max turns
                // that into 0.
                result = std::max(0, list_->row(list_->itemAt(0, 0)));
                return true;
            case LB_SETTOPINDEX:
                if (valid) list_->scrollToItem(list_->item(at), QAbstractItemView::PositionAtTop);
                result = valid ? 0 : LB_ERR;
                return true;
            case LB_SETHORIZONTALEXTENT:
                return true;
            default:
                return false;
        }
    }

private:
    WindowObject& window_;
    QPointer<QListWidget> list_;
    bool sorted_ = false;
};

}  // namespace

std::unique_ptr<Control> createComboBox(WindowObject& window, QWidget* parent) {
    return std::make_unique<ComboBoxControl>(window, parent);
}
std::unique_ptr<Control> createListBox(WindowObject& window, QWidget* parent) {
    return std::make_unique<ListBoxControl>(window, parent);
}

}  // namespace kestrola::ui
