// The pop-up of a frame of the right panels: five template slots with load
// and save buttons, the scope switch, the defaults and the template files.

#include "declare.h"

namespace {

constexpr int32_t kMaxParentWalk = 256;

// The keys of the word of the frame clicked: the frame's bound node
// "Widgets"/<owner>/<name>, where the owner is the module that declared the
// frame. The frame is the window clicked or the nearest frame above it.
// 1 with the keys written; 0 when the click lies in no frame; -1 when its
// frame is bound to no node.
int32_t ClickedFrameWord(CVQStatus* ctx, int32_t* owner, int32_t* name) {
    int32_t window = 0, identity = -1, module = -1;
    RootCall(VQR_POPUP_TARGET, ctx, 0, 0, &window, &identity, &module);
    for (int32_t level = 0; level < kMaxParentWalk && window; ++level) {
        int32_t bound = -1;
        if (RootCall(VQR_WIDGET_FROM_WINDOW, ctx, window, 0, &bound) == VQW_KIND_FRAME) {
            if (bound == -1 || module == -1) return -1;
            *owner = module;
            *name = bound;
            return 1;
        }
        RootCall(VQR_POPUP_TARGET, ctx, 2, 0, &window, &identity, &module);
    }
    return 0;
}

}  // namespace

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
    // A click in the pop-up names no frame: the one it was opened on stays.
    PopupFrame& frame = m_PopupFrame;
    const int32_t clicked = ClickedFrameWord(ctx, &frame.owner, &frame.name);
    if (clicked > 0) {
        frame.known = true;
        frame.id = id;
    } else if (clicked < 0 || frame.id != id) {
        frame.known = false;
    }
    if ((cur["Info"]["AppMode"].Get(0) & 0x10000000) && frame.known) {
        const CVQVar frameWord = cur["Widgets"][frame.owner][frame.name];
        d.Add(VQW_KIND_LABEL);
        d.Add(VQW_KIND_CHECK, "Hide extra parameters", &frameWord, 0, 0x10000000);
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_SHOWEXTRA),GetParam_(ID)", VQI_PL_SHOWEXTRA, id);
    }
    d.Close();
    d.Close();
    return 0;
}
