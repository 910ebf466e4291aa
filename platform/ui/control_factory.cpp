// Standard controls by class name (compared in lower case).
#include "platform/ui/controls_internal.h"

namespace kestrola::ui {

std::unique_ptr<Control> createControl(WindowObject& window, const std::u16string& className,
                                       const std::u16string& text, QWidget* parent) {
    QString caption = toQString(text);
    if (className == u"button") return createButton(window, caption, parent);
    if (className == u"static") return createStatic(window, caption, parent);
    if (className == u"edit") return createEdit(window, caption, parent);
    if (className == u"combobox") return createComboBox(window, parent);
    if (className == u"listbox") return createListBox(window, parent);
    if (className == u"msctls_trackbar32") return createTrackBar(window, parent);
    if (className == u"msctls_progress32") return createProgressBar(window, parent);
    if (className == u"msctls_updown32") return createUpDown(window, parent);
    if (className == u"systabcontrol32") return createTabControl(window, parent);
    if (className == u"kestrolahtmlview") return createHtmlView(window, parent);
    if (className == u"tooltips_class32") return createTooltip(window, parent);
    if (className == u"sysanimate32") return createAnimation(window, parent);
    return nullptr;
}

}  // namespace kestrola::ui
