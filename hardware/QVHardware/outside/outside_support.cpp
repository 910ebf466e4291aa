/*
 * Implements the helpers the outside controllers share for parameters, texts, traces and failure
 * reports. Parameter reads fall back to a caller's default instead of failing, and text helpers
 * answer with an empty string when nothing can be made of their input. Number checks work on the
 * characters alone, so a controller can reject a malformed reply before converting it. Failures go
 * through one sequence that fills the error record, posts it and hands back the status.
 */
#include "hardware/QVHardware/outside/outside_support.h"

#include <cmath>
#include <cstdio>

#include "platform/os/text.h"

namespace qvoutside {

// The status of the lookup is not looked at: a null list and a parameter that was not found both
// show up as an empty variant, which the typed readers below turn into their fallback.
Variant Param(IQVParameterList* in, qvParamId id) {
    Variant value;
    if (in) in->GetParameterById(id, value.put());
    return value;
}

double ParamDouble(IQVParameterList* in, qvParamId id, double fallback) {
    double value = fallback;
    const Variant v = Param(in, id);
    // The fallback is returned by name, not through value, because a failed conversion may already
    // have written to value.
    if (v.isEmpty() || FAILED(v.toDouble(&value))) return fallback;
    return value;
}

int32_t ParamLong(IQVParameterList* in, qvParamId id, int32_t fallback) {
    int32_t value = fallback;
    const Variant v = Param(in, id);
    if (v.isEmpty() || FAILED(v.toInt32(&value))) return fallback;
    return value;
}

bool ParamBool(IQVParameterList* in, qvParamId id, bool fallback) {
    bool value = fallback;
    const Variant v = Param(in, id);
    if (v.isEmpty() || FAILED(v.toBool(&value))) return fallback;
    return value;
}

void AddOutput(IQVParameterList* out, qvParamId id, const Variant& value) {
    if (out) out->AddParameter(value, id);
}

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    // vsnprintf returns the length the full text would have had, not what it stored. A text of 600
    // characters therefore gives n = 600, and the clamp to 511 keeps the string within the buffer.
    return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

std::string VariantText(const Variant& value) {
    if (value.isEmpty()) return {};
    std::u16string text;
    if (FAILED(value.toText(&text))) return {};
    return Narrow(text);
}

std::string NumberText(double value) {
    return VariantText(Variant(value));
}

std::string Narrow(std::u16string_view text) {
    return kestrola::os::utf16ToCp1252(text);
}

std::u16string Wide(std::string_view text) {
    return kestrola::os::cp1252ToUtf16(text);
}

std::string TrimEnd(std::string text) {
    // NUL characters at the end go as well as CR, LF and blanks. Leading blanks stay, so a caller
    // that indexes into a reply still finds its fields in place.
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == 0))
        text.pop_back();
    return text;
}

// The sign and the point count towards the longest length: "+025.500" needs 8. A point may come
// first or last, so ".5" and "5." pass, while "+." fails because at least one digit is required.
bool IsDecimalNumber(std::string_view text, size_t longest) {
    if (text.empty() || text.size() > longest) return false;
    size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

bool IsReplyNumber(const std::string& reply, size_t longest) {
    const std::string text = TrimEnd(reply);
    const size_t first = text.find_first_not_of(' ');
    // A reply of blanks alone is empty after trimming, gives npos and is refused before substr is
    // reached. The length limit applies to the number without its surrounding blanks.
    return first != std::string::npos && IsDecimalNumber(std::string_view(text).substr(first), longest);
}

Variant TextVariant(std::string_view text) {
    return Variant(std::u16string_view(Wide(text)));
}

void TraceRecord::Trace(CQVLogger& logger, int32_t level, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string line = n < 0 ? std::string() : std::string(buffer);
    // The finished line goes out through "%s", so a percent sign inside it, from an instrument's
    // reply for example, is not read as a format again.
    logger.Log(level, "%s", line.c_str());
    m_Lines.push_back(std::move(line));
    // Each call adds one line, so removing one is enough to hold the record at 256.
    if (m_Lines.size() > 256) m_Lines.pop_front();
}

bool TraceRecord::Contains(std::string_view text) const {
    for (const auto& line : m_Lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

const char* NoNumberRefusal(double value, bool limit) {
    // Covers NaN and both infinities. Range is not checked here; a finite value of any size
    // passes.
    if (std::isfinite(value)) return nullptr;
    return limit ? "The temperature limit is no number" : "The set point is no number";
}

HRESULT PostFailure(CQVErrHandler& record, HRESULT hr, const char* text, const char* function,
                    std::u16string_view controller) {
    // The reset comes first so that nothing of an earlier failure mixes with this one, and posting
    // comes last because a throwing record leaves the function there. The return is reached only
    // when posting does not throw.
    record.Reset();
    record.SetError(hr, text);
    record.AddFunctionName(function);
    record.SetControllerName(controller);
    record.PostErrorInfo();
    return hr;
}

HRESULT PostComError(CQVErrHandler& record, const _com_error& error, const char* function,
                     std::u16string_view controller) {
    record.Reset();
    record.SetFromComError(error);
    record.AddFunctionName(function);
    record.SetControllerName(controller);
    record.PostErrorInfo();
    return error.Error();
}

}  // namespace qvoutside
