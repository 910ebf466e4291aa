// The host root of the format libraries: loading them beside the module.

#include <dlfcn.h>

#include <algorithm>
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

// The folder of this module's own file, with its separator; a build's
// Debug or Release sub-folder stands for the folder above it.
std::string ModuleFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return "./";
    std::string folder = info.dli_fname;
    folder.erase(folder.rfind('/') + 1);
    if (EndsWithNoCase(folder, "/Debug/")) folder.erase(folder.size() - 6);
    if (EndsWithNoCase(folder, "/Release/")) folder.erase(folder.size() - 8);
    return folder;
}

}  // namespace

void CVQKestrola::LoadCreators() {
    const std::string folder = ModuleFolder();
    for (const char* name : kLibraries) {
        const std::string file = folder + name + ".so";
        void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        void* creator = dlsym(library, "ZMBObjectCreator");
        if (!creator) {
            dlclose(library);
            continue;
        }
        // Loaded libraries stay for the life of the process.
        AddCreator(reinterpret_cast<ZMBObjectCreatorFn>(creator));
    }
}

HRESULT CVQKestrola::ShowOptionPanel(IZMBObject*, intptr_t parent, const ZMBOptionBox* boxes,
                                     int32_t count) {
    namespace ui = kestrola::ui;
    const auto window = static_cast<HWND>(parent);
    if (!window || !ui::IsWindow(window) || !boxes || count <= 0) return E_FAIL;
    struct Box {
        int32_t control;
        int32_t* word;
        uint32_t bit;
    };
    std::vector<Box> shown;
    for (int32_t i = 0; i < count; ++i) {
        const ZMBOptionBox& b = boxes[i];
        if (!b.word) continue;
        // Dialog units at the system font: 1.5 pixels across, 2 down.
        const std::u16string text = kestrola::os::utf8ToUtf16(b.text ? b.text : "");
        // Wide enough for its label in the program's font.
        const int32_t width = std::max(b.width * 3 / 2, static_cast<int32_t>(text.size()) * 7 + 24);
        const HWND box = ui::CreateWindowExW(0, u"button", text.c_str(),
                                             WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                             b.x * 3 / 2, b.y * 2, width, b.height * 2,
                                             window, static_cast<uintptr_t>(b.control));
        if (!box) continue;
        ui::SendMessageW(box, BM_SETCHECK, (*b.word & static_cast<int32_t>(b.bit)) ? 1 : 0, 0);
        shown.push_back({b.control, b.word, b.bit});
    }
    // A click stores its box into the bit at once.
    auto previous = std::make_shared<ui::WNDPROC>();
    *previous = ui::SubclassWindow(window, [shown, previous](HWND w, UINT message, WPARAM wParam,
                                                             LPARAM lParam) -> LRESULT {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            for (const Box& b : shown) {
                if (LOWORD(wParam) != b.control) continue;
                const bool on = ui::SendMessageW(ui::GetDlgItem(w, b.control), BM_GETCHECK, 0, 0) != 0;
                *b.word = on ? (*b.word | static_cast<int32_t>(b.bit)) : (*b.word & ~static_cast<int32_t>(b.bit));
            }
        }
        return *previous ? ui::CallWindowProcW(*previous, w, message, wParam, lParam)
                         : ui::DefWindowProcW(w, message, wParam, lParam);
    });
    return S_OK;
}
