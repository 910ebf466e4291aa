#include "platform/ui/ccd_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QToolButton>

#include "platform/ui/application.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/file_dialog.h"

namespace kestrola::ui {

using namespace dialog_layout;

FolderBrowseEdit::FolderBrowseEdit(QWidget* parent)
    : QWidget(parent), m_Edit(new QLineEdit(this)), m_Button(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_Edit->setObjectName(QStringLiteral("folder"));
    m_Button->setObjectName(QStringLiteral("browse"));
    m_Button->setText(QStringLiteral("..."));
    row->addWidget(m_Edit, 1);
    row->addWidget(m_Button);
    QObject::connect(m_Button, &QToolButton::clicked, this, [this] { browse(); });
}

void FolderBrowseEdit::setText(const std::u16string& text) {
    m_Edit->setText(toQString(text));
}

std::u16string FolderBrowseEdit::text() const {
    return fromQString(m_Edit->text());
}

void FolderBrowseEdit::browse() {
    if (const auto chosen = RunFolderDialog({m_Title, text()})) setText(*chosen);
}

namespace {

std::u16string textOf(const CcdConfigurationContent& content, const char16_t* name) {
    const auto found = content.texts.find(name);
    return found == content.texts.end() ? std::u16string() : found->second;
}

QLineEdit* edit(QWidget* parent, const char* name, const std::u16string& text, QRect rect) {
    auto* e = place<QLineEdit>(parent, name, rect);
    e->setText(toQString(text));
    return e;
}

QCheckBox* check(QWidget* parent, const char* name, const char16_t* text, bool checked, QRect rect) {
    auto* box = place<QCheckBox>(parent, name, rect);
    box->setText(toQString(text));
    box->setChecked(checked);
    return box;
}

}  // namespace

int32_t RunCcdConfiguration(const CcdConfigurationContent& content) {
    ensureApplication();
    const auto text = [&](const char16_t* name) { return textOf(content, name); };
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("ccdConfiguration"));
    dialog.setWindowTitle(toQString(text(u"caption")));
    dialog.setFixedSize(dluX(354), dluY(230));

    // Communication.
    place<QGroupBox>(&dialog, "communication", dluRect(7, 5, 165, 95))->setTitle(QStringLiteral("Communication"));
    auto* gpib = place<QRadioButton>(&dialog, "gpib", dluRect(15, 17, 40, 10));
    auto* ip = place<QRadioButton>(&dialog, "ip", dluRect(60, 17, 30, 10));
    auto* usb = place<QRadioButton>(&dialog, "usb", dluRect(95, 17, 35, 10));
    gpib->setText(QStringLiteral("GPIB"));
    ip->setText(QStringLiteral("IP"));
    usb->setText(QStringLiteral("USB"));
    const std::u16string type = text(u"commType");
    (type == u"IP" ? ip : type == u"GPIB" ? gpib : usb)->setChecked(true);
    auto* portLabel = label(&dialog, "portLabel", text(u"portLabel").c_str(), dluRect(15, 33, 40, 8));
    auto* port = edit(&dialog, "port", text(u"port"), dluRect(58, 31, 50, 12));
    label(&dialog, "deviceNameLabel", u"DevName:", dluRect(15, 49, 42, 8));
    auto* deviceName = edit(&dialog, "deviceName", text(u"deviceName"), dluRect(58, 47, 106, 12));
    auto* prefixLabel = label(&dialog, "prefixLabel", u"Prefix:", dluRect(15, 65, 40, 8));
    auto* prefix = edit(&dialog, "prefix", text(u"prefix"), dluRect(58, 63, 106, 12));
    auto* controllerLabel = label(&dialog, "controllerLabel", u"Ctlr Type:", dluRect(15, 81, 42, 8));
    auto* controller = edit(&dialog, "controllerType", text(u"controllerType"), dluRect(58, 79, 106, 12));
    prefix->setReadOnly(true);
    controller->setReadOnly(true);
    auto* address = place<QGroupBox>(&dialog, "hardwareAddress", dluRect(7, 102, 165, 30));
    address->setTitle(QStringLiteral("Hardware Address"));
    auto* setAddress = button(&dialog, "setAddress", u"&Set Address", dluRect(15, 113, 60, 14));
    const auto showFor = [=](const std::u16string& kind) {
        const bool isUsb = kind == u"USB", isIp = kind == u"IP";
        portLabel->setText(isUsb ? QStringLiteral("Prod Id:") : QStringLiteral("Port:"));
        for (QWidget* w : {static_cast<QWidget*>(prefixLabel), static_cast<QWidget*>(prefix),
                           static_cast<QWidget*>(controllerLabel), static_cast<QWidget*>(controller)})
            w->setVisible(isUsb);
        address->setVisible(isIp);
        setAddress->setVisible(isIp);
    };
    showFor(type);
    QObject::connect(gpib, &QRadioButton::clicked, &dialog, [=] { showFor(u"GPIB"); });
    QObject::connect(ip, &QRadioButton::clicked, &dialog, [=] { showFor(u"IP"); });
    QObject::connect(usb, &QRadioButton::clicked, &dialog, [=] { showFor(u"USB"); });

    // Properties.
    place<QGroupBox>(&dialog, "properties", dluRect(180, 5, 167, 127))->setTitle(QStringLiteral("Properties"));
    label(&dialog, "nameLabel", u"Name:", dluRect(187, 19, 35, 8));
    auto* name = edit(&dialog, "name", text(u"name"), dluRect(228, 17, 112, 12));
    label(&dialog, "uniqueIdLabel", u"UniqueId:", dluRect(187, 35, 40, 8));
    edit(&dialog, "uniqueId", text(u"uniqueId"), dluRect(228, 33, 112, 12))->setReadOnly(true);
    auto* override = check(&dialog, "override", u"Temperature Set Point Override",
                           text(u"override") == u"1", dluRect(187, 47, 150, 12));
    auto* temperature = edit(&dialog, "targetTemperature", text(u"targetTemperature"), dluRect(200, 60, 40, 12));
    label(&dialog, "kelvin", u"K", dluRect(243, 62, 8, 8));
    temperature->setEnabled(override->isChecked());
    QObject::connect(override, &QCheckBox::toggled, temperature, &QLineEdit::setEnabled);
    label(&dialog, "supportLabel", u"Support Files Location:", dluRect(187, 76, 100, 8));
    auto* folder = place<FolderBrowseEdit>(&dialog, "supportFolder", dluRect(187, 86, 153, 13));
    folder->setBrowseTitle(u"Open Folder for Table Files");
    folder->setText(text(u"supportFolder"));
    label(&dialog, "modeLabel", u"Mode:", dluRect(187, 104, 30, 8));
    const std::u16string mode = text(u"mode");
    label(&dialog, "mode", mode.empty() ? u"Hardware" : mode.c_str(), dluRect(220, 104, 120, 8));
    label(&dialog, "centerLabel", u"Center Pixel:", dluRect(187, 117, 55, 8));
    auto* center = edit(&dialog, "centerPixel", text(u"centerPixel"), dluRect(245, 115, 50, 12));

    // Logging.
    place<QGroupBox>(&dialog, "logging", dluRect(7, 134, 165, 45))->setTitle(QStringLiteral("Logging"));
    auto* logEnabled = check(&dialog, "logEnabled", u"Enable", text(u"logEnabled") == u"1",
                             dluRect(15, 147, 40, 10));
    auto* logLevel = place<QComboBox>(&dialog, "logLevel", dluRect(60, 145, 105, 14));
    for (const char* level : {"Errors Only", "Warnings and Errors", "Success, Warnings, and Errors",
                              "All Information"})
        logLevel->addItem(QString::fromLatin1(level));
    logLevel->setCurrentIndex(QString::fromStdU16String(text(u"logLevel")).toInt());
    logLevel->setEnabled(logEnabled->isChecked());
    QObject::connect(logEnabled, &QCheckBox::toggled, logLevel, &QComboBox::setEnabled);
    auto* iga = check(&dialog, "iga", u"IGA", false, dluRect(15, 163, 40, 10));
    QObject::connect(iga, &QCheckBox::toggled, deviceName, [deviceName](bool on) {
        deviceName->setText(on ? QStringLiteral("IGA") : QStringLiteral("Carillo"));
    });

    // Linearisation.
    place<QGroupBox>(&dialog, "linearizationGroup", dluRect(180, 134, 167, 68))
        ->setTitle(QStringLiteral("Linearization Method"));
    auto* method = place<QComboBox>(&dialog, "linearization", dluRect(187, 146, 150, 14));
    for (const char* item : {"Grating Equation", "Polynomial (Hardware)", "Polynomial (Software)"})
        method->addItem(QString::fromLatin1(item));
    method->setCurrentIndex(QString::fromStdU16String(text(u"linearization")).toInt());
    label(&dialog, "curveLabel", u"Curve Coefficients", dluRect(187, 164, 80, 8));
    std::vector<QLineEdit*> coefficients;
    const char16_t* orders[] = {u"Intercept", u"1st Order", u"2nd Order", u"3rd Order", u"4th Order"};
    for (int i = 0; i < 5; ++i) {
        const std::string id = "c" + std::to_string(i);
        QLabel* order = label(&dialog, (id + "Label").c_str(), orders[i], dluRect(187 + 31 * i, 174, 31, 8));
        QFont small = order->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        order->setFont(small);
        const std::u16string key = std::u16string(u"c") + char16_t(u'0' + i);
        coefficients.push_back(edit(&dialog, id.c_str(), text(key.c_str()), dluRect(187 + 31 * i, 184, 29, 12)));
    }
    const auto enableCoefficients = [coefficients](int index) {
        for (QLineEdit* e : coefficients) e->setEnabled(index == 1 || index == 2);
    };
    enableCoefficients(method->currentIndex());
    QObject::connect(method, &QComboBox::currentIndexChanged, &dialog, enableCoefficients);

    auto* ok = button(&dialog, "ok", u"OK", dluRect(240, 210, 50, 14));
    auto* cancel = button(&dialog, "cancel", u"Cancel", dluRect(297, 210, 50, 14));
    button(&dialog, "validate", u"&Validate", dluRect(7, 210, 50, 14));  // no action
    button(&dialog, "help", u"Help", dluRect(62, 210, 50, 14));          // no action
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    const auto act = content.act;
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&, act] {
        if (act) {
            const auto field = [&](const char16_t* key, const QString& value) {
                act(u"field", std::u16string(key) + u"=" + fromQString(value));
            };
            field(u"commType", ip->isChecked() ? QStringLiteral("IP")
                               : gpib->isChecked() ? QStringLiteral("GPIB")
                                                   : QStringLiteral("USB"));
            field(u"port", port->text());
            field(u"deviceName", deviceName->text());
            field(u"name", name->text());
            field(u"supportFolder", toQString(folder->text()));
            field(u"override", override->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
            field(u"targetTemperature", temperature->text());
            field(u"logEnabled", logEnabled->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
            field(u"logLevel", QString::number(logLevel->currentIndex()));
            field(u"linearization", QString::number(method->currentIndex()));
            for (int i = 0; i < 5; ++i)
                act(u"field", std::u16string(u"c") + char16_t(u'0' + i) + u"=" +
                                  fromQString(coefficients[static_cast<size_t>(i)]->text()));
            field(u"centerPixel", center->text());
            act(u"OK", u"");
        }
        dialog.accept();
    });
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace kestrola::ui
