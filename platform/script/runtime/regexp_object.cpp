#include "platform/script/runtime/regexp_object.h"

namespace kestrola::script::runtime {
namespace {

using Spans = std::vector<RegexSpan>;

std::u16string_view spanText(std::u16string_view text, const RegexSpan& span) {
    if (span.start < 0) return {};
    return text.substr(static_cast<size_t>(span.start), static_cast<size_t>(span.end - span.start));
}

RegExpMatch toMatch(std::u16string_view text, const Spans& spans) {
    RegExpMatch match;
    match.firstIndex = spans[0].start;
    match.length = spans[0].end - spans[0].start;
    match.value = std::u16string(spanText(text, spans[0]));
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start < 0) {
            match.subMatches.emplace_back();
        } else {
            match.subMatches.emplace_back(std::u16string(spanText(text, spans[i])));
        }
    }
    return match;
}

// Every match in order, or only the first.
Result<std::vector<Spans>> findAll(const CompiledRegex& regex, std::u16string_view text, bool all,
                                   const RegexLimits& limits) {
    std::vector<Spans> found;
    size_t from = 0;
    while (from <= text.size()) {
        auto spans = regex.search(text, from, limits);
        if (!spans.ok()) return spans.error();
        if (!spans.value()) break;
        const Spans& hit = *spans.value();
        size_t end = static_cast<size_t>(hit[0].end);
        bool empty = hit[0].start == hit[0].end;
        found.push_back(hit);
        if (!all) break;
        from = empty ? end + 1 : end;
    }
    return found;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads a group number after '$' at r[pos]; returns the number of units used.
size_t groupReference(std::u16string_view r, size_t pos, int32_t groups, int32_t& number) {
    if (pos >= r.size() || !isDigit(r[pos])) return 0;
    int32_t one = r[pos] - u'0';
    if (pos + 1 < r.size() && isDigit(r[pos + 1])) {
        int32_t two = one * 10 + (r[pos + 1] - u'0');
        if (two >= 1 && two <= groups) {
            number = two;
            return 2;
        }
    }
    if (one >= 1 && one <= groups) {
        number = one;
        return 1;
    }
    return 0;
}

void appendReplacement(std::u16string& out, std::u16string_view r, std::u16string_view text,
                       const Spans& spans) {
    const auto& whole = spans[0];
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] != u'$' || i + 1 >= r.size()) {
            out += r[i];
            continue;
        }
        char16_t c = r[i + 1];
        int32_t number = 0;
        if (c == u'$') {
            out += u'$';
        } else if (c == u'&') {
            out += spanText(text, whole);
        } else if (c == u'`') {
            out += text.substr(0, static_cast<size_t>(whole.start));
        } else if (c == u'\'') {
            out += text.substr(static_cast<size_t>(whole.end));
        } else if (size_t used =
                       groupReference(r, i + 1, static_cast<int32_t>(spans.size()) - 1, number)) {
            out += spanText(text, spans[static_cast<size_t>(number)]);
            i += used;
            continue;
        } else {
            out += r[i];
            continue;
        }
        ++i;
    }
}

}  // namespace

void RegExp::setPattern(std::u16string pattern) {
    pattern_ = std::move(pattern);
    compiled_.reset();
}

void RegExp::setIgnoreCase(bool value) {
    flags_.ignoreCase = value;
    compiled_.reset();
}

void RegExp::setMultiline(bool value) {
    flags_.multiline = value;
    compiled_.reset();
}

Result<std::shared_ptr<const CompiledRegex>> RegExp::compiled() {
    if (!compiled_) {
        auto result = CompiledRegex::compile(pattern_, flags_);
        if (!result.ok()) return result.error();
        compiled_ = result.value();
    }
    return compiled_;
}

Result<bool> RegExp::Test(std::u16string_view text) {
    auto regex = compiled();
    if (!regex.ok()) return regex.error();
    auto found = regex.value()->search(text, 0, limits_);
    if (!found.ok()) return found.error();
    return found.value().has_value();
}

Result<std::vector<RegExpMatch>> RegExp::Execute(std::u16string_view text) {
    auto regex = compiled();
    if (!regex.ok()) return regex.error();
    auto found = findAll(*regex.value(), text, global_, limits_);
    if (!found.ok()) return found.error();
    std::vector<RegExpMatch> matches;
    for (const auto& spans : found.value()) {
        matches.push_back(toMatch(text, spans));
    }
    return matches;
}

Result<std::u16string> RegExp::Replace(std::u16string_view text, std::u16string_view replacement) {
    auto regex = compiled();
    if (!regex.ok()) return regex.error();
    auto found = findAll(*regex.value(), text, global_, limits_);
    if (!found.ok()) return found.error();
    std::u16string out;
    size_t copied = 0;
    for (const auto& spans : found.value()) {
        out += text.substr(copied, static_cast<size_t>(spans[0].start) - copied);
        appendReplacement(out, replacement, text, spans);
        copied = static_cast<size_t>(spans[0].end);
    }
    out += text.substr(copied);
    return out;
}

}  // namespace kestrola::script::runtime
