#include "sdk/vq_kept_file.h"

#include "platform/os/files.h"
#include "platform/os/save_status.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

void VQTellSaveFailure(IVQRoot* root, CVQStatus* ctx, const std::u16string& file, int32_t code) {
    if (!root || SUCCEEDED(code)) return;
    const std::string reason = kestrola::os::saveFailureReason(code);
    std::u16string format;
    if (reason == "disk full")
        format = u"Not enough space for <%s> file.";
    else if (!reason.empty())
        format = u"Cannot save <%s> file: " + kestrola::os::utf8ToUtf16(reason) + u".";
    else
        format = u"Cannot save <%s> file.";
    root->ShowMessage(format.c_str(), ctx, file.c_str(), MB_OK | MB_ICONERROR, 0, 0,
                      VQB_WIDE | VQB_TRANSLATE, 0);
}

int32_t VQWriteKeptFile(IVQRoot* root, CVQStatus* ctx, const std::filesystem::path& file,
                        std::string_view bytes) {
    const int32_t code =
        kestrola::os::saveFailureCode(kestrola::os::replaceFileAtomically(file, bytes));
    VQTellSaveFailure(root, ctx, kestrola::os::utf8ToUtf16(file.string()), code);
    return code;
}
