// The host root of the format libraries: loading them beside the module.

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "exchanger.h"
#include "platform/os/case_compare.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kLibraries[] = {"ZMBFileManager", "ZMBDataMatrix", "ZMBOrvelleFile",
                                      "ZMBBaseTable", "ZMBRQX"};

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() &&
           kestrola::os::equalsNoCaseAscii(text.substr(text.size() - tail.size()).c_str(),
                                           tail.c_str());
}

// The folder of this module's own file.
std::string ModuleFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return "./";
    return LibraryFolderOf(info.dli_fname);
}

}  // namespace

std::string LibraryFolderOf(std::string moduleFile) {
    std::string folder = std::move(moduleFile);
    folder.erase(folder.rfind('/') + 1);
    if (EndsWithNoCase(folder, "/Debug/")) folder.erase(folder.size() - 6);
    if (EndsWithNoCase(folder, "/Release/")) folder.erase(folder.size() - 8);
    return folder;
}

void CVQKestrola::LoadCreators() {
    LoadCreatorsFrom(ModuleFolder());
}

void CVQKestrola::LoadCreatorsFrom(const std::string& folder) {
    for (const char* name : kLibraries) {
        // "<name>.so" first, then "lib<name>.so"; the first that loads and
        // exports the creator serves, one without it is unloaded again.
        for (const char* prefix : {"", "lib"}) {
            const std::string file = folder + prefix + name + ".so";
            void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) continue;
            void* creator = dlsym(library, "ZMBObjectCreator");
            if (!creator) {
                dlclose(library);
                continue;
            }
            // Loaded libraries stay for the life of the process.
            AddCreator(reinterpret_cast<ZMBObjectCreatorFn>(creator));
            break;
        }
    }
}

namespace {

// A panel shown in a window: its boxes, and whether a click still stores.
struct OptionPanel {
    struct Box {
        int32_t control;
        HWND window;
        int32_t* word;
        uint32_t bit;
    };
    std::vector<Box> boxes;
    bool open = true;
};

// The panel each window holds (windows live on the GUI thread only).
std::map<HWND, std::shared_ptr<OptionPanel>>& OptionPanels() {
    static std::map<HWND, std::shared_ptr<OptionPanel>> panels;
    return panels;
}

}  // namespace

HRESULT CVQKestrola::ShowOptionPanel(IZMBObject*, intptr_t parent, const ZMBOptionBox* boxes,
                                     int32_t count) {
    namespace ui = kestrola::ui;
    const auto window = static_cast<HWND>(parent);
    if (!window || !ui::IsWindow(window) || !boxes || count <= 0) return E_FAIL;
    // A window holds one panel: the boxes of another filter, often with the
    // same control numbers, would store into that filter's bits.
    CloseOptionPanel(parent);
    auto panel = std::make_shared<OptionPanel>();
    for (int32_t i = 0; i < count; ++i) {
        const ZMBOptionBox& b = boxes[i];
        if (!b.word) continue;
        // Dialog units at the system font: 1.5 pixels across, 2 down.
        const std::u16string text = kestrola::os::utf8ToUtf16(b.text ? b.text : "");
        // Wide enough for its label in the program's font.
        const int32_t width = std::max(b.width * 3 / 2, static_cast<int32_t>(text.size()) * 7 + 24);
        const HWND box = ui::CreateWindowExW(
            0, u"button", text.c_str(), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, b.x * 3 / 2,
            b.y * 2, width, b.height * 2, window, static_cast<uintptr_t>(b.control));
        if (!box) continue;
        ui::SendMessageW(box, BM_SETCHECK, (*b.word & static_cast<int32_t>(b.bit)) ? 1 : 0, 0);
        panel->boxes.push_back({b.control, box, b.word, b.bit});
    }
    OptionPanels()[window] = panel;
    // A click stores its box into the bit at once, while the panel is open.
    auto previous = std::make_shared<ui::WNDPROC>();
    *previous = ui::SubclassWindow(
        window, [panel, previous](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (panel->open && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
                for (const OptionPanel::Box& b : panel->boxes) {
                    if (LOWORD(wParam) != b.control) continue;
                    const bool on = ui::SendMessageW(b.window, BM_GETCHECK, 0, 0) != 0;
                    *b.word = on ? (*b.word | static_cast<int32_t>(b.bit))
                                 : (*b.word & ~static_cast<int32_t>(b.bit));
                }
            }
            if (message == WM_DESTROY) {
                // The window and its boxes go: forget the panel.
                panel->open = false;
                auto& panels = OptionPanels();
                const auto held = panels.find(w);
                if (held != panels.end() && held->second == panel) panels.erase(held);
            }
            return *previous ? ui::CallWindowProcW(*previous, w, message, wParam, lParam)
                             : ui::DefWindowProcW(w, message, wParam, lParam);
        });
    return S_OK;
}

HRESULT CVQKestrola::CloseOptionPanel(intptr_t parent) {
    namespace ui = kestrola::ui;
    auto& panels = OptionPanels();
    const auto held = panels.find(static_cast<HWND>(parent));
    if (held == panels.end()) return S_FALSE;
    const std::shared_ptr<OptionPanel> panel = held->second;
    panels.erase(held);
    panel->open = false;
    for (const OptionPanel::Box& b : panel->boxes)
        if (ui::IsWindow(b.window)) ui::DestroyWindow(b.window);
    return S_OK;
}
