#pragma once
// The status of a call whose only answer is its status.

#include <type_traits>

#include "hardware/support/com_error.h"

// Runs `body`; a _com_error it raises becomes its HRESULT, reported nowhere.
// A body that answers a status has it answered; any other body answers S_OK.
template <class Body>
HRESULT ComErrorStatus(Body&& body) {
    using Answer = std::invoke_result_t<Body&>;
    static_assert(std::is_void_v<Answer> || std::is_same_v<Answer, HRESULT>,
                  "the body answers nothing or a status");
    try {
        if constexpr (std::is_void_v<Answer>) {
            body();
        } else {
            return body();
        }
    } catch (const _com_error& error) {
        return error.Error();
    }
    return S_OK;
}
