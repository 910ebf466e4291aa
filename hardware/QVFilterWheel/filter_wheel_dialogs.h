#pragma once
// The filter wheel's dialogs as models over the device engine, shown through
// the prompt's component-dialog service (qv_accessory_dialog_model.h):
//   CFilterWheelSetupDlg   "Filter Wheel Setup" ("QVFilterWheel.Setup"):
//                          moving the spin moves the wheel and shows the
//                          filter in place; nothing is stored.
//   CFilterWheelConfigDlg  "Filter Wheel Configure" ("QVFilterWheel.Configure"):
//                          edits the filter list position by position and
//                          the logging; OK stores and saves, Cancel saves
//                          nothing (positions already left stay edited in
//                          the engine).
// Headless the service answers kQVDialogSkipped, which counts as Cancel.
// The wavelengths show as whole numbers in the setup dialog (532.6 as 533)
// and exactly in the configure dialog, where they are edited.

#include "hardware/QVFilterWheel/filter_wheel_object.h"
#include "hardware/devicebase/qv_accessory_dialog_model.h"

inline constexpr const char16_t* kQVFilterWheelSetupDialog = u"QVFilterWheel.Setup";
inline constexpr const char16_t* kQVFilterWheelConfigDialog = u"QVFilterWheel.Configure";
// Both windows' small icon, a picture of the install tree's BITMAPS folder.
inline constexpr const char16_t* kQVFilterWheelIcon = u"FilterWheel.png";

class CFilterWheelSetupDlg final : public CQVAccessoryDialog {
public:
    explicit CFilterWheelSetupDlg(CQVFilterWheelObject* device) : m_pDevice(device) {}

    void OnInitDialog() override;
    // The spin moved by `delta`: a position within the range moves the wheel.
    void OnDeltaposPositionSpin(int32_t delta);
    QVComponentDialogRequest Request() override;

private:
    bool OnAction(const std::u16string& action, const QVDialogAction& decoded) override;
    void ShowFilter(int32_t position);

    CQVFilterWheelObject* m_pDevice;
    int32_t m_Position = 0;
    int32_t m_MinPosition = 0;
    int32_t m_MaxPosition = 0;
};

class CFilterWheelConfigDlg final : public CQVAccessoryDialog {
public:
    explicit CFilterWheelConfigDlg(CQVFilterWheelObject* device) : m_pDevice(device) {}

    void OnInitDialog() override;
    // The fields as the user left them, then the spin moved by `delta`.
    void OnDeltaposPositionSpin(const QVDialogFields& edited, int32_t delta);
    // False when a field is refused (a port that is no integer, a wavelength
    // that is no number): nothing is stored, the dialog stays.
    bool OnOK(const QVDialogFields& edited);
    QVComponentDialogRequest Request() override;

private:
    bool OnAction(const std::u16string& action, const QVDialogAction& decoded) override;
    // The edits read whole: false (refused) when one is unreadable.
    bool ReadEdits(double* low, double* high);
    void StorePosition(int32_t position, double low, double high);
    void LoadPosition(int32_t position);

    CQVFilterWheelObject* m_pDevice;
    int32_t m_MinPosition = 0;
    int32_t m_MaxPosition = 0;
};
