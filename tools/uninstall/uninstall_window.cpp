#include "tools/uninstall/uninstall_window.h"

#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/dialog_layout.h"

namespace kestrola::uninstall {

using namespace kestrola::ui::dialog_layout;

UninstallWindow::UninstallWindow(Places places, std::filesystem::path program)
    : m_Places(std::move(places)), m_Program(std::move(program)) {
    setObjectName(QStringLiteral("uninstall"));
    setWindowTitle(QStringLiteral("Kestrola6 Uninstall"));
    setFixedSize(dluX(192), dluY(62));
    auto* bar = place<QProgressBar>(this, "progress", dluRect(7, 7, 178, 16));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    label(this, "status", u"", dluRect(7, 25, 178, 12));
    auto* go = button(this, "uninstall", u"Uninstall", dluRect(41, 41, 50, 14));
    go->setDefault(true);
    auto* cancel = button(this, "cancel", u"Cancel", dluRect(117, 41, 50, 14));
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(go, &QPushButton::clicked, this, [this] {
        if (m_bDone)
            accept();
        else
            uninstall();
    });
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move((area.left() + area.right()) / 2 - width() / 2,
             (area.top() + area.bottom()) / 2 - height() / 2);
    }
}

void UninstallWindow::uninstall() {
    auto* bar = findChild<QProgressBar*>(QStringLiteral("progress"));
    int refused = 0;
    Progress progress;
    progress.set = [bar](int percent) {
        bar->setValue(percent);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    progress.refused = [&refused](const std::string& line) {
        ++refused;
        std::fprintf(stderr, "VQUninst: refused a list line outside the folder: %s\n", line.c_str());
    };
    runUninstall(m_Places, progress, m_Program);
    QString text = QStringLiteral("Uninstall complete.");
    if (refused > 0)
        text += QStringLiteral(" %1 list lines refused.").arg(refused);
    findChild<QLabel*>(QStringLiteral("status"))->setText(text);
    findChild<QPushButton*>(QStringLiteral("uninstall"))->setText(QStringLiteral("Exit"));
    m_bDone = true;
}

}  // namespace kestrola::uninstall
