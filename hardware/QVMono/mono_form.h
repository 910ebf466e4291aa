#pragma once
// The description of a monochromator dialog as the component hands it to the
// dialog service: the controls (kind, key, caption, value, entries, dialog-
// unit rectangle, enabled) as the table "controls", the title, size and the
// message boxes' caption (when it is not the title) as texts. The program
// draws it (platform/ui/mono_dialogs.h); the buttons come back through `act`
// with the controls' values as "key\tvalue" lines.

#include <map>
#include <string>
#include <vector>

#include "hardware/support/component_dialog.h"

using MonoFormValues = std::map<std::u16string, std::u16string>;

class CMonoForm {
public:
    CMonoForm(std::u16string objectName, std::u16string title, int width, int height);

    void Group(const std::u16string& caption, int x, int y, int w, int h);
    void Label(const std::u16string& key, const std::u16string& caption, int x, int y, int w, int h,
               bool enabled = true);
    // kind "edit", "readonly", "digits", "number", "check", "list"; "switch"
    // (a check box) and "choice" (a list) also tell the component at once,
    // under their key, whose answer may show new values (MonoFormShow).
    void Field(const std::u16string& kind, const std::u16string& key, const std::u16string& caption,
               const std::u16string& value, int x, int y, int w, int h, bool enabled = true,
               const std::vector<std::u16string>& entries = {});
    // kind "button", "ok", "cancel"
    void Button(const std::u16string& kind, const std::u16string& key, const std::u16string& caption,
                int x, int y, int w, int h, bool enabled = true);
    // The caption of the boxes that show the buttons' messages; none: the title.
    void MessageCaption(std::u16string caption) { m_MessageCaption = std::move(caption); }

    // The request for the dialog service under `dialogName` ("QVMono.Setup").
    QVComponentDialogRequest Request(
        const std::u16string& dialogName,
        std::function<std::u16string(const std::u16string&, const MonoFormValues&)> act) const;

private:
    std::u16string m_Name, m_Title, m_MessageCaption;
    int m_Width, m_Height;
    QVDialogTable m_Controls;
};

MonoFormValues MonoParseFormValues(const std::u16string& lines);
// An answer that shows new values in the dialog; a key "<control>.enabled"
// with "1" or "0" frees or locks that control, and "<list>.index" selects a
// list's entry by its place (the values carry it too).
std::u16string MonoFormShow(const MonoFormValues& values);
