#pragma once
// The laser's setup dialog "Laser" ("QVLaser.Setup") as a model over the
// engine, shown through the prompt's component-dialog service
// (qv_accessory_dialog.h). OK writes a serial connection (flow control 4),
// the name and the logging into the engine and saves; Cancel, or no dialog
// (headless), changes nothing.

#include "hardware/QVLaser/laser_object.h"
#include "hardware/devicebase/qv_accessory_dialog.h"

inline constexpr const char16_t* kQVLaserSetupDialog = u"QVLaser.Setup";

class CLaserSetupDlg {
public:
    explicit CLaserSetupDlg(CQVLaserObject* device) : m_pDevice(device) {}

    void OnInitDialog();
    void OnEnableLogging(bool enabled);
    void OnOK(const QVDialogFields& edited);

    QVComponentDialogRequest Request();
    int32_t Run();
    const QVDialogFields& Fields() const { return m_Fields; }

private:
    CQVLaserObject* m_pDevice;
    QVDialogFields m_Fields;
};
