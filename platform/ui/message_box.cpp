#include "platform/ui/message_box.h"

#include <mutex>
#include <vector>

#include <QMessageBox>
#include <QPushButton>

#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

std::vector<int32_t> buttonsOf(uint32_t type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {IDOK};
    }
}

const char16_t* buttonText(int32_t id) {
    switch (id) {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"Cancel";
        case IDABORT:
            return u"Abort";
        case IDRETRY:
            return u"Retry";
        case IDIGNORE:
            return u"Ignore";
        case IDYES:
            return u"Yes";
        case IDNO:
            return u"No";
        case IDTRYAGAIN:
            return u"Try Again";
        case IDCONTINUE:
            return u"Continue";
        default:
            return u"OK";
    }
}

std::mutex loggerMutex;
std::function<void(const MessageBoxRecord&)> logger;

void logQuestion(const MessageBoxRecord& record) {
    std::function<void(const MessageBoxRecord&)> sink;
    {
        std::lock_guard lock(loggerMutex);
        sink = logger;
    }
    if (sink) {
        sink(record);
        return;
    }
    os::logf(os::LogLevel::info, "message box", "\"%s\": %s -> %d",
             os::utf16ToUtf8(record.caption).c_str(), os::utf16ToUtf8(record.text).c_str(),
             record.answer);
}

QMessageBox::Icon iconOf(uint32_t type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int32_t DefaultMessageBoxAnswer(uint32_t type) {
    std::vector<int32_t> buttons = buttonsOf(type);
    size_t index = (type & MB_DEFMASK) >> 8;
    return buttons[index < buttons.size() ? index : 0];
}

void SetMessageBoxLogger(std::function<void(const MessageBoxRecord&)> sink) {
    std::lock_guard lock(loggerMutex);
    logger = std::move(sink);
}

int32_t MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    MessageBoxRecord record{text ? text : u"", caption ? caption : u"Error", type, 0};
    if (isHeadless() || !isGuiThread()) {
        record.answer = DefaultMessageBoxAnswer(type);
        logQuestion(record);
        return record.answer;
    }
    QMessageBox box(iconOf(type), toQString(record.caption), toQString(record.text),
                    QMessageBox::NoButton, windowWidget(owner));
    std::vector<int32_t> ids = buttonsOf(type);
    std::vector<QPushButton*> buttons;
    for (int32_t id : ids)
        buttons.push_back(box.addButton(toQString(buttonText(id)), QMessageBox::AcceptRole));
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return ids[i];
    // Closed without a button: Cancel when there is one, as the original does.
    for (int32_t id : ids)
        if (id == IDCANCEL) return IDCANCEL;
    return ids.size() == 1 ? ids[0] : IDCANCEL;
}

}  // namespace kestrola::ui
