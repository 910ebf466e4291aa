#include "platform/ui/controller_config_dialog.h"

#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

QString controlName(int32_t id) {
    return QStringLiteral("c%1").arg(id);
}

// One page: its columns, each a stack of group frames holding form rows.
QWidget* buildPage(const ControllerConfigContent& content, size_t index) {
    const ConfigPage& page = content.pages[index];
    auto* widget = new QWidget;
    auto* columns = new QHBoxLayout(widget);
    std::map<int32_t, QVBoxLayout*> columnLayouts;
    std::map<int32_t, QFormLayout*> currentForm;
    const auto form = [&](int32_t column) {
        if (!columnLayouts.count(column)) {
            auto* layout = new QVBoxLayout;
            columns->addLayout(layout, 1);
            columnLayouts[column] = layout;
        }
        if (!currentForm.count(column)) {
            auto* rows = new QFormLayout;
            columnLayouts[column]->addLayout(rows);
            currentForm[column] = rows;
        }
        return currentForm[column];
    };
    // The widget of one list or edit, wired to the handlers.
    const auto field = [&content, index](const ConfigControl& c) -> QWidget* {
        QWidget* made = nullptr;
        if (c.kind == ConfigControlKind::List) {
            auto* list = new QComboBox;
            for (const auto& [text, data] : c.entries) list->addItem(toQString(text), data);
            list->setCurrentIndex(c.selected);
            // User choices only: a selection made by the page is no edit.
            QObject::connect(list, &QComboBox::activated,
                             [&content, index, id = c.id, list](int at) {
                                 if (content.changed)
                                     content.changed(index, id, list->itemData(at).toInt());
                             });
            made = list;
        } else {
            auto* edit = new QLineEdit(toQString(c.text));
            edit->setReadOnly(c.readOnly);
            edit->setMaximumWidth(220);
            QObject::connect(edit, &QLineEdit::editingFinished, [&content, index, id = c.id, edit] {
                if (!content.editDone) return;
                const QString shown = toQString(content.editDone(index, id, fromQString(edit->text())));
                if (shown != edit->text()) edit->setText(shown);
            });
            made = edit;
        }
        made->setObjectName(controlName(c.id));
        made->setEnabled(c.enabled);
        return made;
    };
    const auto& controls = page.controls;
    for (size_t i = 0; i < controls.size(); ++i) {
        const ConfigControl& c = controls[i];
        if (c.kind == ConfigControlKind::Group) {
            form(c.column);
            auto* group = new QGroupBox(toQString(c.label));
            auto* rows = new QFormLayout(group);
            columnLayouts[c.column]->addWidget(group);
            currentForm[c.column] = rows;
            continue;
        }
        QFormLayout* rows = form(c.column);
        QWidget* control = nullptr;
        switch (c.kind) {
            case ConfigControlKind::Label: {
                control = new QLabel(toQString(c.text));
                // Texts marked for the same row (headings of the columns below).
                if (i + 1 < controls.size() && controls[i + 1].sameRow &&
                    controls[i + 1].kind == ConfigControlKind::Label) {
                    auto* row = new QWidget;
                    auto* beside = new QHBoxLayout(row);
                    beside->setContentsMargins(0, 0, 0, 0);
                    beside->addWidget(control, 2);
                    while (i + 1 < controls.size() && controls[i + 1].sameRow &&
                           controls[i + 1].kind == ConfigControlKind::Label)
                        beside->addWidget(new QLabel(toQString(controls[++i].text)), 1);
                    control = row;
                    // Over the fields, beside the rows' own labels.
                    rows->addRow(toQString(c.label), control);
                } else if (c.label.empty()) {
                    rows->addRow(control);
                } else {
                    rows->addRow(toQString(c.label), control);
                }
                break;
            }
            case ConfigControlKind::Check: {
                auto* box = new QCheckBox(toQString(c.label));
                box->setChecked(c.checked);
                QObject::connect(box, &QCheckBox::clicked, [&content, index, id = c.id](bool on) {
                    if (content.changed) content.changed(index, id, on ? 1 : 0);
                });
                control = box;
                rows->addRow(control);
                break;
            }
            case ConfigControlKind::List:
            case ConfigControlKind::Edit: {
                QWidget* shown = field(c);
                // Controls marked for the same row go beside this one.
                if (i + 1 < controls.size() && controls[i + 1].sameRow) {
                    auto* row = new QWidget;
                    auto* beside = new QHBoxLayout(row);
                    beside->setContentsMargins(0, 0, 0, 0);
                    beside->addWidget(shown, 2);
                    while (i + 1 < controls.size() && controls[i + 1].sameRow)
                        beside->addWidget(field(controls[++i]), 1);
                    shown = row;
                }
                if (c.label.empty())
                    rows->addRow(shown);
                else
                    rows->addRow(toQString(c.label), shown);
                break;
            }
            case ConfigControlKind::Group:
                break;
        }
        if (control) {
            control->setObjectName(controlName(c.id));
            control->setEnabled(c.enabled);
        }
    }
    for (auto& [column, layout] : columnLayouts) layout->addStretch(1);
    // Wide enough for every column; long pages scroll down.
    const int widest = widget->sizeHint().width();
    auto* scroll = new QScrollArea;
    scroll->setWidget(widget);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName(QStringLiteral("page%1").arg(index));
    scroll->setMinimumWidth(widest + 8);
    return scroll;
}

}  // namespace

int32_t RunControllerConfiguration(const ControllerConfigContent& content) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("controllerConfiguration"));
    dialog.setWindowTitle(toQString(content.caption));
    // 508 x 273 dialog units.
    dialog.resize(508 * 6 / 4, 273 * 13 / 8);
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("pages"));
    for (size_t i = 0; i < content.pages.size(); ++i)
        tabs->addTab(buildPage(content, i), toQString(content.pages[i].title));
    layout->addWidget(tabs, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const char16_t* text) {
        auto* b = new QPushButton(toQString(text));
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* save = button("save", u"Save To File");
    QPushButton* load = button("load", u"Load To File");
    save->setEnabled(false);
    load->setEnabled(false);
    buttons->addStretch(1);
    QPushButton* ok = button("ok", u"OK");
    QPushButton* cancel = button("cancel", u"Cancel");
    QPushButton* apply = button("apply", u"Apply");
    ok->setDefault(true);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(apply, &QPushButton::clicked, [&] {
        for (QPushButton* b : {ok, cancel, apply}) b->setEnabled(false);
        if (content.apply) content.apply();
        for (QPushButton* b : {apply, cancel, ok}) b->setEnabled(true);
    });
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace kestrola::ui
