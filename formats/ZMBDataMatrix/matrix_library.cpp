// The export of ZMBDataMatrix: the one class "DataMatrix".
#include <new>

#include "formats/ZMBDataMatrix/data_matrix.h"
#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_names.h"

namespace {
IZMBRoot* g_pLibraryRoot = nullptr;
}

HRESULT ZMBCreateDataMatrixObject(IZMBObject** out, const char* className,
                                            IZMBRoot* root) {
    g_pLibraryRoot = root;
    // Both tests come before the allocation, so a null out or another class name fails without
    // making an object, and *out then keeps what the caller had in it.
    if (!out || !ZMBSameName(className, "DataMatrix")) return E_FAIL;
    *out = new (std::nothrow) CZMBDataMatrix(g_pLibraryRoot);
    return *out ? S_OK : E_FAIL;
}

ZMB_EXPORT_CREATOR(ZMBCreateDataMatrixObject)
