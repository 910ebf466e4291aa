// The pop-up of a frame of the right panels: five template slots with load
// and save buttons, the scope switch, the defaults and the template files.

#include "declare.h"

int32_t CVQManager::BuildFramePopup(IVQWidger* widger, CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    const CVQVar cur = Cur(ctx);
    const CVQVar locals = Own(cur, "Locals");
    const int32_t scope = locals["FrameMode"];
    int32_t id = 0;
    RootCall(VQR_TEMPLATE_FILE, ctx, 3, scope, nullptr, &id);

    int32_t editFlags = 0, perConfig = 0, saveFlags = 0;
    const char* title = "Templates";
    RootCall(VQR_OPERATION_EVENT, ctx, VQEV_TEMPLATES_DIALOG, id, &editFlags, &perConfig,
             &saveFlags, &title);

    d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    d.Open();
    d.Add(VQW_KIND_SMALL_LABEL, title ? title : "Templates");
    d.Identity(1189);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    d.Open();
    const CVQVar names = (perConfig ? Own(Cfg(ctx), "Setup") : locals)["Names"][id];
    const char16_t defaults[5][2] = {u"A", u"B", u"C", u"D", u"E"};
    for (int32_t i = 0; i < 5; ++i) {
        const CVQVar slot = names[i];
        // A name the user emptied is named again, as a new slot is.
        if (!slot.GetWString().c_str()[0] && !slot.GetString().c_str()[0]) slot = defaults[i];
        d.Add(VQW_KIND_EDIT, nullptr, &slot, 0x8000000 | static_cast<uint32_t>(editFlags), 8);
        d.NoCommand();
        d.Size(16, 0);
        const bool missing = Oper(VQI_PL_INI_EXISTS, i, ctx) != 0;
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, missing ? 0x80100 : 0x80000, 0, 0, "Open", "Load");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_INI_LOAD),GetParam_(i)", VQI_PL_INI_LOAD, i);
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr,
              0x80000 | static_cast<uint32_t>(editFlags) | static_cast<uint32_t>(saveFlags), 0, 0,
              "Save", "Save");
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_INI_SAVE),GetParam_(i)", VQI_PL_INI_SAVE, i);
    }
    d.Close();
    d.Identity(1209);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    d.Open();
    RootCall(VQR_OPERATION_EVENT, ctx, VQEV_TEMPLATES_PANEL, id, widger);
    const CVQVar frameMode = locals["FrameMode"];
    d.Add(VQW_KIND_CHECK, "Apply to all frames", &frameMode, 0, 1);
    d.NoCommand();
    d.Add(VQW_KIND_LINK, "Restore defaults");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_INI_DEF),GetParam_(2)", VQI_PL_INI_DEF, 2);
    d.Add(VQW_KIND_LINK, "Load from file...");
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_LOAD),GetParam_(ID)", VQI_PL_LOAD, id);
    d.Add(VQW_KIND_LINK, "Save to file...", nullptr, static_cast<uint32_t>(saveFlags));
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_SAVE),GetParam_(ID)", VQI_PL_SAVE, id);
    if (cur["Info"]["AppMode"].Get(0) & 0x10000000) {
        int32_t frameKey = 0, ownerKey = 0, w3 = 0, w4 = 0;
        RootCall(VQR_FRAME_INFO, ctx, 0, 0, &frameKey, &ownerKey, &w3, &w4);
        const CVQVar frameWord = cur["Widgets"][ownerKey][frameKey];
        d.Add(VQW_KIND_LABEL);
        d.Add(VQW_KIND_CHECK, "Hide extra parameters", &frameWord, 0, 0x10000000);
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_SHOWEXTRA),GetParam_(ID)", VQI_PL_SHOWEXTRA, id);
    }
    d.Close();
    d.Close();
    return 0;
}
