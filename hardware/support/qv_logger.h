#pragma once
// The trace logger of the hardware layer. Controllers, the controller
// interface, the port object, the error record and the device components
// hand it their trace lines ("[%s] ..." with the writing function's name, at
// level 1, 200, 1200, 2200 for the command and reply trail, or 3400 for
// errors and unusual events). In this system it is a sink: every output
// operation accepts its arguments and returns, so no line leaves the process
// and the formats are never evaluated (mismatched values do no harm). The
// call sites and their texts stay so that a log can be attached here.

#include <cstdint>

class CQVLogger {
public:
    CQVLogger() = default;
    virtual ~CQVLogger() = default;

    // The run-time class name of the logger.
    virtual const char* GetRuntimeClassName() const { return "CQVLogger"; }

    // Level, source name ("[CQVControllerBase]", "[Controller Interface]") and
    // two values that every caller passes as 0.
    void Initialize(int32_t /*level*/, const char* /*source*/, int32_t /*a*/ = 0,
                    int32_t /*b*/ = 0) {}
    // The device components' form: source name ("[CQVDevice]") and options.
    void Initialize(const char* /*source*/, int32_t /*options*/ = 0) {}

    template <class... Values>
    void Log(int32_t /*level*/, const char* /*format*/, const Values&... /*values*/) {}
    template <class... Values>
    void LogWide(int32_t /*level*/, const char16_t* /*format*/, const Values&... /*values*/) {}
    // The trace entry of code that holds no logger (USB request traces).
    template <class... Values>
    static void Trace(const char* /*format*/, const Values&... /*values*/) {}

    // Stored, never consulted (a logLevel value of the device).
    void SetLogLevel(int32_t level) { m_nLogLevel = level; }
    int32_t GetLogLevel() const { return m_nLogLevel; }

    // The flag takes a 16-bit value: only the low 16 bits of `value` count.
    // Returns that 16-bit value.
    int16_t SetEnabled(int32_t value) {
        const auto low = static_cast<int16_t>(value & 0xFFFF);
        m_bEnabled = low != 0;
        return low;
    }
    bool GetEnabled() const { return m_bEnabled; }

private:
    int32_t m_nLogLevel = 0;
    bool m_bEnabled = false;
};
