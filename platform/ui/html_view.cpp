/*
 * Shows local HTML pages in a text browser wrapped as a window control. The free functions take a
 * window handle and reach the browser through browserOf; for a window that is no such view they do
 * nothing or return false or empty text. NavigateHtmlView turns its text into a local URL and
 * checks it before it becomes the browser's source, while clicked links and page resources go
 * through the same folder test in allows. Setting a folder affects later checks and leaves the
 * page already shown.
 */
#include "platform/ui/html_view.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

QUrl localUrl(const QString& text) {
    QUrl url(text);
    // "C:/help/a.html" parses as a URL with the one-letter scheme "c", so a scheme of length 1 is
    // read as a drive. Relative paths are taken from the current directory.
    if (url.scheme().isEmpty() || url.scheme().size() == 1)  // a plain path (or a drive letter)
        return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
    // A remote address becomes an empty, invalid URL, which NavigateHtmlView rejects.
    return url.isLocalFile() ? url : QUrl();
}

// Resources of a page load only from local files, and only from inside the
// view's folder when it has one.
class LocalBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override {
        QUrl resolved = name.isRelative() ? source().resolved(name) : name;
        if (!resolved.isLocalFile() || !allows(resolved)) return QVariant();
        return QTextBrowser::loadResource(type, resolved);
    }
    void setFolder(const QString& folder) {
        folder_ = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
        // Kept apart from folder_, because the canonical path of a missing folder is empty too:
        // such a view must refuse every file, not lose its limit.
        confined_ = !folder.isEmpty();
    }
    // A local file the view may show.
    bool allows(const QUrl& url) const {
        if (!confined_) return true;
        if (folder_.isEmpty()) return false;  // the folder itself is missing
        const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
        // The added slash keeps "/helpers/a.html" out of the folder "/help". A missing file has an
        // empty canonical path and is refused.
        return !file.isEmpty() && file.startsWith(folder_ + QLatin1Char('/'));
    }

private:
    QString folder_;
    bool confined_ = false;
};

class HtmlViewControl : public Control {
public:
    HtmlViewControl(WindowObject& window, QWidget* parent) : browser_(new LocalBrowser(parent)) {
        (void)window;
        browser_->setOpenExternalLinks(false);
        // The browser must not follow links itself; the handler below does so after its checks.
        browser_->setOpenLinks(false);
        QObject::connect(browser_, &QTextBrowser::anchorClicked, [this](const QUrl& url) {
            QUrl target = url.isRelative() ? browser_->source().resolved(url) : url;
            if (target.isLocalFile() && browser_->allows(target)) browser_->setSource(target);
        });
    }
    QWidget* widget() override { return browser_; }
    bool handle(UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
    LocalBrowser* browser() { return browser_; }

private:
    // Turns null when Qt deletes the browser, for instance along with its parent widget.
    QPointer<LocalBrowser> browser_;
};

}  // namespace

std::unique_ptr<Control> createHtmlView(WindowObject& window, QWidget* parent) {
    return std::make_unique<HtmlViewControl>(window, parent);
}

HWND CreateHtmlView(HWND parent, uintptr_t id, const RECT& rect) {
    return CreateWindowExW(0, u"kestrolahtmlview", nullptr, WS_CHILD | WS_VISIBLE, rect.left,
                           rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id);
}

namespace {
LocalBrowser* browserOf(HWND view) {
    auto object = windowObject(view);
    if (!object || !object->control) return nullptr;
    auto* control = dynamic_cast<HtmlViewControl*>(object->control.get());
    return control ? control->browser() : nullptr;
}
}  // namespace

bool NavigateHtmlView(HWND view, const std::u16string& path) {
    LocalBrowser* browser = browserOf(view);
    if (!browser) return false;
    QUrl url = localUrl(toQString(path));
    if (!url.isValid() || !url.isLocalFile()) return false;
    QFileInfo file(url.toLocalFile());
    if (!file.isFile() || !file.isReadable()) {
        // Said in a view that shows no page yet, which would otherwise stay
        // empty; a page already shown stays.
        if (browser->source().isEmpty())
            browser->setPlainText(QStringLiteral("This page is not installed: %1 was not found.")
                                      .arg(QDir::toNativeSeparators(file.absoluteFilePath())));
        return false;
    }
    // Comes after the file test, since a confined view refuses a missing file here without the
    // message above.
    if (!browser->allows(url)) return false;
    browser->setSource(url);
    return true;
}

void SetHtmlViewFolder(HWND view, const std::u16string& folder) {
    if (LocalBrowser* browser = browserOf(view)) browser->setFolder(toQString(folder));
}

std::u16string HtmlViewText(HWND view) {
    QTextBrowser* browser = browserOf(view);
    return browser ? fromQString(browser->toPlainText()) : std::u16string();
}

}  // namespace kestrola::ui
