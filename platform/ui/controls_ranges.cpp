// Track bars, progress bars, up-down controls and tab controls on Qt controls.
#include <algorithm>
#include <vector>

#include <QCursor>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

#include "platform/ui/controls_internal.h"
#include "platform/ui/image_list.h"
#include "platform/ui/painted_control.h"

namespace kestrola::ui {

namespace {

// Turns a QSlider into a track bar. Qt reports a user's move in two signals, first the kind of
// action and then the new value; pending_ carries the scroll code from the first to the second,
// where the messages to the parent are sent.
class TrackBarControl : public Control {
public:
    TrackBarControl(WindowObject& window, QWidget* parent)
        : window_(window),
          slider_(new PaintRouted<QSlider>(
              window, (window.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent)) {
        slider_->setRange(0, 100);
        slider_->setTickPosition((window.style & TBS_NOTICKS) ? QSlider::NoTicks
                                                              : QSlider::TicksBelow);
        // The parent hears every move as WM_HSCROLL / WM_VSCROLL with the control as lParam.
        QObject::connect(slider_, &QSlider::actionTriggered, [this](int action) {
            // Drags and wheel turns arrive as SliderMove and keep the default TB_THUMBTRACK. Add
            // and Sub map to DOWN and UP because a track bar counts down as the direction of
            // growing values.
            uint32_t code = TB_THUMBTRACK;
            switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                    code = TB_LINEDOWN;
                    break;
                case QAbstractSlider::SliderSingleStepSub:
                    code = TB_LINEUP;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    code = TB_PAGEDOWN;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    code = TB_PAGEUP;
                    break;
                case QAbstractSlider::SliderToMinimum:
                    code = TB_TOP;
                    break;
                case QAbstractSlider::SliderToMaximum:
                    code = TB_BOTTOM;
                    break;
                default:
                    break;
            }
            // Not sent yet: at this point value() is still the old one. valueChanged follows if
            // the action really moves the slider, so a step against the end of the range tells the
            // parent nothing.
            pending_ = code;
        });
        QObject::connect(slider_, &QSlider::valueChanged, [this](int value) {
            scroll(pending_, value);
            // A page step from 10 to 30 sends TB_PAGEDOWN and then TB_ENDTRACK. While the thumb is
            // held down the tracking goes on, and the release signal below reports the final place
            // with TB_THUMBPOSITION.
            if (!slider_->isSliderDown()) scroll(TB_ENDTRACK, value);
        });
        QObject::connect(slider_, &QSlider::sliderReleased,
                         [this] { scroll(TB_THUMBPOSITION, slider_->value()); });
    }
    QWidget* widget() override { return slider_; }

    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        QSignalBlocker block(slider_);
        switch (message) {
            case TBM_GETPOS:
                result = slider_->value();
                return true;
            case TBM_SETPOS:
                slider_->setValue(static_cast<int>(lParam));
                return true;
            case TBM_SETRANGE:
                // Minimum in the low word, maximum in the high word, each read as a signed 16-bit
                // number: 0x0064FFF6 gives -10 to 100. Without int16_t the minimum would come out
                // as 65526.
                slider_->setRange(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                                  static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
                return true;
            case TBM_SETRANGEMIN:
                slider_->setMinimum(static_cast<int>(lParam));
                return true;
            case TBM_SETRANGEMAX:
                slider_->setMaximum(static_cast<int>(lParam));
                return true;
            case TBM_GETRANGEMIN:
                result = slider_->minimum();
                return true;
            case TBM_GETRANGEMAX:
                result = slider_->maximum();
                return true;
            case TBM_SETPAGESIZE:
                result = std::exchange(page_, static_cast<int>(lParam));
                slider_->setPageStep(page_);
                return true;
            case TBM_SETLINESIZE:
                slider_->setSingleStep(static_cast<int>(lParam));
                return true;
            case TBM_SETTHUMBLENGTH:
                return true;
            case TBM_GETTHUMBRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                if (!rect) return true;
                // The option is filled by hand because QSlider's own initStyleOption is protected.
                // The style needs range, position and orientation to work out where the handle
                // lies.
                QStyleOptionSlider option;
                option.initFrom(slider_);
                option.orientation = slider_->orientation();
                option.minimum = slider_->minimum();
                option.maximum = slider_->maximum();
                option.sliderPosition = slider_->sliderPosition();
                option.sliderValue = slider_->value();
                option.tickPosition = slider_->tickPosition();
                // A RECT excludes its right and bottom edges while QRect::right() is the last
                // pixel inside, so the edges below are left plus width and top plus height: a
                // handle at 10 that is 12 wide ends at 22, not 21.
                const QRect thumb = slider_->style()->subControlRect(
                    QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider_);
                *rect = {thumb.left(), thumb.top(), thumb.left() + thumb.width(),
                         thumb.top() + thumb.height()};
                return true;
            }
            default:
                (void)wParam;
                return false;
        }
    }

private:
    // Sends one scroll message to the parent, WM_VSCROLL or WM_HSCROLL by orientation. The high
    // word carries the position for the two thumb codes alone and has room for 16 bits; the parent
    // reads a larger position with TBM_GETPOS.
    void scroll(uint32_t code, int value) {
        if (window_.parent == 0) return;
        UINT message = slider_->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
        WPARAM wParam = MAKEWPARAM(static_cast<int32_t>(code),
                                   code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? value : 0);
        SendMessageW(window_.parent, message, wParam, static_cast<LPARAM>(window_.handle()));
    }
    WindowObject& window_;
    QPointer<QSlider> slider_;
    uint32_t pending_ = TB_THUMBTRACK;
    int page_ = 20;
};

// Keeps the position in position_ and treats the QProgressBar as a display. The cases that can
// change what is shown leave the switch by break and reach the setValue at the end; the others
// return at once.
class ProgressBarControl : public Control {
public:
    ProgressBarControl(WindowObject&, QWidget* parent) : bar_(new QProgressBar(parent)) {
        bar_->setRange(0, 100);
        bar_->setValue(0);
        bar_->setTextVisible(false);
    }
    QWidget* widget() override { return bar_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        switch (message) {
            case PBM_SETPOS:
                // The answer is the position before the change. Clamping is needed since
                // QProgressBar ignores a value outside its range: setting 150 on 0 to 100 must
                // show 100.
                result = std::exchange(position_, clamp(static_cast<int>(wParam)));
                break;
            case PBM_DELTAPOS:
                result = std::exchange(position_, clamp(position_ + static_cast<int>(wParam)));
                break;
            case PBM_SETSTEP:
                result = std::exchange(step_, static_cast<int>(wParam));
                return true;
            case PBM_STEPIT:
                result = position_;
                // Stepping past the maximum starts again from the minimum with the excess: 95 plus
                // 10 is 105 and becomes 5 on a range of 0 to 100. Landing exactly on 100 stays
                // there until the next step.
                position_ += step_;
                if (position_ > bar_->maximum())
                    position_ = bar_->minimum() + (position_ - bar_->maximum());
                break;
            case PBM_SETRANGE:
                result = MAKELPARAM(bar_->minimum(), bar_->maximum());
                // The range is changed before the clamp, which reads the limits from the bar. Both
                // words are taken as unsigned here, so limits go from 0 to 65535; PBM_SETRANGE32
                // takes full integers.
                bar_->setRange(LOWORD(static_cast<uintptr_t>(lParam)),
                               HIWORD(static_cast<uintptr_t>(lParam)));
                position_ = clamp(position_);
                break;
            case PBM_SETRANGE32:
                result = MAKELPARAM(bar_->minimum(), bar_->maximum());
                bar_->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
                position_ = clamp(position_);
                break;
            case PBM_GETPOS:
                result = position_;
                return true;
            default:
                return false;
        }
        bar_->setValue(position_);
        return true;
    }

private:
    int clamp(int value) const {
        // The inner max keeps the upper bound from falling below the lower, which std::clamp does
        // not allow.
        return std::clamp(value, bar_->minimum(), std::max(bar_->minimum(), bar_->maximum()));
    }
    QPointer<QProgressBar> bar_;
    int position_ = 0;
    int step_ = 10;
};

// Only the arrows of a spin box show; the buddy edit stays hidden.
class UpDownControl : public Control {
public:
    UpDownControl(WindowObject& window, QWidget* parent)
        : window_(window), spin_(new PaintRouted<QSpinBox>(window, parent)) {
        spin_->setRange(0, 100);
        spin_->setWrapping(window.style & UDS_WRAP);
        // The spin box has already moved to the new value when this runs, so the parent is asked
        // afterwards. last_ supplies the value before: from 5, a click on the up arrow gives iPos
        // 5 and iDelta 1. With wrapping, a step from 100 to 0 reports -100.
        QObject::connect(spin_, &QSpinBox::valueChanged, [this](int value) {
            NMUPDOWN change;
            change.hdr.code = UDN_DELTAPOS;
            change.iPos = last_;
            change.iDelta = value - last_;
            if (notifyParent(window_, change.hdr) != 0) {
                // A non-zero answer refuses the change.
                QSignalBlocker block(spin_);
                // Done with signals blocked, or putting the old value back would fire valueChanged
                // again and ask the parent about its own refusal. last_ stays as it was.
                spin_->setValue(last_);
                return;
            }
            last_ = value;
            if (window_.parent)
                SendMessageW(window_.parent, (window_.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                             MAKEWPARAM(SB_THUMBPOSITION, value),
                             static_cast<LPARAM>(window_.handle()));
        });
    }
    QWidget* widget() override { return spin_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        QSignalBlocker block(spin_);
        switch (message) {
            case UDM_SETRANGE:
                // The low word is the upper limit and the high word the lower, the opposite of
                // TBM_SETRANGE. A program may give them in either order, while a spin box needs
                // the smaller first, so they are sorted: 0x000A0064 and 0x0064000A both give 10 to
                // 100.
                spin_->setRange(
                    std::min<int>(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))),
                                  static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))),
                    std::max<int>(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))),
                                  static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))));
                return true;
            case UDM_SETRANGE32:
                spin_->setRange(std::min<int>(static_cast<int>(wParam), static_cast<int>(lParam)),
                                std::max<int>(static_cast<int>(wParam), static_cast<int>(lParam)));
                return true;
            case UDM_GETRANGE:
                result = MAKELPARAM(spin_->maximum(), spin_->minimum());
                return true;
            case UDM_SETPOS:
            case UDM_SETPOS32:
                result = spin_->value();
                spin_->setValue(static_cast<int>(
                    message == UDM_SETPOS
                        ? static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))
                        : lParam));
                // Read back instead of copied from lParam, as the spin box holds the value to its
                // range: 150 on 0 to 100 becomes 100. With the signal blocked the lambda cannot
                // update last_, and the next click would report a wrong iDelta.
                last_ = spin_->value();
                return true;
            case UDM_GETPOS:
                result = MAKELPARAM(spin_->value(), 0);
                return true;
            case UDM_GETPOS32:
                result = spin_->value();
                return true;
            default:
                return false;
        }
    }

private:
    WindowObject& window_;
    QPointer<QSpinBox> spin_;
    int last_ = 0;
};

// A tab strip that places its tabs as Win32 does. With the multi-line
// style the tabs that do not fit on one line go on more rows, each row but a
// lone one stretched to the strip's width and the selected tab's row next to
// the page; without it they share one line, clipped at the right edge and
// reached with the arrow keys and the wheel. Optional fixed-width tabs.
class RowTabBar : public QTabBar {
public:
    RowTabBar(WindowObject& window, QWidget* parent) : QTabBar(parent), window_(window) {
        setDrawBase(false);
        setElideMode(Qt::ElideNone);
        // QTabBar's scroll arrows shift every tab past the right edge of a
        // strip too narrow for them: the first tab stays at the left edge instead.
        setUsesScrollButtons(false);
    }
    int fixedWidth = 0;  // 0: each tab as wide as its text

    bool multiRow() const { return (window_.style & TCS_MULTILINE) != 0; }
    // Gives the place a tab really has on screen, since QTabBar's tabRect knows the single line
    // alone. An index outside the tabs gives an empty rectangle.
    QRect placedTabRect(int index) const {
        if (index < 0 || index >= count()) return {};
        return multiRow() ? rowRects(width())[static_cast<size_t>(index)] : tabRect(index);
    }
    int placedTabAt(QPoint at) const {
        if (!multiRow()) return tabAt(at);
        const std::vector<QRect> rects = rowRects(width());
        for (size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(at)) return static_cast<int>(i);
        return -1;
    }
    // The height the tabs take on a strip of this width.
    int stripHeight(int width) const {
        if (!multiRow() || count() == 0) return sizeHint().height();
        int bottom = 0;
        // QRect::bottom() is the last pixel row inside the rectangle, so one is added to get a
        // height. The width is a parameter so that a strip can be measured at a size it does not
        // have yet.
        for (const QRect& r : rowRects(width)) bottom = std::max(bottom, r.bottom() + 1);
        return bottom;
    }

protected:
    // Both QTabBar's layout and rowRects take their sizes from here, so a fixed width applies in
    // either arrangement; the height stays the natural one.
    QSize tabSizeHint(int index) const override {
        const QSize natural = QTabBar::tabSizeHint(index);
        return fixedWidth > 0 ? QSize(fixedWidth, natural.height()) : natural;
    }
    void paintEvent(QPaintEvent* event) override {
        if (!multiRow()) return QTabBar::paintEvent(event);
        QStylePainter painter(this);
        const std::vector<QRect> rects = rowRects(width());
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        const auto draw = [&](int i) {
            QStyleOptionTab option;
            initStyleOption(&option, i);
            // initStyleOption fills in the place and the hover state from QTabBar's single line,
            // so both are replaced to match the rows.
            option.rect = rects[static_cast<size_t>(i)];
            if (option.rect.contains(mouse) && underMouse())
                option.state |= QStyle::State_MouseOver;
            else
                option.state &= ~QStyle::State_MouseOver;
            painter.drawControl(QStyle::CE_TabBarTab, option);
        };
        for (int i = 0; i < count(); ++i)
            if (i != currentIndex()) draw(i);
        if (currentIndex() >= 0) draw(currentIndex());  // over its neighbours
    }
    // QTabBar would look up the click in its single line of tabs, so with rows the press is
    // resolved here. setCurrentIndex emits currentChanged, which starts the exchange with the
    // parent in TabControl.
    void mousePressEvent(QMouseEvent* event) override {
        if (!multiRow() || event->button() != Qt::LeftButton)
            return QTabBar::mousePressEvent(event);
        if (const int at = placedTabAt(event->position().toPoint()); at >= 0) setCurrentIndex(at);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!multiRow()) return QTabBar::mouseReleaseEvent(event);
        event->accept();
    }
    bool event(QEvent* event) override {
        // The hover marks a tab QTabBar would place elsewhere: paint the rows again.
        const bool hover = event->type() == QEvent::HoverMove ||
                           event->type() == QEvent::HoverLeave ||
                           event->type() == QEvent::HoverEnter;
        const bool handled = QTabBar::event(event);
        if (hover && multiRow()) update();
        return handled;
    }

private:
    // Lays the tabs out in rows and returns one rectangle per tab, indexed by tab and not by
    // place. Example: width 100, tabs of 40, 40 and 30, the first selected. Filling gives rows {0,
    // 1} and {2}; turning puts {2} on top; stretching makes tab 2 100 wide and tabs 0 and 1 50
    // each.
    std::vector<QRect> rowRects(int width) const {
        const int n = count();
        std::vector<QRect> rects(static_cast<size_t>(n));
        if (n == 0) return rects;
        width = std::max(width, 1);
        int height = 0;
        std::vector<std::vector<int>> rows(1);
        int x = 0, selectedRow = 0;
        for (int i = 0; i < n; ++i) {
            const QSize size = tabSizeHint(i);
            const int w = std::min(size.width(), width);
            height = std::max(height, size.height());
            if (x + w > width && !rows.back().empty()) {
                rows.emplace_back();
                x = 0;
            }
            rows.back().push_back(i);
            // The rotation below moves the rows by selectedRow + 1, which makes this row the last
            // and so the bottom one, and keeps the others in cyclic order. A lone row stays where
            // it is.
            if (i == currentIndex()) selectedRow = static_cast<int>(rows.size()) - 1;
            x += w;
        }
        // The rows turn round so that the selected tab's row lies next to the page.
        std::rotate(rows.begin(), rows.begin() + selectedRow + 1, rows.end());
        for (size_t r = 0; r < rows.size(); ++r) {
            int used = 0;
            for (int i : rows[r]) used += std::min(tabSizeHint(i).width(), width);
            // Left-over width is shared out in whole pixels, the first tabs taking one more each:
            // 7 over 3 tabs gives 3, 2 and 2. A row was filled without exceeding the width, so
            // spare is not negative.
            const int spare = rows.size() > 1 ? width - used : 0;
            const int each = static_cast<int>(rows[r].size());
            int left = 0;
            for (int k = 0; k < each; ++k) {
                const int i = rows[r][static_cast<size_t>(k)];
                const int w = std::min(tabSizeHint(i).width(), width) + spare / each +
                              (k < spare % each ? 1 : 0);
                rects[static_cast<size_t>(i)] =
                    QRect(left, static_cast<int>(r) * height, w, height);
                left += w;
            }
        }
        return rects;
    }

    WindowObject& window_;
};

class PaintedTabBar : public PaintRouted<RowTabBar> {
public:
    PaintedTabBar(WindowObject& window, QWidget* parent)
        : PaintRouted<RowTabBar>(window, window, parent) {
        // Makes Qt deliver the hover events that RowTabBar::event waits for to repaint the rows.
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }
};

// Connects a tab strip to the TCM_ messages and TCN_ notifications. current_ is the index to go
// back to when the parent refuses a change, images_ runs parallel to the tabs, and changing_ marks
// changes made by this class itself, which the parent is not told about.
class TabControl : public Control {
public:
    TabControl(WindowObject& window, QWidget* parent)
        : window_(window), tabs_(new PaintedTabBar(window, parent)) {
        tabs_->setExpanding(false);
        QObject::connect(tabs_, &QTabBar::currentChanged, [this](int index) {
            if (changing_) return;
            NMHDR asking;
            asking.code = TCN_SELCHANGING;
            // Qt has already switched when TCN_SELCHANGING goes out, so a refusal is carried out
            // by switching back, with changing_ set so that the way back is not asked about in
            // turn. While current_ is -1 there is no page to return to and a refusal has no
            // effect.
            if (notifyParent(window_, asking) != 0 && current_ >= 0) {
                // The parent refused to leave the page.
                changing_ = true;
                tabs_->setCurrentIndex(current_);
                changing_ = false;
                return;
            }
            current_ = index;
            NMHDR changed;
            changed.code = TCN_SELCHANGE;
            notifyParent(window_, changed);
        });
    }
    QWidget* widget() override { return tabs_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        // Set for the whole message, so the currentChanged of an insertion, a removal or
        // TCM_SETCURSEL is not reported. The cases leave by break, not return, because the flag
        // must be cleared at the end or later clicks would go unreported.
        changing_ = true;
        bool handled = true;
        int at = static_cast<int>(static_cast<intptr_t>(wParam));
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        switch (message) {
            case TCM_INSERTITEM: {
                if (!item) {
                    result = -1;
                    break;
                }
                int where = std::clamp(at, 0, tabs_->count());
                result = tabs_->insertTab(where, (item->mask & TCIF_TEXT) && item->pszText
                                                     ? toQString(item->pszText)
                                                     : QString());
                tabs_->setTabData(static_cast<int>(result),
                                  QVariant::fromValue<qlonglong>(item->lParam));
                // The entry goes in at the index insertTab really used, and before showImage,
                // which reads it. Items without an image get -1.
                images_.insert(images_.begin() + static_cast<int>(result),
                               (item->mask & TCIF_IMAGE) ? item->iImage : -1);
                showImage(static_cast<int>(result));
                if (tabs_->count() == 1) current_ = 0;
                break;
            }
            case TCM_SETITEM:
                if (!item || at < 0 || at >= tabs_->count()) {
                    result = 0;
                    break;
                }
                if ((item->mask & TCIF_TEXT) && item->pszText)
                    tabs_->setTabText(at, toQString(item->pszText));
                if (item->mask & TCIF_PARAM)
                    tabs_->setTabData(at, QVariant::fromValue<qlonglong>(item->lParam));
                if (item->mask & TCIF_IMAGE) {
                    images_[static_cast<size_t>(at)] = item->iImage;
                    showImage(at);
                }
                result = 1;
                break;
            case TCM_GETITEM:
                if (!item || at < 0 || at >= tabs_->count()) {
                    result = 0;
                    break;
                }
                if (item->mask & TCIF_TEXT)
                    copyText(fromQString(tabs_->tabText(at)), item->pszText, item->cchTextMax);
                if (item->mask & TCIF_PARAM)
                    item->lParam = static_cast<LPARAM>(tabs_->tabData(at).toLongLong());
                if (item->mask & TCIF_IMAGE) item->iImage = images_[static_cast<size_t>(at)];
                result = 1;
                break;
            case TCM_GETIMAGELIST:
                result = static_cast<LRESULT>(imageList_);
                break;
            case TCM_SETIMAGELIST:
                result = static_cast<LRESULT>(imageList_);
                setImageList(static_cast<HIMAGELIST>(lParam));
                break;
            case TCM_DELETEITEM:
                if (at < 0 || at >= tabs_->count()) {
                    result = 0;
                    break;
                }
                tabs_->removeTab(at);
                images_.erase(images_.begin() + at);
                // Removing the selected tab makes Qt pick another, and removing an earlier one
                // shifts the index, so current_ is taken anew; it is -1 once the strip is empty.
                current_ = tabs_->currentIndex();
                result = 1;
                break;
            case TCM_DELETEALLITEMS:
                while (tabs_->count() > 0) tabs_->removeTab(0);
                images_.clear();
                current_ = -1;
                result = 1;
                break;
            case TCM_GETITEMCOUNT:
                result = tabs_->count();
                break;
            case TCM_GETCURSEL:
                result = tabs_->count() ? tabs_->currentIndex() : -1;
                break;
            case TCM_SETCURSEL:
                result = current_;
                if (at >= 0 && at < tabs_->count()) {
                    tabs_->setCurrentIndex(at);
                    // Set by hand, as the currentChanged handler returns early while changing_ is
                    // on. The answer is the earlier index, or -1 for one out of range.
                    current_ = at;
                } else {
                    result = -1;
                }
                break;
            case TCM_GETITEMRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                if (!rect || at < 0 || at >= tabs_->count()) {
                    result = 0;
                    break;
                }
                QRect r = tabs_->placedTabRect(at);
                *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
                result = 1;
                break;
            }
            case TCM_HITTEST: {
                auto* test = reinterpret_cast<TCHITTESTINFO*>(lParam);
                result = test ? tabs_->placedTabAt(QPoint(test->pt.x, test->pt.y)) : -1;
                if (test) test->flags = result >= 0 ? 0x6 /* on the item */ : 0x1 /* nowhere */;
                break;
            }
            case TCM_SETITEMSIZE: {
                const int32_t previous = tabs_->fixedWidth;
                tabs_->fixedWidth = std::max(0, static_cast<int32_t>(LOWORD(lParam)));
                tabs_->setIconSize(tabs_->iconSize());  // lays the tabs out again
                result = MAKELPARAM(previous, tabs_->height());
                break;
            }
            case TCM_ADJUSTRECT: {
                // The page area lies below the rows of tabs of a strip that wide.
                auto* rect = reinterpret_cast<RECT*>(lParam);
                if (rect) {
                    // wParam picks the direction. With a strip 44 high, a window rectangle with
                    // top 0 gives a page with top 44; with wParam set, a page at 44 gives a window
                    // at 0. The strip is measured at the rectangle's width, as that decides the
                    // number of rows.
                    const int strip = tabs_->stripHeight(rect->right - rect->left);
                    if (wParam)
                        rect->top -= strip;
                    else
                        rect->top += strip;
                }
                result = 0;
                break;
            }
            default:
                handled = false;
                break;
        }
        changing_ = false;
        return handled;
    }

private:
    // The picture of the list an item names beside its text (none for -1).
    void showImage(int at) {
        const QImage picture = imageListPicture(imageList_, images_[static_cast<size_t>(at)]);
        tabs_->setTabIcon(at, picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
    }
    void setImageList(HIMAGELIST list) {
        imageList_ = list;
        // The icon size follows the list's pictures; a list without a valid size leaves it alone.
        // The tabs are then given their pictures again, since the indices in images_ now refer to
        // another list.
        if (const QSize size = imageListSize(list); size.isValid()) tabs_->setIconSize(size);
        for (int i = 0; i < tabs_->count(); ++i) showImage(i);
    }

    WindowObject& window_;
    QPointer<PaintedTabBar> tabs_;
    int current_ = -1;
    bool changing_ = false;
    HIMAGELIST imageList_ = 0;
    std::vector<int32_t> images_;  // the image index of each item
};

}  // namespace

std::unique_ptr<Control> createTrackBar(WindowObject& window, QWidget* parent) {
    return std::make_unique<TrackBarControl>(window, parent);
}
std::unique_ptr<Control> createProgressBar(WindowObject& window, QWidget* parent) {
    return std::make_unique<ProgressBarControl>(window, parent);
}
std::unique_ptr<Control> createUpDown(WindowObject& window, QWidget* parent) {
    return std::make_unique<UpDownControl>(window, parent);
}
std::unique_ptr<Control> createTabControl(WindowObject& window, QWidget* parent) {
    return std::make_unique<TabControl>(window, parent);
}

}  // namespace kestrola::ui
