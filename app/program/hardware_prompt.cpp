/*
 * Translates the dialog requests of the hardware layer into the content structures of the user
 * interface, runs the dialogs and passes their answers back. VQHardwareDialogs fills a table of
 * callbacks, some for fixed questions and others filed under a dialog name. The named ones receive
 * a generic request of texts, tables and an act callback, which the helpers here unpack by key and
 * by cell position. Modal dialogs return their result directly, while modeless ones are shown and
 * hidden by an id. VQMakeHardwarePrompt hands the finished table to the prompt object.
 */
#include "app/program/hardware_prompt.h"

#include <cstdlib>
#include <string>

#include "hardware/QVDeviceConfig/wizard/wizard_state.h"
#include "hardware/devicebase/qv_accessory_dialog.h"
#include "platform/os/folders.h"
#include "platform/ui/accessory_dialogs.h"
#include "platform/ui/board_test_dialogs.h"
#include "platform/ui/ccd_dialogs.h"
#include "platform/ui/component_dialogs.h"
#include "platform/ui/component_windows.h"
#include "platform/ui/controller_config_dialog.h"
#include "platform/ui/instrument_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/mono_dialogs.h"
#include "platform/ui/wizard_dialogs.h"

namespace {

// A text of the request, empty when the component sent none.
std::u16string TextOf(const QVComponentDialogRequest& request, const char16_t* key) {
    const auto found = request.texts.find(key);
    return found == request.texts.end() ? std::u16string() : found->second;
}

// The configuration browser's inventory dialog.
int32_t runInstalledComponents(const QVComponentDialogRequest& request) {
    kestrola::ui::InstalledComponentsContent content;
    auto rows = [&](const char16_t* table) {
        std::vector<kestrola::ui::InstalledComponentsContent::Row> out;
        const auto found = request.tables.find(table);
        if (found == request.tables.end()) return out;
        for (const auto& row : found->second) {
            kestrola::ui::InstalledComponentsContent::Row r;
            // Copies as many cells as both sides have: surplus cells of a long row are dropped,
            // and a short row leaves the remaining columns as constructed. A missing table gives
            // an empty list.
            for (size_t c = 0; c < r.size() && c < row.size(); ++c) r[c] = row[c];
            out.push_back(std::move(r));
        }
        return out;
    };
    content.components = rows(u"components");
    content.thirdParty = rows(u"thirdParty");
    content.initialFolder = TextOf(request, u"folder");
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
    return kestrola::ui::RunHardwareAddress({TextOf(request, u"current"), TextOf(request, u"new"),
                                             TextOf(request, u"problem"), request.act});
}

// The power-supply and TE board fixture's board selection: the values and
// texts of its radio buttons from the request's texts.
int32_t runFixtureBoardSelection(const QVComponentDialogRequest& request) {
    kestrola::ui::FixtureBoardSelectionContent content;
    content.caption = TextOf(request, u"Caption");
    // The key of each text is the button's value written in digits. A request with texts under 221
    // and 224 therefore shows two buttons with those values, in the order of this table.
    static constexpr std::pair<int32_t, const char16_t*> kChoices[] = {
        {220, u"220"}, {221, u"221"}, {222, u"222"}, {223, u"223"}, {224, u"224"}};
    for (const auto& [value, key] : kChoices) {
        const std::u16string text = TextOf(request, key);
        if (!text.empty()) content.choices.emplace_back(value, text);
    }
    content.act = request.act;
    return kestrola::ui::RunFixtureBoardSelection(content);
}

// The board questions answered by a button: caption, size and buttons
// (value, caption) from the request.
int32_t runButtonChoice(const QVComponentDialogRequest& request) {
    kestrola::ui::ButtonChoiceContent content;
    // The fallback applies to an empty text only. Text that does not start with a number yields 0,
    // and "12px" yields 12. Copying the UTF-16 units into chars is enough here because digits and
    // signs are ASCII.
    const auto number = [](const std::u16string& value, int32_t otherwise) {
        const std::string text(value.begin(), value.end());
        return text.empty() ? otherwise : static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    };
    content.objectName = TextOf(request, u"objectName");
    content.caption = TextOf(request, u"Caption");
    // The structure's own width and height serve as fallbacks, so a request without them keeps the
    // defaults of the dialog.
    content.width = number(TextOf(request, u"width"), content.width);
    content.height = number(TextOf(request, u"height"), content.height);
    content.closed = number(TextOf(request, u"closed"), kQVDialogSkipped);
    content.defaultValue = number(TextOf(request, u"default"), 0);
    content.watch = request.watch;
    // A row is the button's value and caption, then where it stands when
    // the dialog lays its buttons out itself (x, y, width, height).
    bool placed = true;
    if (const auto rows = request.tables.find(u"buttons"); rows != request.tables.end())
        for (const auto& row : rows->second) {
            // A row without both value and caption adds no button, and it does not affect the
            // placing of the others.
            if (row.size() < 2) continue;
            content.buttons.emplace_back(number(row[0], 0), row[1]);
            if (row.size() >= 6)
                content.places.push_back(
                    {number(row[2], 0), number(row[3], 0), number(row[4], 0), number(row[5], 0)});
            else
                placed = false;
        }
    // Places are matched to buttons by position, so the list must be complete or empty. Three rows
    // of 6, 6 and 2 cells give three buttons but just two places, and all places are dropped.
    if (!placed) content.places.clear();
    return kestrola::ui::RunButtonChoice(content);
}

// The monochromator's dialogs: controls described by the component.
kestrola::ui::MonoFormContent monoFormOf(const QVComponentDialogRequest& request) {
    kestrola::ui::MonoFormContent content;
    const auto text = [&](const char16_t* key) { return TextOf(request, key); };
    // An absent text converts to 0, unlike in runButtonChoice, where the caller names a fallback.
    const auto number = [](const std::u16string& value) {
        return static_cast<int>(
            std::strtol(std::string(value.begin(), value.end()).c_str(), nullptr, 10));
    };
    content.name = text(u"objectName");
    content.title = text(u"title");
    content.messageCaption = text(u"messageCaption");
    content.width = number(text(u"width"));
    content.height = number(text(u"height"));
    if (const auto rows = request.tables.find(u"controls"); rows != request.tables.end()) {
        for (const auto& row : rows->second) {
            // Rows are read by position: four texts, the entries joined by bars, four numbers and
            // a flag that is true only for "1". A row with fewer than ten cells is skipped, which
            // keeps the indexing below within bounds.
            if (row.size() < 10) continue;
            kestrola::ui::MonoFormControl control{
                row[0],         row[1],         row[2],         row[3],         {},
                number(row[5]), number(row[6]), number(row[7]), number(row[8]), row[9] == u"1"};
            // Splits the fifth cell at each bar and drops empty pieces: "A||B|" gives A and B. An
            // entry's index can therefore differ from its position in the text. The step past the
            // bar also ends the loop when the last piece has no bar after it.
            for (size_t at = 0; at < row[4].size();) {
                size_t end = row[4].find(u'|', at);
                if (end == std::u16string::npos) end = row[4].size();
                if (end > at) control.entries.push_back(row[4].substr(at, end - at));
                at = end + 1;
            }
            content.controls.push_back(std::move(control));
        }
    }
    content.act = request.act;
    return content;
}

int32_t runMonoForm(const QVComponentDialogRequest& request) {
    return kestrola::ui::RunMonoForm(monoFormOf(request));
}

// The accessory components' form dialogs (qv_accessory_dialog.h).
static_assert(std::u16string_view(kQVDialogRefusal) == kestrola::ui::kAccessoryFormRefusal);
// Serves both the modal and the modeless form, so whatever the content holds must remain valid
// after the request is gone.
kestrola::ui::AccessoryFormContent accessoryFormOf(const QVComponentDialogRequest& request) {
    kestrola::ui::AccessoryFormContent content;
    content.caption = TextOf(request, u"caption");
    if (const auto form = request.tables.find(u"form"); form != request.tables.end())
        for (const auto& row : form->second)
            if (row.size() >= 4) content.fields.push_back({row[0], row[1], row[2], row[3]});
    // All texts become initial field values at first; those that describe the window itself, the
    // caption and the icon, are then taken out so that the form does not treat them as fields.
    content.values = request.texts;
    content.values.erase(u"caption");
    // The component's small icon: a picture of the install tree's BITMAPS folder.
    if (const std::u16string icon = TextOf(request, u"icon"); !icon.empty()) {
        content.values.erase(u"icon");
        // When the path does not map to a file, iconFile stays as constructed and the form is
        // still shown.
        if (const auto file = kestrola::os::mapCheckedPath(u"BITMAPS\\" + icon))
            content.iconFile = *file;
    }
    // The callback is captured by copy because a modeless form calls it after the request that
    // carried it has ended. An action's key, value and current fields travel to the component as
    // one encoded text, and the reply is decoded into field values for the form.
    content.act = [act = request.act](const std::u16string& action, const std::u16string& key,
                                      const std::u16string& value,
                                      const kestrola::ui::AccessoryFormValues& fields) {
        // Calling an empty std::function would throw, so a form without a component callback gets
        // an empty set of values back.
        if (!act) return kestrola::ui::AccessoryFormValues();
        return QVDecodeDialogFields(act(action, QVEncodeDialogAction({key, value, fields})));
    };
    return content;
}

int32_t runAccessoryForm(const QVComponentDialogRequest& request) {
    // Converts the form's result into the standard button ids: 1 becomes IDOK and every other
    // result IDCANCEL.
    return kestrola::ui::RunAccessoryForm(accessoryFormOf(request)) == 1 ? IDOK : IDCANCEL;
}

// The device configuration wizard's sheets and dialogs (wizard_state.h).
kestrola::ui::WizardState wizardStateOf(const QVComponentDialogRequest& request) {
    const auto number = [](const std::u16string& value) {
        return static_cast<int32_t>(std::strtol(std::string(value.begin(), value.end()).c_str(), nullptr, 10));
    };
    kestrola::ui::WizardState state;
    state.kind = TextOf(request, u"kind");
    state.caption = TextOf(request, u"caption");
    state.title = TextOf(request, u"title");
    state.subtitle = TextOf(request, u"subtitle");
    state.buttons = static_cast<uint32_t>(number(TextOf(request, u"buttons")));
    state.page = number(TextOf(request, u"page"));
    // The presence of the text marks the end and its content is the result. An "ended" of "0" is
    // thus a finished wizard with result 0, while a missing one also reads as result 0 but leaves
    // ended false.
    state.ended = request.texts.count(u"ended") != 0;
    state.result = number(TextOf(request, u"ended"));
    state.focus = number(TextOf(request, u"focus"));
    // An empty row still adds a tab, without a title, so that the tabs after it keep their index.
    if (const auto tabs = request.tables.find(u"tabs"); tabs != request.tables.end())
        for (const auto& row : tabs->second) state.tabs.push_back(row.empty() ? std::u16string() : row[0]);
    if (const auto rows = request.tables.find(u"controls"); rows != request.tables.end()) {
        for (const auto& row : rows->second) {
            // Ten cells are the fixed part of a control; any entries follow from cell 10 on.
            if (row.size() < 10) continue;
            kestrola::ui::WizardControl control{number(row[0]), row[1],          row[2],          row[3],
                                                number(row[4]), row[5] == u"1", row[6] == u"1", row[7] == u"1",
                                                row[9] == u"1", {}};
            // Entries come as pairs of cells, of which the first is taken. A row of 14 cells
            // yields cells 10 and 12; a row of 13 yields cell 10 alone, since the last cell has no
            // partner.
            for (size_t at = 10; at + 1 < row.size(); at += 2) control.entries.push_back(row[at]);
            state.controls.push_back(std::move(control));
        }
    }
    return state;
}

int32_t runDeviceWizard(const QVComponentDialogRequest& request) {
    kestrola::ui::WizardContent content{wizardStateOf(request), {}};
    // Each action sends back a complete state rather than a change: the reply text is decoded into
    // a request and converted like the first one. Anything the component leaves out therefore
    // falls back to empty or 0 instead of keeping its former value.
    content.act = [act = request.act](const std::u16string& action, const std::u16string& argument) {
        return wizardStateOf(QVDecodeWizardState(act ? act(action, argument) : std::u16string()));
    };
    return kestrola::ui::RunWizard(content);
}

kestrola::ui::OperatorInputContent contentOf(const QVOperatorInputRequest& request) {
    // The verdict passes from the dialog to the hardware layer without conversion, so the two
    // constants must be equal; the assertion stops the build if they drift apart.
    static_assert(kQVVerdictClosed == kestrola::ui::kOperatorInputCancelled);
    return {request.board,       request.test,        request.instruction, request.buttonsEnabled,
            request.redoEnabled, request.redoCaption, request.closeAnswers};
}

kestrola::ui::ControllerConfigContent contentOf(const QVControllerConfigRequest& request) {
    namespace ui = kestrola::ui;
    // Control kinds cross by number in the cast below, so both enumerations must give each kind
    // the same value. The assertion compares Group; a new kind has to be added at the same place
    // in both.
    static_assert(static_cast<int>(ui::ConfigControlKind::Group) ==
                  static_cast<int>(QVConfigControlKind::Group));
    ui::ControllerConfigContent content{
        request.caption, {}, request.changed, request.editDone, request.apply};
    for (const QVConfigPageContent& page : request.pages) {
        // The reference holds only until the next emplace_back, which may move the pages, so each
        // page is filled completely before another is added.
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
        // The verdict counts only when the dialog returns 1; on any other result the caller gets
        // kQVVerdictNone, whatever was written to the variable.
        return ui::RunOperatorInput(contentOf(request), &verdict) == 1 ? verdict : kQVVerdictNone;
    };
    // Nothing is returned here: the answer callback moves into the window, and the id is what
    // hideOperator later uses to find it.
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
    // The keys are the names under which components ask for their dialogs and must match them to
    // the letter.
    dialogs.componentDialogs[u"QVConfigBrowserComponent.InstalledComponents"] =
        runInstalledComponents;
    dialogs.componentDialogs[u"QVCCD.Configuration"] = runCcdConfiguration;
    dialogs.componentDialogs[u"QVCCD.SetHardwareAddress"] = runHardwareAddress;
    // These six dialogs can share one function because the request itself describes their
    // controls, sizes and texts.
    for (const char16_t* name : {u"QVMono.Configuration", u"QVMono.Accessories", u"QVMono.Advanced",
                                 u"QVMono.Setup", u"QVMono.CalibrationPrompt",
                                 u"QVHardware.MonoCalibration"})
        dialogs.componentDialogs[name] = runMonoForm;
    for (const char16_t* name :
         {u"QVFilterWheel.Setup", u"QVFilterWheel.Configure", u"QVLaser.Setup"})
        dialogs.componentDialogs[name] = runAccessoryForm;
    // The monochromator's and the filter wheel's setup windows are modeless.
    dialogs.showComponentDialogs[u"QVMono.Setup"] = [](uint64_t id, const QVComponentDialogRequest& request) {
        ui::ShowMonoForm(id, monoFormOf(request));
    };
    dialogs.showComponentDialogs[u"QVFilterWheel.Setup"] = [](uint64_t id,
                                                              const QVComponentDialogRequest& request) {
        ui::ShowAccessoryForm(id, accessoryFormOf(request));
    };
    // One function closes both kinds of modeless window with nothing but the id, so a
    // monochromator form and an accessory form open together need different ids.
    dialogs.hideComponentDialog = [](uint64_t id) { ui::HideComponentWindow(id); };
    dialogs.componentDialogs[u"QVCCD.Setup"] = runCcdSetup;
    dialogs.componentDialogs[u"QVHardware.SelectFixtureBoard"] = runFixtureBoardSelection;
    for (const char16_t* name : {u"QVHardware.CompactBoardType", u"QVHardware.OEMPowerSupply",
                                 u"QVHardware.SelectHeadBoardType"})
        dialogs.componentDialogs[name] = runButtonChoice;
    dialogs.componentDialogs[kQVWizardDialog] = runDeviceWizard;
    return dialogs;
}

// Builds a new table for every prompt and moves the links in; the caller owns the returned object.
std::unique_ptr<CQVGuiErrorPrompt> VQMakeHardwarePrompt(QVGuiThreadLinks links) {
    return std::make_unique<CQVGuiErrorPrompt>(VQHardwareDialogs(), std::move(links));
}
