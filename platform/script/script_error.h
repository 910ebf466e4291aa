// Run-time and compile errors of the language, with their numbers and texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrola::script {

enum ErrorCode : int32_t {
    kErrInvalidCall = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscript = 9,
    kErrArrayLocked = 10,
    kErrDivisionByZero = 11,
    kErrTypeMismatch = 13,
    kErrOutOfString = 14,
    kErrInterrupted = 18,
    kErrOutOfStack = 28,
    kErrUndefinedProc = 35,
    kErrDllError = 48,
    kErrInternal = 51,
    kErrBadFileName = 52,
    kErrFileNotFound = 53,
    kErrObjectNotSet = 91,
    kErrForNotInit = 92,
    kErrInvalidNull = 94,
    kErrCantCreate = 429,
    kErrNoAutomation = 430,
    kErrNoSuchMember = 438,
    kErrWrongArgs = 450,
    kErrNotCollection = 451,
    kErrObjectRequired = 424,
    kErrNamedArgs = 448,
    kErrPropertyNotFound = 423,
    kErrUndefinedVariable = 500,
    kErrIllegalAssignment = 501,
    kErrNotSafe = 502,
    kErrClassNotDefined = 506,
    kErrSyntax = 1002,
    kErrExpectedColon = 1003,
    kErrExpectedLParen = 1005,
    kErrExpectedRParen = 1006,
    kErrExpectedRBracket = 1007,
    kErrExpectedIdentifier = 1010,
    kErrExpectedEqual = 1011,
    kErrExpectedIf = 1012,
    kErrExpectedTo = 1013,
    kErrExpectedEnd = 1014,
    kErrExpectedFunction = 1015,
    kErrExpectedSub = 1016,
    kErrExpectedThen = 1017,
    kErrExpectedWend = 1018,
    kErrExpectedLoop = 1019,
    kErrExpectedNext = 1020,
    kErrExpectedCase = 1021,
    kErrExpectedSelect = 1022,
    kErrExpectedExpression = 1023,
    kErrExpectedStatement = 1024,
    kErrExpectedEndOfStatement = 1025,
    kErrExpectedInteger = 1026,
    kErrExpectedWhileUntil = 1027,
    kErrExpectedWhileUntilEnd = 1028,
    kErrExpectedWith = 1029,
    kErrIdentifierTooLong = 1030,
    kErrInvalidNumber = 1031,
    kErrInvalidCharacter = 1032,
    kErrUnterminatedString = 1033,
    kErrInvalidUseOfMe = 1037,
    kErrLoopWithoutDo = 1038,
    kErrInvalidExit = 1039,
    kErrInvalidForVar = 1040,
    kErrNameRedefined = 1041,
    kErrMustBeFirst = 1042,
    kErrCantAssignToNonByVal = 1043,
    kErrCantUseParens = 1044,
    kErrExpectedLiteral = 1045,
    kErrExpectedIn = 1046,
    kErrExpectedClass = 1047,
    kErrMustBeInClass = 1048,
    kErrExpectedLetSetGet = 1049,
    kErrExpectedProperty = 1050,
    kErrArgCountMismatch = 1051,
    kErrMultipleDefault = 1052,
    kErrClassInitNoArgs = 1053,
    kErrPropertyArgs = 1054,
    kErrUnexpectedNext = 1055,
    kErrDefaultOnProperty = 1057,
    kErrDefaultOnPublic = 1058,
    kErrUserDefined = 32811,
};

// The message of a language error number; "Unknown runtime error" for others.
std::u16string errorMessage(int32_t number);

// The source of errors the engine raises itself (Err.Source and the error record),
// and of those it reports when a text does not compile.
inline constexpr const char16_t* kRuntimeErrorSource = u"Script runtime error";
inline constexpr const char16_t* kCompileErrorSource = u"Script compilation error";

// A failure inside a script: raised by the run time, by Err.Raise and by objects.
struct ScriptError : std::exception {
    ScriptError(int32_t n, std::u16string desc = {}, std::u16string src = {})
        : number(n), description(std::move(desc)), source(std::move(src)) {
        if (description.empty()) description = errorMessage(n);
    }
    const char* what() const noexcept override { return "script error"; }

    int32_t number;
    std::u16string description;
    std::u16string source;
    std::u16string helpFile;
    int32_t helpContext = 0;
    // Where it happened, filled in by the innermost statement that saw it.
    bool located = false;
    int32_t line = 0;    // zero-based, counted from the text's start line
    int32_t column = 0;  // zero-based
    int32_t sourceId = -1;
};

// A stop request: unwinds the whole run, never caught by On Error Resume Next.
struct ScriptAbort : std::exception {
    const char* what() const noexcept override { return "script stopped"; }
};

// The HRESULT form of an error number: language errors are 0x800A0000 | n.
int32_t errorHResult(int32_t number);
// The number Err.Number shows for an HRESULT from an object.
int32_t errorNumberFromHResult(int32_t hr);

}  // namespace kestrola::script
