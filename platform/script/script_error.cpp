#include "platform/script/script_error.h"

#include <algorithm>
#include <iterator>

namespace kestrola::script {
namespace {

struct Message {
    int32_t number;
    const char16_t* text;
};

constexpr Message kMessages[] = {
    {3, u"Return without GoSub"},
    {kErrInvalidCall, u"Invalid procedure call or argument"},
    {kErrOverflow, u"Overflow"},
    {kErrOutOfMemory, u"Out of memory"},
    {kErrSubscript, u"Subscript out of range"},
    {kErrArrayLocked, u"This array is fixed or temporarily locked"},
    {kErrDivisionByZero, u"Division by zero"},
    {kErrTypeMismatch, u"Type mismatch"},
    {kErrOutOfString, u"Out of string space"},
    {17, u"Can't perform requested operation"},
    {kErrInterrupted, u"User interrupt occurred"},
    {kErrOutOfStack, u"Out of stack space"},
    {kErrUndefinedProc, u"Sub or Function not defined"},
    {kErrDllError, u"Error in loading DLL"},
    {kErrInternal, u"Internal error"},
    {kErrBadFileName, u"Bad file name or number"},
    {kErrFileNotFound, u"File not found"},
    {54, u"Bad file mode"},
    {55, u"File already open"},
    {57, u"Device I/O error"},
    {58, u"File already exists"},
    {61, u"Disk full"},
    {62, u"Input past end of file"},
    {67, u"Too many files"},
    {68, u"Device unavailable"},
    {70, u"Permission denied"},
    {71, u"Disk not ready"},
    {74, u"Can't rename with different drive"},
    {75, u"Path/File access error"},
    {76, u"Path not found"},
    {kErrObjectNotSet, u"Object variable not set"},
    {kErrForNotInit, u"For loop not initialized"},
    {kErrInvalidNull, u"Invalid use of Null"},
    {322, u"Can't create necessary temporary file"},
    {kErrPropertyNotFound, u"Property or method not found"},
    {kErrObjectRequired, u"Object required"},
    {kErrCantCreate, u"ActiveX component can't create object"},
    {kErrNoAutomation, u"Class doesn't support Automation"},
    {432, u"File name or class name not found during Automation operation"},
    {kErrNoSuchMember, u"Object doesn't support this property or method"},
    {440, u"Automation error"},
    {445, u"Object doesn't support this action"},
    {446, u"Object doesn't support named arguments"},
    {447, u"Object doesn't support current locale setting"},
    {kErrNamedArgs, u"Named argument not found"},
    {449, u"Argument not optional"},
    {kErrWrongArgs, u"Wrong number of arguments or invalid property assignment"},
    {kErrNotCollection, u"Object not a collection"},
    {453, u"Specified DLL function not found"},
    {455, u"Code resource lock error"},
    {457, u"This key is already associated with an element of this collection"},
    {458, u"Variable uses an Automation type not supported in VBScript"},
    {462, u"The remote server machine does not exist or is unavailable"},
    {481, u"Invalid picture"},
    {kErrUndefinedVariable, u"Variable is undefined"},
    {kErrIllegalAssignment, u"Illegal assignment"},
    {kErrNotSafe, u"Object not safe for scripting"},
    {503, u"Object not safe for initializing"},
    {504, u"Object not safe for creating"},
    {505, u"Invalid or unqualified reference"},
    {kErrClassNotDefined, u"Class not defined"},
    {507, u"An exception occurred"},
    {5016, u"Regular expression object expected"},
    {5017, u"Syntax error in regular expression"},
    {5018, u"Unexpected quantifier"},
    {5019, u"Expected ']' in regular expression"},
    {5020, u"Expected ')' in regular expression"},
    {5021, u"Invalid range in character set"},
    {kErrSyntax, u"Syntax error"},
    {kErrExpectedColon, u"Expected ':'"},
    {kErrExpectedLParen, u"Expected '('"},
    {kErrExpectedRParen, u"Expected ')'"},
    {kErrExpectedRBracket, u"Expected ']'"},
    {kErrExpectedIdentifier, u"Expected identifier"},
    {kErrExpectedEqual, u"Expected '='"},
    {kErrExpectedIf, u"Expected 'If'"},
    {kErrExpectedTo, u"Expected 'To'"},
    {kErrExpectedEnd, u"Expected 'End'"},
    {kErrExpectedFunction, u"Expected 'Function'"},
    {kErrExpectedSub, u"Expected 'Sub'"},
    {kErrExpectedThen, u"Expected 'Then'"},
    {kErrExpectedWend, u"Expected 'Wend'"},
    {kErrExpectedLoop, u"Expected 'Loop'"},
    {kErrExpectedNext, u"Expected 'Next'"},
    {kErrExpectedCase, u"Expected 'Case'"},
    {kErrExpectedSelect, u"Expected 'Select'"},
    {kErrExpectedExpression, u"Expected expression"},
    {kErrExpectedStatement, u"Expected statement"},
    {kErrExpectedEndOfStatement, u"Expected end of statement"},
    {kErrExpectedInteger, u"Expected integer constant"},
    {kErrExpectedWhileUntil, u"Expected 'While' or 'Until'"},
    {kErrExpectedWhileUntilEnd, u"Expected 'While', 'Until' or end of statement"},
    {kErrExpectedWith, u"Expected 'With'"},
    {kErrIdentifierTooLong, u"Identifier too long"},
    {kErrInvalidNumber, u"Invalid number"},
    {kErrInvalidCharacter, u"Invalid character"},
    {kErrUnterminatedString, u"Unterminated string constant"},
    {1034, u"Unterminated comment"},
    {kErrInvalidUseOfMe, u"Invalid use of 'Me' keyword"},
    {kErrLoopWithoutDo, u"'loop' without 'do'"},
    {kErrInvalidExit, u"Invalid 'exit' statement"},
    {kErrInvalidForVar, u"Invalid 'for' loop control variable"},
    {kErrNameRedefined, u"Name redefined"},
    {kErrMustBeFirst, u"Must be first statement on the line"},
    {kErrCantAssignToNonByVal, u"Cannot assign to non-ByVal argument"},
    {kErrCantUseParens, u"Cannot use parentheses when calling a Sub"},
    {kErrExpectedLiteral, u"Expected literal constant"},
    {kErrExpectedIn, u"Expected 'In'"},
    {kErrExpectedClass, u"Expected 'Class'"},
    {kErrMustBeInClass, u"Must be defined inside a Class"},
    {kErrExpectedLetSetGet, u"Expected Let or Set or Get in property declaration"},
    {kErrExpectedProperty, u"Expected 'Property'"},
    {kErrArgCountMismatch,
     u"Number of arguments must be consistent across the Property procedures"},
    {kErrMultipleDefault, u"Cannot have multiple default property/method in a Class"},
    {kErrClassInitNoArgs, u"Class initialize or terminate do not have arguments"},
    {kErrPropertyArgs, u"Property set or let must have at least one argument"},
    {kErrUnexpectedNext, u"Unexpected 'Next'"},
    {kErrDefaultOnProperty, u"'Default' must go with 'Public'"},
    {kErrDefaultOnPublic, u"'Default' can only be on Property Get"},
    {kErrUserDefined, u"Application-defined or object-defined error"},
};

}  // namespace

std::u16string errorMessage(int32_t number) {
    auto it = std::find_if(std::begin(kMessages), std::end(kMessages),
                           [number](const Message& m) { return m.number == number; });
    if (it == std::end(kMessages)) return u"Unknown runtime error";
    return it->text;
}

int32_t errorHResult(int32_t number) {
    if (number > 0 && number <= 0xFFFF) return static_cast<int32_t>(0x800A0000u | uint32_t(number));
    return number;
}

int32_t errorNumberFromHResult(int32_t hr) {
    uint32_t u = static_cast<uint32_t>(hr);
    if ((u & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(u & 0xFFFF);
    return hr;
}

}  // namespace kestrola::script
