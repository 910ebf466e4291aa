/*
 * Builds the instrument layer's questions as Qt dialogs laid out in dialog units, runs them and
 * turns the outcome into a return value plus an optional output. The modal functions keep their
 * dialog on the stack and read the result after exec returns. The modeless operator window instead
 * lives in a map by id, survives being hidden, and answers through a callback that is replaced at
 * each show. Both operator variants share one dialog class, which calls the callback before it
 * closes. The browse button of the required-file dialog uses the same file picker that is offered
 * to callers.
 */
#include "platform/ui/instrument_dialogs.h"

#include <fstream>
#include <map>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

using namespace dialog_layout;

// A modal list of lines: each line break at a position above 0 ends an
// entry, and the next entry starts after the white space that follows it (so
// empty lines and leading blanks go). A text that starts with a break stays
// whole.
QStringList splitInstruction(const std::u16string& instruction) {
    // The text "A", two breaks, two blanks, "B" becomes the entries "A" and "B". The remainder is
    // added even when it is empty, so "A" with one trailing break gives "A" and an empty entry,
    // and an empty text gives one empty entry.
    QStringList lines;
    std::u16string rest = instruction;
    for (size_t at = rest.find(u'\n'); at != std::u16string::npos && at > 0;
         at = rest.find(u'\n')) {
        lines << toQString(rest.substr(0, at));
        rest.erase(0, at + 1);
        // The set contains the line break itself, so a run of breaks goes in one step and a break
        // at position 0 can only be met on the first pass.
        const size_t start = rest.find_first_not_of(u" \t\r\n\v\f");
        rest.erase(0, start == std::u16string::npos ? rest.size() : start);
    }
    lines << toQString(rest);
    return lines;
}

// Serves the modal and the modeless question. A verdict ends in accept, anything else in reject,
// so exec tells the two apart. An empty onVerdict is allowed: the buttons then just close the
// dialog.
class OperatorInputDialog final : public QDialog {
public:
    OperatorInputDialog() {
        setObjectName(QStringLiteral("operatorInput"));
        setWindowTitle(QStringLiteral("Operator Input"));
        setFixedSize(dluX(462), dluY(183));
        m_Title = label(this, "title", u"", dluRect(7, 7, 448, 17), Qt::AlignCenter);
        m_Title->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_Failed = button(this, "failed", u"Failed", dluRect(15, 53, 42, 19));
        m_Passed = button(this, "passed", u"Passed", dluRect(207, 53, 42, 19));
        m_Redo = button(this, "redo", u"Redo Test", dluRect(399, 53, 42, 19));
        // Return presses this button from the start, so a stray key gives 0 rather than 1.
        m_Failed->setDefault(true);
        label(this, "required", u"Operator Input Required", dluRect(7, 25, 448, 17),
              Qt::AlignHCenter | Qt::AlignTop);
        m_List = place<QListWidget>(this, "instructions", dluRect(7, 86, 448, 86));
        m_List->setSelectionMode(QAbstractItemView::NoSelection);
        m_List->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QFont font = m_List->font();
        // QFont::pixelSize is -1 for a font given in points, so the size is taken from QFontInfo,
        // which reports the one in use. A font shown at 13 pixels becomes 21.
        font.setPixelSize(QFontInfo(font).pixelSize() + 8);
        font.setWeight(QFont::Normal);
        m_List->setFont(font);
        connect(m_Failed, &QPushButton::clicked, this, [this] { answer(0); });
        connect(m_Passed, &QPushButton::clicked, this, [this] { answer(1); });
        connect(m_Redo, &QPushButton::clicked, this, [this] {
            // Read at the click, not when connecting, because Fill can relabel the button of a
            // window that lives on. The relabelled button goes through accept, so a modal run then
            // returns 1 with the verdict -2.
            if (m_RedoCancels)
                answer(kOperatorInputCancelled);
            else
                reject();
        });
    }

    // Replaces everything the user sees, so a reused window keeps nothing of the previous
    // question. It leaves onVerdict and closeAnswers alone; the callers set those.
    void Fill(const OperatorInputContent& content, bool split) {
        m_Title->setText(toQString(content.board) + QStringLiteral("::") + toQString(content.test));
        m_List->clear();
        if (split)
            m_List->addItems(splitInstruction(content.instruction));
        else
            m_List->addItem(toQString(content.instruction));
        m_Failed->setEnabled(content.buttonsEnabled);
        m_Passed->setEnabled(content.buttonsEnabled);
        // Both flags must be set: with buttonsEnabled false the button is off whatever redoEnabled
        // says.
        m_Redo->setEnabled(content.buttonsEnabled && content.redoEnabled);
        // An empty caption also puts "Redo Test" and its plain closing behaviour back after an
        // earlier question had relabelled the button.
        m_RedoCancels = !content.redoCaption.empty();
        m_Redo->setText(m_RedoCancels ? toQString(content.redoCaption) : QStringLiteral("Redo Test"));
    }

    std::function<void(int32_t)> onVerdict;
    bool closeAnswers = false;  // modeless: a close without a verdict answers

    // Qt brings Escape and the close box of a visible dialog here as well, so together with a
    // plain "Redo Test" this is the one place for closing without a verdict. Buttons with a
    // verdict use accept and do not pass through it, so an asker does not get a cancel on top of
    // its answer.
    void reject() override {
        if (closeAnswers && onVerdict) onVerdict(kOperatorInputCancelled);
        QDialog::reject();
    }

private:
    // The verdict is handed over while the dialog is still open, so a modal caller finds it stored
    // when exec returns. The dialog must outlive the callback, because accept still runs on it
    // afterwards.
    void answer(int32_t verdict) {
        if (onVerdict) onVerdict(verdict);
        accept();
    }

    QLabel* m_Title;
    QPushButton *m_Failed, *m_Passed, *m_Redo;
    QListWidget* m_List;
    bool m_RedoCancels = false;
};

// Kept past the application's end: a window the toolkit already deleted is
// seen as null.
std::map<uint64_t, QPointer<OperatorInputDialog>>& operatorWindows() {
    // Allocated once and not freed, so no destructor of the map runs during static teardown.
    static auto* windows = new std::map<uint64_t, QPointer<OperatorInputDialog>>;
    return *windows;
}

// Tests by opening for reading, so a file that exists but may not be read counts as missing too.
// The stream closes itself on return.
bool canRead(const std::u16string& path) {
    std::ifstream file(QFile::encodeName(toQString(path)).toStdString(), std::ios::binary);
    return file.is_open();
}

// Only a path picked through Browse is tested for reading. The field can also be typed into, and
// OK accepts its text as it stands, even empty, so the caller has to deal with a path that does
// not open.
class RequiredFileDialog final : public QDialog {
public:
    RequiredFileDialog(const std::u16string& imageFileName, const std::u16string& tableDirectory)
        : m_ImageFileName(imageFileName) {
        setObjectName(QStringLiteral("requiredFile"));
        setWindowTitle(QStringLiteral("Required File Not Found"));
        setFixedSize(dluX(252), dluY(132));
        label(this, "notFound", u"Carillo Firmware Image not found.  ", dluRect(7, 7, 238, 10));
        label(this, "tableLabel", u"Table File Directory", dluRect(7, 22, 238, 9));
        auto* table = place<QLineEdit>(this, "tableDirectory", dluRect(7, 32, 238, 13));
        table->setText(toQString(tableDirectory));
        table->setReadOnly(true);
        label(this, "nameLabel", u"Image file name", dluRect(7, 54, 70, 9));
        auto* name = place<QLineEdit>(this, "imageFileName", dluRect(80, 52, 165, 13));
        name->setText(toQString(imageFileName));
        name->setReadOnly(true);
        label(this, "pathLabel", u"Image File Path", dluRect(7, 76, 70, 9));
        m_Path = place<QLineEdit>(this, "imagePath", dluRect(80, 74, 145, 13));
        auto* browse = button(this, "browse", u"...", dluRect(228, 74, 17, 13));
        auto* ok = button(this, "ok", u"OK", dluRect(67, 108, 50, 14));
        auto* cancel = button(this, "cancel", u"Cancel", dluRect(135, 108, 50, 14));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    }

    std::u16string Path() const { return fromQString(m_Path->text()); }

private:
    // Until a chosen file opens or the user stops; a cancelled file dialog
    // keeps the path that was there.
    void Browse() {
        // Left in three ways: the picker is cancelled, the file opens, or the user declines to
        // search again. Only the second changes the field.
        for (;;) {
            std::u16string chosen;
            if (!RunOpenFile(u"", u"All Files (*.*)|*.*||", u"", m_ImageFileName, &chosen)) return;
            if (canRead(chosen)) {
                m_Path->setText(toQString(chosen));
                return;
            }
            // Closing this box without a button yields IDCANCEL, which is not IDYES, so it ends
            // the search just as No does.
            if (MessageBoxW(0, u"File Doesn't Exist. Search Again? ", u"No Firmware Image Found",
                            MB_YESNO | MB_ICONSTOP) != IDYES)
                return;
        }
    }

    std::u16string m_ImageFileName;
    QLineEdit* m_Path;
};

}  // namespace

int32_t RunOperatorInput(const OperatorInputContent& content, int32_t* verdict) {
    ensureApplication();
    OperatorInputDialog dialog;
    dialog.Fill(content, true);
    // Runs inside exec, so the captured pointer only has to stay valid for this call. closeAnswers
    // keeps its default of false here, whatever the content says, and closing therefore leaves
    // *verdict untouched.
    dialog.onVerdict = [verdict](int32_t value) {
        if (verdict) *verdict = value;
    };
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

void ShowOperatorInputWindow(uint64_t id, const OperatorInputContent& content,
                             std::function<void(int32_t)> answer) {
    ensureApplication();
    // The lookup inserts a null pointer for a new id, so a first use and a window that was deleted
    // meanwhile look the same and both get a new dialog.
    QPointer<OperatorInputDialog>& window = operatorWindows()[id];
    if (!window) window = new OperatorInputDialog;
    // Set before the window is shown, so a click reaches the current asker. The callback of an
    // earlier question still open in this window is dropped without being called.
    window->onVerdict = std::move(answer);
    window->closeAnswers = content.closeAnswers;
    window->Fill(content, false);
    // Showing does nothing to a window that is already visible; the next two calls bring it to the
    // front in that case.
    window->show();
    window->raise();
    window->activateWindow();
}

// An unknown id is ignored, and so is a window already gone, since deleting null does nothing.
// Deletion does not pass through reject, so no answer is sent even with closeAnswers set.
void HideOperatorInputWindow(uint64_t id) {
    const auto found = operatorWindows().find(id);
    if (found == operatorWindows().end()) return;
    delete found->second.data();
    operatorWindows().erase(found);
}

// The result is an index into content.rows; -1 also covers an empty list, where OK cannot be
// pressed.
int32_t RunUsbSelection(const UsbSelectionContent& content) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("usbSelection"));
    dialog.setWindowTitle(QStringLiteral("USB Device Selection  - Exact Match Not Found"));
    dialog.setFixedSize(dluX(291), dluY(172));
    label(&dialog, "prompt",
          u"No Exact Match Found for the configured device.  Please Select the device that best "
          u"matches your device.",
          dluRect(7, 7, 277, 18));
    label(&dialog, "nameLabel", u"Device Name: ", dluRect(7, 30, 60, 9));
    label(&dialog, "deviceName", content.deviceName.c_str(), dluRect(70, 30, 214, 9));
    // The serial-number notes of the form stay hidden.
    label(&dialog, "missingLabel", u"Missing SN:", dluRect(7, 42, 50, 9))->hide();
    label(&dialog, "missingSerial", content.configuredSerial.c_str(), dluRect(60, 42, 224, 9))
        ->hide();
    label(&dialog, "replaceNote",
          u"***Didn't Find Matching Serial Number***    ***Select Cancel to Emulate Device ***    "
          u"***Select OK to replace with Device ***",
          dluRect(7, 53, 277, 18))
        ->hide();
    // The list spans 44 to 144 dialog units downwards and so lies over the hidden notes at 42 and
    // 53; showing those would need a new layout.
    auto* list = place<QTreeWidget>(&dialog, "devices", dluRect(7, 44, 277, 100));
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels(
        {QStringLiteral("Product"), QStringLiteral("Manufacturer"), QStringLiteral("S/N")});
    // List-view column widths are pixels.
    list->setColumnWidth(0, 120);
    list->setColumnWidth(1, 120);
    list->setColumnWidth(2, 80);
    for (size_t i = 0; i < content.rows.size(); ++i) {
        const UsbSelectionRow& row = content.rows[i];
        auto* item = new QTreeWidgetItem(
            list, {toQString(row.product), toQString(row.manufacturer), toQString(row.serial)});
        // The row's index travels with the item, so the result does not depend on where the item
        // stands in the view.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    auto* ok = button(&dialog, "ok", u"OK", dluRect(172, 151, 50, 14));
    auto* cancel = button(&dialog, "cancel", u"Cancel", dluRect(234, 151, 50, 14));
    ok->setDefault(true);
    // OK starts disabled and follows the selection. The handler has to be connected before the
    // first row is made current below, because that selection is what enables the button.
    ok->setEnabled(false);
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, ok,
                     [list, ok] { ok->setEnabled(!list->selectedItems().isEmpty()); });
    if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return -1;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : selected.back()->data(0, Qt::UserRole).toInt();
}

// The output is written only after OK, and a null pointer is accepted when just the decision
// matters.
bool RunRequiredFile(const std::u16string& imageFileName, const std::u16string& tableFileDirectory,
                     std::u16string* chosen) {
    ensureApplication();
    RequiredFileDialog dialog(imageFileName, tableFileDirectory);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (chosen) *chosen = dialog.Path();
    return true;
}

// False means no file was picked, and *chosen then keeps its old value. Browse relies on this to
// leave its path alone.
bool RunOpenFile(const std::u16string& title, const std::u16string& filter,
                 const std::u16string& initialFolder, const std::u16string& fileName,
                 std::u16string* chosen) {
    FileDialogRequest request;
    request.title = title;
    request.filter = filter;
    request.initialFolder = initialFolder;
    request.initialFile = fileName;
    const std::optional<std::u16string> path = RunFileDialog(request);
    if (!path) return false;
    if (chosen) *chosen = *path;
    return true;
}

void Beep() {
    // Without an application there is nothing to sound the signal, so the call does nothing.
    if (!hasApplication()) return;
    // QApplication may only be used from the GUI thread. Other threads queue the call to it and go
    // on without waiting for the sound.
    if (isGuiThread()) {
        QApplication::beep();
        return;
    }
    // From a worker (a script's thread): the GUI thread sounds it.
    QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

}  // namespace kestrola::ui
