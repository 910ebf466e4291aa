#pragma once
// Standard controls take their colours from their parent before they paint:
// the parent hears the WM_CTLCOLOR* message of the control's kind with a
// device context of the control, sets text colour, background mode and
// background colour into it and returns the brush of the control's
// background (0: the default). A changed answer goes into the Qt widget's
// palette; an unchanged one costs the message and nothing more, so applying
// it never starts another round of painting. Internal to platform/ui.

#include <functional>
#include <vector>

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

// What a parent answered. Fields it left alone keep kUntouched, a colour no
// SetTextColor or SetBkColor can set.
struct ControlColourAnswer {
    static constexpr COLORREF kUntouched = 0xFF000000;
    static constexpr COLORREF kHollow = 0xFE000000;  // the brush paints nothing

    COLORREF text = kUntouched;
    COLORREF back = kUntouched;
    int32_t backMode = OPAQUE;
    COLORREF brush = kUntouched;  // the solid colour of the returned brush, or kHollow

    bool operator==(const ControlColourAnswer&) const = default;
    // The colour the control's background takes, kUntouched for Qt's own.
    COLORREF background() const;
};

// Sends the colour message for the control to its parent and reads back what
// the parent set; a control without a parent gets the untouched answer.
ControlColourAnswer AskParentForColours(HWND control, UINT message);

// Where a control shows an answer: the palette roles of its text (active and
// inactive groups; disabled text keeps Qt's grey) and of its background.
struct ControlColourRoles {
    std::vector<QPalette::ColorRole> text;
    std::vector<QPalette::ColorRole> background;
    // The widget fills its own background with the answer (labels, check
    // boxes); a hollow brush lets the parent's surface show instead.
    bool fillsBackground = false;
};

// Asks before every paint of `painted` (a scroll area's viewport, or the
// widget itself) and applies changed answers to `widget`.
class ControlColours : public QObject {
public:
    using MessageChooser = std::function<UINT()>;

    ControlColours(HWND control, QWidget* widget, QWidget* painted, MessageChooser message,
                   ControlColourRoles roles);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool stillOurs() const;
    void apply(const ControlColourAnswer& answer);
    void fillFirstPaint(QEvent* event);

    HWND control_;
    QPointer<QWidget> widget_;
    QPointer<QWidget> painted_;
    MessageChooser message_;
    ControlColourRoles roles_;
    QPalette original_;
    bool originalFill_ = false;
    ControlColourAnswer last_;
    bool asking_ = false;
};

// Makes the control follow its parent's colours for as long as its widget lives.
void FollowParentColours(HWND control, QWidget* widget, QWidget* painted,
                         ControlColours::MessageChooser message, ControlColourRoles roles);

}  // namespace kestrola::ui
