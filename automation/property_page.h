#pragma once
// The control's property page: registered by its class id and creatable,
// with nothing to exchange (the control has no properties of its own).

#include "platform/com/object.h"
#include "platform/com/unknown.h"

namespace VQAUTOMATIONLib {

class CVQAutomationPropPage final : public kestrola::com::Object<kestrola::com::IUnknown> {
public:
    // The page's caption and its one text.
    static constexpr const char16_t* kCaption = u"General";
    static constexpr const char16_t* kText =
        u"TODO: Place controls to manipulate properties of VQAutomation Control on this dialog.";

private:
    ~CVQAutomationPropPage() override = default;
};

}  // namespace VQAUTOMATIONLib
