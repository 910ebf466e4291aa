// The module's panels: the "New method" row of the methods panel and the
// "Instant processing" frame of the acquisition parameters with the method
// list and the two switches.

#include <string>

#include "instant.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// The object must be the CVQManager that the builders below hand to their CVQPanelWriter, because
// a cast from a void pointer is not checked.
int32_t OperProc(void* object, int32_t code, int32_t index, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, index, ctx);
}

uint32_t StateFlags(IVQRoot* root, CVQStatus* ctx) {
    return static_cast<uint32_t>(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
}

// The collapsible frame "Instant processing" and its head; opened.
void Frame(CVQPanelWriter& w, const CVQVar& state, uint32_t flags) {
    w.SetCurrentFrame("Instant processing");
    w.Add(VQW_KIND_FRAME, "Instant processing", &state, flags);
    w.Open();
    const int32_t skin = CVQPanelWriter::SkinMode(w.Ctx());
    w.Add(VQW_KIND_COLLAPSE, nullptr, &state, (skin & VQ_SKIN_LEFT_EXPANDERS) ? 0x80005 : 0x80004, 0, 0, "Plus");
    if (!(skin & VQ_SKIN_NO_HEADER_PICTURE)) w.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80005, 0, 0, "Cutb");
    w.Close();
    // This level stays open on return: the caller puts its rows into it and has to close it once.
    w.Open();
}

}  // namespace

int32_t CVQManager::BuildMethodRow(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar state = w.WidgetState("Instant processing");
    uint32_t word = 0x80400;
    if (StateFlags(Root(), ctx) & 2) word |= 0x100;
    state.SetDefault(static_cast<int32_t>(word));
    // The 0x100 bit comes from the word just built, since the mask 0x10010400 drops it from the
    // stored state. With state flag 2 set, a stored 0x80500 adds only 0x400 and the frame gets
    // 0x88500.
    Frame(w, state, 0x8000 | 0x80000 | (word & 0x100) | (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400));
    w.Grid(303, 0, 3);
    w.Label("New method");
    const CVQVar name = m_Module.Params(ctx)["NewName"];
    w.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000001, 8);
    w.NoCommand();
    const int32_t count = Methods(ctx).GetSize();
    const bool empty = std::u16string(name.GetWString().c_str()).empty();
    // Disabled without a name and from 31 methods on, so the last method added here has index 30
    // and uses bit 30 of the 32-bit Apply word.
    w.Add(VQW_KIND_IMAGE, nullptr, nullptr, (empty || count >= 31) ? 0x100 : 0, 0, 0, "Add", "Copy current method");
    w.Bind(OperProc, VQI_ADD_METHOD, count, "&CVQManager::Oper,GetParam_(VQI_ADD_METHOD),GetParam_(Methods.GetSize())");
    w.Close();
    w.Close();
    return 0;
}

void CVQManager::BuildMethodList(CVQPanelWriter& w, CVQStatus* ctx) {
    const bool privileged =
        (Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x40) != 0;
    const CVQVar methods = Methods(ctx);
    const CVQVar apply = FlyProc(ctx)["Apply"];
    const int32_t count = methods.GetSize();
    w.Grid(321, 0, 4);
    for (int32_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        // The drop-down panel is the button's child: a click on the number opens it.
        w.Add(VQW_KIND_LINK, number.c_str());
        w.Open();
        w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
        w.Open();
        // Up is disabled on the first row and Down on the last. The bound index is the row's
        // position when the panel was built, not the method's key, so it fits only while the order
        // is unchanged.
        w.Add(VQW_KIND_MENU_ENTRY, "Up", nullptr, i == 0 ? 0x100 : 0);
        w.Bind(OperProc, VQI_UP_METHOD, i, "&CVQManager::Oper,GetParam_(VQI_UP_METHOD),GetParam_(i)");
        w.Add(VQW_KIND_MENU_ENTRY, "Down", nullptr, (i == count - 1 || count < 2) ? 0x100 : 0);
        w.Bind(OperProc, VQI_DOWN_METHOD, i, "&CVQManager::Oper,GetParam_(VQI_DOWN_METHOD),GetParam_(i)");
        w.Close();  // drop-down panel
        w.Close();  // drop-down button
        w.Label(" ");
        const std::u16string name = methods[i]["Name"].GetWString().c_str();
        // A set Apply bit means the method is skipped, so the box gets the complement of its bit,
        // unlike the plain masks of the two switches. Row index 2 gives 1 << 2 = 4 and the mask
        // 0xFFFFFFFB.
        w.AddWide(VQW_KIND_CHECK, name.c_str(), &apply, 1, static_cast<int32_t>(~(1u << (i % 32))));
        w.NoCommand();
        // Bit 0 of the key marks a configured method; its delete image is enabled only with
        // application flag 0x40. Methods with even keys can be deleted without it.
        const bool configured = (methods[i].GetID() & 1) != 0;
        w.Add(VQW_KIND_IMAGE, nullptr, nullptr, (!privileged && configured) ? 0x100 : 0, 0, 0, "Cut", "Delete");
        w.Bind(OperProc, VQI_DEL_METHOD, i, "&CVQManager::Oper,GetParam_(VQI_DEL_METHOD),GetParam_(i)");
    }
    w.Close();
}

int32_t CVQManager::BuildInstantFrame(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar state = w.WidgetState("Instant processing");
    state.SetDefault(1024);
    Frame(w, state, 0x8000 | (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400));
    BuildMethodList(w, ctx);
    w.Separator(1);
    // Both switches edit this one node, value 1 for RTD and 2 for other data, so 3 means both.
    // State flags 2 and 4 lock the RTD switch only.
    const CVQVar mode = FlyProc(ctx)["Mode"];
    const bool busy = (StateFlags(Root(), ctx) & 6) != 0;
    w.Add(VQW_KIND_CHECK, "Apply to RTD spectra", &mode, busy ? 0x100 : 0, 1);
    w.NoCommand();
    w.Add(VQW_KIND_CHECK, "Apply to all other data", &mode, 0, 2);
    w.NoCommand();
    w.Close();
    return 0;
}
