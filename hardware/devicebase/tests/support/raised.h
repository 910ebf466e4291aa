#pragma once
// Checks on the _com_error a device operation raises.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hardware/support/com_error.h"

namespace devicebase_testing {

// The _com_error a call raises (a test failure when it raises none).
template <class F>
_com_error Raised(F&& call) {
    try {
        call();
    } catch (const _com_error& error) {
        return error;
    }
    ADD_FAILURE() << "no exception";
    return _com_error(S_OK);
}

// True when the error's description holds the text (a message or a
// function name of its trail).
inline bool Mentions(const _com_error& error, std::u16string_view text) {
    return error.Description().find(text) != std::u16string::npos;
}

}  // namespace devicebase_testing
