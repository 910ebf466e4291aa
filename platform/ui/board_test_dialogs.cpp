/*
 * Lays out two fixed-size modal dialogs in dialog units and gives back the number of the choice
 * made. Each wires its buttons to lambdas that write a local result, then blocks in exec(). The
 * lambdas hold references to those locals, which works because the function does not return before
 * the dialog's loop ends. Closing the window rejects the dialog, and the cancel number is returned
 * instead of the stored choice.
 */
#include "platform/ui/board_test_dialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/ui/application.h"
#include "platform/ui/dialog_layout.h"

namespace kestrola::ui {

using namespace dialog_layout;

int32_t RunFixtureBoardSelection(const FixtureBoardSelectionContent& content) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("fixtureBoardSelection"));
    dialog.setWindowTitle(toQString(content.caption));
    // Wider than the resource: the dialog font here runs wider.
    dialog.setFixedSize(dluX(330), dluY(94));
    auto* ok = button(&dialog, "ok", u"OK", dluRect(140, 73, 50, 14));
    ok->setDefault(true);
    ok->setEnabled(false);
    // The resource's rows, in its order: 220, 221, 224, 222, 223.
    static constexpr int32_t kRows[5][2] = {{220, 13}, {221, 23}, {224, 33}, {222, 44}, {223, 55}};
    int32_t chosen = 0;
    // The table sets position and order, the content supplies the texts: a choice whose value is
    // not in kRows gets no button, and a row without a choice stays blank.
    for (const auto& [value, top] : kRows) {
        for (const auto& [choice, text] : content.choices) {
            if (choice != value) continue;
            const std::string name = "choice" + std::to_string(value);
            auto* radio = place<QRadioButton>(&dialog, name.c_str(), dluRect(15, top, 305, 10));
            radio->setText(toQString(text));
            QObject::connect(radio, &QRadioButton::clicked, &dialog, [ok, &chosen, row = value] {
                chosen = row;
                ok->setEnabled(true);
            });
        }
    }
    auto* code = place<QLineEdit>(&dialog, "accessCode", dluRect(17, 67, 21, 12));
    code->setMaxLength(10);
    const auto act = content.act;
    // `act` runs while the dialog is still open, and its answer is not used.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, code, act] {
        if (act) act(u"AccessCode", code->text().toStdU16String());
        dialog.accept();
    });
    return dialog.exec() == QDialog::Accepted ? chosen : 2;
}

int32_t RunButtonChoice(const ButtonChoiceContent& content) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(toQString(content.objectName));
    dialog.setWindowTitle(toQString(content.caption));
    dialog.setFixedSize(dluX(content.width), dluY(content.height));
    const int32_t count = static_cast<int32_t>(content.buttons.size());
    // Must come before the division by `count` below.
    if (count == 0) return content.closed;
    // One column, 7 units of margin and 5 between the buttons.
    const int32_t room = content.height - 14 - 5 * (count - 1);
    // Whole units: height 160 with three buttons leaves 160 - 14 - 10 = 136, so each is 45 high
    // and one unit stays over at the bottom.
    const int32_t each = room / count;
    const bool placed = content.places.size() == content.buttons.size();
    int32_t answer = content.closed;
    int32_t top = 7;
    for (size_t i = 0; i < content.buttons.size(); ++i) {
        const auto& [value, text] = content.buttons[i];
        const std::string name = "choice" + std::to_string(value);
        const QRect rect = placed ? dluRect(content.places[i][0], content.places[i][1],
                                            content.places[i][2], content.places[i][3])
                                  : dluRect(7, top, content.width - 14, each);
        auto* push = button(&dialog, name.c_str(), text.c_str(), rect);
        push->setDefault(value == content.defaultValue && content.defaultValue != 0);
        QObject::connect(push, &QPushButton::clicked, &dialog, [&dialog, &answer, value = value] {
            answer = value;
            dialog.accept();
        });
        top += each + 5;
    }
    QTimer watch;
    if (content.watch) {
        // First asked after one full interval, not at once. Rejecting makes the return below give
        // `closed`.
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog, &content] {
            if (!content.watch()) dialog.reject();
        });
        watch.start(content.watchMs);
    }
    return dialog.exec() == QDialog::Accepted ? answer : content.closed;
}

}  // namespace kestrola::ui
