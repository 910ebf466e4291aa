#pragma once
// The script editor: the text model and colouriser of the module shown in a
// ColorEditView, with its keys (editing, clipboard, undo and redo), the
// completion list after "Object." and the parameter tip after "Member(",
// both answered from the host's static type information, macro insertion
// and constant declarations.

#include <memory>
#include <string>
#include <vector>

#include "color_edit.h"
#include "colorizer.h"
#include "platform/ui/color_edit_view.h"
#include "script_host.h"
#include "sdk/vq_tree.h"

class CScriptEditor {
public:
    explicit CScriptEditor(CScripter* host);
    ~CScriptEditor();

    ColorEditModel& Model() { return m_Model; }
    kestrola::ui::ColorEditView& View() { return *m_pView; }

    std::u16string GetWholeText() const { return m_Model.GetWholeText(); }
    void SetWholeText(const std::u16string& text);
    // Inserts the selected macro of params (placeholders filled) at the caret
    // and declares the constants it uses; one undo step for the macro.
    void InsertMacro(const CVQVar& params, const std::u16string& body);
    void DeclareConstants(const CVQVar& params, const std::u16string& text);

    bool OnKey(uint32_t virtualKey, uint32_t modifiers, const std::u16string& text);

private:
    void OfferMembers();
    void OfferParameters();
    void ChooseListEntry();

    CScripter* m_pHost;
    CColorizer m_Colorizer;
    ColorEditModel m_Model;
    std::unique_ptr<kestrola::ui::ColorEditView> m_pView;
    std::u16string m_ListPrefix;  // the object text the list completes
};
