#pragma once
// The creators of the libraries under their own names, so that a program
// can hold several libraries at once (the tests link them all); each
// library exports its creator as ZMBObjectCreator.

#include "formats/common/zmb_object.h"

HRESULT ZMBCreateDataMatrixObject(IZMBObject** out, const char* className, IZMBRoot* root);
HRESULT ZMBCreateTableObject(IZMBObject** out, const char* className, IZMBRoot* root);
HRESULT ZMBCreateOrvelleObject(IZMBObject** out, const char* className, IZMBRoot* root);
HRESULT ZMBCreateFileManagerObject(IZMBObject** out, const char* className, IZMBRoot* root);
HRESULT ZMBCreateRQXObject(IZMBObject** out, const char* className, IZMBRoot* root);

// Each library's start for a host that finds filters by connection: it keeps
// the root and connects the library's classes to their parent names.
HRESULT ZMBInitOrvelleLibrary(IZMBRoot* root);
HRESULT ZMBInitFileManagerLibrary(IZMBRoot* root);
HRESULT ZMBInitRQXLibrary(IZMBRoot* root);

// Each library's export, left out where the creators are linked together.
#ifdef ZMB_NO_EXPORT
#define ZMB_EXPORT_CREATOR(function)
#define ZMB_EXPORT_INIT(function)
#else
#define ZMB_EXPORT_CREATOR(function)                                                   \
    ZMB_LIBRARY_EXPORT HRESULT ZMBObjectCreator(IZMBObject** out, const char* className, \
                                                IZMBRoot* root) {                      \
        return function(out, className, root);                                         \
    }
#define ZMB_EXPORT_INIT(function) \
    ZMB_LIBRARY_EXPORT HRESULT ZMBInit(IZMBRoot* root) { return function(root); }
#endif
