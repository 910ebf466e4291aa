// Template files of the current frame and of the right panel (general call 5).
#include <filesystem>

#include "app/core/root.h"
#include "app/gui/widger/pass/gui_build_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "sdk/name_key.h"

namespace {

constexpr int32_t kRightAcqKey = 0x4E3456B7;
constexpr int32_t kFolderChars = 260;
constexpr int32_t kOperationTemplateFolder = 10;

// A name with a folder in it (either separator: the file dialogs give
// native paths) is used as it is; a plain name goes to the template folder.
bool HasFolder(const char16_t* file) {
    for (const char16_t* at = file; *at; ++at)
        if (*at == u'\\' || *at == u'/') return true;
    return false;
}

}  // namespace

int32_t CVQGuiBuild::TemplatePath(int32_t operation, int32_t selector, const char16_t* file,
                                  int32_t* key, CVQStatus* ctx) {
    if (!ctx) ctx = m_Widger.Context(0);
    if (key) *key = 0;
    if (m_Widger.Input().CurrentFrame() < 0 || m_Widger.Input().CurrentFrame() >= m_Table.Count())
        return E_FAIL;
    const bool panel = (selector & 1) != 0;
    const std::u16string& set = panel ? m_pState->panelTemplateSet : m_pState->frameTemplateSet;
    const int32_t number = panel ? m_pState->panelTemplateNumber : m_pState->frameTemplateNumber;
    if (key) {
        const auto name = static_cast<int32_t>(GetHashW(set.c_str()));
        const bool rightAcq = panel && set == u"RightAcq";
        *key = static_cast<int32_t>(static_cast<uint32_t>(name) +
                                    static_cast<uint32_t>(rightAcq ? kRightAcqKey : number));
    }
    if (!file && operation != 2) return 0;
    std::u16string path = file ? file : u"";
    if (file && operation != 2 && !HasFolder(file)) {
        char16_t folder[kFolderChars] = {};
        m_Widger.GeneralCall(VQR_COMMON_PARAMETERS_FOLDER, ctx, 0, 0, folder);
        path = kestrola::os::formatW(u"%sTEMPLATES\\%s_%i\\%s", folder, set.c_str(), number, file);
        m_Widger.GeneralCall(VQR_OPERATION_EVENT, ctx, kOperationTemplateFolder, 0, folder);
    }
    if (operation == 3) {
        std::error_code error;
        return std::filesystem::exists(kestrola::os::mapPath(std::u16string_view(path)), error)
                   ? 0
                   : -1;
    }
    if (m_Widger.Input().CurrentFrame() == 0) return 0;
    const int32_t widget = panel ? m_Table.Wid(m_Widger.Input().CurrentFrame()).m_nParent
                                 : m_Widger.Input().CurrentFrame();
    if (operation == 1) return SaveTemplate(widget, path, ctx);
    m_Widger.Pass().SaveFrameVars(widget, operation,
                                  file || operation != 2 ? path.c_str() : nullptr, ctx, true);
    return 0;
}

// The values go into a twin of the template file, which replaces the old
// file only once it is whole: a save that fails keeps the old template.
int32_t CVQGuiBuild::SaveTemplate(int32_t widget, const std::u16string& path, CVQStatus* ctx) {
    namespace os = kestrola::os;
    const std::u16string twin = path + u".part";
    const std::filesystem::path target = os::mapPath(std::u16string_view(path), os::PathAccess::write);
    const std::filesystem::path written = os::mapPath(std::u16string_view(twin), os::PathAccess::write);
    std::error_code error;
    std::filesystem::remove(written, error);
    std::u16string folders = twin;
    m_Widger.GeneralCall(VQR_MAKE_DIRS, ctx, 0, 0, folders.data());
    bool saved = m_Widger.Pass().SaveFrameVars(widget, 1, twin.c_str(), ctx, true);
    if (saved) {
        error.clear();
        if (std::filesystem::exists(written, error))
            std::filesystem::rename(written, target, error);
        else  // a frame without values: its template holds nothing
            std::filesystem::remove(target, error);
        saved = !error;
    }
    if (saved) return 0;
    std::filesystem::remove(written, error);
    const std::string text = "The template \"" + os::utf16ToUtf8(path) +
                             "\" could not be written; the earlier template is kept.";
    m_Widger.Root().ReportError("Templates", 0, text.c_str(), 0, 0, ctx, 0);
    return E_FAIL;
}
