// Template files of the current frame and of the right panel (general call 5).
#include <filesystem>

#include "app/core/root.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/folders.h"
#include "platform/os/wide_format.h"
#include "sdk/name_key.h"

namespace {

constexpr int32_t kRightAcqKey = 0x4E3456B7;
constexpr int32_t kFolderChars = 260;
constexpr int32_t kOperationTemplateFolder = 10;

bool HasBackslash(const char16_t* file) {
    for (const char16_t* at = file; *at; ++at)
        if (*at == u'\\') return true;
    return false;
}

}  // namespace

int32_t CVQWidger::TemplatePath(int32_t operation, int32_t selector, const char16_t* file,
                                int32_t* key, CVQStatus* ctx) {
    if (!ctx) ctx = Context(0);
    if (key) *key = 0;
    if (m_nCurrentFrame < 0 || m_nCurrentFrame >= Count()) return E_FAIL;
    const bool panel = (selector & 1) != 0;
    const std::u16string& set = panel ? m_PanelTemplateSet : m_FrameTemplateSet;
    const int32_t number = panel ? m_nPanelTemplateNumber : m_nFrameTemplateNumber;
    if (key) {
        const auto name = static_cast<int32_t>(GetHashW(set.c_str()));
        const bool rightAcq = panel && set == u"RightAcq";
        *key = static_cast<int32_t>(static_cast<uint32_t>(name) +
                                    static_cast<uint32_t>(rightAcq ? kRightAcqKey : number));
    }
    if (!file && operation != 2) return 0;
    std::u16string path = file ? file : u"";
    if (file && operation != 2 && !HasBackslash(file)) {
        char16_t folder[kFolderChars] = {};
        GeneralCall(VQR_COMMON_PARAMETERS_FOLDER, ctx, 0, 0, folder);
        path = kestrola::os::formatW(u"%sTEMPLATES\\%s_%i\\%s", folder, set.c_str(), number, file);
        GeneralCall(VQR_OPERATION_EVENT, ctx, kOperationTemplateFolder, 0, folder);
    }
    if (operation == 3) {
        std::error_code error;
        return std::filesystem::exists(kestrola::os::mapPath(std::u16string_view(path)), error)
                   ? 0
                   : -1;
    }
    if (operation == 1) {
        std::error_code error;
        std::filesystem::remove(
            kestrola::os::mapPath(std::u16string_view(path), kestrola::os::PathAccess::write),
            error);
        GeneralCall(VQR_MAKE_DIRS, ctx, 0, 0, path.data());
    }
    if (m_nCurrentFrame == 0) return 0;
    const int32_t widget = panel ? Wid(m_nCurrentFrame).m_nParent : m_nCurrentFrame;
    SaveFrameVars(widget, operation, file || operation != 2 ? path.c_str() : nullptr, ctx, true);
    return 0;
}
