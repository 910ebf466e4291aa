#pragma once
// The filter wheel's dialogs as models over the device engine, shown through
// the prompt's component-dialog service (qv_accessory_dialog.h):
//   CFilterWheelSetupDlg   "Filter Wheel Setup" ("QVFilterWheel.Setup"):
//                          moving the spin moves the wheel and shows the
//                          filter in place; nothing is stored.
//   CFilterWheelConfigDlg  "Filter Wheel Configure" ("QVFilterWheel.Configure"):
//                          edits the filter list position by position and
//                          the logging; OK stores and saves, Cancel saves
//                          nothing (positions already left stay edited in
//                          the engine).
// Headless the service answers kQVDialogSkipped, which counts as Cancel.

#include "hardware/QVFilterWheel/filter_wheel_object.h"
#include "hardware/devicebase/qv_accessory_dialog.h"

inline constexpr const char16_t* kQVFilterWheelSetupDialog = u"QVFilterWheel.Setup";
inline constexpr const char16_t* kQVFilterWheelConfigDialog = u"QVFilterWheel.Configure";

class CFilterWheelSetupDlg {
public:
    explicit CFilterWheelSetupDlg(CQVFilterWheelObject* device) : m_pDevice(device) {}

    void OnInitDialog();
    // The spin moved by `delta`: a position within the range moves the wheel.
    void OnDeltaposPositionSpin(int32_t delta);

    QVComponentDialogRequest Request();
    int32_t Run();
    const QVDialogFields& Fields() const { return m_Fields; }

private:
    void ShowFilter(int32_t position);

    CQVFilterWheelObject* m_pDevice;
    int32_t m_Position = 0;
    int32_t m_MinPosition = 0;
    int32_t m_MaxPosition = 0;
    QVDialogFields m_Fields;
};

class CFilterWheelConfigDlg {
public:
    explicit CFilterWheelConfigDlg(CQVFilterWheelObject* device) : m_pDevice(device) {}

    void OnInitDialog();
    // The fields as the user left them, then the spin moved by `delta`.
    void OnDeltaposPositionSpin(const QVDialogFields& edited, int32_t delta);
    void OnEnableLogging(bool enabled);
    void OnOK(const QVDialogFields& edited);

    QVComponentDialogRequest Request();
    int32_t Run();
    const QVDialogFields& Fields() const { return m_Fields; }

private:
    void StorePosition(int32_t position, const QVDialogFields& fields);
    void LoadPosition(int32_t position);

    CQVFilterWheelObject* m_pDevice;
    int32_t m_MinPosition = 0;
    int32_t m_MaxPosition = 0;
    QVDialogFields m_Fields;
};

// Whole numbers as the dialogs show wavelengths (532.6 shows 533).
std::u16string QVWholeWavelengthText(double value);
// The exact value as text, for editing.
std::u16string QVWavelengthText(double value);
