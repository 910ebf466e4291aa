// Tooltips and animations.
#include <map>

#include <QLabel>
#include <QMovie>
#include <QToolTip>

#include "platform/ui/controls_internal.h"

namespace kestrola::ui {

namespace {

// The tooltip window itself stays hidden; its tools get Qt tool tips.
class TooltipControl : public Control {
public:
    TooltipControl(WindowObject&, QWidget* parent) : host_(new QWidget(parent)) { host_->hide(); }
    QWidget* widget() override { return host_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        auto* tool = reinterpret_cast<const TOOLINFOW*>(lParam);
        switch (message) {
            case TTM_ACTIVATE:
                active_ = wParam != 0;
                // Texts are kept in tools_ while tips are off, so switching them on again can put
                // them all back without the program adding its tools a second time.
                for (auto& [window, text] : tools_) apply(window, text);
                return true;
            case TTM_ADDTOOL:
            case TTM_UPDATETIPTEXT: {
                if (!tool) {
                    result = 0;
                    return true;
                }
                HWND window = toolWindow(*tool);
                // An update for a window that was never added is ignored, while adding the same
                // window twice just replaces its text.
                if (message == TTM_UPDATETIPTEXT && !tools_.count(window)) {
                    result = 0;
                    return true;
                }
                tools_[window] = tool->lpszText ? toQString(tool->lpszText) : QString();
                apply(window, tools_[window]);
                result = 1;
                return true;
            }
            case TTM_DELTOOL:
                if (tool) {
                    HWND window = toolWindow(*tool);
                    // The tip is taken off the widget before the entry goes; the remove flag makes
                    // apply clear it even while tips are active.
                    apply(window, QString(), true);
                    tools_.erase(window);
                }
                return true;
            default:
                return false;
        }
    }

private:
    // With TTF_IDISHWND the tool is the window named in uId, otherwise the window in hwnd. Tools
    // are keyed by that window alone, so two tools on one window share an entry and the later text
    // wins.
    static HWND toolWindow(const TOOLINFOW& tool) {
        return (tool.uFlags & TTF_IDISHWND) ? static_cast<HWND>(tool.uId) : tool.hwnd;
    }
    void apply(HWND window, const QString& text, bool remove = false) {
        // A handle without a widget is passed over; its text stays in tools_ for a later
        // TTM_ACTIVATE.
        if (QWidget* widget = windowWidget(window))
            widget->setToolTip(active_ && !remove ? text : QString());
    }
    QPointer<QWidget> host_;
    std::map<HWND, QString> tools_;
    bool active_ = true;
};

// Plays a clip file on a QLabel. The control owns the QMovie and the label merely shows it, so
// ACM_OPEN takes the two apart before it destroys the old movie.
class AnimationControl : public Control {
public:
    AnimationControl(WindowObject& window, QWidget* parent)
        : window_(window), label_(new QLabel(parent)) {
        if (window.style & ACS_CENTER) label_->setAlignment(Qt::AlignCenter);
    }
    QWidget* widget() override { return label_; }
    bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        switch (message) {
            case ACM_OPEN: {
                label_->setMovie(nullptr);
                movie_.reset();
                // Stands as the answer of the paths below that open nothing.
                result = 0;
                if (lParam == 0) {
                    result = 1;
                    return true;
                }  // closes the clip
                // A resource number (below 0x10000) names a clip of the program's
                // resources, which this layer does not carry: nothing opens.
                if (static_cast<uintptr_t>(lParam) < 0x10000) return true;
                auto movie =
                    std::make_unique<QMovie>(toQString(reinterpret_cast<const char16_t*>(lParam)));
                if (!movie->isValid()) return true;
                movie_ = std::move(movie);
                label_->setMovie(movie_.get());
                // Puts the first frame on the label, so a clip without ACS_AUTOPLAY is visible
                // before ACM_PLAY.
                movie_->jumpToFrame(0);
                if (window_.style & ACS_AUTOPLAY) movie_->start();
                result = 1;
                return true;
            }
            case ACM_PLAY:
                result = movie_ ? 1 : 0;
                if (movie_) movie_->start();
                (void)wParam;
                return true;
            case ACM_STOP:
                result = movie_ ? 1 : 0;
                // Paused, not stopped: the frame stays in view and start() in ACM_PLAY goes on
                // from it.
                if (movie_) movie_->setPaused(true);
                return true;
            default:
                return false;
        }
    }

private:
    WindowObject& window_;
    QPointer<QLabel> label_;
    std::unique_ptr<QMovie> movie_;
};

}  // namespace

std::unique_ptr<Control> createTooltip(WindowObject& window, QWidget* parent) {
    return std::make_unique<TooltipControl>(window, parent);
}
std::unique_ptr<Control> createAnimation(WindowObject& window, QWidget* parent) {
    return std::make_unique<AnimationControl>(window, parent);
}

}  // namespace kestrola::ui
