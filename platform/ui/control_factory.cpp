// Standard controls by class name (compared in lower case).
#include <string_view>

#include "platform/ui/controls_internal.h"

namespace kestrola::ui {

namespace {

using Creator = std::unique_ptr<Control> (*)(WindowObject&, const QString&, QWidget*);

// Controls that show no caption of their own.
template <std::unique_ptr<Control> (*Create)(WindowObject&, QWidget*)>
std::unique_ptr<Control> withoutText(WindowObject& window, const QString&, QWidget* parent) {
    return Create(window, parent);
}

struct ControlClass {
    std::u16string_view name;
    Creator create;
};

constexpr ControlClass kControlClasses[] = {
    {u"button", createButton},
    {u"static", createStatic},
    {u"edit", createEdit},
    {u"combobox", withoutText<createComboBox>},
    {u"listbox", withoutText<createListBox>},
    {u"msctls_trackbar32", withoutText<createTrackBar>},
    {u"msctls_progress32", withoutText<createProgressBar>},
    {u"msctls_updown32", withoutText<createUpDown>},
    {u"systabcontrol32", withoutText<createTabControl>},
    {u"kestrolahtmlview", withoutText<createHtmlView>},
    {u"tooltips_class32", withoutText<createTooltip>},
    {u"sysanimate32", withoutText<createAnimation>},
};

}  // namespace

std::unique_ptr<Control> createControl(WindowObject& window, const std::u16string& className,
                                       const std::u16string& text, QWidget* parent) {
    for (const ControlClass& control : kControlClasses)
        if (control.name == className) return control.create(window, toQString(text), parent);
    return nullptr;
}

}  // namespace kestrola::ui
