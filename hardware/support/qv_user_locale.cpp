// The decimal separator of the user's numeric locale.

#include "hardware/support/qv_user_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <mutex>

namespace {

std::mutex& overrideLock() {
    static std::mutex lock;
    return lock;
}
std::optional<std::string>& separatorOverride() {
    static std::optional<std::string> value;
    return value;
}

}  // namespace

std::optional<std::string> QVUserDecimalSeparator() {
    {
        std::lock_guard lock(overrideLock());
        if (separatorOverride()) return separatorOverride();
    }
    // The user's numeric locale as the environment names it, never the
    // process's own (start-up fixes that to English).
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return std::nullopt;
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    std::optional<std::string> result;
    if (radix) result = std::string(radix).substr(0, 100);
    freelocale(user);
    return result;
}

void QVSetUserDecimalSeparatorForTests(std::optional<std::string> separator) {
    std::lock_guard lock(overrideLock());
    separatorOverride() = std::move(separator);
}
