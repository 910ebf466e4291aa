/*
 * Builds two modal dialogs from fixed layouts: a folder prompt and a two-list component overview
 * with export buttons. The overview does no exporting itself: its buttons collect a path, through
 * the file dialog or the folder prompt, and hand it with a command name to the content's act
 * callback. Both dialogs live on the stack and block in exec, so the widget pointers used by the
 * click handlers stay valid while they run.
 */
#include "platform/ui/component_dialogs.h"

#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include "platform/ui/application.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/file_dialog.h"

namespace kestrola::ui {

namespace {

using namespace dialog_layout;

// Fills a flat three-column list, one item per row, with cells in header order: name, version,
// date. Passing the list to the item's constructor both appends the item and gives the list
// ownership, so nothing here deletes it.
QTreeWidget* componentList(QDialog* dialog, const char* name, QRect rect,
                           const std::vector<InstalledComponentsContent::Row>& rows) {
    auto* list = place<QTreeWidget>(dialog, name, rect);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels({QStringLiteral("Component Name"), QStringLiteral("Version"),
                           QStringLiteral("Date")});
    list->setColumnWidth(0, 160);
    list->setColumnWidth(1, 100);
    list->setColumnWidth(2, 240);
    // Header and cells are aligned separately in Qt, so the version column is right-aligned here
    // and again for each item.
    list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem(list, {toQString(row[0]), toQString(row[1]), toQString(row[2])});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    return list;
}

}  // namespace

// Returns the field's text as typed, without checking that the folder exists. An emptied field
// accepted with OK gives an empty string, which differs from the nullopt of Cancel.
std::optional<std::u16string> RunSelectDirectory(const std::u16string& initialFolder) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("selectDirectory"));
    dialog.setWindowTitle(QStringLiteral("Select Directory"));
    dialog.setFixedSize(dluX(216), dluY(105));
    // Wider than the resource: the dialog font here runs wider.
    label(&dialog, "prompt", u"Select a directory for the qvsupport.zip file: ", dluRect(20, 32, 190, 8));
    auto* folder = place<QLineEdit>(&dialog, "folder", dluRect(49, 44, 134, 17));
    folder->setText(toQString(initialFolder));
    auto* ok = button(&dialog, "ok", u"OK", dluRect(104, 84, 50, 14));
    auto* cancel = button(&dialog, "cancel", u"Cancel", dluRect(159, 84, 50, 14));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The dialog is closed but not yet destroyed here, so its field can still be read.
    return fromQString(folder->text());
}

int32_t RunInstalledComponents(const InstalledComponentsContent& content) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("installedComponents"));
    dialog.setWindowTitle(QStringLiteral("Installed Components"));
    dialog.setFixedSize(dluX(390), dluY(409));
    label(&dialog, "ownLabel", u"QV Components", dluRect(28, 15, 76, 8));
    componentList(&dialog, "components", dluRect(28, 26, 333, 149), content.components);
    // Wider than the resource: the dialog font here runs wider.
    label(&dialog, "thirdPartyLabel", u"Third Party Components", dluRect(28, 191, 120, 8));
    componentList(&dialog, "thirdParty", dluRect(28, 202, 333, 149), content.thirdParty);
    auto* status = label(&dialog, "status", u"", dluRect(18, 359, 342, 17));
    auto* ok = button(&dialog, "ok", u"OK", dluRect(318, 382, 50, 14));
    auto* save = button(&dialog, "saveToFile", u"Save To File...", dluRect(13, 382, 55, 14));
    auto* zip = button(&dialog, "zipInfo", u"Zip Info", dluRect(70, 382, 50, 14));
    button(&dialog, "printInfo", u"Print Info", dluRect(127, 382, 50, 14));  // no action
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    const auto act = content.act;
    // The callback runs only when a file was chosen and act is set; its returned text is ignored,
    // unlike for the zip button.
    QObject::connect(save, &QPushButton::clicked, &dialog, [act, folder = content.initialFolder] {
        FileDialogRequest request;
        request.save = true;
        request.overwritePrompt = true;
        request.filter = u"Text Files(txt)|*.txt|";
        request.defaultExtension = u"txt";
        request.initialFolder = folder;
        request.initialFile = u"Components Info.txt";
        if (const auto file = RunFileDialog(request); file && act) act(u"SaveToFile", *file);
    });
    // The folder prompt opens on top of this dialog, which stays open afterwards. Text returned by
    // act replaces the status line; an empty result leaves the earlier message standing.
    QObject::connect(zip, &QPushButton::clicked, &dialog, [act, status, folder = content.initialFolder] {
        const auto chosen = RunSelectDirectory(folder);
        if (!chosen || !act) return;
        const std::u16string text = act(u"ZipInfo", *chosen);
        if (!text.empty()) status->setText(toQString(text));
    });
    // OK gives 1; closing the window or pressing Escape rejects the dialog and gives 2.
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace kestrola::ui
