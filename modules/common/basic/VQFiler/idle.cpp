/*
 * Runs the module's idle pass: a one-time volume check, then the data list on every pass. The
 * check compares SystemVolumeId with the "Volume" value among the module's locals and resets the
 * dialog path only when they differ.
 */
#include "idle.h"

#include <sys/statvfs.h>

#include <atomic>
#include <fstream>

#include "data_list.h"
#include "file_names.h"
#include "file_options.h"
#include "filer_state.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"

namespace {

std::atomic<bool> g_firstIdle{true};

}  // namespace

int32_t SystemVolumeId(const std::u16string& dataFolder) {
    // A disk serial number has no counterpart here; the machine's identity
    // together with the data folder's file system plays its part.
    std::string identity;
    std::ifstream("/etc/machine-id") >> identity;
    // The second file is read only when the first gave no text.
    if (identity.empty()) std::ifstream("/var/lib/dbus/machine-id") >> identity;
    struct statvfs info{};
    const std::filesystem::path folder =
        dataFolder.empty() ? std::filesystem::path("/") : NativePath(dataFolder);
    // If this fails, the machine's identity alone makes the ID.
    if (::statvfs(folder.c_str(), &info) == 0) identity += ":" + std::to_string(info.f_fsid);
    if (identity.empty()) return 0;
    return static_cast<int32_t>(GetHash(identity.c_str(), 1));
}

void ResetFirstIdle() {
    g_firstIdle = true;
}

int32_t FilerIdle(CVQStatus* ctx) {
    // The exchange reads and clears the flag in one step, so one pass alone gets the check until
    // ResetFirstIdle arms it again.
    if (g_firstIdle.exchange(false)) {
        const int32_t volume =
            SystemVolumeId(CurrentVars(ctx)["Info"]["DataFolder"].GetWString().c_str());
        const CVQVar stored = ModuleLocals(ctx)["Volume"];
        if (volume != static_cast<int32_t>(stored)) {
            // Storing the new ID keeps later loads from replacing a path chosen since, as long as
            // the volume stays the same.
            stored = volume;
            char16_t folder[1024] = {};
            Filer().Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
            const std::u16string samples = SlashPath(folder) + u"SAMPLES/";
            ModuleParams(ctx)["Path"] = samples.c_str();
        }
    }
    BuildDataList(ModuleDataList(), ctx);
    return 0;
}
