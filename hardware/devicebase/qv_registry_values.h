#pragma once
// Typed values in a device component's registry key. Numbers are REG_DWORD
// (4 bytes); texts and formatted numbers are REG_SZ stored with twice their
// character count and no terminating zero, as the configuration wizard and
// the configuration browser expect. Narrow texts are in the system code page.
// The write functions return the registry's result; the read functions never
// fail (a missing number is 0, a missing text empty).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/registry.h"

// The components' root below HKEY_LOCAL_MACHINE.
inline constexpr const char16_t* kQVComponentsRoot = u"SOFTWARE\\Tarvek Ulmen\\Components";

// An open key, closed when it goes.
class CQVRegKey {
public:
    CQVRegKey() = default;
    explicit CQVRegKey(HKEY key) : m_Key(key) {}
    ~CQVRegKey() { Close(); }
    CQVRegKey(CQVRegKey&& other) noexcept : m_Key(std::exchange(other.m_Key, 0)) {}
    CQVRegKey& operator=(CQVRegKey&& other) noexcept {
        if (this != &other) {
            Close();
            m_Key = std::exchange(other.m_Key, 0);
        }
        return *this;
    }
    CQVRegKey(const CQVRegKey&) = delete;
    CQVRegKey& operator=(const CQVRegKey&) = delete;

    HKEY Get() const { return m_Key; }
    explicit operator bool() const { return m_Key != 0; }
    // For an out-parameter: closes what is held.
    HKEY* Put() {
        Close();
        return &m_Key;
    }
    void Close() {
        if (m_Key) kestrola::os::regCloseKey(std::exchange(m_Key, 0));
    }

private:
    HKEY m_Key = 0;
};

LSTATUS WriteRegistryDword(HKEY key, const char16_t* name, uint32_t value);
// Ten significant digits in the general format ("0.5", "1234.5678", "1e-005").
LSTATUS WriteRegistryDoubleText(HKEY key, const char16_t* name, double value);
LSTATUS WriteRegistryText(HKEY key, const char16_t* name, std::string_view text);
LSTATUS WriteRegistryWideText(HKEY key, const char16_t* name, std::u16string_view text);

uint32_t ReadRegistryDword(HKEY key, const char16_t* name);
// The text read as a number ('.' decimal point); 0 when missing or no number.
double ReadRegistryDouble(HKEY key, const char16_t* name);
std::string ReadRegistryText(HKEY key, const char16_t* name);

// For settings that keep their value when the registry has none.
std::optional<uint32_t> QueryRegistryDword(HKEY key, const char16_t* name);
std::optional<std::u16string> QueryRegistryWideText(HKEY key, const char16_t* name);

// The general format with ten significant digits and the three-digit exponent
// the stored values use.
std::string FormatRegistryDouble(double value);
