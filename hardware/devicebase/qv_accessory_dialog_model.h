#pragma once
// CQVAccessoryDialog: what the accessory dialogs' models share. A model
// keeps the dialog's fields (qv_accessory_dialog.h), reads them from its
// engine in OnInitDialog, describes the form in Request and answers the
// dialog's actions in OnAction; Run shows it through the prompt's
// component-dialog service (headless: skipped, as Cancel). The logging
// check box and level list are the same in every accessory dialog.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "hardware/devicebase/qv_accessory_dialog.h"
#include "platform/com/variant.h"

class CQVDevice;

class CQVAccessoryDialog {
public:
    using Entry = std::pair<const char16_t*, int32_t>;

    virtual ~CQVAccessoryDialog() = default;

    virtual void OnInitDialog() = 0;
    virtual QVComponentDialogRequest Request() = 0;
    // The dialog's result (IDOK, IDCANCEL) or kQVDialogSkipped.
    int32_t Run();
    // Modeless: OnInitDialog, then the window WindowId() shown through the
    // prompt (made anew after its user closed it, else brought up as it
    // stands); its actions reach the model while `model` lives.
    static void ShowModeless(const std::shared_ptr<CQVAccessoryDialog>& model);
    // Its window closed.
    void HideModeless();
    uint64_t WindowId() const { return reinterpret_cast<uintptr_t>(this); }

    const QVDialogFields& Fields() const { return m_Fields; }
    // The logging check box clicked: the level list follows it.
    void OnEnableLogging(bool enabled);
    // The controls as the user left them into the fields (an action's
    // answer shows the fields anew, so what was typed must be in them).
    void ReadControls(const QVDialogFields& edited);

    static std::u16string Decimal(int64_t value);
    // The leading integer of a field; `fallback` without one.
    static int32_t ToInt(const std::u16string& text, int32_t fallback = 0);
    // "text=value|..." for a list field.
    static std::u16string ListEntries(std::span<const Entry> entries);
    // The value when the list has it, else -1 (none selected).
    static int32_t Listed(std::span<const Entry> entries, int32_t value);
    static int32_t LongOf(const kestrola::com::VARIANT& value, int32_t fallback = -1);
    static const std::span<const Entry> kLogLevels;

protected:
    std::u16string Field(const char16_t* key) const;
    // A request for the dialog `name` with the fields and the caption, whose
    // actions go to OnAction.
    QVComponentDialogRequest NewRequest(const char16_t* name, const char16_t* caption);
    // The logging group: its check box and level list.
    static void AddLoggingFields(QVComponentDialogRequest& request);
    void ShowLogging(bool enabled, int32_t level);
    // The logging fields into the device's properties 6 and 5.
    void StoreLogging(CQVDevice& device) const;
    // True when the action was handled (the fields are then shown anew,
    // or the refusal when one was made).
    virtual bool OnAction(const std::u16string& action, const QVDialogAction& decoded) = 0;
    // An integer or number field read whole, as the framework's data
    // exchange reads it; anything else refuses the action being answered
    // ("Please enter an integer." / "Please enter a number."): the dialog
    // stays open and shows the message, and the caller writes nothing.
    bool ExchangeInt(const char16_t* key, int32_t* value);
    bool ExchangeDouble(const char16_t* key, double* value);

    QVDialogFields m_Fields;

private:
    std::u16string m_Refusal;
};
