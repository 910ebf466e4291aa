#include "app/program/hardware_prompt.h"

#include "platform/ui/controller_config_dialog.h"
#include "platform/ui/instrument_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

kestrola::ui::OperatorInputContent contentOf(const QVOperatorInputRequest& request) {
    return {request.board, request.test, request.instruction, request.buttonsEnabled,
            request.redoEnabled};
}

kestrola::ui::ControllerConfigContent contentOf(const QVControllerConfigRequest& request) {
    namespace ui = kestrola::ui;
    static_assert(static_cast<int>(ui::ConfigControlKind::Group) ==
                  static_cast<int>(QVConfigControlKind::Group));
    ui::ControllerConfigContent content{
        request.caption, {}, request.changed, request.editDone, request.apply};
    for (const QVConfigPageContent& page : request.pages) {
        ui::ConfigPage& shown = content.pages.emplace_back();
        shown.title = page.title;
        for (const QVConfigControl& c : page.controls)
            shown.controls.push_back({static_cast<ui::ConfigControlKind>(c.kind), c.id, c.label,
                                      c.text, c.column, c.entries, c.selected, c.checked, c.enabled,
                                      c.readOnly, c.sameRow});
    }
    return content;
}

}  // namespace

QVPromptDialogs VQHardwareDialogs() {
    namespace ui = kestrola::ui;
    QVPromptDialogs dialogs;
    dialogs.ask = [](const QVPromptRequest& request) {
        // The hardware's boxes have no owner window.
        return ui::MessageBoxW(0, request.text.c_str(), request.caption.c_str(), request.boxType);
    };
    dialogs.askOperator = [](const QVOperatorInputRequest& request) {
        int32_t verdict = kQVVerdictNone;
        return ui::RunOperatorInput(contentOf(request), &verdict) == 1 ? verdict : kQVVerdictNone;
    };
    dialogs.showOperator = [](uint64_t id, const QVOperatorInputRequest& request,
                              std::function<void(int32_t)> answer) {
        ui::ShowOperatorInputWindow(id, contentOf(request), std::move(answer));
    };
    dialogs.hideOperator = [](uint64_t id) { ui::HideOperatorInputWindow(id); };
    dialogs.askUSBDevice = [](const QVUSBSelectionRequest& request) {
        ui::UsbSelectionContent content{request.deviceName, request.configuredSerial, {}};
        for (const QVUSBDeviceRow& row : request.rows)
            content.rows.push_back({row.product, row.manufacturer, row.serial});
        return ui::RunUsbSelection(content);
    };
    dialogs.askRequiredFile = [](const QVRequiredFileRequest& request, std::u16string* chosen) {
        return ui::RunRequiredFile(request.imageFileName, request.tableFileDirectory, chosen);
    };
    dialogs.askOpenFile = [](const QVOpenFileRequest& request, std::u16string* chosen) {
        return ui::RunOpenFile(request.title, request.filter, request.initialFolder,
                               request.fileName, chosen);
    };
    dialogs.beep = [] { ui::Beep(); };
    dialogs.runControllerConfiguration = [](const QVControllerConfigRequest& request) {
        return ui::RunControllerConfiguration(contentOf(request));
    };
    return dialogs;
}

std::unique_ptr<CQVGuiErrorPrompt> VQMakeHardwarePrompt(QVGuiThreadLinks links) {
    return std::make_unique<CQVGuiErrorPrompt>(VQHardwareDialogs(), std::move(links));
}
