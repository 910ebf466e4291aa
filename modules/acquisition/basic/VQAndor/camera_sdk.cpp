// The camera SDK library "atmcd32d": opened by absolute path from the driver
// folders, its 56 entry points bound all or none, and the guarded call.

#include <filesystem>
#include <cstdio>

#include "camera.h"
#include "modules/acquisition/shared/driver_folders.h"

namespace camera {

// Finds the camera library and guards the calls made to it. LoadAndorDriver walks the
// DriverFolders list, where a given load folder comes first and the subfolder of each base goes
// before the base itself; the first library that opens decides the result. The bound entries stay
// in c.sdk until UnloadDriver, and Guarded turns the answers of calls made through them into pass
// or fail.
std::vector<std::string> DriverFolders(bool intensified, const std::string& loadFolder) {
    const char* own = intensified ? "iCCD/Drivers" : "Andor SOLIS/Drivers";
    std::vector<std::string> folders;
    if (!loadFolder.empty()) folders.push_back(loadFolder);
    for (const std::string& base : AcquisitionDriverFolders()) {
        folders.push_back((std::filesystem::path(base) / own).string());
        folders.push_back(base);
    }
    return folders;
}

void UnloadDriver(CVQCamera& c) {
    // The pointers are cleared before the library they point into is closed.
    c.sdk = CVQCameraSdk{};
    c.library.close();
}

bool LoadAndorDriver(CVQCamera& c, bool intensified, const std::string& loadFolder) {
    for (const std::string& folder : DriverFolders(intensified, loadFolder)) {
        for (const char* file : {"atmcd32d.so", "libatmcd32d.so"}) {
            const std::filesystem::path path = std::filesystem::path(folder) / file;
            if (!path.is_absolute() || !std::filesystem::is_regular_file(path)) continue;
            if (!c.library.open(path)) continue;
            // Filled aside and copied to c.sdk only when complete, so a failed attempt leaves the
            // table there untouched.
            CVQCameraSdk bound;
            bool whole = true;
#define CAMERA_SDK_BIND(name, type)                                 \
    bound.name = c.library.function<CVQCameraSdk::name##Fn>(#name);                   \
    whole = whole && bound.name != nullptr;
            CAMERA_SDK_ENTRIES(CAMERA_SDK_BIND)
#undef CAMERA_SDK_BIND
            if (whole) {
                c.sdk = bound;
                return true;
            }
            c.library.close();  // never a partial binding
            return false;
        }
    }
    return false;
}

bool Guarded(CVQCamera& c, uint32_t result, const char* call, CVQStatus* ctx) {
    const bool passed = result == static_cast<uint32_t>(kSdkSuccess);
    const bool let = c.passOnce;
    // Cleared by a success as well, so the flag that ApplyCameraSettings leaves set covers just
    // the next guarded call.
    c.passOnce = false;
    if (passed) return true;
    if (let) {
        // Passed on by the flag, but not lost.
        char text[160];
        std::snprintf(text, sizeof text, "%s answered %u (passed)", call, result);
        TraceEntry(text);
        if (IVQRoot* root = Root()) root->ReportError(kSource, static_cast<int32_t>(result), text, 0, 0, ctx, VQE_WARNING);
        return true;
    }
    Report(static_cast<int32_t>(result), call, ctx);
    return false;
}

}  // namespace camera
