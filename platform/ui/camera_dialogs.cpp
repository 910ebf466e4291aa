/*
 * Shows a camera's controls and frame sizes in one modal dialog and hands each control change to
 * the camera through `setControl` while the dialog is open. The control rows share one path: a
 * widget's signal goes to Change(), which asks the camera and then shows the value that holds. The
 * values from before are kept, so that Cancel can put them back through the same callback. The
 * frame size is not sent anywhere; its index is only returned on OK. An answer set for tests takes
 * the place of the whole dialog.
 */
#include "platform/ui/camera_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/application.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

std::mutex g_lock;
std::function<CameraPagesResult(const CameraPropertyPages&)> g_answer;

QString ControlName(uint32_t id) { return QStringLiteral("control%1").arg(id); }

// The rows of the controls' page, each showing the value the camera holds.
class ControlPage {
public:
    // Fills three maps by control id: the value the camera holds now, the value from before the
    // dialog, and a function that shows a value in the row's widget. Widgets get their first value
    // before their signal is connected, so that building the page sends nothing to the camera. The
    // lambdas keep `this`, so the object must stay at its address while the dialog runs.
    ControlPage(QDialog* dialog, QFormLayout* form, const CameraPropertyPages& pages)
        : m_Pages(pages) {
        for (const CameraControlRow& row : pages.controls) {
            m_Value[row.id] = row.value;
            m_Before[row.id] = row.value;
            const QString name = toQString(row.name);
            if (row.kind == CameraControlRow::Switch) {
                auto* check = new QCheckBox(name, dialog);
                check->setObjectName(ControlName(row.id));
                check->setChecked(row.value != 0);
                QObject::connect(check, &QCheckBox::toggled, dialog,
                                 [this, id = row.id](bool on) { Change(id, on ? 1 : 0); });
                m_Show[row.id] = [check](int32_t v) {
                    // Without the blocker, showing a value would emit the signal again and lead
                    // back into Change().
                    const QSignalBlocker block(check);
                    check->setChecked(v != 0);
                };
                form->addRow(QString(), check);
            } else if (row.kind == CameraControlRow::Choice) {
                auto* list = new QComboBox(dialog);
                list->setObjectName(ControlName(row.id));
                for (const auto& [value, text] : row.choices) list->addItem(toQString(text), value);
                // findData() gives -1 for a value that is not among the choices, which leaves the
                // list without a selection; the handler below ignores that index.
                list->setCurrentIndex(list->findData(row.value));
                QObject::connect(list, &QComboBox::currentIndexChanged, dialog, [this, list, id = row.id](int) {
                    if (list->currentIndex() >= 0) Change(id, list->currentData().toInt());
                });
                m_Show[row.id] = [list](int32_t v) {
                    const QSignalBlocker block(list);
                    list->setCurrentIndex(list->findData(v));
                };
                form->addRow(name, list);
            } else {
                auto* line = new QWidget(dialog);
                auto* layout = new QHBoxLayout(line);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* slider = new QSlider(Qt::Horizontal, line);
                auto* number = new QSpinBox(line);
                slider->setObjectName(ControlName(row.id));
                number->setObjectName(ControlName(row.id) + QStringLiteral("Number"));
                slider->setRange(row.minimum, row.maximum);
                slider->setSingleStep(row.step);
                // A tenth of the range, but at least one step: 0 to 255 pages by 25, while 0 to 5
                // with step 1 would give 0 and pages by 1.
                slider->setPageStep(std::max(row.step, (row.maximum - row.minimum) / 10));
                number->setRange(row.minimum, row.maximum);
                number->setSingleStep(row.step);
                slider->setValue(row.value);
                number->setValue(row.value);
                layout->addWidget(slider, 1);
                layout->addWidget(number);
                QObject::connect(slider, &QSlider::valueChanged, dialog,
                                 [this, id = row.id](int v) { Change(id, v); });
                QObject::connect(number, &QSpinBox::valueChanged, dialog,
                                 [this, id = row.id](int v) { Change(id, v); });
                // Shows on both widgets, so that moving the slider also sets the number and the
                // other way round, with one call to the camera.
                m_Show[row.id] = [slider, number](int32_t v) {
                    const QSignalBlocker a(slider), b(number);
                    slider->setValue(v);
                    number->setValue(v);
                };
                form->addRow(name, line);
            }
        }
    }

    // Every control back to the camera's default.
    void Defaults() {
        for (const CameraControlRow& row : m_Pages.controls) Change(row.id, row.defaultValue);
    }

    // Cancel: what the dialog changed goes back.
    void Restore() {
        // Asks the camera only for controls that differ from before, in order of id. A refused
        // value stays recorded as the current one.
        for (const auto& [id, before] : m_Before)
            if (m_Value[id] != before && m_Pages.setControl && m_Pages.setControl(id, before))
                m_Value[id] = before;
    }

private:
    // A new value is recorded only when the camera takes it, and the row then shows the recorded
    // one. A slider moved from 40 to 50 and refused jumps back to 40, as does its number field.
    // Without `setControl` each change counts as refused. An unchanged value is shown again but
    // not sent.
    void Change(uint32_t id, int32_t value) {
        if (value == m_Value[id]) {
            m_Show[id](value);
            return;
        }
        if (m_Pages.setControl && m_Pages.setControl(id, value)) m_Value[id] = value;
        m_Show[id](m_Value[id]);
    }

    const CameraPropertyPages& m_Pages;
    std::map<uint32_t, int32_t> m_Value, m_Before;
    std::map<uint32_t, std::function<void(int32_t)>> m_Show;
};

}  // namespace

void setCameraPagesAnswerForTests(std::function<CameraPagesResult(const CameraPropertyPages&)> answer) {
    std::lock_guard guard(g_lock);
    g_answer = std::move(answer);
}

CameraPagesResult RunCameraPropertyPages(const CameraPropertyPages& pages) {
    {
        std::function<CameraPagesResult(const CameraPropertyPages&)> answer;
        {
            // Copied under the lock and called outside it, so the answer may itself call
            // setCameraPagesAnswerForTests() without a deadlock.
            std::lock_guard guard(g_lock);
            answer = g_answer;
        }
        if (answer) return answer(pages);
    }
    ensureApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("cameraPages"));
    dialog.setWindowTitle(toQString(pages.caption));
    auto* outer = new QVBoxLayout(&dialog);

    QComboBox* sizes = nullptr;
    if (!pages.sizes.empty()) {
        auto* group = new QGroupBox(QStringLiteral("Format"), &dialog);
        auto* form = new QFormLayout(group);
        if (!pages.pixelFormat.empty()) form->addRow(QStringLiteral("Pixel format"), new QLabel(toQString(pages.pixelFormat), group));
        sizes = new QComboBox(group);
        sizes->setObjectName(QStringLiteral("frameSize"));
        // Entries are added in the order of `sizes`, so the list's index is the index returned in
        // the result.
        for (const auto& [w, h] : pages.sizes) sizes->addItem(QStringLiteral("%1 x %2").arg(w).arg(h));
        sizes->setCurrentIndex(pages.currentSize);
        form->addRow(QStringLiteral("Frame size"), sizes);
        outer->addWidget(group);
    }
    std::unique_ptr<ControlPage> controls;
    QPushButton* defaults = nullptr;
    if (!pages.controls.empty()) {
        auto* group = new QGroupBox(QStringLiteral("Controls"), &dialog);
        auto* form = new QFormLayout(group);
        controls = std::make_unique<ControlPage>(&dialog, form, pages);
        defaults = new QPushButton(QStringLiteral("Default"), group);
        defaults->setObjectName(QStringLiteral("defaults"));
        QObject::connect(defaults, &QPushButton::clicked, &dialog, [&controls] { controls->Defaults(); });
        form->addRow(QString(), defaults);
        outer->addWidget(group);
    }
    if (!sizes && !controls) outer->addWidget(new QLabel(QStringLiteral("The camera offers no settings."), &dialog));
    const dialog_layout::OkCancel foot = dialog_layout::addOkCancelRow(&dialog, outer);
    QPushButton* const ok = foot.ok;
    QPushButton* const cancel = foot.cancel;
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    CameraPagesResult result;
    if (dialog.exec() == QDialog::Accepted) {
        result.answer = 1;
        result.size = sizes ? sizes->currentIndex() : -1;
    } else if (controls) {
        // The result keeps its initial values here: answer 2 and size -1.
        controls->Restore();
    }
    return result;
}

}  // namespace kestrola::ui
