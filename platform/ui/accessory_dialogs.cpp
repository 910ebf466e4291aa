/*
 * Builds a Qt dialog from a list of field descriptions and connects it to a callback that carries
 * out the user's actions. Spin steps, check box toggles and OK pass through Act, which sends the
 * callback the action with the form's current values and shows the values it returns, or its
 * refusal. Values travel as text under each field's key, and the last ones shown are remembered,
 * as spin steps are measured against them. The same form serves a modal dialog that returns a
 * result and a window handed to ShowComponentWindow.
 */
#include "platform/ui/accessory_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/application.h"
#include "platform/ui/component_windows.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

// Splits at the last equals sign, so A=B=3 shows A=B with the value 3. An entry without one serves
// as both text and value, since left(-1) and mid(0) each give the whole string.
std::vector<std::pair<QString, QString>> ListEntries(const std::u16string& entries) {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& entry : toQString(entries).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.lastIndexOf(QLatin1Char('='));
        out.emplace_back(entry.left(equals), entry.mid(equals + 1));
    }
    return out;
}

// The form's widgets by field key, with what reading and showing them takes.
class AccessoryForm : public QObject {
public:
    // Owned by the dialog.
    AccessoryForm(QDialog* dialog, AccessoryFormContent given)
        : QObject(dialog), m_Dialog(dialog), m_Content(std::move(given)) {
        // The parameter has been moved from, so the member is read from here on.
        const AccessoryFormContent& content = m_Content;
        auto* outer = new QVBoxLayout(dialog);
        // Groups side by side, two to a row, so the larger dialogs fit small screens.
        auto* groups = new QGridLayout;
        outer->addLayout(groups);
        QFormLayout* form = nullptr;
        int groupCount = 0;
        for (const AccessoryFormField& field : content.fields) {
            // Fields that come before any group get an untitled box.
            if (field.kind == u"group" || !form) {
                auto* group = new QGroupBox(field.kind == u"group" ? toQString(field.label) : QString(), dialog);
                // Named by its key, so a value for that key with .enabled added can switch the
                // whole group.
                group->setObjectName(toQString(field.key));
                // The third group, with groupCount 2, lands in row 1, column 0.
                groups->addWidget(group, groupCount / 2, groupCount % 2, Qt::AlignTop);
                ++groupCount;
                form = new QFormLayout(group);
                if (field.kind == u"group") continue;
            }
            if (QWidget* widget = Create(field)) {
                widget->setObjectName(toQString(field.key));
                // A check box carries its own label, so the label column stays empty.
                form->addRow(field.kind == u"check" ? QString() : toQString(field.label), widget);
            }
        }
        const dialog_layout::OkCancel foot = dialog_layout::addOkCancelRow(dialog, outer);
        QPushButton* const ok = foot.ok;
        QPushButton* const cancel = foot.cancel;
        QObject::connect(ok, &QPushButton::clicked, dialog, [this] {
            // A refusal keeps the dialog open. Without a callback Act returns true and OK simply
            // accepts.
            if (Act(u"ok", u"", u"")) m_Dialog->accept();
        });
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        // Runs last, because it looks widgets up in the maps that Create fills.
        Show(content.values);
    }

private:
    QWidget* Create(const AccessoryFormField& field) {
        const std::u16string key = field.key;
        if (field.kind == u"spin") {
            auto* spin = new QSpinBox(m_Dialog);
            const auto bounds = toQString(field.entries).split(QLatin1Char('|'));
            // Set before the signal is connected, so a value moved by the new range does not start
            // an action.
            if (bounds.size() == 2) spin->setRange(bounds[0].toInt(), bounds[1].toInt());
            // A step acts at once (it may move a wheel); a typed number only
            // once its entry is finished, not at each digit on the way.
            spin->setKeyboardTracking(false);
            QObject::connect(spin, &QSpinBox::valueChanged, m_Dialog, [this, key, spin](int value) {
                // The callback gets the step, not the new number: with 5 shown and 7 entered it is
                // sent 2.
                const int delta = value - Shown(key).toInt();
                if (delta != 0) Act(u"spin", key, fromQString(QString::number(delta)));
                // Puts back what the callback last gave, so a refused step from 5 to 7 returns to
                // 5. The signal this raises finds a delta of 0 and starts no further action.
                spin->setValue(Shown(key).toInt());
            });
            m_Spins[key] = spin;
            return spin;
        }
        if (field.kind == u"list") {
            auto* list = new QComboBox(m_Dialog);
            // The value rides along as item data, which Read returns and Show searches. Choosing
            // an item starts no action; the choice is sent with the next one.
            for (const auto& [text, value] : ListEntries(field.entries)) list->addItem(text, value);
            m_Lists[key] = list;
            return list;
        }
        if (field.kind == u"check") {
            auto* check = new QCheckBox(toQString(field.label), m_Dialog);
            QObject::connect(check, &QCheckBox::toggled, m_Dialog, [this, key](bool on) {
                Act(u"check", key, on ? u"1" : u"0");
            });
            m_Checks[key] = check;
            return check;
        }
        // Any other kind becomes a line edit, whose text is likewise sent only with the next
        // action.
        auto* edit = new QLineEdit(m_Dialog);
        edit->setReadOnly(field.kind == u"readonly");
        // Limits typing to whole numbers from 0 up, but the field can still be left empty.
        if (field.kind == u"digits") edit->setValidator(new QIntValidator(0, 2147483647, edit));
        m_Edits[key] = edit;
        return edit;
    }

    // A key never shown gives an empty string, which the spin code turns into 0.
    QString Shown(const std::u16string& key) const {
        const auto found = m_Shown.find(key);
        return found == m_Shown.end() ? QString() : found->second;
    }

    AccessoryFormValues Read() const {
        AccessoryFormValues values;
        for (const auto& [key, edit] : m_Edits) values[key] = fromQString(edit->text());
        // The last shown number, not the widget's: during a spin action the widget already holds
        // the new one, and the callback receives the old value plus the step.
        for (const auto& [key, spin] : m_Spins) values[key] = fromQString(Shown(key));
        for (const auto& [key, list] : m_Lists)
            values[key] = list->currentIndex() < 0 ? u"-1" : fromQString(list->currentData().toString());
        for (const auto& [key, check] : m_Checks) values[key] = check->isChecked() ? u"1" : u"0";
        return values;
    }

    // False when the component refused the action (its message shown).
    bool Act(const std::u16string& action, const std::u16string& key, const std::u16string& value) {
        // Signals arriving while an action runs are dropped, so the callback is not entered again
        // from here. True means only that nothing was refused.
        if (!m_Content.act || m_Busy) return true;
        m_Busy = true;
        const AccessoryFormValues shown = m_Content.act(action, key, value, Read());
        // The returned map is either a refusal, whose text is shown, or new values; an empty map
        // leaves the form as it is.
        const auto refused = shown.find(std::u16string(kAccessoryFormRefusal));
        if (refused != shown.end()) {
            QMessageBox::warning(m_Dialog, m_Dialog->windowTitle(), toQString(refused->second));
        } else if (!shown.empty()) {
            Show(shown);
        }
        // Cleared last, so events handled while the message box is open still count as part of
        // this action.
        m_Busy = false;
        return refused == shown.end();
    }

    // Changes only the keys it is given, so a callback may return just the values that changed.
    void Show(const AccessoryFormValues& values) {
        for (const auto& [key, value] : values) {
            const QString text = toQString(value);
            // Stored before the widget is set, and also for keys that have no widget.
            m_Shown[key] = text;
            if (auto e = m_Edits.find(key); e != m_Edits.end()) {
                e->second->setText(text);
            } else if (auto s = m_Spins.find(key); s != m_Spins.end()) {
                // Without this, setting the value would come back as a user's action; the same
                // holds for check boxes below.
                const QSignalBlocker block(s->second);
                s->second->setValue(text.toInt());
            } else if (auto l = m_Lists.find(key); l != m_Lists.end()) {
                // A value not in the list gives index -1, which clears the selection; Read then
                // reports it as -1.
                l->second->setCurrentIndex(l->second->findData(text));
            } else if (auto c = m_Checks.find(key); c != m_Checks.end()) {
                const QSignalBlocker block(c->second);
                c->second->setChecked(text == QLatin1String("1"));
            }
        }
        // A key such as port.enabled switches the widget or group named port: 0 disables it, any
        // other text enables it. A bare .enabled names no field and is skipped.
        for (const auto& [key, value] : values) {
            constexpr std::u16string_view kEnabled = u".enabled";
            if (key.size() <= kEnabled.size() || !key.ends_with(kEnabled)) continue;
            const std::u16string field = key.substr(0, key.size() - kEnabled.size());
            if (QWidget* widget = m_Dialog->findChild<QWidget*>(toQString(field)))
                widget->setEnabled(value != u"0");
        }
    }

    QDialog* m_Dialog;
    // The form's own copy, so the callback stays usable for as long as the form lives.
    const AccessoryFormContent m_Content;
    std::map<std::u16string, QLineEdit*> m_Edits;
    std::map<std::u16string, QSpinBox*> m_Spins;
    std::map<std::u16string, QComboBox*> m_Lists;
    std::map<std::u16string, QCheckBox*> m_Checks;
    // The last text shown for each key; spin steps are counted from here.
    std::map<std::u16string, QString> m_Shown;
    bool m_Busy = false;
};

}  // namespace

namespace {

void Prepare(QDialog* dialog, const AccessoryFormContent& content) {
    dialog->setObjectName(QStringLiteral("accessoryForm"));
    dialog->setWindowTitle(toQString(content.caption));
    if (!content.iconFile.empty()) {
        const QIcon icon(QString::fromStdString(content.iconFile.string()));
        // An icon made from an unreadable file is not null itself, so a pixmap is asked for to
        // learn whether it loaded.
        if (!icon.pixmap(16, 16).isNull()) dialog->setWindowIcon(icon);
    }
    // The dialog is its parent and deletes it, so no pointer is kept.
    new AccessoryForm(dialog, content);
}

}  // namespace

int32_t RunAccessoryForm(const AccessoryFormContent& content) {
    // Qt needs its application object before any widget is made.
    ensureApplication();
    QDialog dialog;
    Prepare(&dialog, content);
    // Cancel and closing the window both give 2.
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

void ShowAccessoryForm(uint64_t id, const AccessoryFormContent& content) {
    ShowComponentWindow(id, [&] {
        // On the heap, since it must outlast this lambda, which hands it to ShowComponentWindow.
        auto* dialog = new QDialog;
        Prepare(dialog, content);
        return dialog;
    });
}

}  // namespace kestrola::ui
