/*
 * Picks the refusal out of the prompts recorded at start-up and shows it in an error box. The
 * prompts are searched newest first, and an empty text makes the display step do nothing.
 */
#include "app/program/start_refusal.h"

#include <cstdlib>
#include <string_view>

#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace {

constexpr std::u16string_view kRefusalLead = u"This installation runs in protected mode, but ";

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Without a display the toolkit cannot start at all; on the offscreen and
// minimal platforms nobody would see the box.
bool DisplayThere() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        // A prefix test, because Qt takes options after a colon: "offscreen:..." counts too.
        // Another name, or an empty one, still needs a display below.
        const std::string_view name(platform);
        if (name.starts_with("offscreen") || name.starts_with("minimal")) return false;
    }
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

}  // namespace

std::u16string VQStartRefusalText(const std::vector<VQPromptRequest>& asked) {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
        if (std::u16string_view(it->text).starts_with(kRefusalLead)) return it->text;
    return {};
}

bool VQShowStartRefusal(const std::u16string& text) {
    // This test must come before the toolkit starts, which would end the process without a
    // display.
    if (text.empty() || !DisplayThere()) return false;
    kestrola::ui::ensureApplication();
    if (kestrola::ui::isHeadless()) return false;
    VQStartRefusalBox(text);
    return true;
}

void VQStartRefusalBox(const std::u16string& text) {
    kestrola::ui::ensureApplication();
    kestrola::ui::MessageBoxW(0, text.c_str(), u"Kestrola", MB_OK | MB_ICONERROR);
}
