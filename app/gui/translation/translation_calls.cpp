#include "app/gui/translation/translation_calls.h"

#include "app/core/command_line.h"
#include "app/core/root.h"
#include "app/core/root_services.h"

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
}
