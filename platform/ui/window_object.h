#pragma once
// The object behind a window handle, and what controls implement. Internal.

#include <map>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "platform/ui/gdi_objects.h"
#include "platform/ui/window.h"

namespace kestrola::ui {

// A standard control: answers its own messages; everything else goes to
// DefWindowProcW.
class Control {
public:
    virtual ~Control() = default;
    virtual QWidget* widget() = 0;
    virtual bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
};

class WindowObject : public HandleObject {
public:
    WindowObject() : HandleObject(HandleKind::Window) {}
    QPointer<QWidget> widget;
    std::u16string className;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint32_t classStyle = 0;
    int32_t background = -1;
    uintptr_t id = 0;
    intptr_t userData = 0;
    HWND parent = 0;
    WNDPROC proc;
    std::unique_ptr<Control> control;
    std::shared_ptr<BitmapObject> backing;  // what GetDC and painting draw into
    HDC paintDc = 0;                        // during WM_PAINT
    bool invalid = true;
    bool acceptFiles = false;
};

std::shared_ptr<WindowObject> windowObject(HWND window);
HWND windowHandle(const QWidget* widget);
QWidget* windowWidget(HWND window);
// Sends a control notification to its parent as WM_COMMAND or WM_NOTIFY.
void notifyCommand(const WindowObject& control, uint32_t code);
LRESULT notifyParent(const WindowObject& control, NMHDR& header);
// Creates the control for a standard class name, or null when the name is none.
std::unique_ptr<Control> createControl(WindowObject& window, const std::u16string& className,
                                       const std::u16string& text, QWidget* parent);

QString toQString(std::u16string_view text);
std::u16string fromQString(const QString& text);
// Copies text into a caller's buffer of size characters (terminated); returns the count.
int32_t copyText(const std::u16string& text, char16_t* buffer, int32_t size);
// The text a WM_SETTEXT-like message carries in lParam (empty for none).
QString textArg(LPARAM lParam);
// Answers WM_GETTEXT (text copied into the buffer of wParam characters at
// lParam) or WM_GETTEXTLENGTH (its length) about a window's text.
LRESULT answerTextQuery(UINT message, const QString& text, WPARAM wParam, LPARAM lParam);
// Answers a control's text messages: WM_SETTEXT through `set` (result 1),
// WM_GETTEXT and WM_GETTEXTLENGTH from `get`; false for any other message.
template <class Get, class Set>
bool handleTextMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, Get get, Set set) {
    switch (message) {
        case WM_SETTEXT:
            set(textArg(lParam));
            result = 1;
            return true;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            result = answerTextQuery(message, get(), wParam, lParam);
            return true;
        default:
            return false;
    }
}

}  // namespace kestrola::ui
