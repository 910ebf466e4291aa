#pragma once
// The laser's setup dialog "Laser" ("QVLaser.Setup") as a model over the
// engine, shown through the prompt's component-dialog service
// (qv_accessory_dialog_model.h). OK writes a serial connection (flow control
// 4), the name and the logging into the engine and saves; Cancel, or no
// dialog (headless), changes nothing. A stored serial value that no list
// entry has shows no selection, and OK then writes -1 for it.

#include "hardware/QVLaser/laser_object.h"
#include "hardware/devicebase/qv_accessory_dialog_model.h"

inline constexpr const char16_t* kQVLaserSetupDialog = u"QVLaser.Setup";

class CLaserSetupDlg final : public CQVAccessoryDialog {
public:
    explicit CLaserSetupDlg(CQVLaserObject* device) : m_pDevice(device) {}

    void OnInitDialog() override;
    // False when a field is refused: nothing is written, the dialog stays.
    bool OnOK(const QVDialogFields& edited);
    QVComponentDialogRequest Request() override;

private:
    bool OnAction(const std::u16string& action, const QVDialogAction& decoded) override;

    CQVLaserObject* m_pDevice;
};
