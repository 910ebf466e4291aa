#include "platform/os/wide_format.h"

#include <locale.h>
#include <clocale>
#include <cstdio>
#include <string_view>

#include "platform/os/text.h"

namespace kestrola::os {

namespace {

enum class Width { none, hh, h, l32, ll, size, longDouble };

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    Width length = Width::none;
    bool forceNarrow = false;
    bool forceWide = false;
    char conversion = 0;
};

// The "C" numeric locale for this thread while a number is printed.
class CLocaleScope {
public:
    CLocaleScope() {
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        previous_ = cLocale ? uselocale(cLocale) : nullptr;
    }
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

std::string printfNumber(const std::string& spec, auto value) {
    CLocaleScope scope;
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string numberSpec(const Spec& s, const char* lengthText) {
    std::string out = "%" + s.flags;
    if (s.width >= 0) out += std::to_string(s.width);
    if (s.precision >= 0) out += "." + std::to_string(s.precision);
    out += lengthText;
    out += s.conversion;
    return out;
}

template <typename Char>
class Formatter {
public:
    using String = std::basic_string<Char>;

    Formatter(const Char* fmt, va_list args) : fmt_(fmt) { va_copy(args_, args); }
    ~Formatter() { va_end(args_); }
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    String run() {
        if (fmt_ == nullptr) return out_;
        for (const Char* p = fmt_; *p != 0;) {
            if (*p != '%') {
                out_ += *p++;
                continue;
            }
            p = conversion(p);
        }
        return out_;
    }

private:
    static constexpr bool kWide = sizeof(Char) == 2;

    // Handles the conversion starting at the '%' at p; returns what follows it.
    const Char* conversion(const Char* start) {
        const Char* p = start + 1;
        Spec s;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#') {
            if (s.flags.find(static_cast<char>(*p)) == std::string::npos) {
                s.flags += static_cast<char>(*p);
            }
            ++p;
        }
        p = readWidth(p, s);
        if (*p == '.') {
            ++p;
            p = readPrecision(p, s);
        }
        p = readLength(p, s);
        if (*p == 0) {
            out_.append(start, p);
            return p;
        }
        s.conversion = static_cast<char>(*p);
        if (!emit(s)) out_.append(start, p + 1);
        return p + 1;
    }

    const Char* readWidth(const Char* p, Spec& s) {
        if (*p == '*') {
            const int w = va_arg(args_, int);
            if (w < 0) {
                if (s.flags.find('-') == std::string::npos) s.flags += '-';
                s.width = w == INT32_MIN ? 0 : -w;
            } else {
                s.width = w;
            }
            return p + 1;
        }
        return readNumber(p, s.width);
    }

    const Char* readPrecision(const Char* p, Spec& s) {
        if (*p == '*') {
            const int v = va_arg(args_, int);
            s.precision = v < 0 ? -1 : v;
            return p + 1;
        }
        s.precision = 0;
        return readNumber(p, s.precision);
    }

    static const Char* readNumber(const Char* p, int& value) {
        if (*p < '0' || *p > '9') return p;
        long long v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v < 100000) v = v * 10 + (*p - '0');
            ++p;
        }
        value = static_cast<int>(v);
        return p;
    }

    static const Char* readLength(const Char* p, Spec& s) {
        auto at = [&](const char* text) {
            for (size_t i = 0; text[i] != 0; ++i) {
                if (p[i] != static_cast<Char>(text[i])) return false;
            }
            return true;
        };
        if (at("I64")) return s.length = Width::ll, p + 3;
        if (at("I32")) return s.length = Width::l32, p + 3;
        if (at("hh")) return s.length = Width::hh, p + 2;
        if (at("ll")) return s.length = Width::ll, p + 2;
        switch (*p) {
            case 'h':
                s.length = Width::h, s.forceNarrow = true;
                return p + 1;
            case 'l':
                s.length = Width::l32, s.forceWide = true;
                return p + 1;
            case 'w':
                s.forceWide = true;
                return p + 1;
            case 'I':
            case 'z':
            case 'j':
            case 't':
                s.length = Width::size;
                return p + 1;
            case 'L':
                s.length = Width::longDouble;
                return p + 1;
            default:
                return p;
        }
    }

    bool emit(const Spec& s) {
        switch (s.conversion) {
            case '%':
                out_ += '%';
                return true;
            case 'd':
            case 'i':
                appendAscii(printfNumber(numberSpec(s, "ll"), signedArg(s)));
                return true;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                appendAscii(printfNumber(numberSpec(s, "ll"), unsignedArg(s)));
                return true;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                appendFloat(s);
                return true;
            case 'p':
                appendPointer(s);
                return true;
            case 's':
            case 'S':
                appendText(s, isWideConversion(s));
                return true;
            case 'c':
            case 'C':
                appendChar(s, isWideConversion(s));
                return true;
            default:
                return false;
        }
    }

    bool isWideConversion(const Spec& s) const {
        if (s.forceNarrow) return false;
        if (s.forceWide) return true;
        const bool upper = s.conversion == 'S' || s.conversion == 'C';
        return kWide != upper;
    }

    long long signedArg(const Spec& s) {
        switch (s.length) {
            case Width::ll:
                return va_arg(args_, long long);
            case Width::size:
                return static_cast<long long>(va_arg(args_, intptr_t));
            case Width::hh:
                return static_cast<signed char>(va_arg(args_, int));
            case Width::h:
                return static_cast<short>(va_arg(args_, int));
            default:
                return va_arg(args_, int);
        }
    }

    unsigned long long unsignedArg(const Spec& s) {
        switch (s.length) {
            case Width::ll:
                return va_arg(args_, unsigned long long);
            case Width::size:
                return va_arg(args_, size_t);
            case Width::hh:
                return static_cast<unsigned char>(va_arg(args_, unsigned));
            case Width::h:
                return static_cast<unsigned short>(va_arg(args_, unsigned));
            default:
                return va_arg(args_, unsigned);
        }
    }

    void appendFloat(const Spec& s) {
        if (s.length == Width::longDouble) {
            appendAscii(printfNumber(numberSpec(s, "L"), va_arg(args_, long double)));
        } else {
            appendAscii(printfNumber(numberSpec(s, ""), va_arg(args_, double)));
        }
    }

    void appendPointer(const Spec& s) {
        const auto value = reinterpret_cast<uintptr_t>(va_arg(args_, void*));
        const std::string digits = printfNumber("%016llX", static_cast<unsigned long long>(value));
        pad(String(digits.begin(), digits.end()), s);
    }

    void appendText(const Spec& s, bool wideArgument) {
        String text;
        if (wideArgument) {
            const auto* arg = va_arg(args_, const char16_t*);
            text = arg == nullptr ? nullText() : fromWide(withinPrecision(arg, s));
        } else {
            const auto* arg = va_arg(args_, const char*);
            text = arg == nullptr ? nullText() : fromNarrow(withinPrecision(arg, s));
        }
        pad(text, s);
    }

    // A %s argument up to its end or its first `precision` characters.
    template <class ArgChar>
    static std::basic_string_view<ArgChar> withinPrecision(const ArgChar* arg, const Spec& s) {
        size_t n = 0;
        while (arg[n] != 0 && (s.precision < 0 || n < static_cast<size_t>(s.precision))) ++n;
        return {arg, n};
    }

    void appendChar(const Spec& s, bool wideArgument) {
        const int value = va_arg(args_, int);
        String text;
        if (wideArgument) {
            const char16_t u = static_cast<char16_t>(value);
            text = fromWide(std::u16string_view(&u, 1));
        } else {
            const char c = static_cast<char>(value);
            text = fromNarrow(std::string_view(&c, 1));
        }
        pad(text, s);
    }

    String nullText() const {
        const std::string_view n = "(null)";
        return String(n.begin(), n.end());
    }

    static String fromWide(std::u16string_view text) {
        if constexpr (kWide) {
            return String(text);
        } else {
            return utf16ToCp1252(text);
        }
    }

    static String fromNarrow(std::string_view text) {
        if constexpr (kWide) {
            return cp1252ToUtf16(text);
        } else {
            return String(text);
        }
    }

    void pad(const String& text, const Spec& s) {
        const size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
        const size_t fill = width > text.size() ? width - text.size() : 0;
        const bool left = s.flags.find('-') != std::string::npos;
        if (!left) out_.append(fill, static_cast<Char>(' '));
        out_ += text;
        if (left) out_.append(fill, static_cast<Char>(' '));
    }

    void appendAscii(const std::string& text) {
        for (char c : text) out_ += static_cast<Char>(static_cast<unsigned char>(c));
    }

    const Char* fmt_;
    va_list args_;
    String out_;
};

}  // namespace

std::u16string vformatW(const char16_t* fmt, va_list args) {
    return Formatter<char16_t>(fmt, args).run();
}

std::u16string formatW(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::u16string out = vformatW(fmt, args);
    va_end(args);
    return out;
}

std::string vformatA(const char* fmt, va_list args) {
    return Formatter<char>(fmt, args).run();
}

std::string formatA(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformatA(fmt, args);
    va_end(args);
    return out;
}

}  // namespace kestrola::os
