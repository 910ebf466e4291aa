#pragma once
// Answers the dialogs of a loaded module's own copy of the dialog layer
// (the module exports them with KESTROLA_DIALOG_ANSWERS_FOR_TESTS()).

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/dialog_answers_for_tests.h"

namespace kestrola::testing {

// `library`: the module's file as the world loaded it. Nothing: the real
// dialog again; an empty text: Cancel. False when the module is not loaded
// or offers no answers.
inline bool AnswerModuleDialog(const std::filesystem::path& library, ui::ScriptedDialog dialog,
                               const std::optional<std::u16string>& answer) {
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    auto set = reinterpret_cast<void (*)(int32_t, const char16_t*)>(
        ::dlsym(handle, "VQDialogAnswerForTests"));
    if (set) set(static_cast<int32_t>(dialog), answer ? answer->c_str() : nullptr);
    ::dlclose(handle);
    return set != nullptr;
}

}  // namespace kestrola::testing
