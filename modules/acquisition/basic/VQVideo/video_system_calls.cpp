/*
 * Builds the table of system calls that the capture code works through. VideoSystemCalls() settles
 * on one table at its first call: the kernel's own, or one supplied by a library named in the
 * environment. Every failure on the way to that library ends in the kernel table, without a
 * message.
 */
#include "video_system_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Goes by file name alone and opens no node. An unreadable /dev gives 0 through the error code.
// The order is that of text, so video10 comes before video2, and max cuts the list after sorting.
int ListKernelDevices(char (*paths)[64], int max) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    int n = 0;
    for (const std::string& path : found) {
        if (n >= max) break;
        std::snprintf(paths[n++], 64, "%s", path.c_str());
    }
    return n;
}

// open and ioctl are variadic, so their addresses don't fit the table's pointer types; these
// wrappers do.
int KernelOpen(const char* path, int flags) {
    return ::open(path, flags);
}
int KernelIoctl(int fd, unsigned long request, void* arg) {
    int result;
    // A signal can interrupt the call before it finishes; it is then repeated, and other errors go
    // back to the caller with errno intact.
    do result = ::ioctl(fd, request, arg);
    while (result < 0 && errno == EINTR);
    return result;
}

const VQVideoSystemCalls kKernel = {ListKernelDevices, KernelOpen, ::close, KernelIoctl,
                                    ::mmap,            ::munmap,   ::poll};

const VQVideoSystemCalls& Choose() {
    const char* library = std::getenv("KESTROLA_VIDEO_SYSTEM_CALLS");
    if (!library || !*library) return kKernel;
    // The handle is never closed, because the returned table and its functions live in that
    // library.
    void* handle = ::dlopen(library, RTLD_NOW);
    auto proc = handle ? reinterpret_cast<VQVideoSystemCallsProc>(
                             ::dlsym(handle, "KestrolaVideoSystemCalls"))
                       : nullptr;
    const VQVideoSystemCalls* calls = proc ? proc() : nullptr;
    return calls ? *calls : kKernel;
}

}  // namespace

const VQVideoSystemCalls& VideoSystemCalls() {
    // Initialised once, even with several threads calling; later changes to the environment
    // variable have no effect.
    static const VQVideoSystemCalls& calls = Choose();
    return calls;
}
