/*
 * Runs a modal wizard window as a loop of inputs and answered states. DoModal lets the window
 * prepare itself, then gives control to the installed driver or, without one, to the
 * component-dialog service. The service gets a snapshot from Request and sends each input to Act,
 * which applies it to the active form or the frame's buttons and answers a fresh snapshot as
 * encoded text. The ended flag and the result link these paths: EndDialog sets them, Request
 * reports them, and DoModal returns the result.
 */
#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"

#include "hardware/QVDeviceConfig/wizard/wizard_state.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

namespace {

// An empty function means that no driver is installed. The local static is built on first use, so
// setting a driver during static initialisation works too.
QVWizardDriver& Driver() {
    static QVWizardDriver driver;
    return driver;
}

std::u16string Decimal(int64_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

const char16_t* KindName(QVControlKind kind) {
    switch (kind) {
        case QVControlKind::Static:
            return u"static";
        case QVControlKind::Edit:
            return u"edit";
        case QVControlKind::MultiLineEdit:
            return u"multiline";
        case QVControlKind::DropList:
            return u"droplist";
        case QVControlKind::ListBox:
            return u"listbox";
        case QVControlKind::Table:
            return u"table";
        case QVControlKind::Check:
            return u"check";
        case QVControlKind::Radio:
            return u"radio";
        case QVControlKind::Button:
            return u"button";
        case QVControlKind::Group:
            return u"group";
    }
    return u"static";
}

// Reads an optional minus and the digits after it, stopping at the first other character: "12\t3"
// gives 12, "-1" gives -1, and text without leading digits gives 0.
int32_t Number(std::u16string_view text) {
    int64_t value = 0;
    bool negative = false;
    size_t i = 0;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i] - u'0');
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

void QVSetWizardDriver(QVWizardDriver driver) {
    Driver() = std::move(driver);
}

int32_t QVWizardMessage(std::u16string_view text, std::u16string_view caption, uint32_t type) {
    return QVErrorPrompt().Ask({std::u16string(text), std::u16string(caption), type});
}

int32_t CWizardModal::DoModal() {
    // Clears the outcome of an earlier run, so the same object can be shown again.
    m_Ended = false;
    m_Result = IDCANCEL;
    OnShow();
    // OnShow may already have called EndDialog; then no window appears and that result stands.
    if (m_Ended) return m_Result;
    if (Driver()) {
        Driver()(*this);
    } else {
        QVErrorPrompt().RunComponentDialog(Request());
    }
    // A window closed without one of its buttons (or never shown) cancels.
    if (!m_Ended) EndDialog(IDCANCEL);
    return m_Result;
}

// Only records the outcome; the caller carries on, and a later call replaces the result.
void CWizardModal::EndDialog(int32_t result) {
    m_Ended = true;
    m_Result = result;
}

QVComponentDialogRequest CWizardModal::Request() {
    QVComponentDialogRequest request;
    request.name = kQVWizardDialog;
    Describe(request);
    if (m_Ended) request.texts[u"ended"] = Decimal(m_Result);
    if (ActiveForm().GetFocus() != 0) request.texts[u"focus"] = Decimal(ActiveForm().GetFocus());
    auto& rows = request.tables[u"controls"];
    for (const CWizardControl& c : ActiveForm().Controls()) {
        // The order of the cells is the format the reader relies on: ten fixed cells, then two per
        // entry, so entry 1 has its text in cell 12 and its data in cell 13 (from 0).
        std::vector<std::u16string> row{Decimal(c.id),
                                        KindName(c.kind),
                                        c.text,
                                        c.label,
                                        Decimal(c.selected),
                                        c.checked ? u"1" : u"0",
                                        c.enabled ? u"1" : u"0",
                                        c.visible ? u"1" : u"0",
                                        Decimal(c.radioGroup),
                                        c.editable ? u"1" : u"0"};
        for (const QVListEntry& entry : c.entries) {
            row.push_back(entry.text);
            row.push_back(Decimal(entry.data));
        }
        rows.push_back(std::move(row));
    }
    // The callback holds this object by pointer, so the request must not be acted on after the
    // window object is gone.
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        return Act(action, argument);
    };
    return request;
}

std::u16string CWizardModal::Act(const std::u16string& action, const std::u16string& argument) {
    // Once ended, further input changes nothing but still gets the final state.
    if (!m_Ended) {
        const size_t tab = argument.find(u'\t');
        const int32_t id = Number(argument);
        // Splits at the first tab only, so typed text may itself contain tabs.
        const std::u16string rest =
            tab == std::u16string::npos ? std::u16string() : argument.substr(tab + 1);
        CWizardForm& form = ActiveForm();
        const bool known = form.HasControl(id);
        if (action == u"type" && known) {
            // Text equal to the control's own is dropped, so the form is not notified of a change
            // that did not happen.
            if (form.GetText(id) != rest) form.Type(id, rest);
        } else if (action == u"leave" && known) {
            form.Leave(id);
        } else if (action == u"choose" && known) {
            form.Choose(id, Number(rest));
        } else if (action == u"dblclk" && known) {
            form.DoubleClick(id, Number(rest));
        } else if (action == u"header" && known) {
            form.ClickHeader(id, Number(rest));
        } else if (action == u"click" && known) {
            form.Click(id);
        } else if (action == u"next" || action == u"back" || action == u"finish" ||
                   action == u"cancel" || action == u"ok") {
            Press(action);
        }
    }
    // Built after the input, and asks for the active form again, because a button may have
    // switched the page.
    QVComponentDialogRequest state = Request();
    return QVEncodeWizardState(state);
}
