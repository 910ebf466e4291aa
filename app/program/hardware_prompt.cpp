#include "app/program/hardware_prompt.h"

#include "platform/ui/ccd_dialogs.h"
#include "platform/ui/controller_config_dialog.h"
#include "platform/ui/component_dialogs.h"
#include "platform/ui/instrument_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

// The configuration browser's inventory dialog.
int32_t runInstalledComponents(const QVComponentDialogRequest& request) {
    kestrola::ui::InstalledComponentsContent content;
    auto rows = [&](const char16_t* table) {
        std::vector<kestrola::ui::InstalledComponentsContent::Row> out;
        const auto found = request.tables.find(table);
        if (found == request.tables.end()) return out;
        for (const auto& row : found->second) {
            kestrola::ui::InstalledComponentsContent::Row r;
            for (size_t c = 0; c < r.size() && c < row.size(); ++c) r[c] = row[c];
            out.push_back(std::move(r));
        }
        return out;
    };
    content.components = rows(u"components");
    content.thirdParty = rows(u"thirdParty");
    if (const auto folder = request.texts.find(u"folder"); folder != request.texts.end())
        content.initialFolder = folder->second;
    content.act = request.act;
    return kestrola::ui::RunInstalledComponents(content);
}

// The CCD detector's configuration dialog.
int32_t runCcdConfiguration(const QVComponentDialogRequest& request) {
    return kestrola::ui::RunCcdConfiguration({request.texts, request.act});
}

// The CCD detector's "CCD Setup" test window.
int32_t runCcdSetup(const QVComponentDialogRequest& request) {
    return kestrola::ui::RunCcdSetup({request.texts, request.act});
}

// The CCD detector's "Set Hardware Address" dialog.
int32_t runHardwareAddress(const QVComponentDialogRequest& request) {
    const auto text = [&](const char16_t* name) {
        const auto found = request.texts.find(name);
        return found == request.texts.end() ? std::u16string() : found->second;
    };
    return kestrola::ui::RunHardwareAddress({text(u"current"), text(u"new"), text(u"problem"), request.act});
}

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
    dialogs.componentDialogs[u"QVConfigBrowserComponent.InstalledComponents"] = runInstalledComponents;
    dialogs.componentDialogs[u"QVCCD.Configuration"] = runCcdConfiguration;
    dialogs.componentDialogs[u"QVCCD.SetHardwareAddress"] = runHardwareAddress;
    dialogs.componentDialogs[u"QVCCD.Setup"] = runCcdSetup;
    return dialogs;
}

std::unique_ptr<CQVGuiErrorPrompt> VQMakeHardwarePrompt(QVGuiThreadLinks links) {
    return std::make_unique<CQVGuiErrorPrompt>(VQHardwareDialogs(), std::move(links));
}
