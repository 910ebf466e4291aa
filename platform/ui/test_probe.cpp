#include "platform/ui/test_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

std::map<std::string, std::function<std::string(const std::string&)>>& Commands() {
    static std::map<std::string, std::function<std::string(const std::string&)>> commands;
    return commands;
}

// What a window shows as its text: the window text of our windows, else
// what the Qt widget shows (a message box's label, a button, a field).
std::string ShownText(QWidget* widget, HWND handle) {
    QString text;
    if (handle) text = toQString(GetWindowTextString(handle));
    if (text.isEmpty()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(widget)) text = combo->currentText();
        else if (auto* page = qobject_cast<QTextEdit*>(widget)) text = page->toPlainText();
        else if (widget->isWindow()) text = widget->windowTitle();
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        text = items.join(QLatin1Char('|'));
    }
    return text.simplified().toStdString();
}

// One line per shown widget: handle (0 for a Qt widget of its own), window
// class or Qt class, screen rectangle "x y width height", "top" for a
// top-level window else "child", its text, its tip and the number of its
// top-level window (the same for every widget in one window), "disabled" for a
// widget that takes no input (itself or through a disabled parent); tab fields. Each page
// of a tab strip follows as a line of the class "tab" with the page's label.
std::string Windows() {
    std::ostringstream out;
    for (QWidget* widget : QApplication::allWidgets()) {
        // Shown, and not clipped away by a folded frame or a scrolled panel.
        if (!widget->isVisible() || widget->visibleRegion().isEmpty()) continue;
        // On the screen: its top-level window mapped and exposed by the
        // server (and so painted), not only asked to show. A window listed
        // before that can take a click at a place it does not hold yet.
        const QWindow* top = widget->window()->windowHandle();
        if (!top || !top->isExposed()) continue;
        HWND handle = windowHandle(widget);
        if (handle && windowWidget(handle) != widget) handle = 0;  // a part of a window
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        std::string kind;
        if (auto object = handle ? windowObject(handle) : nullptr)
            kind = toQString(object->className).toStdString();
        if (kind.empty()) kind = widget->metaObject()->className();
        out << handle << '\t' << kind << '\t' << at.x() << ' ' << at.y() << ' '
            << widget->width() << ' ' << widget->height() << '\t'
            << (widget->isWindow() ? "top" : "child") << '\t' << ShownText(widget, handle)
            << '\t' << widget->toolTip().simplified().toStdString() << '\t'
            << reinterpret_cast<uintptr_t>(widget->window()) << '\t'
            << (widget->isEnabled() ? "" : "disabled") << '\n';
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) {
                // Where the control places the tab (its rows), as a click finds it.
                RECT placed{};
                if (handle)
                    SendMessageW(handle, TCM_GETITEMRECT, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(&placed));
                QRect page = handle ? QRect(QPoint(placed.left, placed.top),
                                            QSize(placed.right - placed.left, placed.bottom - placed.top))
                                    : tabs->tabRect(i);
                // A tab cut off at the strip's end is clicked where it shows.
                if (const QRect shown = page & tabs->visibleRegion().boundingRect(); !shown.isEmpty())
                    page = shown;
                const QPoint corner = tabs->mapToGlobal(page.topLeft());
                out << handle << "\ttab\t" << corner.x() << ' ' << corner.y() << ' '
                    << page.width() << ' ' << page.height() << "\tchild\t"
                    << tabs->tabText(i).simplified().toStdString() << "\t\n";
            }
    }
    return out.str();
}

std::string Answer(const std::string& request) {
    const size_t space = request.find(' ');
    const std::string name = request.substr(0, space);
    const std::string args = space == std::string::npos ? std::string() : request.substr(space + 1);
    if (name == "windows") return Windows();
    auto found = Commands().find(name);
    if (found == Commands().end()) return "unknown request " + name + "\n";
    return found->second(args);
}

void Serve(int listener) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char c = 0;
    while (request.size() < 4096 && ::read(client, &c, 1) == 1 && c != '\n') request += c;
    if (request.empty()) {
        ::close(client);
        return;
    }
    const std::string answer = Answer(request);
    for (size_t done = 0; done < answer.size();) {
        // A client that went away must not end the program with SIGPIPE.
        const ssize_t n = ::send(client, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(client);
}

}  // namespace

void addTestProbeCommand(const std::string& name,
                         std::function<std::string(const std::string& args)> answer) {
    Commands()[name] = std::move(answer);
}

void startTestProbe() {
    static bool started = false;
    const char* path = std::getenv("KESTROLA_UI_PROBE");
    if (started || !path || !*path || !QCoreApplication::instance()) return;
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    // A second instance that only hands its file on leaves the first one's probe alone.
    const int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool taken =
        other >= 0 && ::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (other >= 0) ::close(other);
    if (taken) return;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    ::unlink(path);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        ::close(listener);
        return;
    }
    started = true;
    auto* notifier = new QSocketNotifier(listener, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [listener] { Serve(listener); });
}

}  // namespace kestrola::ui
