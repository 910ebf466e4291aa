#pragma once
// Sets one environment variable for a scope and restores it afterwards.

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrola::testing {

class ScopedVariable {
public:
    // A null value unsets the variable for the scope.
    ScopedVariable(const char* name, const char* value) : m_Name(name) {
        if (const char* old = std::getenv(name)) m_Old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_Old)
            ::setenv(m_Name.c_str(), m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};

}  // namespace kestrola::testing
