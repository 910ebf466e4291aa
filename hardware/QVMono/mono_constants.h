#pragma once
// Values the monochromator component shares between its driver, its tables,
// its emulation and its COM class.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Unset wavelength, turret position, shutter state or laser line.
inline constexpr int32_t kMonoUnsetInt = -99999;
inline constexpr double kMonoUnset = -99999.0;
// Open limits.
inline constexpr double kMonoOpenLimit = 1e24;

// The table sizes: three turret places, six slit locations, two shutters
// (front, side), two mirrors (entrance, exit).
inline constexpr int32_t kMonoMaxGratings = 3;
inline constexpr int32_t kMonoSlitCount = 6;
inline constexpr int32_t kMonoShutterCount = 2;
inline constexpr int32_t kMonoMirrorCount = 2;

// Database ids of the two halves of the two integrated double
// monochromators: every move is sent, layouts apply.
inline bool IsIntegratedDoubleMono(int32_t dbId) {
    return dbId >= 70 && dbId <= 73;
}

// The busy polls: the pause between two polls and how long a wait for the
// drive and the accessories may last before it fails as a time-out.
inline constexpr std::chrono::milliseconds kMonoBusyPollPause{5};
inline constexpr std::chrono::milliseconds kMonoBusyWaitLimit{120000};

inline constexpr const char16_t* kMonoProgId = u"QVMono.Monochromator";
inline constexpr const char16_t* kMonoDBSubFolder = u"\\Common\\QV Components\\Monos\\QVMono";
inline constexpr const char16_t* kMonoDBFileName = u"qvAllMonos.ini";
inline constexpr const char16_t* kSlitDBFileName = u"qvAllSlits.ini";
// The installation root when the registry names none: the folder of the
// install tree that holds the staged component databases.
inline constexpr const char16_t* kMonoDefaultRoot = u"Register\\Acquisition";

// A number as the registry and the databases store it ('.' separator; a ','
// that a local form wrote is read alike). Leading blanks are skipped and the
// conversion stops at the first character that cannot continue the number;
// no number gives `fallback`.
double MonoParseNumber(std::u16string_view text, double fallback = 0.0);
// Whether the whole text is one number as MonoParseNumber reads it (blanks
// around it allowed): "12x", "abc", an empty text and
// an infinity or not-a-number are not.
bool MonoIsNumber(std::u16string_view text);
// Leading blanks skipped, digits up to the first other character (atoi);
// a number past the 32-bit range gives the bound it passed.
int32_t MonoParseInteger(std::u16string_view text);
// A number as a 32-bit integer: truncated toward zero, held to the
// integer's range; not a number gives 0.
int32_t MonoWholeNumber(double number);
// The number as the registry stores it: '.' separator, whatever the locale.
std::u16string MonoFormatNumber(double value, const char* format = "%.10g");
