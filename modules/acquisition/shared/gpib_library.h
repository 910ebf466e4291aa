#pragma once
// The NI-488.2 language interface "GPIB-32" as this folder's GPIB links call
// it: looked up by OpenDriverLibrary and loaded once, at the first call, with
// the four entry points they use (ibfindA, else ibfind). Each module keeps
// its own copy (modules hide their inline functions).

#include <mutex>

#include "modules/acquisition/shared/driver_folders.h"
#include "platform/os/dynamic_library.h"

struct GpibLibrary {
    kestrola::os::DynamicLibrary library;
    int (*find)(const char* name) = nullptr;
    int (*tmo)(int descriptor, int timeoutCode) = nullptr;
    int (*wrt)(int descriptor, const void* data, long count) = nullptr;
    int (*rd)(int descriptor, void* data, long count) = nullptr;
    // The count of bytes the last call moved, where the library exports it
    // ("user_ibcntl"); null without it.
    const long* moved = nullptr;
    // False without the library or without one of the entry points.
    bool Complete() const { return find && tmo && wrt && rd; }
};

inline GpibLibrary& GpibDriver() {
    static GpibLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!OpenDriverLibrary(lib.library, "GPIB-32")) return;
        lib.find = lib.library.function<decltype(lib.find)>("ibfindA");
        if (!lib.find) lib.find = lib.library.function<decltype(lib.find)>("ibfind");
        lib.tmo = lib.library.function<decltype(lib.tmo)>("ibtmo");
        lib.wrt = lib.library.function<decltype(lib.wrt)>("ibwrt");
        lib.rd = lib.library.function<decltype(lib.rd)>("ibrd");
        lib.moved = static_cast<const long*>(lib.library.symbol("user_ibcntl"));
    });
    return lib;
}
