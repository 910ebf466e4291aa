#include "platform/ui/file_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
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

namespace {

// Shows the boxes of the panel that belongs to the selected filter.
void showOptionsOf(QFileDialog& dialog, const FileDialogRequest& request,
                   const std::vector<QCheckBox*>& boxes) {
    const int index = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
    const int panel = index >= 0 && index < static_cast<int>(request.filterPanels.size())
                          ? request.filterPanels[static_cast<size_t>(index)]
                          : 0;
    for (size_t k = 0; k < boxes.size(); ++k) {
        const auto& option = request.options[k];
        boxes[k]->setVisible(panel != 0 && option.panel == panel);
        boxes[k]->setEnabled(!option.disabled);
    }
}

}  // namespace

std::optional<FileDialogResult> RunFileDialogEx(const FileDialogRequest& request) {
    {
        std::lock_guard guard(g_lock);
        if (g_answer) {
            if (g_answer->empty()) return std::nullopt;
            FileDialogResult result;
            result.paths.push_back(*g_answer);
            result.filterIndex = std::max<int>(1, request.filterIndex);
            for (const auto& option : request.options) result.checked.push_back(option.checked);
            return result;
        }
    }
    ensureApplication();
    QFileDialog dialog(nullptr, QString::fromStdU16String(request.title),
                       QString::fromStdU16String(request.initialFolder), qtFilter(request.filter));
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The caller asks before replacing, once it knows the extension.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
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
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        else
            dialog.layout()->addWidget(panel);
        showOptionsOf(dialog, request, boxes);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&] { showOptionsOf(dialog, request, boxes); });
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogResult result;
    for (const QString& file : dialog.selectedFiles()) result.paths.push_back(file.toStdU16String());
    result.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (result.filterIndex < 1) result.filterIndex = 1;
    for (QCheckBox* box : boxes) result.checked.push_back(box->isChecked());
    return result;
}

std::optional<std::u16string> RunFolderDialog(const std::u16string& title,
                                              const std::u16string& initialFolder) {
    {
        std::lock_guard guard(g_lock);
        if (g_answer) {
            if (g_answer->empty()) return std::nullopt;
            return g_answer;
        }
    }
    ensureApplication();
    QFileDialog dialog(nullptr, QString::fromStdU16String(title),
                       QString::fromStdU16String(initialFolder));
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdU16String();
}

}  // namespace kestrola::ui
