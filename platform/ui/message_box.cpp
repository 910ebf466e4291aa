/*
 * Asks through a modal QMessageBox, or answers at once with the default button when headless or
 * called off the GUI thread. Both ways take buttons and default from the same flag helpers. Only
 * the unattended way makes a log entry, through a replaceable sink guarded by a mutex.
 */
#include "platform/ui/message_box.h"

#include <mutex>
#include <span>
#include <vector>

#include <QMessageBox>
#include <QPushButton>

#include "platform/os/log.h"
#include "platform/os/message_box_buttons.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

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
        // The sink is copied under the lock and called after its release, so it may itself call
        // SetMessageBoxLogger without a deadlock.
        std::lock_guard lock(loggerMutex);
        sink = logger;
    }
    if (sink) {
        sink(record);
        return;
    }
    // Only the text is withheld, so secrets must stay out of the caption. A custom sink gets the
    // full text and has to heed the flag itself.
    const std::string text = record.secret ? "(a message was shown)" : os::utf16ToUtf8(record.text);
    os::logf(os::LogLevel::info, "message box", "\"%s\": %s -> %d",
             os::utf16ToUtf8(record.caption).c_str(), text.c_str(), record.answer);
}

QMessageBox::Icon iconOf(uint32_t type) {
    // The icon is a number within the mask, not a set of flags: warning is 0x30, which contains
    // the bits of error (0x10) and question (0x20).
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

void SetMessageBoxLogger(std::function<void(const MessageBoxRecord&)> sink) {
    std::lock_guard lock(loggerMutex);
    logger = std::move(sink);
}

int32_t MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type,
                    bool secret) {
    MessageBoxRecord record{text ? text : u"", caption ? caption : u"Error", type, 0, secret};
    if (isHeadless() || !isGuiThread()) {
        record.answer = os::messageBoxDefaultAnswer(type);
        logQuestion(record);
        return record.answer;
    }
    QMessageBox box(iconOf(type), toQString(record.caption), toQString(record.text),
                    QMessageBox::NoButton, windowWidget(owner));
    const std::span<const int32_t> ids = os::messageBoxButtons(type);
    // Runs parallel to ids: buttons[i] stands for ids[i], both for the default and for the answer.
    std::vector<QPushButton*> buttons;
    for (int32_t id : ids)
        buttons.push_back(box.addButton(toQString(buttonText(id)), QMessageBox::AcceptRole));
    box.setDefaultButton(buttons[os::messageBoxDefaultIndex(type)]);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return ids[i];
    // Closed without a button: Cancel when there is one, as a Win32 message box does.
    for (int32_t id : ids)
        if (id == IDCANCEL) return IDCANCEL;
    // A lone OK box closes as OK; a Yes/No box gives IDCANCEL, an answer without a button.
    return ids.size() == 1 ? ids[0] : IDCANCEL;
}

}  // namespace kestrola::ui
