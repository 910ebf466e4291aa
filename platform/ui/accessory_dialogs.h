#pragma once
// The accessory components' dialogs (filter-wheel setup and configure, laser
// setup) as one form window: labelled fields in group frames, in the order
// given (edits, digit-only and read-only edits, spin boxes, drop-down lists
// with values, check boxes), OK and Cancel. The component decides what every
// change means: a spin step or a check box click goes to `act`, whose answer
// replaces the values shown; OK goes to `act` with the fields, then closes.
// An answer holding kAccessoryFormRefusal is a message: it is shown, the
// values stay, and a refused OK keeps the dialog open.
// Cancel closes and sends nothing. GUI thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrola::ui {

struct AccessoryFormField {
    std::u16string key;
    std::u16string kind;     // "group", "edit", "digits", "readonly", "spin", "list", "check"
    std::u16string label;
    std::u16string entries;  // list: "text=value|..."; spin: "min|max"
};

using AccessoryFormValues = std::map<std::u16string, std::u16string>;

inline constexpr char16_t kAccessoryFormRefusal[] = u"refused";

struct AccessoryFormContent {
    std::u16string caption;
    // A picture file shown as the window's small icon; none when empty or unreadable.
    std::filesystem::path iconFile;
    std::vector<AccessoryFormField> fields;
    // Each field's value (a list's entry value, a check's 0 or 1), and
    // "<key>.enabled" = "0" for a disabled field.
    AccessoryFormValues values;
    // ("spin", key, delta), ("check", key, 0 or 1) or ("ok", "", "") with
    // the fields as shown; answers the values to show (empty: keep them).
    std::function<AccessoryFormValues(const std::u16string& action, const std::u16string& key,
                                      const std::u16string& value,
                                      const AccessoryFormValues& fields)>
        act;
};

// Modal: 1 (OK) or 2 (Cancel, also the close box).
int32_t RunAccessoryForm(const AccessoryFormContent& content);
// Modeless: the window `id` (component_windows.h); OK and Cancel close it.
void ShowAccessoryForm(uint64_t id, const AccessoryFormContent& content);

}  // namespace kestrola::ui
