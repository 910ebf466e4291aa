// The print-mode entries through the real widget system: declared after an
// entry of the drop-down they belong to, they are entries of that drop-down
// (with their radio marks), not parts of the entry before them.

#include <filesystem>

#include "app/gui/tests/module_sheet_support.h"
#include "sdk/name_key.h"

namespace {

// A drop-down with a plain entry (its caption in its own group), then the
// entries of the "PrintMenu" hooks.
struct PrintDropDown {
    // Build dereferences this, so it must be set before the first layout runs the hook.
    CVQRoot* root = nullptr;
    // Builder callback for the "Main" hook: object is the PrintDropDown given at registration, and
    // widgerWord carries the widget system's pointer as an integer. Groups nest by call order, so
    // each open needs its close.
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        auto add = [&](int32_t kind, const char* text = nullptr, uint32_t flags = 0, int32_t a = 0) {
            w.AddWidget(kind, text, nullptr, flags, a, 0, nullptr, nullptr);
        };
        add(VQW_KIND_MAIN, "Print");
        add(VQW_KIND_OPEN_GROUP);
        add(VQW_KIND_GRID, "Menu", 0, 1);
        add(VQW_KIND_OPEN_GROUP);
        add(VQW_KIND_MENU_ENTRY, "Print...");
        // This group is the face of "Print..." and is closed before the hooks run; left open, it
        // would take their entries in as parts of "Print...".
        add(VQW_KIND_OPEN_GROUP);
        add(VQW_KIND_LABEL, "Print...", 0x10000);
        add(VQW_KIND_CLOSE_GROUP);
        // Runs while the grid's group is still open, which is what makes the hooked entries
        // siblings of "Print...".
        static_cast<PrintDropDown*>(object)->root->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>("PrintMenu"),
                                                            nullptr, nullptr, nullptr);
        add(VQW_KIND_CLOSE_GROUP);
        add(VQW_KIND_CLOSE_GROUP);
        return 0;
    }
};

class ProtectorPrintMenu : public ModuleSheetFixture {
protected:
    // Puts the module into a scratch stage and points the runner's folders there before loading it
    // by name. The drop-down's hook is registered before the first layout is requested, so that
    // layout already builds it.
    void SetUp() override {
        PassFixture::SetUp();
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQProtector.so",
                                   modules / "VQProtector.so", std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        dropDown.root = root.get();
        root->Host().RegisterHook("Main", &PrintDropDown::Build, &dropDown, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQProtector", Context(0), 0, true), nullptr);
        widger->RequestFirstLayout();
    }
    PrintDropDown dropDown;
};

TEST_F(ProtectorPrintMenu, TheModesAreEntriesOfTheDropDownWithTheirRadioMarks) {
    Passes(4);
    const int32_t grid = FindShown(VQW_KIND_GRID, nullptr);
    const int32_t print = FindShown(VQW_KIND_MENU_ENTRY, u"Print...");
    ASSERT_GE(grid, 0);
    ASSERT_GE(print, 0);
    // Value expected on the radio entry, counted along with the captions: 0 for "Normal mode", 1
    // for "Safeplex mode".
    int32_t value = 0;
    for (const char16_t* mode : {u"Normal mode", u"Safeplex mode"}) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(mode));
        int32_t entry = -1;
        // Entries are told apart by value, not caption, so a wrong caption fails its own check
        // further down.
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == VQW_KIND_RADIO_ENTRY && widger->Wid(i).m_nValueB == value) entry = i;
        ASSERT_GE(entry, 0);
        // An entry swallowed by "Print..." would have that entry or its face as parent, not the
        // parent they share here.
        EXPECT_EQ(widger->Wid(entry).m_nParent, widger->Wid(print).m_nParent) << "beside \"Print...\", not in it";
        EXPECT_GE(FindShown(VQW_KIND_RADIO, nullptr, entry), 0) << "the entry's radio mark";
        bool captioned = false;
        for (int32_t i = entry + 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            // The caption sits two levels down, label to face group to entry, hence the parent's
            // parent. One matching label is enough.
            captioned |= w.m_nKind == VQW_KIND_LABEL && widger->Wid(w.m_nParent).m_nParent == entry &&
                         kestrola::ui::GetWindowTextString(w.m_hWnd) == mode;
        }
        EXPECT_TRUE(captioned) << "the caption in the entry's face";
        ++value;
    }
}

}  // namespace
