#pragma once
// The system calls the V4L2 capture makes, as one table: the module uses the
// kernel's; tests put a fake device behind the same table (the library named
// by KESTROLA_VIDEO_SYSTEM_CALLS, which exports KestrolaVideoSystemCalls), so
// the real capture code runs without a camera.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

struct VQVideoSystemCalls {
    // Fills up to `max` device paths of video capture nodes (64 characters
    // each); returns how many.
    int (*listDevices)(char (*paths)[64], int max);
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
};

// The library entry a fake device exports.
extern "C" {
using VQVideoSystemCallsProc = const VQVideoSystemCalls* (*)();
}

// The kernel's calls, or the table of the library named by
// KESTROLA_VIDEO_SYSTEM_CALLS when that variable is set.
const VQVideoSystemCalls& VideoSystemCalls();
