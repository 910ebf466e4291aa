#include "platform/ui/file_dialog.h"

#include <QFileDialog>
#include <QStringList>
#include <mutex>

#include "platform/ui/application.h"

namespace kestrola::ui {

namespace {

std::mutex g_lock;
std::optional<std::u16string> g_answer;

// "Name (*.a)|*.a|Other|*.b||" as Qt's "Name (*.a);;Other (*.b)".
QString qtFilter(const std::u16string& filter) {
    const QStringList parts = QString::fromStdU16String(filter).split(u'|', Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << (parts[i].contains(u'(') ? parts[i] : parts[i] + " (" + patterns + ")");
    }
    return filters.join(";;");
}

}  // namespace

void setFileDialogAnswerForTests(std::optional<std::u16string> answer) {
    std::lock_guard guard(g_lock);
    g_answer = std::move(answer);
}

std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) {
    {
        std::lock_guard guard(g_lock);
        if (g_answer) {
            if (g_answer->empty()) return std::nullopt;
            return g_answer;
        }
    }
    ensureApplication();
    QFileDialog dialog(nullptr, QString::fromStdU16String(request.title),
                       QString::fromStdU16String(request.initialFolder), qtFilter(request.filter));
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QString::fromStdU16String(request.defaultExtension));
    if (!request.initialFile.empty())
        dialog.selectFile(QString::fromStdU16String(request.initialFile));
    const QStringList filters = dialog.nameFilters();
    if (request.filterIndex > 0 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdU16String();
}

}  // namespace kestrola::ui
