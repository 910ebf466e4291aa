/*
 * Compares object identity by asking both pointers for IUnknown, since two interfaces of one
 * object may have different addresses; two nulls match, and a failed query counts as different.
 */
#include "platform/com/unknown.h"

#include "platform/com/com_ptr.h"

namespace kestrola::com {

bool isSameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ia, ib;
    if (FAILED(a->QueryInterface(IUnknown::iid, ia.putVoid()))) return false;
    if (FAILED(b->QueryInterface(IUnknown::iid, ib.putVoid()))) return false;
    return ia.get() == ib.get();
}

}  // namespace kestrola::com
