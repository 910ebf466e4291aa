/*
 * Swaps the icon provider of the file system models behind a dialog's completers for one that
 * returns empty icons, so listing names costs no icon lookup.
 */
#include "platform/ui/file_completion.h"

#include <QAbstractFileIconProvider>
#include <QCompleter>
#include <QFileSystemModel>
#include <QIcon>
#include <QWidget>

namespace kestrola::ui {

namespace {

class NoFileIcons : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType) const override { return {}; }
    QIcon icon(const QFileInfo&) const override { return {}; }
};

}  // namespace

void completeFileNamesWithoutIcons(QWidget& dialog) {
    static NoFileIcons none;  // models keep the pointer: it outlives them
    // Finds only completers that already exist, so call this after the dialog has built its
    // fields.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (auto* model = qobject_cast<QFileSystemModel*>(completer->model()))
            model->setIconProvider(&none);
}

}  // namespace kestrola::ui
