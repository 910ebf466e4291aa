/*
 * Shows three modal windows for a CCD detector (its configuration, its network address, a test
 * acquisition) and implements the folder edit and data picture they use. The configuration and
 * setup windows fill their controls from a map of named texts and talk back only through the
 * content's `act` callback: edits go out as "field" calls holding "key=value", then a command such
 * as "OK" or "Acquire" acts on them, so the fields must be sent first. The address window sends
 * just "OK" with the new address. What `act` answers decides whether a window closes, reports a
 * problem or draws data. Handlers use locals of the Run functions, which stay alive because exec()
 * returns only when the window has closed.
 */
#include "platform/ui/ccd_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>

#include <algorithm>
#include <memory>

#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

namespace kestrola::ui {

using namespace dialog_layout;

// The edit takes all spare width and the button keeps its own size. Both children get object
// names, so they can be found by name from outside.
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

// Lets the user pick a folder and puts it in the edit. The text and the callback are touched only
// after a usable choice; cancelling leaves everything as it was.
void FolderBrowseEdit::browse() {
    // Empty, the chooser starts in the installation's data folder; otherwise
    // on the folder the text names, in the form it is stored in (Windows
    // separators, a trailing "\\").
    std::u16string start = text();
    if (start.empty()) {
        // A missing registry value counts as an empty root, so the chooser is then asked for
        // "\\Data" alone.
        const std::u16string root =
            os::regGetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir")
                .value_or(u"");
        start = os::narrowPathToUtf16(os::mapPath(root + u"\\Data").string());
    } else {
        // The chooser gets the mapped path without its trailing slashes: "/data/tables/" becomes
        // "/data/tables". The size test keeps a lone "/" from being stripped to nothing.
        std::string mapped = os::mapPath(start).string();
        while (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
        start = os::narrowPathToUtf16(mapped);
    }
    // Raised just around the chooser call, so it is down again before `m_OnChosen` runs.
    m_Browsing = true;
    // The folder is kept in a setting of at most 259 characters.
    const auto chosen = RunFolderDialog({m_Title, start, true});
    m_Browsing = false;
    // A cancelled chooser and a path too long for the setting end the same way: the old text stays
    // and `m_OnChosen` is not called.
    if (!chosen || chosen->size() >= kPathLimit) return;
    setText(*chosen);
    // Called after setText(), so a callback that reads text() gets the new folder.
    if (m_OnChosen) m_OnChosen();
}

namespace {

// Looks a text up by name in any content type that has a `texts` map. A name that is absent reads
// as an empty string, so callers need no check; in the numeric settings that later becomes 0, and
// in the "1" flags it means off.
template <class Content>
std::u16string textOf(const Content& content, const char16_t* name) {
    const auto found = content.texts.find(name);
    return found == content.texts.end() ? std::u16string() : found->second;
}

QLineEdit* edit(QWidget* parent, const char* name, const std::u16string& text, QRect rect) {
    auto* e = place<QLineEdit>(parent, name, rect);
    e->setText(toQString(text));
    return e;
}

// The state is set before the box is returned, so a `toggled` handler the caller connects
// afterwards does not run for the initial value. Callers apply the initial state to dependent
// controls themselves.
QCheckBox* check(QWidget* parent, const char* name, const char16_t* text, bool checked, QRect rect) {
    auto* box = place<QCheckBox>(parent, name, rect);
    box->setText(toQString(text));
    box->setChecked(checked);
    return box;
}

}  // namespace

// Runs the configuration window and returns 1 when it was accepted, 2 when it was cancelled or
// closed. Nothing is sent to `act` while the user types: the OK handler collects every editable
// setting at once, and Set Address is the one command available before that. Without an `act`, OK
// simply closes the window.
int32_t RunCcdConfiguration(const CcdConfigurationContent& content) {
    // Has to come before the QDialog, as Qt cannot construct a widget without an application
    // object.
    ensureApplication();
    const auto text = [&](const char16_t* name) { return textOf(content, name); };
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("ccdConfiguration"));
    dialog.setWindowTitle(toQString(text(u"caption")));
    dialog.setFixedSize(dluX(354), dluY(230));

    // Communication.
    place<QGroupBox>(&dialog, "communication", dluRect(7, 5, 165, 95))->setTitle(QStringLiteral("Communication"));
    // The radio buttons are children of the dialog, not of the group box, and Qt makes radio
    // buttons with the same parent exclusive. A second set placed straight on this dialog would
    // join this one and needs a QButtonGroup. The group box is created first so that its controls
    // are stacked above it.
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
    // Shown for information: neither text is sent back on OK.
    prefix->setReadOnly(true);
    controller->setReadOnly(true);
    auto* address = place<QGroupBox>(&dialog, "hardwareAddress", dluRect(7, 102, 165, 30));
    address->setTitle(QStringLiteral("Hardware Address"));
    auto* setAddress = button(&dialog, "setAddress", u"&Set Address", dluRect(15, 113, 60, 14));
    // Fits the communication group to the connection kind. USB relabels the port as a product id
    // and shows the prefix and controller rows; IP shows the hardware address group; GPIB shows
    // neither. Hidden edits keep their text, so switching back and forth loses nothing.
    const auto showFor = [=](const std::u16string& kind) {
        const bool isUsb = kind == u"USB", isIp = kind == u"IP";
        portLabel->setText(isUsb ? QStringLiteral("Prod Id:") : QStringLiteral("Port:"));
        for (QWidget* w : {static_cast<QWidget*>(prefixLabel), static_cast<QWidget*>(prefix),
                           static_cast<QWidget*>(controllerLabel), static_cast<QWidget*>(controller)})
            w->setVisible(isUsb);
        address->setVisible(isIp);
        setAddress->setVisible(isIp);
    };
    // Needed for the first display: `clicked` reports the user's clicks, not the setChecked()
    // above.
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
    // `toggled` reports later changes only, so the starting state is set by hand here. The
    // temperature is sent on OK even while its edit is disabled.
    temperature->setEnabled(override->isChecked());
    QObject::connect(override, &QCheckBox::toggled, temperature, &QLineEdit::setEnabled);
    label(&dialog, "supportLabel", u"Support Files Location:", dluRect(187, 76, 100, 8));
    auto* folder = place<FolderBrowseEdit>(&dialog, "supportFolder", dluRect(187, 86, 153, 13));
    folder->setBrowseTitle(u"Open Folder for Table Files");
    folder->setText(text(u"supportFolder"));
    label(&dialog, "modeLabel", u"Mode:", dluRect(187, 104, 30, 8));
    // The emulation notice, or nothing while the detector runs its hardware.
    label(&dialog, "mode", text(u"mode").c_str(), dluRect(220, 104, 120, 8));
    label(&dialog, "centerLabel", u"Center Pixel:", dluRect(187, 117, 55, 8));
    auto* center = edit(&dialog, "centerPixel", text(u"centerPixel"), dluRect(245, 115, 50, 12));

    // Logging.
    place<QGroupBox>(&dialog, "logging", dluRect(7, 134, 165, 45))->setTitle(QStringLiteral("Logging"));
    auto* logEnabled = check(&dialog, "logEnabled", u"Enable", text(u"logEnabled") == u"1",
                             dluRect(15, 146, 40, 10));
    // A row of its own: "Success, Warnings, and Errors" shows whole.
    auto* logLevel = place<QComboBox>(&dialog, "logLevel", dluRect(15, 160, 150, 14));
    // The entry's position is the stored value, 0 for "Errors Only" up to 3 for "All Information".
    // Reordering or inserting entries would change the meaning of settings already saved.
    for (const char* level : {"Errors Only", "Warnings and Errors", "Success, Warnings, and Errors",
                              "All Information"})
        logLevel->addItem(QString::fromLatin1(level));
    // toInt() gives 0 for an empty or non-numeric text, which selects the first entry. A number
    // past the end, such as 9, selects none and leaves the index at -1; the OK handler deals with
    // that.
    logLevel->setCurrentIndex(QString::fromStdU16String(text(u"logLevel")).toInt());
    logLevel->setEnabled(logEnabled->isChecked());
    QObject::connect(logEnabled, &QCheckBox::toggled, logLevel, &QComboBox::setEnabled);
    auto* iga = check(&dialog, "iga", u"IGA", false, dluRect(60, 146, 40, 10));
    // Each change of the box replaces whatever the device name edit holds, typed text included.
    // The box itself is not sent on OK; its effect travels in the device name.
    QObject::connect(iga, &QCheckBox::toggled, deviceName, [deviceName](bool on) {
        deviceName->setText(on ? QStringLiteral("IGA") : QStringLiteral("Carillo"));
    });

    // Linearisation.
    place<QGroupBox>(&dialog, "linearizationGroup", dluRect(180, 134, 167, 70))
        ->setTitle(QStringLiteral("Linearization Method"));
    auto* method = place<QComboBox>(&dialog, "linearization", dluRect(187, 146, 150, 14));
    for (const char* item : {"Grating Equation", "Polynomial (Hardware)", "Polynomial (Software)"})
        method->addItem(QString::fromLatin1(item));
    // Stored by position like the log level, and enableCoefficients() below depends on the same
    // positions.
    method->setCurrentIndex(QString::fromStdU16String(text(u"linearization")).toInt());
    label(&dialog, "curveLabel", u"Curve Coefficients", dluRect(187, 162, 80, 8));
    std::vector<QLineEdit*> coefficients;
    const char16_t* orders[] = {u"Intercept", u"1st Order", u"2nd Order", u"3rd Order", u"4th Order"};
    // The loop index ties everything together: i = 2 makes the key and object name "c2", the
    // caption "2nd Order" and the column at 187 + 31 * 2 = 249. The OK handler rebuilds the same
    // keys from the positions in `coefficients`.
    for (int i = 0; i < 5; ++i) {
        const std::string id = "c" + std::to_string(i);
        // Two lines: "1st Order" does not fit the width of its edit.
        QLabel* order = label(&dialog, (id + "Label").c_str(), orders[i], dluRect(187 + 31 * i, 171, 31, 15));
        QFont small = order->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        order->setFont(small);
        const std::u16string key = std::u16string(u"c") + char16_t(u'0' + i);
        coefficients.push_back(edit(&dialog, id.c_str(), text(key.c_str()), dluRect(187 + 31 * i, 187, 29, 12)));
    }
    // Only the two polynomial entries, 1 and 2, take coefficients. The grating equation (0) and an
    // empty selection (-1) disable the edits, but their texts are still sent on OK. The vector is
    // captured by value, so the connected copy has its own list of pointers.
    const auto enableCoefficients = [coefficients](int index) {
        for (QLineEdit* e : coefficients) e->setEnabled(index == 1 || index == 2);
    };
    enableCoefficients(method->currentIndex());
    QObject::connect(method, &QComboBox::currentIndexChanged, &dialog, enableCoefficients);

    // An answer of "1" disables the button for as long as this window is open, since showFor()
    // changes its visibility but not its enabled state. Any other answer leaves it ready for
    // another try.
    QObject::connect(setAddress, &QPushButton::clicked, &dialog, [setAddress, act = content.act] {
        if (act && act(u"SetAddress", u"") == u"1") setAddress->setEnabled(false);
    });

    auto* ok = button(&dialog, "ok", u"OK", dluRect(240, 210, 50, 14));
    auto* cancel = button(&dialog, "cancel", u"Cancel", dluRect(297, 210, 50, 14));
    button(&dialog, "validate", u"&Validate", dluRect(7, 210, 50, 14));  // no action
    button(&dialog, "help", u"Help", dluRect(62, 210, 50, 14));          // no action
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    const auto act = content.act;
    // Sends every field first and the "OK" command last, because the command's answer judges the
    // values just sent. The settings are sent again in full on each attempt, so a corrected field
    // replaces its earlier value. Capturing by reference works because exec() below runs in this
    // same function.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&, act] {
        if (act) {
            // Joins key and value with the first "=", so a value that itself contains "=" is
            // passed on unchanged after it.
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
            // A stored value outside its list shows no entry: unless one was
            // chosen it goes back as it was, never as the -1 of no entry.
            const auto listField = [&](const char16_t* key, const QComboBox* box) {
                // With "9" stored and nothing chosen the index is -1, so "9" is sent back; after
                // choosing the third entry "2" is sent.
                field(key, box->currentIndex() < 0 ? toQString(text(key))
                                                   : QString::number(box->currentIndex()));
            };
            listField(u"logLevel", logLevel);
            listField(u"linearization", method);
            for (int i = 0; i < 5; ++i)
                act(u"field", std::u16string(u"c") + char16_t(u'0' + i) + u"=" +
                                  fromQString(coefficients[static_cast<size_t>(i)]->text()));
            field(u"centerPixel", center->text());
            // A field that holds no number is named to the user and the
            // window stays open with everything as typed; nothing is applied.
            if (const std::u16string problem = act(u"OK", u""); !problem.empty()) {
                MessageBoxW(0, problem.c_str(), u"", 0x30);
                return;
            }
        }
        dialog.accept();
    });
    // Closing the window by its frame counts as rejecting it, so it gives 2 just like Cancel.
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// Asks for a new IP address and returns 1 when accepted, 2 otherwise. On OK the new address goes
// to `act`: an empty answer closes the window, while any other answer is shown as a message and
// the window stays open with the typed address kept. Without an `act` the address is accepted as
// it is.
int32_t RunHardwareAddress(const HardwareAddressContent& content) {
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("setHardwareAddress"));
    dialog.setWindowTitle(QStringLiteral("Set Hardware Address"));
    // Wider than the resource: the dialog font here runs wider.
    dialog.setFixedSize(dluX(200), dluY(86));
    label(&dialog, "currentLabel", u"Current IP Address", dluRect(13, 14, 80, 11));
    edit(&dialog, "current", content.current, dluRect(95, 11, 90, 14));
    label(&dialog, "newLabel", u"New IP Address", dluRect(13, 32, 80, 10));
    auto* next = edit(&dialog, "new", content.next, dluRect(95, 28, 90, 14));
    auto* ok = button(&dialog, "ok", u"OK", dluRect(37, 57, 50, 14));
    auto* cancel = button(&dialog, "cancel", u"Cancel", dluRect(115, 57, 50, 14));
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    const auto act = content.act;
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, next, act] {
        const std::u16string problem = act ? act(u"OK", fromQString(next->text())) : std::u16string();
        if (problem.empty()) {
            dialog.accept();
            return;
        }
        MessageBoxW(0, problem.c_str(), u"Set Hardware Address", 0);
    });
    // A problem already known at the start is reported before the address window appears, and the
    // user can still go on to enter an address.
    if (!content.problem.empty()) {
        MessageBoxW(0, content.problem.c_str(), u"Set Hardware Address", 0);
    }
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// Takes over the values, row after row, and asks for a repaint. The count need not match columns
// times rows, as paintEvent() checks its index. Scales of zero or less become 100, which keeps the
// divisions in ScaledImageRect() valid.
void CcdDataView::setData(int32_t columns, int32_t rows, std::vector<double> values, int32_t xScale,
                          int32_t yScale) {
    m_Columns = columns;
    m_Rows = rows;
    m_Values = std::move(values);
    m_XScale = xScale > 0 ? xScale : 100;
    m_YScale = yScale > 0 ? yScale : 100;
    update();
}

namespace {

// The largest rectangle of the scales' proportions centred in width x height.
RECT ScaledImageRect(int32_t width, int32_t height, int32_t xScale, int32_t yScale) {
    // 64-bit, so that multiplying a pixel size by a scale cannot overflow.
    int64_t w = width, h = height;
    // Compares the two proportions by cross-multiplying, which avoids fractions, then shrinks the
    // side that is too long. For 400 x 300 with equal scales 400 * 100 exceeds 300 * 100, so the
    // width becomes 300 and the result is {50, 0, 350, 300}. With scales 200 and 100 the height
    // becomes 200 instead, giving {0, 50, 400, 250}.
    if (w * yScale > h * xScale)
        w = h * xScale / yScale;
    else
        h = w * yScale / xScale;
    const auto left = static_cast<int32_t>((width - w) / 2), top = static_cast<int32_t>((height - h) / 2);
    return {left, top, left + static_cast<int32_t>(w), top + static_cast<int32_t>(h)};
}

}  // namespace

// Draws the data on white: one row as a curve, several rows as a grey picture. Both are stretched
// between the lowest and highest value present, so brightness and height show relative, not
// absolute, levels. Without columns or values the view stays white.
void CcdDataView::paintEvent(QPaintEvent*) {
    Canvas canvas;
    canvas.attachDevice(this, size(), 96);
    const RECT all{0, 0, width(), height()};
    canvas.fillRect(all, BrushObject(BrushObject::kSolid, RGB(255, 255, 255)));
    if (m_Columns > 0 && !m_Values.empty()) {
        const auto [low, high] = std::minmax_element(m_Values.begin(), m_Values.end());
        // Equal values would give a span of zero and a division by it. With 1.0 instead, a flat
        // curve lies on the bottom line and a flat picture is black.
        const double span = *high > *low ? *high - *low : 1.0;
        if (m_Rows <= 1) {
            std::vector<POINT> points;
            // The shorter of the value list and the column count limits the curve. Points run from
            // x = 0 to width - 1: four values in a width of 270 land at 0, 89, 179 and 269. The
            // inner max() keeps a single value from dividing by zero. The y axis points down, so
            // the highest value is at y = 0.
            const size_t count = std::min<size_t>(m_Values.size(), static_cast<size_t>(m_Columns));
            for (size_t i = 0; i < count; ++i)
                points.push_back({static_cast<int32_t>(i * (width() - 1) / std::max<size_t>(count - 1, 1)),
                                  static_cast<int32_t>((height() - 1) * (1.0 - (m_Values[i] - *low) / span))});
            canvas.select(std::make_shared<PenObject>(0, 1, RGB(0, 0, 160)));
            canvas.polyline(points.data(), static_cast<int>(points.size()));
        } else {
            const RECT image = ScaledImageRect(width(), height(), m_XScale, m_YScale);
            const int64_t w = image.right - image.left, h = image.bottom - image.top;
            // Computes each cell border from the whole length instead of adding up a rounded cell
            // size, so neighbours share a border and the last one ends exactly at the edge. Three
            // cells over 100 pixels have borders 0, 33, 66 and 100. With more cells than pixels
            // some cells have no width.
            const auto edge = [](int64_t origin, int64_t length, int64_t i, int64_t n) {
                return static_cast<int32_t>(origin + i * length / n);
            };
            for (int32_t r = 0; r < m_Rows; ++r)
                for (int32_t c = 0; c < m_Columns; ++c) {
                    // Widened before multiplying, so a large picture does not overflow 32 bits.
                    // When the list is shorter than the grid, the cells without a value stay
                    // white.
                    const size_t i = static_cast<size_t>(r) * m_Columns + c;
                    if (i >= m_Values.size()) break;
                    // The lowest value becomes 0 (black) and the highest 255 (white), with
                    // fractions cut off: of 10, 20 and 30 the middle one gives 127.
                    const auto level = static_cast<uint32_t>(255 * (m_Values[i] - *low) / span);
                    const RECT cell{edge(image.left, w, c, m_Columns), edge(image.top, h, r, m_Rows),
                                    edge(image.left, w, c + 1, m_Columns), edge(image.top, h, r + 1, m_Rows)};
                    canvas.fillRect(cell, BrushObject(BrushObject::kSolid, RGB(level, level, level)));
                }
        }
    }
    // The painter opened on this widget has to be closed before the paint event ends.
    canvas.endDevice();
}

namespace {

// Keeps the setup window's controls where its layout anchors them while the
// window is resized: the data view stretches, the right-hand column keeps
// its distance to the right edge, the foot row to the bottom edge, and the
// status bar runs along the bottom.
class SetupAnchors final : public QObject {
public:
    // Records the layout as it stands, so it must be created after every control is placed and the
    // dialog has its starting size. Only direct children are taken; deeper ones move with their
    // parents. The dialog owns this object and deletes it.
    SetupAnchors(QDialog* dialog, QWidget* view, QStatusBar* status)
        : QObject(dialog), m_Size(dialog->size()), m_View(view), m_Status(status) {
        for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child == view || child == status) continue;
            const QRect g = child->geometry();
            // A control can follow both edges: OK, at (296, 241), is right and foot. The lowest
            // statistics edit starts at 170 + 3 * 14 = 212, above the foot limit of 220, so it
            // follows the right edge only.
            const bool right = g.x() >= dluX(285), foot = g.y() >= dluY(220);
            if (right || foot) m_Moving.push_back({child, g.topLeft(), right, foot});
        }
        m_ViewRect = view->geometry();
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize) return QObject::eventFilter(watched, event);
        const QSize now = static_cast<QResizeEvent*>(event)->size();
        // Offsets are measured from the starting size, not the previous one, so repeated resizing
        // adds up no error and returning to that size restores the layout. Growing by 60 x 20
        // moves OK by (60, 20), the area fields by (60, 0) and Acquire by (0, 20). Below the
        // starting size the controls stay at their first positions, while the status bar still
        // follows the bottom edge.
        const int dx = std::max(0, now.width() - m_Size.width());
        const int dy = std::max(0, now.height() - m_Size.height());
        m_View->setGeometry(m_ViewRect.adjusted(0, 0, dx, dy));
        for (const Anchor& a : m_Moving) a.widget->move(a.origin + QPoint(a.right ? dx : 0, a.foot ? dy : 0));
        m_Status->setGeometry(0, now.height() - m_Status->height(), now.width(), m_Status->height());
        // The event is only observed; the dialog must still handle it.
        return false;
    }

private:
    struct Anchor {
        QWidget* widget;
        QPoint origin;
        bool right, foot;
    };
    QSize m_Size;
    QWidget* m_View;
    QStatusBar* m_Status;
    QRect m_ViewRect;
    std::vector<Anchor> m_Moving;
};

}  // namespace

// Runs the test acquisition window, returning 1 for OK and 2 otherwise. Acquire can be pressed
// repeatedly: each time it sends the current fields, runs the command and shows the statistics and
// data it gets back.
int32_t RunCcdSetup(const CcdSetupContent& content) {
    ensureApplication();
    const auto text = [&](const char16_t* name) { return textOf(content, name); };
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("ccdSetup"));
    dialog.setWindowTitle(toQString(text(u"caption")));
    label(&dialog, "timeLabel", u"Integration Time:", dluRect(7, 9, 80, 8));
    auto* time = edit(&dialog, "integrationTime", text(u"integrationTime"), dluRect(88, 7, 40, 12));
    label(&dialog, "msLabel", u"(ms)", dluRect(131, 9, 20, 8));
    auto* view = place<CcdDataView>(&dialog, "data", dluRect(7, 25, 270, 190));

    place<QGroupBox>(&dialog, "area", dluRect(285, 5, 118, 120))->setTitle(QStringLiteral("Area"));
    label(&dialog, "maxXLabel", (u"Max X: " + text(u"maxX")).c_str(), dluRect(290, 16, 56, 8));
    label(&dialog, "maxYLabel", (u"Max Y: " + text(u"maxY")).c_str(), dluRect(346, 16, 56, 8));
    // The order matters beyond the layout: the mode buttons below use area[3] as "ySize" and
    // area[5] as "yBin", and Acquire pairs keys with edits by position.
    const char* keys[] = {"xStart", "yStart", "xSize", "ySize", "xBin", "yBin"};
    const char16_t* names[] = {u"X Start:", u"Y Start:", u"X Size:", u"Y Size:", u"X Bin", u"Y Bin"};
    std::vector<QLineEdit*> area;
    for (int i = 0; i < 6; ++i) {
        // Two columns, three rows: i = 3 ("ySize") goes to x = 290 + 56 = 346 and y = 28 + 16 =
        // 44.
        const int x = 290 + (i % 2) * 56, y = 28 + (i / 2) * 16;
        label(&dialog, (std::string(keys[i]) + "Label").c_str(), names[i], dluRect(x, y + 2, 31, 8));
        // Widens the key character by character, which is correct because the keys are plain
        // ASCII.
        const std::u16string key(keys[i], keys[i] + std::char_traits<char>::length(keys[i]));
        area.push_back(edit(&dialog, keys[i], text(key.c_str()), dluRect(x + 31, y, 23, 12)));
    }
    auto* useFile = check(&dialog, "useFile", u"Use File", text(u"useFile") == u"1", dluRect(292, 78, 50, 10));
    auto* areaFile = edit(&dialog, "areaFile", text(u"areaFile"), dluRect(292, 92, 90, 12));
    areaFile->setReadOnly(true);
    auto* chooseFile = button(&dialog, "chooseAreaFile", u"...", dluRect(385, 92, 14, 12));
    QObject::connect(chooseFile, &QPushButton::clicked, &dialog, [areaFile] {
        FileDialogRequest request;
        // A cancelled dialog returns no file and keeps the previous path.
        if (const auto file = RunFileDialog(request)) areaFile->setText(toQString(*file));
    });

    place<QGroupBox>(&dialog, "modeGroup", dluRect(285, 128, 118, 28))->setTitle(QStringLiteral("Mode"));
    auto* scan = place<QRadioButton>(&dialog, "scan", dluRect(292, 140, 45, 10));
    auto* image = place<QRadioButton>(&dialog, "image", dluRect(345, 140, 45, 10));
    scan->setText(QStringLiteral("Scan"));
    image->setText(QStringLiteral("Image"));
    (text(u"mode") == u"Image" ? image : scan)->setChecked(true);
    // Scan bins the whole column into one row; image keeps every row.
    QObject::connect(scan, &QRadioButton::clicked, &dialog,
                     [yBin = area[5], ySize = area[3]] { yBin->setText(ySize->text()); });
    // Tied to `clicked`, so choosing the initial mode in code leaves the loaded "yBin" alone; only
    // a click by the user overwrites it. For Scan, a "ySize" of 256 sets the binning to 256.
    QObject::connect(image, &QRadioButton::clicked, &dialog,
                     [yBin = area[5]] { yBin->setText(QStringLiteral("1")); });

    place<QGroupBox>(&dialog, "stats", dluRect(285, 159, 118, 70))->setTitle(QStringLiteral("Stats"));
    const char* statKeys[] = {"min", "max", "avg", "stdDev"};
    const char16_t* statNames[] = {u"Min:", u"Max:", u"Avg:", u"StdDev:"};
    std::vector<QLineEdit*> stats;
    for (int i = 0; i < 4; ++i) {
        label(&dialog, (std::string(statKeys[i]) + "Label").c_str(), statNames[i], dluRect(292, 172 + i * 14, 30, 8));
        stats.push_back(edit(&dialog, statKeys[i], u"", dluRect(325, 170 + i * 14, 70, 12)));
        stats.back()->setReadOnly(true);
    }

    auto* acquire = button(&dialog, "acquire", u"Acquire", dluRect(7, 222, 50, 14));
    auto* continuous = check(&dialog, "continuous", u"Continuous Mode", false, dluRect(62, 224, 80, 10));
    continuous->setEnabled(false);
    label(&dialog, "statusLabel", u"Status: ", dluRect(147, 224, 30, 8));
    auto* status = label(&dialog, "status", text(u"status").c_str(), dluRect(177, 224, 100, 8));
    check(&dialog, "saveData", u"Save Data", false, dluRect(7, 243, 55, 10));  // no action
    edit(&dialog, "dataFile", text(u"dataFile"), dluRect(65, 241, 147, 12));
    button(&dialog, "chooseDataFile", u"...", dluRect(215, 241, 14, 12));  // no action
    auto* ok = button(&dialog, "ok", u"OK", dluRect(296, 241, 50, 14));
    auto* cancel = button(&dialog, "cancel", u"Cancel", dluRect(353, 241, 50, 14));
    // OK only closes the window; the fields reach `act` when Acquire is pressed.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // A stretching message pane and the clock pane.
    auto* bar = place<QStatusBar>(&dialog, "statusBar", QRect(0, dluY(261), dluX(410), dluY(12)));
    bar->setSizeGripEnabled(true);
    auto* clock = new QLabel(QStringLiteral("HH:MM"), bar);
    clock->setObjectName(QStringLiteral("clockPane"));
    bar->addPermanentWidget(clock);
    // Sized before SetupAnchors is created, which takes this size as its reference.
    dialog.resize(dluX(410), dluY(261) + bar->height());
    new SetupAnchors(&dialog, view, bar);

    const auto act = content.act;
    // Copies the pointers, the key array and `act` into the handler. The button is disabled during
    // the call so that a second acquisition cannot be started on top of it, and is enabled again
    // after data and after an error message alike.
    QObject::connect(acquire, &QPushButton::clicked, &dialog, [=, &dialog] {
        if (!act) return;
        acquire->setEnabled(false);
        status->setText(QStringLiteral("Acquiring..."));
        act(u"field", u"integrationTime=" + fromQString(time->text()));
        for (int i = 0; i < 6; ++i) {
            const std::u16string key(keys[i], keys[i] + std::char_traits<char>::length(keys[i]));
            act(u"field", key + u"=" + fromQString(area[static_cast<size_t>(i)]->text()));
        }
        act(u"field", image->isChecked() ? u"mode=Image" : u"mode=Scan");
        act(u"field", useFile->isChecked() ? u"useFile=1" : u"useFile=0");
        act(u"field", u"areaFile=" + fromQString(areaFile->text()));
        const QString answer = toQString(act(u"Acquire", u""));
        // After "data:" come parts split by "|": four statistics, columns, rows, comma-separated
        // values and, optionally, two scales. "data:1|9|5|3|3|1|1,5,9" fills the statistics with
        // 1, 9, 5 and 3, then draws three columns in one row, a curve, with both scales at 100.
        if (answer.startsWith(QStringLiteral("data:"))) {
            const QStringList parts = answer.mid(5).split(QLatin1Char('|'));
            for (int i = 0; i < 4 && i < parts.size(); ++i) stats[static_cast<size_t>(i)]->setText(parts[i]);
            std::vector<double> values;
            if (parts.size() > 6)
                for (const QString& value : parts[6].split(QLatin1Char(','), Qt::SkipEmptyParts))
                    values.push_back(value.toDouble());
            // The scales count only as a pair: with just one of them present both stay at 100.
            const int32_t xScale = parts.size() > 8 ? parts[7].toInt() : 100;
            const int32_t yScale = parts.size() > 8 ? parts[8].toInt() : 100;
            // value() returns an empty string for a part that is absent, which reads as 0; with 0
            // columns the view is cleared to white.
            view->setData(parts.value(4).toInt(), parts.value(5).toInt(), std::move(values), xScale, yScale);
        } else {
            // No box has a caption; only the controller's readiness warns.
            const bool readiness = answer == QStringLiteral("Controller Not Ready!!") ||
                                   answer == QStringLiteral("Ready For Acquisition Failed");
            MessageBoxW(0, fromQString(answer).c_str(), u"", readiness ? 0x30 : 0);
        }
        acquire->setEnabled(true);
        status->setText(QStringLiteral("Idle"));
        (void)dialog;
    });
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace kestrola::ui
