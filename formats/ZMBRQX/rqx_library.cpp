// The export of ZMBRQX: the X-ray analyser cube filter.
#include <new>

#include "formats/ZMBRQX/rqx_filter.h"
#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_names.h"

namespace {
IZMBRoot* g_pLibraryRoot = nullptr;
}

HRESULT ZMBCreateRQXObject(IZMBObject** out, const char* className, IZMBRoot* root) {
    g_pLibraryRoot = root;
    // A null out or a name that does not match fails before *out is written, so the caller's
    // pointer keeps its old value; the root is stored even then.
    if (!out || !ZMBSameName(className, "FileFilter.RQX")) return E_FAIL;
    *out = new (std::nothrow) CZMBRQXFilter(g_pLibraryRoot);
    return *out ? S_OK : E_FAIL;
}

HRESULT ZMBInitRQXLibrary(IZMBRoot* root) {
    g_pLibraryRoot = root;
    // With a null root nothing is connected, yet the call still returns S_OK.
    if (root) root->Connect("FileManager", "FileFilter.RQX", 0, 0, 0);
    return S_OK;
}

ZMB_EXPORT_CREATOR(ZMBCreateRQXObject)
ZMB_EXPORT_INIT(ZMBInitRQXLibrary)
