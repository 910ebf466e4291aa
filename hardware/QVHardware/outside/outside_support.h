#pragma once
// What the controllers of outside instruments share: reading and writing
// parameter lists, texts in the C locale, a record of the trace lines a
// controller wrote (the logger itself is a sink), and the failure report of
// the family (error record filled, posted and thrown as _com_error).

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "hardware/QVHardware/parameter_list.h"
#include "hardware/support/com_error.h"
#include "hardware/support/qv_err_handler.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/variant.h"

#include "hardware/support/truncated_int.h"

namespace qvoutside {

using kestrola::com::Variant;

// A read that got no reply, a poll that did not end in time.
inline constexpr HRESULT kNoReply = static_cast<HRESULT>(0x800705B4);
// A reply that is not the answer to the request: malformed, a wrong check
// value, another request's answer.
inline constexpr HRESULT kBadReply = static_cast<HRESULT>(0x8007000D);

// The parameter as stored (empty when absent).
Variant Param(IQVParameterList* in, qvParamId id);
// The parameter changed to a double / integer / flag; `fallback` when
// absent or not convertible.
double ParamDouble(IQVParameterList* in, qvParamId id, double fallback = 0.0);
int32_t ParamLong(IQVParameterList* in, qvParamId id, int32_t fallback = 0);
bool ParamBool(IQVParameterList* in, qvParamId id, bool fallback = false);
void AddOutput(IQVParameterList* out, qvParamId id, const Variant& value);

// printf into a string, always in the C locale's number format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The standard variant-to-text conversion as a narrow text ("" for empty).
std::string VariantText(const Variant& value);
// A number as the variant-to-text conversion writes it (1200, 25.5, -5.25).
std::string NumberText(double value);
std::string Narrow(std::u16string_view text);
std::u16string Wide(std::string_view text);
// The text without its trailing CR, LF and blanks.
std::string TrimEnd(std::string text);
// Whether `text` is one decimal number and nothing else ("25.50", "-5",
// "+025.500"; no exponent, no blanks), of at most `longest` characters.
bool IsDecimalNumber(std::string_view text, size_t longest);
// Whether a reply (or its value field) is one decimal number of at most
// `longest` characters, with blanks before it and blanks, CR or LF after it.
bool IsReplyNumber(const std::string& reply, size_t longest);
using kestrola::hw::TruncInt32;
// A text VARIANT of `text`.
Variant TextVariant(std::string_view text);

// The trace lines a controller wrote, kept (the last 256) so a test can see
// them; each also goes to the controller's logger.
class TraceRecord {
public:
    void Trace(CQVLogger& logger, int32_t level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    const std::deque<std::string>& Lines() const { return m_Lines; }
    // Whether a kept line contains `text`.
    bool Contains(std::string_view text) const;
    void Clear() { m_Lines.clear(); }

private:
    std::deque<std::string> m_Lines;
};

// The check every temperature setting (a set point or a limit) passes before
// anything is sent: one that is no number (NaN or infinite) is refused. The
// text of the refusal ("The set point is no number", or for a limit "The
// temperature limit is no number"), or nullptr for a number.
const char* NoNumberRefusal(double value, bool limit);

// Fills the record (reset, status and text, function, controller) and posts
// it; a throwing record throws it as _com_error. Answers `hr` otherwise.
HRESULT PostFailure(CQVErrHandler& record, HRESULT hr, const char* text, const char* function,
                    std::u16string_view controller);
// The same for a caught _com_error.
HRESULT PostComError(CQVErrHandler& record, const _com_error& error, const char* function,
                     std::u16string_view controller);

}  // namespace qvoutside
