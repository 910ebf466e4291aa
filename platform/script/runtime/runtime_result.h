#pragma once
// Results of the built-in functions. A function that can fail returns its value
// together with the script run-time error number the engine raises; nothing
// throws across this boundary.

#include <cstdint>
#include <utility>

namespace kestrola::script::runtime {

enum class RuntimeError : int32_t {
    None = 0,
    InvalidCall = 5,     // "Invalid procedure call or argument"
    Overflow = 6,        // "Overflow"
    OutOfMemory = 7,     // "Out of memory"
    TypeMismatch = 13,   // "Type mismatch"
    Interrupted = 18,    // a stop request seen inside a long operation
    OutOfStack = 28,     // "Out of stack space"
    RegexSyntax = 5017,  // "Syntax error in regular expression"
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(RuntimeError error) : error_(error) {}  // NOLINT

    bool ok() const { return error_ == RuntimeError::None; }
    RuntimeError error() const { return error_; }
    int32_t errorNumber() const { return static_cast<int32_t>(error_); }
    const T& value() const { return value_; }
    T& value() { return value_; }
    const T& operator*() const { return value_; }

private:
    T value_{};
    RuntimeError error_ = RuntimeError::None;
};

// Compare modes of InStr, StrComp, Replace, Split, Filter.
enum class CompareMode : int32_t { Binary = 0, Text = 1 };

}  // namespace kestrola::script::runtime
