#include "platform/ui/uninstall_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/dialog_layout.h"

namespace kestrola::ui {

using namespace dialog_layout;

namespace {

// The uninstaller's icon, 32 x 32: a spectrum (a band over a base line) in a
// framed square.
QIcon ProductIcon() {
    QPixmap picture(32, 32);
    picture.fill(QColor(0xDC, 0xE6, 0xF0));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(0x34, 0x49, 0x5E), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(1, 1, 29, 29);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2F, 0x6F, 0xB0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPoint spectrum[] = {{4, 26}, {9, 25}, {12, 22}, {14, 7}, {16, 22},
                               {19, 24}, {22, 18}, {24, 24}, {28, 26}};
    painter.drawPolyline(spectrum, 9);
    painter.end();
    return QIcon(picture);
}

}  // namespace

struct UninstallDialog::Window : QDialog {
    explicit Window(Run run) : m_Run(std::move(run)) {
        setObjectName(QStringLiteral("uninstall"));
        setWindowTitle(QStringLiteral("Kestrola6 Uninstall"));
        // One icon serves the title bar and the task switcher.
        setWindowIcon(ProductIcon());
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
                Uninstall();
        });
        if (const QScreen* screen = QApplication::primaryScreen()) {
            // The work area's right and bottom edges are exclusive (Qt's
            // right() and bottom() are the last pixel inside).
            const QRect area = screen->availableGeometry();
            const int right = area.left() + area.width(), bottom = area.top() + area.height();
            move((area.left() + right) / 2 - width() / 2, (area.top() + bottom) / 2 - height() / 2);
        }
    }

    void Uninstall() {
        auto* bar = findChild<QProgressBar*>(QStringLiteral("progress"));
        const int refused = m_Run ? m_Run([bar](int percent) {
            bar->setValue(percent);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        })
                                  : 0;
        QString text = QStringLiteral("Uninstall complete.");
        if (refused > 0) text += QStringLiteral(" %1 list lines refused.").arg(refused);
        findChild<QLabel*>(QStringLiteral("status"))->setText(text);
        findChild<QPushButton*>(QStringLiteral("uninstall"))->setText(QStringLiteral("Exit"));
        m_bDone = true;
    }

    Run m_Run;
    bool m_bDone = false;
};

UninstallDialog::UninstallDialog(Run run) : m_pWindow(std::make_unique<Window>(std::move(run))) {}

UninstallDialog::~UninstallDialog() = default;

void UninstallDialog::show() {
    m_pWindow->show();
}

int UninstallDialog::exec() {
    return m_pWindow->exec() == QDialog::Accepted ? 1 : 0;
}

bool UninstallDialog::done() const {
    return m_pWindow->m_bDone;
}

QDialog* UninstallDialog::window() const {
    return m_pWindow.get();
}

}  // namespace kestrola::ui
