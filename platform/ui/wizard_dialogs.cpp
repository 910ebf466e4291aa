/*
 * Shows a wizard described by WizardState and returns its result: RunWizard opens a QWizard sheet
 * for the kind "sheet" and a plain QDialog for other kinds. Both windows draw the active form
 * through FormView, which turns WizardControl records into widgets in a grid. Input runs in a
 * circle: a widget's signal reaches Send, Send calls act, and the state that act answers replaces
 * the held one and is shown again. The widgets therefore follow the state, and a change the wizard
 * does not take over is undone by the next Show. While Show runs, m_Updating mutes the signals its
 * own changes raise.
 */
#include "platform/ui/wizard_dialogs.h"

#include <map>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>

#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

// Bits tested in WizardState::buttons: 0x3 asks for Back and Next, 0x5 for Back and Finish. Cancel
// has no bit, as Refresh adds it to the sheet regardless.
constexpr uint32_t kBack = 0x1, kNext = 0x2, kFinish = 0x4;

QString Number(int64_t value) { return QString::number(value); }

// The cells of a table's header or row.
QStringList Cells(const std::u16string& text) { return toQString(text).split(QLatin1Char('\t')); }

// The controls of one form in a grid: a label column and a control column.
// The widgets are built again when the form's set of shown controls changes
// and updated in place otherwise, so typing keeps its focus.
class FormView {
public:
    using Act = std::function<void(const std::u16string& action, const std::u16string& argument)>;

    // The layout belongs to the host, and so do the widgets made later. The view keeps plain
    // pointers and must not be used for input or Show once the host is gone.
    FormView(QWidget* host, Act act) : m_Host(host), m_Act(std::move(act)) {
        m_Layout = new QGridLayout(host);
        m_Layout->setColumnStretch(1, 1);
    }

    void Show(const std::vector<WizardControl>& controls, int32_t focus = 0) {
        // Ids and kinds of the visible controls in their order. With an edit 3 and a hidden check
        // 4 the shape is {(3, edit)}; showing 4 adds an entry and forces a Build, while a new text
        // or entry list for 3 goes through Update alone.
        std::vector<std::pair<int32_t, std::u16string>> shape;
        for (const WizardControl& c : controls)
            if (c.visible) shape.emplace_back(c.id, c.kind);
        // Set before Build as well as Update: hiding a focused edit can end its editing, and
        // filling a list moves its current row. Without the flag these would reach the wizard as
        // user input and start a nested Show.
        m_Updating = true;
        if (shape != m_Shape) Build(controls);
        m_Shape = std::move(shape);
        for (const WizardControl& c : controls)
            if (c.visible) Update(c);
        m_Updating = false;
        // A field the form refused as it was left takes the focus back, its
        // text selected to be typed over.
        if (const auto kept = m_Widgets.find(focus);
            focus != 0 && kept != m_Widgets.end() && kept->second && !kept->second->hasFocus()) {
            // Done after the widgets are built and updated, so the selection covers the text just
            // set. A field that already has the focus is left alone by the test above, otherwise
            // each typed letter would select the whole text again.
            kept->second->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(kept->second)) edit->selectAll();
        }
    }

private:
    void Clear() {
        // takeAt(0) shifts the remaining items down and answers null when the layout is empty. It
        // hands over the item but not the widget, so the two are disposed of separately.
        while (QLayoutItem* item = m_Layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // Gone from the form at once; deleted once its signal is over.
                widget->hide();
                // A widget awaiting deletion is still a child of the host. With neither a name nor
                // a place in the layout it fails the test at the end of Build, which would
                // otherwise show it again.
                widget->setObjectName(QString());
                widget->deleteLater();
            }
            delete item;
        }
        m_Widgets.clear();
        m_Labels.clear();
    }

    // Lays the visible controls out from the top, giving a captioned field two columns and other
    // controls the full width. Texts, entries and enabled states are left to Update, which Show
    // calls next.
    void Build(const std::vector<WizardControl>& controls) {
        Clear();
        int row = 0;
        QLabel* pendingLabel = nullptr;
        for (size_t i = 0; i < controls.size(); ++i) {
            const WizardControl& c = controls[i];
            if (!c.visible) continue;
            // A fixed text with a caption beside it stands in a row like a field.
            const bool field = c.kind == u"edit" || c.kind == u"droplist" || c.kind == u"listbox" ||
                               c.kind == u"multiline" || (c.kind == u"static" && !c.label.empty());
            QWidget* widget = Create(c);
            widget->setObjectName(QStringLiteral("wizardControl%1").arg(c.id));
            m_Widgets[c.id] = widget;
            if (c.kind == u"table") {
                // Its header names its columns: the table spans the form.
                pendingLabel = nullptr;
                m_Layout->addWidget(widget, row++, 0, 1, 2);
                continue;
            }
            if (c.kind == u"static" && !field) {
                // A label that stands before a field without a caption of its own.
                const WizardControl* next = nullptr;
                // The next visible control decides: a static followed by an edit with an empty
                // label shares the edit's row, static in column 0 and edit in column 1. Followed
                // by a check, it takes row 0 across both columns and the check takes row 1.
                for (size_t j = i + 1; j < controls.size() && !next; ++j)
                    if (controls[j].visible) next = &controls[j];
                if (next && next->label.empty() &&
                    (next->kind == u"edit" || next->kind == u"droplist" || next->kind == u"listbox")) {
                    // Kept out of the layout until the field places it. It stays in m_Widgets
                    // under its own id, so Update sets its text as for any static.
                    pendingLabel = static_cast<QLabel*>(widget);
                    continue;
                }
                m_Layout->addWidget(widget, row++, 0, 1, 2);
                continue;
            }
            if (field) {
                QLabel* label = pendingLabel;
                pendingLabel = nullptr;
                // The caption stays blank here and gets its text in Update through m_Labels. A
                // field with neither a preceding static nor a label leaves column 0 empty.
                if (!label && !c.label.empty()) {
                    label = new QLabel(m_Host);
                    m_Labels[c.id] = label;
                }
                if (label) m_Layout->addWidget(label, row, 0, Qt::AlignTop);
                m_Layout->addWidget(widget, row++, 1);
                continue;
            }
            m_Layout->addWidget(widget, row++, 0, 1, 2);
        }
        m_Layout->setRowStretch(row, 1);
        // Widgets added to a shown form show at once, not after the next
        // pass of the event loop.
        if (m_Host->isVisible())
            for (QWidget* widget : m_Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!widget->objectName().isEmpty() || m_Layout->indexOf(widget) >= 0) widget->show();
    }

    QWidget* Create(const WizardControl& c) {
        // Handlers capture this text by value, since c refers to a record that lives no longer
        // than the state being shown. A negative id becomes an empty string in the argument.
        const std::u16string id = c.id < 0 ? std::u16string() : fromQString(Number(c.id));
        if (c.kind == u"edit") {
            auto* edit = new QLineEdit(m_Host);
            // textEdited is raised by the user's typing and not by setText. Typing "ab" in control
            // 12 sends "type" with "12", a tab and "ab".
            QObject::connect(edit, &QLineEdit::textEdited, m_Host, [this, id](const QString& text) {
                Send(u"type", id + u"\t" + fromQString(text));
            });
            // Raised by Enter and by losing the focus, so "leave" comes after the "type" messages
            // of the same edit.
            QObject::connect(edit, &QLineEdit::editingFinished, m_Host, [this, id] { Send(u"leave", id); });
            return edit;
        }
        if (c.kind == u"multiline") {
            auto* edit = new QPlainTextEdit(m_Host);
            edit->setReadOnly(true);
            edit->setMinimumHeight(110);
            return edit;
        }
        if (c.kind == u"droplist") {
            auto* list = new QComboBox(m_Host);
            list->setEditable(c.editable);
            QObject::connect(list, &QComboBox::activated, m_Host, [this, id](int index) {
                Send(u"choose", id + u"\t" + fromQString(Number(index)));
            });
            // Unlike textEdited, editTextChanged also fires when code changes the text, so here
            // the m_Updating check in Send is what keeps Update from reporting its own work as
            // typing.
            if (c.editable)
                QObject::connect(list, &QComboBox::editTextChanged, m_Host, [this, id](const QString& text) {
                    Send(u"type", id + u"\t" + fromQString(text));
                });
            return list;
        }
        if (c.kind == u"listbox") {
            auto* list = new QListWidget(m_Host);
            list->setMinimumHeight(90);
            // Row -1 means that no row is current, as after clear(), and is not reported as a
            // choice.
            QObject::connect(list, &QListWidget::currentRowChanged, m_Host, [this, id](int row) {
                if (row >= 0) Send(u"choose", id + u"\t" + fromQString(Number(row)));
            });
            QObject::connect(list, &QListWidget::itemDoubleClicked, m_Host, [this, id, list](QListWidgetItem* item) {
                Send(u"dblclk", id + u"\t" + fromQString(Number(list->row(item))));
            });
            return list;
        }
        if (c.kind == u"table") {
            // A report view: the header's clicks sort it.
            auto* table = new QTreeWidget(m_Host);
            table->setRootIsDecorated(false);
            table->setMinimumHeight(120);
            table->setSelectionMode(QAbstractItemView::SingleSelection);
            table->setHeaderLabels(Cells(c.label));
            table->header()->setSectionsClickable(true);
            table->header()->setSortIndicatorShown(false);
            // The toolkit's own sorting stays off: the click is passed on with the zero-based
            // column, and the wizard answers with reordered entries. Row numbers sent by "choose"
            // and "dblclk" thus stay indexes into WizardControl::entries.
            QObject::connect(table->header(), &QHeaderView::sectionClicked, m_Host, [this, id](int column) {
                Send(u"header", id + u"\t" + fromQString(Number(column)));
            });
            QObject::connect(table, &QTreeWidget::currentItemChanged, m_Host,
                             [this, id, table](QTreeWidgetItem* item, QTreeWidgetItem*) {
                                 // The item is null when the table has lost its current row; that
                                 // gives -1 and sends nothing.
                                 const int row = item ? table->indexOfTopLevelItem(item) : -1;
                                 if (row >= 0) Send(u"choose", id + u"\t" + fromQString(Number(row)));
                             });
            QObject::connect(table, &QTreeWidget::itemDoubleClicked, m_Host,
                             [this, id, table](QTreeWidgetItem* item, int) {
                                 Send(u"dblclk", id + u"\t" + fromQString(Number(table->indexOfTopLevelItem(item))));
                             });
            return table;
        }
        if (c.kind == u"check" || c.kind == u"radio" || c.kind == u"button") {
            QAbstractButton* button = c.kind == u"check"   ? static_cast<QAbstractButton*>(new QCheckBox(m_Host))
                                      : c.kind == u"radio" ? static_cast<QAbstractButton*>(new QRadioButton(m_Host))
                                                           : static_cast<QAbstractButton*>(new QPushButton(m_Host));
            // The wizard decides which radio buttons are checked.
            button->setAutoExclusive(false);
            // A check box has already toggled itself when clicked arrives. Update then sets it to
            // the checked value of the answered state, so the wizard has the last word.
            QObject::connect(button, &QAbstractButton::clicked, m_Host, [this, id] { Send(u"click", id); });
            return button;
        }
        // Reached by "static" and "group", and by any kind not handled above, which is thus shown
        // as plain text.
        auto* label = new QLabel(m_Host);
        label->setWordWrap(true);
        if (c.kind == u"group") {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        return label;
    }

    // Brings one widget in line with its record, choosing the branch by the widget's class rather
    // than by c.kind. Contents are compared first where setting them again would disturb the user.
    void Update(const WizardControl& c) {
        QWidget* widget = m_Widgets[c.id];
        if (!widget) return;
        widget->setEnabled(c.enabled);
        if (auto label = m_Labels.find(c.id); label != m_Labels.end()) label->second->setText(toQString(c.label));
        const QString text = toQString(c.text);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // setText moves the cursor to the end. After a "type" round trip the text is normally
            // equal already, and skipping the call lets the user go on typing in the middle of a
            // word.
            if (edit->text() != text) edit->setText(text);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (plain->toPlainText() != text) plain->setPlainText(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QStringList entries;
            for (const std::u16string& entry : c.entries) entries << toQString(entry);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
            if (shown != entries) {
                combo->clear();
                combo->addItems(entries);
            }
            // The index goes first because selecting an entry writes that entry's text into the
            // edit line. A typed text that matches no entry would be lost if it were set before.
            combo->setCurrentIndex(c.selected);
            if (c.editable && combo->currentText() != text) combo->setEditText(text);
        } else if (auto* table = qobject_cast<QTreeWidget*>(widget)) {
            const QStringList header = Cells(c.label);
            // setHeaderLabels adds missing columns but does not remove surplus ones, so a narrower
            // header needs the count set first.
            if (table->columnCount() != header.size()) table->setColumnCount(static_cast<int>(header.size()));
            table->setHeaderLabels(header);
            std::vector<QStringList> rows;
            for (const std::u16string& entry : c.entries) rows.push_back(Cells(entry));
            std::vector<QStringList> shown;
            for (int i = 0; i < table->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int k = 0; k < table->columnCount(); ++k) cells << table->topLevelItem(i)->text(k);
                shown.push_back(cells);
            }
            // Fits a row to the header: with three columns, "a" and "b" gain an empty third cell,
            // and a fourth cell is cut off. Rows read back from the table have exactly
            // columnCount() cells, so an unpadded short row would look changed on every update and
            // refill the table.
            const auto padded = [&](QStringList cells) {
                while (cells.size() < table->columnCount()) cells << QString();
                return cells.mid(0, table->columnCount());
            };
            bool same = shown.size() == rows.size();
            for (size_t i = 0; same && i < rows.size(); ++i) same = shown[i] == padded(rows[i]);
            if (!same) {
                table->clear();
                for (const QStringList& cells : rows) table->addTopLevelItem(new QTreeWidgetItem(padded(cells)));
                for (int k = 0; k < table->columnCount(); ++k) table->resizeColumnToContents(k);
            }
            // A selection of -1 or past the last row gives a null item, which leaves the table
            // without a current row.
            QTreeWidgetItem* current = c.selected >= 0 ? table->topLevelItem(c.selected) : nullptr;
            if (table->currentItem() != current) table->setCurrentItem(current);
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            QStringList entries;
            // Tabs are replaced before the comparison, because the list holds the replaced text;
            // comparing the raw entries would refill it each time.
            for (const std::u16string& entry : c.entries) entries << toQString(entry).replace(QLatin1Char('\t'), QStringLiteral("    "));
            QStringList shown;
            for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
            if (shown != entries) {
                list->clear();
                list->addItems(entries);
            }
            if (list->currentRow() != c.selected) list->setCurrentRow(c.selected);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(text);
            // Push buttons are not checkable, so their checked value is ignored.
            if (button->isCheckable()) button->setChecked(c.checked);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        }
    }

    // The one way from the widgets to the wizard. The call can come back into Show and rebuild the
    // form before it returns, so a handler must not rely on its widget still being part of the
    // form afterwards.
    void Send(const std::u16string& action, const std::u16string& argument) {
        if (!m_Updating) m_Act(action, argument);
    }

    QWidget* m_Host;
    Act m_Act;
    QGridLayout* m_Layout = nullptr;
    std::vector<std::pair<int32_t, std::u16string>> m_Shape;
    std::map<int32_t, QWidget*> m_Widgets;
    // Captions made from WizardControl::label, by the id of their field. A static standing as a
    // caption is in m_Widgets instead.
    std::map<int32_t, QLabel*> m_Labels;
    bool m_Updating = false;
};

// The sheet: one wizard page per tab; the wizard's own Next, Back, Finish
// and Cancel go to the wizard, whose answer decides where the sheet goes.
class SheetWindow final : public QWizard {
public:
    // Keeps a reference to content, which must outlive the sheet, and a copy of its state, which
    // act's answers replace.
    explicit SheetWindow(const WizardContent& content) : m_Content(content), m_State(content.state) {
        setObjectName(QStringLiteral("deviceWizardSheet"));
        setWindowTitle(toQString(m_State.caption));
        setWizardStyle(QWizard::ClassicStyle);
        // Lets Finish stand on pages before the last; whether it does is decided by the state's
        // button bits in Refresh.
        setOption(QWizard::HaveFinishButtonOnEarlyPages, true);
        setOption(QWizard::NoBackButtonOnStartPage, true);
        for (size_t i = 0; i < m_State.tabs.size(); ++i) {
            auto* page = new QWizardPage(this);
            page->setObjectName(QStringLiteral("wizardPage%1").arg(i));
            m_Views.push_back(std::make_unique<FormView>(page, [this](const std::u16string& a, const std::u16string& b) {
                Apply(m_Content.act(a, b));
            }));
            // Page ids equal tab indexes, and nextId, m_State.page and the index into m_Views all
            // count on it.
            setPage(static_cast<int>(i), page);
        }
        setStartId(m_State.page);
        // Moving to a page (either way) shows the wizard's state of it.
        QObject::connect(this, &QWizard::currentIdChanged, this, [this](int) { Refresh(); });
        resize(620, 520);
    }

    // With three tabs the order is 0, 1, 2 and then -1, which tells QWizard that there is no
    // further page.
    int nextId() const override {
        const int next = currentId() + 1;
        return next < static_cast<int>(m_State.tabs.size()) ? next : -1;
    }

    // Called by QWizard for Next, and for Finish from within done. True lets the toolkit go on; an
    // answer that neither ends the wizard nor changes the page keeps the sheet where it is. An
    // ended wizard is not asked again.
    bool validateCurrentPage() override {
        if (m_State.ended) return true;
        const int before = m_State.page;
        Apply(m_Content.act(m_Finishing ? u"finish" : u"next", u""));
        m_Finishing = false;
        // The toolkit then moves to nextId(), while Refresh shows m_State.page, so the wizard's
        // answer to "next" is expected to name the following tab.
        return m_State.ended || m_State.page != before;
    }

    // QWizard calls this on Back before the earlier page appears, and also for the visited pages
    // when a rejected sheet is reset. The ended check keeps "back" from being sent after a cancel
    // that ended the wizard.
    void cleanupPage(int) override {
        if (!m_State.ended) Apply(m_Content.act(u"back", u""));
    }

    // Finish asks the wizard first (the toolkit validates the page); any
    // other ending is a cancel.
    void done(int result) override {
        if (result == QDialog::Accepted) {
            // Must be set before QWizard::done, which calls validateCurrentPage for an accepted
            // result; the flag makes that call send "finish" instead of "next". A refusal there
            // leaves the sheet open.
            m_Finishing = !m_State.ended;
        } else if (!m_State.ended) {
            Apply(m_Content.act(u"cancel", u""));
        }
        QWizard::done(result);
        m_Finishing = false;
    }

    void Refresh() {
        // A negative page turns into a huge index and fails the range check. Titles come from the
        // current state but views from the first one, so later states must keep their tabs.
        const auto index = static_cast<size_t>(m_State.page);
        if (index < m_Views.size()) {
            page(m_State.page)->setTitle(toQString(m_State.tabs[index]));
            m_Views[index]->Show(m_State.controls, m_State.focus);
        }
        QList<QWizard::WizardButton> layout{QWizard::Stretch};
        if (m_State.buttons & kBack) layout << QWizard::BackButton;
        // On the last tab Next is left out even if its bit is set: bits 0x3 there give Back and
        // Cancel.
        if ((m_State.buttons & kNext) && nextId() != -1) layout << QWizard::NextButton;
        if (m_State.buttons & kFinish) layout << QWizard::FinishButton;
        layout << QWizard::CancelButton;
        // Laying the buttons out again drops a click in progress (a click on
        // Next that takes the focus from an edit arrives after its "leave").
        if (layout != m_ButtonLayout) {
            m_ButtonLayout = layout;
            setButtonLayout(layout);
        }
    }

    const WizardState& State() const { return m_State; }

private:
    // When the page changes, the refresh is left to currentIdChanged. Doing it here would work out
    // the buttons from currentId() while the toolkit is still on the old page.
    void Apply(WizardState state) {
        const bool moved = state.page != m_State.page;
        m_State = std::move(state);
        if (!moved) Refresh();
    }

    const WizardContent& m_Content;
    WizardState m_State;
    std::vector<std::unique_ptr<FormView>> m_Views;
    QList<QWizard::WizardButton> m_ButtonLayout;
    // True from done until "finish" has been answered.
    bool m_Finishing = false;
};

// A dialog in the wizard's look: header band, the form, the frame buttons.
int32_t RunDialog(const WizardContent& content) {
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("deviceWizardDialog"));
    // Caption, header and the choice of buttons are taken from this first state; later states
    // change the form.
    WizardState state = content.state;
    dialog.setWindowTitle(toQString(state.caption));
    auto* outer = new QVBoxLayout(&dialog);
    auto* header = new QLabel(&dialog);
    // The label renders HTML, so both texts are escaped and a "<" in a title appears as typed.
    // Passing both to one arg call keeps a "%2" inside the title from being replaced.
    header->setText(QStringLiteral("<b>%1</b><br>&nbsp;&nbsp;&nbsp;%2")
                        .arg(toQString(state.title).toHtmlEscaped(), toQString(state.subtitle).toHtmlEscaped()));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    header->setMargin(8);
    outer->addWidget(header);
    auto* rule = new QFrame(&dialog);
    rule->setFrameShape(QFrame::HLine);
    outer->addWidget(rule);
    auto* body = new QWidget(&dialog);
    outer->addWidget(body, 1);
    // Declared empty because view's callback calls show and show calls view. It is assigned before
    // the first form is built, hence before any control can send input.
    std::function<void(const WizardState&)> show;
    FormView view(body, [&](const std::u16string& action, const std::u16string& argument) {
        show(content.act(action, argument));
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const bool okOnly = state.kind == u"ok";
    auto* back = new QPushButton(QStringLiteral("< &Back"), &dialog);
    auto* next = new QPushButton(okOnly ? QStringLiteral("OK") : QStringLiteral("&Next >"), &dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    back->setEnabled(false);
    back->setVisible(!okOnly);
    cancel->setVisible(!okOnly);
    next->setDefault(true);
    for (QPushButton* button : {back, next, cancel}) buttons->addWidget(button);
    outer->addLayout(buttons);
    if (!okOnly) {
        auto* footer = new QLabel(QStringLiteral("Tarvek Ulmen"), &dialog);
        footer->setEnabled(false);
        outer->addWidget(footer);
    }
    show = [&](const WizardState& shown) {
        state = shown;
        view.Show(state.controls, state.focus);
        // Ends a running exec(). The dialog code does not reach the caller, who gets state.result.
        if (state.ended) dialog.done(state.result == 1 ? QDialog::Accepted : QDialog::Rejected);
    };
    // Fills the form before the dialog opens. If the first state has already ended, the loop below
    // is skipped and its result returned.
    show(state);
    QObject::connect(next, &QPushButton::clicked, &dialog, [&] { show(content.act(okOnly ? u"ok" : u"next", u"")); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] { show(content.act(u"cancel", u"")); });
    // The close box and Escape ask as Cancel does (also where OK is the only
    // button); a dialog that stays open stays.
    dialog.resize(560, 420);
    // exec() returns either because show saw the end, or because Escape or the close box hid the
    // dialog with the wizard still running. In the second case the wizard is asked to cancel, and
    // if it declines the dialog is opened again with the same form.
    while (!state.ended) {
        dialog.exec();
        if (!state.ended) {
            show(content.act(u"cancel", u""));
            if (!state.ended) continue;
        }
    }
    return state.result;
}

}  // namespace

int32_t RunWizard(const WizardContent& content) {
    // Comes first, as Qt needs its application object before any widget is made.
    ensureApplication();
    if (content.state.kind != u"sheet") return RunDialog(content);
    SheetWindow sheet(content);
    // Builds the start page and the button row before the sheet is shown; exec() then enters that
    // page and refreshes it again through currentIdChanged.
    sheet.Refresh();
    sheet.exec();
    // A sheet closed without the wizard having ended gives 2, the default of WizardState::result.
    return sheet.State().ended ? sheet.State().result : 2;
}

}  // namespace kestrola::ui
