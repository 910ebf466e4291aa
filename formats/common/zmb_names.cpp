/*
 * Translates parameter names in both directions through one table, and supplies the GetInfo that
 * objects inherit unless they override it.
 */
#include "formats/common/zmb_names.h"

#include <dlfcn.h>
#include <strings.h>

#include "formats/common/zmb_object.h"

namespace {

struct NamePair {
    const char* file;
    const char* internal;
};
// Each spelling must stay unique within its column, since the first match wins. Lookups ignore
// case but return the table's spelling: "excit_line" gives "Laser".
constexpr NamePair kNamePairs[] = {{"Filtr", "Filter"},     {"Excit_Line", "Laser"},
                                   {"Time", "Exposition"},  {"Accum", "Accumulation"},
                                   {"Objectiv", "Objective"}, {"Spec.width", "Spec. width"}};

}  // namespace

bool ZMBSameName(const char* a, const char* b) {
    // strcasecmp must not be given null, so both pointers are tested first.
    return a && b && strcasecmp(a, b) == 0;
}

std::string ZMBInternalName(const std::string& fileName) {
    for (const NamePair& p : kNamePairs)
        if (ZMBSameName(fileName.c_str(), p.file)) return p.internal;
    return fileName;
}

std::string ZMBFileName(const std::string& internalName) {
    for (const NamePair& p : kNamePairs)
        if (ZMBSameName(internalName.c_str(), p.internal)) return p.file;
    return internalName;
}

HRESULT IZMBObject::GetInfo(int32_t** counters, void** module, int32_t* a, int32_t* b,
                            int32_t* c) {
    if (counters) *counters = &m_nChanges;
    if (module) {
        // The library's own handle (this code is linked into each library):
        // the host reaches the library's resources with it.
        Dl_info info{};
        // Stays null when either lookup fails, while the call still answers S_OK; callers have to
        // test it.
        void* handle = nullptr;
        if (dladdr(reinterpret_cast<void*>(&ZMBSameName), &info) && info.dli_fname) {
            // RTLD_NOLOAD only finds a library that is already loaded. The handle remains usable
            // after dlclose because the earlier load still holds the library.
            handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
            if (handle) dlclose(handle);  // NOLOAD took a reference: give it back
        }
        *module = handle;
        if (a) *a = m_aInfo[1];
        if (b) *b = m_aInfo[2];
        if (c) *c = m_aInfo[3];
    }
    return S_OK;
}
