#pragma once
// The status of a call whose only answer is its status.

#include "hardware/support/com_error.h"

// Runs `body`; a _com_error it raises becomes its HRESULT, reported nowhere.
template <class Body>
HRESULT ComErrorStatus(Body&& body) {
    try {
        body();
    } catch (const _com_error& error) {
        return error.Error();
    }
    return S_OK;
}
