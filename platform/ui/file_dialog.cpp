/*
 * Runs modal file, folder and list choosers on Qt and returns UTF-16 paths or an index, with
 * nullopt for Cancel. Before building a window, each Run function looks for a preset answer in a
 * mutex-guarded global and, if one is set, turns it into the result without showing anything.
 * Otherwise it calls ensureApplication, builds the dialog on the stack from the request, runs exec
 * and reads the selection while the dialog still exists. A preset is not used up: it answers later
 * calls of its kind until its setter replaces it.
 */
#include "platform/ui/file_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

// Guards the four globals below. It is held for a copy or an assignment, not while a dialog runs,
// and it is not recursive, so code that holds it must not call presetAnswer.
std::mutex g_lock;
std::optional<std::u16string> g_answer;
// Written by RunFileDialog alone, and only when a preset answers it.
FileDialogRequest g_answeredRequest;
std::optional<std::u16string> g_folderAnswer;
// Matched against the start of the entries, unlike the two answers above, which are returned as
// paths.
std::optional<std::u16string> g_choiceAnswer;

// "Name (*.a)|*.a|Other|*.b||" as Qt's "Name (*.a);;Other (*.b)".
QString qtFilter(const std::u16string& filter) {
    // Skipping empty parts drops what the closing "||" leaves behind, so labels stay at even
    // positions and patterns at odd ones.
    const QStringList parts = QString::fromStdU16String(filter).split(u'|', Qt::SkipEmptyParts);
    QStringList filters;
    // A last label without a pattern forms no pair and is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // Qt filters by the text in the parentheses, so a label that has them is passed on as it
        // is. "Sound|*.a;*.b" becomes "Sound (*.a *.b)".
        filters << (parts[i].contains(u'(') ? parts[i] : parts[i] + " (" + patterns + ")");
    }
    return filters.join(";;");
}

// The answer a test set for a dialog, read under the lock; none when unset.
std::optional<std::u16string> presetAnswer(const std::optional<std::u16string>& slot) {
    // The slot comes in by reference, so its first read happens here; the returned copy is
    // complete before the guard lets go.
    std::lock_guard guard(g_lock);
    return slot;
}

}  // namespace

void setFileDialogAnswerForTests(std::optional<std::u16string> answer) {
    std::lock_guard guard(g_lock);
    g_answer = std::move(answer);
}

FileDialogRequest lastAnsweredFileDialogForTests() {
    std::lock_guard guard(g_lock);
    return g_answeredRequest;
}

std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) {
    if (const auto answer = presetAnswer(g_answer)) {
        {
            // Recorded before the test for Cancel, so a cancelled request can be looked up too.
            // The lock can be taken again because presetAnswer has already released it.
            std::lock_guard guard(g_lock);
            g_answeredRequest = request;
        }
        if (answer->empty()) return std::nullopt;
        return answer;
    }
    ensureApplication();
    QFileDialog dialog(nullptr, QString::fromStdU16String(request.title),
                       QString::fromStdU16String(request.initialFolder), qtFilter(request.filter));
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Only a save that does not insist on an existing file may name a new one.
    dialog.setFileMode(request.save && !request.mustExist ? QFileDialog::AnyFile
                                                          : QFileDialog::ExistingFile);
    if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QString::fromStdU16String(request.defaultExtension));
    if (!request.initialFile.empty())
        dialog.selectFile(QString::fromStdU16String(request.initialFile));
    const QStringList filters = dialog.nameFilters();
    // The index counts from 1: 2 picks filters[1]. Zero or a number past the end keeps the
    // dialog's own first choice.
    if (request.filterIndex > 0 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdU16String();
}

namespace {

// Shows the boxes of the panel that belongs to the selected filter.
void showOptionsOf(QFileDialog& dialog, const FileDialogRequest& request,
                   const std::vector<QCheckBox*>& boxes) {
    // Found by its text, so of two filters with the same text the first one counts; -1 when there
    // is no match.
    const int index = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
    // Panel 0 means no options, which is also the result for a filter beyond the end of
    // filterPanels. With filterPanels {0, 2}, the second filter has index 1 and shows the options
    // whose panel is 2.
    const int panel = index >= 0 && index < static_cast<int>(request.filterPanels.size())
                          ? request.filterPanels[static_cast<size_t>(index)]
                          : 0;
    // Relies on boxes[k] having been made from options[k]. A hidden box keeps its check mark, so
    // returning to a filter brings back what the user had set there.
    for (size_t k = 0; k < boxes.size(); ++k) {
        const auto& option = request.options[k];
        boxes[k]->setVisible(panel != 0 && option.panel == panel);
        boxes[k]->setEnabled(!option.disabled);
    }
}

}  // namespace

std::optional<FileDialogResult> RunFileDialogEx(const FileDialogRequest& request) {
    if (const auto answer = presetAnswer(g_answer)) {
        if (answer->empty()) return std::nullopt;
        FileDialogResult result;
        result.paths.push_back(*answer);
        // An index below 1 is reported as 1, and the check marks are returned as the request set
        // them, since no box was shown.
        result.filterIndex = std::max<int>(1, request.filterIndex);
        for (const auto& option : request.options) result.checked.push_back(option.checked);
        return result;
    }
    ensureApplication();
    QFileDialog dialog(nullptr, QString::fromStdU16String(request.title),
                       QString::fromStdU16String(request.initialFolder), qtFilter(request.filter));
    dialog.setObjectName(QStringLiteral("fileDialog"));
    // The option rows below go into the dialog's layout, which only the toolkit's own dialog
    // provides.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The caller asks before replacing, once it knows the extension.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving takes precedence: multiple has an effect only when opening.
    dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                       : request.multiple ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
    const QStringList filters = dialog.nameFilters();
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (!request.initialFile.empty())
        dialog.selectFile(QString::fromStdU16String(request.initialFile));

    std::vector<QCheckBox*> boxes;
    if (!request.options.empty()) {
        auto* panel = new QWidget(&dialog);
        panel->setObjectName(QStringLiteral("fileOptions"));
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        for (size_t k = 0; k < request.options.size(); ++k) {
            auto* box = new QCheckBox(QString::fromStdU16String(request.options[k].label), panel);
            box->setObjectName(QStringLiteral("option%1").arg(k + 1));
            box->setChecked(request.options[k].checked);
            column->addWidget(box);
            boxes.push_back(box);
        }
        // Qt's dialog is laid out as a grid; a new last row across all its columns leaves the
        // existing rows in place.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        else
            dialog.layout()->addWidget(panel);
        // Called once by hand because the signal is connected afterwards and reports only later
        // changes. The lambda holds references to locals, which stay alive through exec.
        showOptionsOf(dialog, request, boxes);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&] { showOptionsOf(dialog, request, boxes); });
    }

    // The selected filter's own options, in a window of the widget system
    // made afresh for each filter.
    struct FilterArea {
        // 0 while there is no window. area is declared after dialog and so is destroyed first, on
        // every way out, which lets DestroyWindow run while the dialog that holds the widget still
        // exists.
        HWND window = 0;
        ~FilterArea() {
            if (window) DestroyWindow(window);
        }
    } area;
    QWidget* areaHolder = nullptr;
    QVBoxLayout* areaColumn = nullptr;
    const auto showFilterOptions = [&] {
        if (QWidget* old = area.window ? windowWidget(area.window) : nullptr) {
            // Gone from the dialog now, whenever the toolkit deletes it.
            old->hide();
            // Without the name, a search for "filterOptions" cannot find the old widget in place
            // of its successor.
            old->setObjectName(QString());
            areaColumn->removeWidget(old);
        }
        if (area.window) DestroyWindow(area.window);
        area.window = 0;
        // Turns the position into a count from 1; a filter that is not found gives 0, and the
        // callback below is then skipped.
        const int index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        // This runs again for each filter and each dialog, so the class is registered only if it
        // is not there yet.
        if (!IsWindowClassRegistered(u"VQFileOptionArea"))
            RegisterWindowClass(u"VQFileOptionArea", &DefWindowProcW, -1, 0);
        // 204 x 33 dialog units.
        area.window = CreateWindowExW(0, u"VQFileOptionArea", u"", 0, 0, 0, 306, 66, 0, 0);
        QWidget* widget = windowWidget(area.window);
        if (!widget) return;
        // The window was created without a parent; from here on its widget sits inside the dialog.
        widget->setParent(areaHolder);
        widget->setObjectName(QStringLiteral("filterOptions"));
        widget->setFixedSize(306, 66);
        areaColumn->addWidget(widget);
        if (index >= 1) request.filterOptions(index, area.window);
        // Decided after the callback has run: a filter that adds no widgets hides both the area
        // and its holder, so no blank strip remains.
        const bool filled = !widget->findChildren<QWidget*>().isEmpty();
        // Large enough for what the filter put in.
        const QRect used = widget->childrenRect();
        // Leaves a margin of 8 and never shrinks below 306 x 66: contents reaching right 340 and
        // bottom 50 give 348 x 66.
        widget->setFixedSize(std::max(306, used.right() + 8), std::max(66, used.bottom() + 8));
        widget->setVisible(filled);
        areaHolder->setVisible(filled);
    };
    // The holder stays for the whole dialog, while the area inside it is replaced at each filter
    // change.
    if (request.filterOptions) {
        areaHolder = new QWidget(&dialog);
        areaColumn = new QVBoxLayout(areaHolder);
        areaColumn->setContentsMargins(0, 0, 0, 0);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(areaHolder, grid->rowCount(), 0, 1, grid->columnCount());
        else
            dialog.layout()->addWidget(areaHolder);
        showFilterOptions();
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, showFilterOptions);
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogResult result;
    for (const QString& file : dialog.selectedFiles()) result.paths.push_back(file.toStdU16String());
    result.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (result.filterIndex < 1) result.filterIndex = 1;
    // Hidden boxes are included, so checked has one entry per option, in the order of the request.
    for (QCheckBox* box : boxes) result.checked.push_back(box->isChecked());
    return result;
}

void setFolderDialogAnswerForTests(std::optional<std::u16string> answer) {
    std::lock_guard guard(g_lock);
    g_folderAnswer = std::move(answer);
}

std::u16string FolderStatusText(std::u16string_view path) {
    // Counted in UTF-16 units: a path of 35 is shown whole, one of 36 is cut to 35 plus the dots.
    constexpr size_t kShown = 35;
    if (path.size() <= kShown) return std::u16string(path);
    return std::u16string(path.substr(0, kShown)) + u"...";
}

namespace {

// The status line under the folders: the starting folder, then each
// selection.
void addSelectionStatus(QFileDialog& dialog, const std::u16string& start) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) return;
    auto* status = new QLabel(&dialog);
    status->setObjectName(QStringLiteral("selectionStatus"));
    status->setText(QString::fromStdU16String(FolderStatusText(start)));
    grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
    // The label is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    QObject::connect(&dialog, &QFileDialog::currentChanged, status, [status](const QString& path) {
        status->setText(
            QString::fromStdU16String(FolderStatusText(QDir::toNativeSeparators(path).toStdU16String())));
    });
}

}  // namespace

std::optional<std::u16string> RunFolderDialog(const FolderDialogRequest& request) {
    if (const auto answer = presetAnswer(g_folderAnswer)) {
        if (answer->empty()) return std::nullopt;
        return answer;
    }
    ensureApplication();
    QFileDialog dialog(nullptr, QString::fromStdU16String(request.title));
    dialog.setObjectName(QStringLiteral("folderDialog"));
    // The toolkit's own dialog on every desktop, so the chooser behaves alike everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QFileInfo start(QString::fromStdU16String(request.initialFolder));
    // With an empty or missing starting folder, the dialog keeps its default directory.
    if (!request.initialFolder.empty() && start.isDir()) {
        // Opened in the folder above, with the starting folder selected.
        const QDir above = start.absoluteDir();
        // "/data/sets" opens "/data" with "sets" selected. A root has no folder above it, so it is
        // opened itself with nothing selected.
        dialog.setDirectory(above.exists() && !start.isRoot() ? above.absolutePath()
                                                              : start.absoluteFilePath());
        if (!start.isRoot()) dialog.selectFile(start.absoluteFilePath());
    }
    if (request.showSelection) addSelectionStatus(dialog, request.initialFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().front());
    // A name that is not an existing folder ends like Cancel.
    if (!QFileInfo(chosen).isDir()) return std::nullopt;
    return QDir::toNativeSeparators(chosen).toStdU16String();
}

void setChoiceDialogAnswerForTests(std::optional<std::u16string> answer) {
    std::lock_guard guard(g_lock);
    g_choiceAnswer = std::move(answer);
}

std::optional<size_t> RunChoiceDialog(const ChoiceDialogRequest& request) {
    if (request.entries.empty()) return std::nullopt;
    if (const auto answer = presetAnswer(g_choiceAnswer)) {
        // The first entry that begins with the answer wins: for "Piano" and "Piano 2", the answer
        // "Piano" gives 0 and "Piano 2" gives 1. An empty text would match every entry, so it is
        // excluded and ends as Cancel.
        for (size_t i = 0; i < request.entries.size(); ++i)
            if (!answer->empty() && request.entries[i].compare(0, answer->size(), *answer) == 0)
                return i;
        return std::nullopt;
    }
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("choiceDialog"));
    dialog.setWindowTitle(QString::fromStdU16String(request.title));
    auto* layout = new QVBoxLayout(&dialog);
    if (!request.prompt.empty())
        layout->addWidget(new QLabel(QString::fromStdU16String(request.prompt)));
    // Made without a parent; adding it to the layout hands it to the dialog, which deletes it.
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("choices"));
    for (const std::u16string& entry : request.entries)
        list->addItem(QString::fromStdU16String(entry));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // OK needs a chosen entry.
    QObject::connect(list, &QListWidget::currentRowChanged, ok,
                     [ok](int row) { ok->setEnabled(row >= 0); });
    // A selection outside the entries becomes -1, the list's value for no current row.
    const int start =
        request.selected >= 0 && static_cast<size_t>(request.selected) < request.entries.size()
            ? request.selected
            : -1;
    list->setCurrentRow(start);
    // Set by hand because currentRowChanged is not emitted when the row stays at -1, which would
    // leave OK enabled with nothing chosen.
    ok->setEnabled(start >= 0);
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
    return static_cast<size_t>(list->currentRow());
}

}  // namespace kestrola::ui
