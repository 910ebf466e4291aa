#include "hardware/QVHardware/usb_ccd/table_script.h"

#include <cstdlib>

#include "hardware/QVHardware/usb_ccd/oem_ccd_controller.h"

namespace {

int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool CQVTableScript::Parse(const std::string& text) {
    if (text.empty()) return false;
    m_text = text;
    m_commands.clear();
    m_values.clear();
    m_position = 0;
    while (m_position < m_text.size()) {
        const size_t u = m_text.find('U', m_position);
        if (u == std::string::npos) break;
        const std::string code = m_text.substr(u + 1, 2);
        m_position = std::min(u + 3, m_text.size());
        if (!ParseCommand(code)) return false;
    }
    return true;
}

bool CQVTableScript::Expect(char c) {
    if (m_position >= m_text.size() || m_text[m_position] != c) return false;
    ++m_position;
    return true;
}

int32_t CQVTableScript::Hex(size_t digits) {
    // A character that is no hex digit counts as -1, as the boards' tools
    // wrote it: the value is then wrong but the parse goes on.
    int32_t value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 16 + hexDigit(m_text[m_position + i]);
    m_position += digits;
    return value;
}

bool CQVTableScript::ParseValueList(int32_t kind) {
    if (!Expect('@') || !Remain(4)) return false;
    Command command{kind, Hex(4), int32_t(m_values.size()), 0};
    while (m_position < m_text.size() && m_text[m_position] == ',') {
        if (!Remain(3)) return false;
        ++m_position;
        m_values.push_back(static_cast<uint8_t>(Hex(2)));
    }
    if (!Expect(';')) return false;
    command.endValue = int32_t(m_values.size());
    m_commands.push_back(command);
    return true;
}

bool CQVTableScript::ParseCommand(const std::string& code) {
    if (code == "RT") {
        if (!Remain(7) || !Expect('@')) return false;
        const int32_t count = std::atoi(m_text.substr(m_position, 6).c_str());
        m_position += 6;
        if (!Expect(';')) return false;
        const int32_t at = int32_t(m_values.size());
        m_commands.push_back({RT, count, at, at});
        return true;
    }
    if (code == "WP") {
        if (!Expect('@') || !Remain(4)) return false;
        const int32_t address = Hex(4);
        if (!Expect(',') || !Remain(2)) return false;
        const int32_t at = int32_t(m_values.size());
        m_values.push_back(static_cast<uint8_t>(Hex(2)));
        if (!Expect(';')) return false;
        m_commands.push_back({WP, address, at, at + 1});
        return true;
    }
    if (code == "WN") return ParseValueList(WN);
    if (code == "IW") return ParseValueList(IW);
    return true;
}

HRESULT CQVTableScript::Execute() {
    if (m_commands.empty()) return E_FAIL;
    int32_t repeat = 1;
    for (const Command& c : m_commands) {
        if (c.kind == RT) {
            repeat = c.argument;
            continue;
        }
        for (int32_t r = 0; r < repeat; ++r) {
            HRESULT hr = S_OK;
            if (c.kind == IW) {
                const size_t count = size_t(c.endValue - c.firstValue);
                // A block longer than the board's is refused.
                if (count > kMaxBlock) return E_FAIL;
                hr = m_controller.WriteControllerData(
                    static_cast<uint16_t>(c.argument), m_values.data() + c.firstValue,
                    static_cast<int32_t>(count));
            } else {
                // WP fills consecutive registers when repeated; WN stays put.
                uint16_t address =
                    static_cast<uint16_t>(c.argument + (c.kind == WP ? r * (c.endValue - c.firstValue) : 0));
                for (int32_t v = c.firstValue; v < c.endValue && hr >= 0; ++v) {
                    hr = m_controller.WriteRegister(address, m_values[size_t(v)]);
                    if (c.kind == WP) ++address;
                }
            }
            if (hr < 0) return hr;
        }
        repeat = 1;
    }
    return 0;
}
