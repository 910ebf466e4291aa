#include "app/gui/translation/translation_calls.h"

#include "app/core/command_line.h"
#include "app/core/root.h"
#include "app/core/root_services.h"
#include "sdk/name_key.h"

VQTranslatorSetup VQTranslatorSetupFor(CVQRoot& root) {
    VQTranslatorSetup setup;
    setup.interfaceFolder = [&root] { return root.Runner().m_InterfaceFolder; };
    setup.collectUntranslated = [&root] {
        return (root.Runner().m_AppFlags.load() & VQAF_SAVE_LANGUAGE) != 0;
    };
    setup.currentModuleKey = [&root] {
        if (IVQWidgetService* widgets = root.Services().pWidgets)
            return widgets->CurrentModuleKey();
        return root.Host().CurrentOwnerKey();
    };
    return setup;
}

void VQRegisterTranslationCalls(CVQRoot& root, CVQTranslator& translator) {
    root.Calls().Register(
        VQR_TRANSLATE, VQCallLock::Unlocked, [&translator](VQGeneralCall& c, int32_t& r) {
            auto* destination = static_cast<char16_t*>(c.p2);
            const char16_t* result =
                translator.Translate(static_cast<const char*>(c.p1), destination, c.i1, c.i2);
            if (result && result != destination) VQCopyCut(result, destination, c.i1);
            r = result ? 1 : 0;
            return true;
        });
    // 47: the key of the language name in use; the widget system keeps no
    // further words for this call, so the other three are 0.
    root.Calls().Register(
        VQR_FRAME_INFO, VQCallLock::Locked, [&translator](VQGeneralCall& c, int32_t& r) {
            if (c.p1)
                *static_cast<int32_t*>(c.p1) =
                    static_cast<int32_t>(GetHashW(translator.LanguageName().c_str()));
            for (void* word : {c.p2, c.p3, c.p4})
                if (word) *static_cast<int32_t*>(word) = 0;
            r = 0;
            return true;
        });
}
