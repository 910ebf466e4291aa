#include "platform/ui/mono_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <algorithm>
#include <map>

#include "platform/ui/application.h"
#include "platform/ui/component_windows.h"
#include "platform/ui/dialog_layout.h"

namespace kestrola::ui {

namespace {

using namespace dialog_layout;

// The form of one dialog window, which owns it.
class MonoForm : public QObject {
public:
    MonoForm(QDialog* dialog, MonoFormContent content)
        : QObject(dialog), m_Content(std::move(content)), m_Dialog(dialog) {
        m_Dialog->setObjectName(toQString(m_Content.name));
        m_Dialog->setWindowTitle(toQString(m_Content.title));
        m_Dialog->setFixedSize(dluX(m_Content.width), dluY(m_Content.height));
        for (const MonoFormControl& control : m_Content.controls) Add(control);
    }

private:
    void Add(const MonoFormControl& c) {
        // A list's height in the description includes its drop-down, as in
        // a dialog resource; the closed list is one line high.
        const QRect rect = dluRect(
            c.x, c.y, c.w, (c.kind == u"list" || c.kind == u"choice") ? std::min(c.h, 12) : c.h);
        const std::string name(c.key.begin(), c.key.end());
        QWidget* widget = nullptr;
        if (c.kind == u"group") {
            auto* group = place<QGroupBox>(m_Dialog, name.c_str(), rect);
            group->setTitle(toQString(c.caption));
            group->lower();
            widget = group;
        } else if (c.kind == u"label") {
            widget = label(m_Dialog, name.c_str(), c.caption.c_str(), rect);
        } else if (c.kind == u"edit" || c.kind == u"readonly" || c.kind == u"digits" ||
                   c.kind == u"number") {
            auto* edit = place<QLineEdit>(m_Dialog, name.c_str(), rect);
            edit->setText(toQString(c.value));
            edit->setReadOnly(c.kind == u"readonly");
            if (c.kind == u"digits") edit->setValidator(new QIntValidator(0, 999999999, edit));
            // A number field takes only digits, '-' and '.' as they are typed.
            if (c.kind == u"number")
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[-0-9.]*")), edit));
            m_Edits[c.key] = edit;
            widget = edit;
        } else if (c.kind == u"check" || c.kind == u"switch") {
            auto* check = place<QCheckBox>(m_Dialog, name.c_str(), rect);
            check->setText(toQString(c.caption));
            check->setChecked(c.value == u"1");
            m_Checks[c.key] = check;
            // A switch tells the component at once, as a choice does.
            const std::u16string key = c.key;
            if (c.kind == u"switch")
                QObject::connect(check, &QCheckBox::clicked, m_Dialog,
                                 [this, key] { Press(key, false); });
            widget = check;
        } else if (c.kind == u"list" || c.kind == u"choice") {
            auto* list = place<QComboBox>(m_Dialog, name.c_str(), rect);
            for (const std::u16string& entry : c.entries) list->addItem(toQString(entry));
            // A value the list does not offer (a stored setting outside its
            // entries) selects none, so that it is not sent back as the
            // first entry; a list given no value starts at its first.
            if (!c.value.empty()) list->setCurrentIndex(list->findText(toQString(c.value)));
            m_Lists[c.key] = list;
            // A choice tells the component at once.
            const std::u16string key = c.key;
            if (c.kind == u"choice")
                QObject::connect(list, &QComboBox::activated, m_Dialog,
                                 [this, key] { Press(key, false); });
            widget = list;
        } else if (c.kind == u"table") {
            // Rows of tab-separated cells, several selectable; the caption holds the headers.
            auto* table = place<QTreeWidget>(m_Dialog, name.c_str(), rect);
            table->setRootIsDecorated(false);
            table->setSelectionMode(QAbstractItemView::ExtendedSelection);
            table->setHeaderLabels(toQString(c.caption).split(QLatin1Char('\t')));
            table->header()->setStretchLastSection(true);
            m_Tables[c.key] = table;
            SetRows(table, toQString(c.value));
            widget = table;
        } else {
            auto* b = button(m_Dialog, name.c_str(), c.caption.c_str(), rect);
            const std::u16string key = c.key, kind = c.kind;
            if (kind == u"ok") b->setDefault(true);
            // A toggle's caption is its state: it goes with the values.
            if (kind == u"toggle") m_Toggles[key] = b;
            if (kind == u"cancel")
                QObject::connect(b, &QPushButton::clicked, m_Dialog, &QDialog::reject);
            else
                QObject::connect(b, &QPushButton::clicked, m_Dialog,
                                 [this, key, kind] { Press(key, kind == u"ok"); });
            widget = b;
        }
        widget->setEnabled(c.enabled);
        m_Widgets[c.key] = widget;
    }

    std::u16string Values() const {
        std::u16string out;
        const auto line = [&out](const std::u16string& key, const QString& value) {
            out += key + u"\t" + fromQString(value) + u"\n";
        };
        for (const auto& [key, edit] : m_Edits) line(key, edit->text());
        for (const auto& [key, check] : m_Checks)
            line(key, check->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // A list's entry also by its place: entries may share a text.
        for (const auto& [key, list] : m_Lists) {
            line(key, list->currentText());
            line(key + u".index", QString::number(list->currentIndex()));
        }
        for (const auto& [key, toggle] : m_Toggles) line(key, toggle->text());
        for (const auto& [key, table] : m_Tables) {
            QStringList rows;
            for (int i = 0; i < table->topLevelItemCount(); ++i)
                if (table->topLevelItem(i)->isSelected()) rows << QString::number(i);
            line(key, rows.join(QLatin1Char(',')));
        }
        return out;
    }

    static void SetRows(QTreeWidget* table, const QString& rows) {
        table->clear();
        for (const QString& row : rows.split(QLatin1Char('\v'), Qt::SkipEmptyParts))
            table->addTopLevelItem(new QTreeWidgetItem(row.split(QLatin1Char('\t'))));
    }

    void Show(const std::u16string& lines) {
        size_t at = 0;
        while (at < lines.size()) {
            size_t end = lines.find(u'\n', at);
            if (end == std::u16string::npos) end = lines.size();
            const std::u16string line = lines.substr(at, end - at);
            at = end + 1;
            const size_t tab = line.find(u'\t');
            if (tab == std::u16string::npos) continue;
            const std::u16string key = line.substr(0, tab);
            const QString value = toQString(line.substr(tab + 1));
            if (auto edit = m_Edits.find(key); edit != m_Edits.end()) edit->second->setText(value);
            // "<edit>.focus": the edit takes the focus with its whole text selected.
            if (const size_t dot = key.rfind(u".focus");
                dot != std::u16string::npos && dot + 6 == key.size())
                if (auto edit = m_Edits.find(key.substr(0, dot)); edit != m_Edits.end()) {
                    edit->second->setFocus();
                    edit->second->selectAll();
                }
            if (auto toggle = m_Toggles.find(key); toggle != m_Toggles.end())
                toggle->second->setText(value);
            // "<control>.enabled": "1" frees the control, "0" locks it.
            if (const size_t dot = key.rfind(u".enabled");
                dot != std::u16string::npos && dot + 8 == key.size())
                if (auto widget = m_Widgets.find(key.substr(0, dot)); widget != m_Widgets.end())
                    widget->second->setEnabled(value == QStringLiteral("1"));
            // "@width": the dialog's new width in dialog units.
            if (key == u"@width")
                m_Dialog->setFixedSize(dluX(value.toInt()), dluY(m_Content.height));
            if (auto table = m_Tables.find(key); table != m_Tables.end())
                SetRows(table->second, value);
            // "<table>.selected": the one row to select, -1 for none.
            if (const size_t dot = key.rfind(u".selected");
                dot != std::u16string::npos && dot + 9 == key.size())
                if (auto table = m_Tables.find(key.substr(0, dot)); table != m_Tables.end()) {
                    table->second->clearSelection();
                    if (QTreeWidgetItem* item = table->second->topLevelItem(value.toInt()))
                        item->setSelected(true);
                }
            if (auto check = m_Checks.find(key); check != m_Checks.end())
                check->second->setChecked(value == QStringLiteral("1"));
            // "<list>.index": the entry to select by its place.
            if (const size_t dot = key.rfind(u".index");
                dot != std::u16string::npos && dot + 6 == key.size())
                if (auto list = m_Lists.find(key.substr(0, dot)); list != m_Lists.end()) {
                    const int index = value.toInt();
                    if (index >= 0 && index < list->second->count()) list->second->setCurrentIndex(index);
                }
            if (auto list = m_Lists.find(key); list != m_Lists.end()) {
                // "a|b|c" replaces the entries, a plain value selects one.
                if (value.contains(QLatin1Char('|'))) {
                    list->second->clear();
                    list->second->addItems(value.split(QLatin1Char('|'), Qt::SkipEmptyParts));
                } else {
                    list->second->setCurrentText(value);
                }
            }
        }
    }

    void Press(const std::u16string& key, bool closes) {
        const std::u16string answer = m_Content.act ? m_Content.act(key, Values()) : u"";
        // Values shown in answer to OK are the component's refusal: the
        // dialog stays up with them, as it does over a message.
        if (answer.rfind(u"set\n", 0) == 0) {
            Show(answer.substr(4));
            return;
        }
        if (!answer.empty()) {
            const std::u16string& caption =
                m_Content.messageCaption.empty() ? m_Content.title : m_Content.messageCaption;
            QMessageBox::information(m_Dialog, toQString(caption), toQString(answer));
            return;
        }
        if (closes) m_Dialog->accept();
    }

    const MonoFormContent m_Content;
    QDialog* m_Dialog;
    std::map<std::u16string, QLineEdit*> m_Edits;
    std::map<std::u16string, QCheckBox*> m_Checks;
    std::map<std::u16string, QComboBox*> m_Lists;
    std::map<std::u16string, QTreeWidget*> m_Tables;
    std::map<std::u16string, QPushButton*> m_Toggles;
    std::map<std::u16string, QWidget*> m_Widgets;
};

}  // namespace

int32_t RunMonoForm(const MonoFormContent& content) {
    ensureApplication();
    QDialog dialog;
    new MonoForm(&dialog, content);
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

void ShowMonoForm(uint64_t id, const MonoFormContent& content) {
    ShowComponentWindow(id, [&] {
        auto* dialog = new QDialog;
        new MonoForm(dialog, content);
        return dialog;
    });
}

}  // namespace kestrola::ui
