// A server library for the registration tests: its DllRegisterServer
// (left out with FAKE_SERVER_NO_EXPORT) returns FAKE_SERVER_RESULT and
// appends the current directory to the file named by
// KESTROLA_FAKE_SERVER_LOG.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) void KestrolaComAttach(void*) {}

__attribute__((visibility("default"))) int DllGetClassObject(const void*, const void*, void**) {
    return static_cast<int>(0x80040111);  // CLASS_E_CLASSNOTAVAILABLE
}

#ifndef FAKE_SERVER_NO_EXPORT
__attribute__((visibility("default"))) int DllRegisterServer() {
    if (const char* log = std::getenv("KESTROLA_FAKE_SERVER_LOG")) {
        char folder[4096] = {};
        if (::getcwd(folder, sizeof folder)) {
            if (FILE* out = std::fopen(log, "a")) {
                std::fprintf(out, "%s\n", folder);
                std::fclose(out);
            }
        }
    }
    return FAKE_SERVER_RESULT;
}
#endif
}
