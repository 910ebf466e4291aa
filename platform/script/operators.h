// The language's operators on variants: promotion Integer -> Long -> Double on
// overflow, Null propagation, string and number comparison rules.
#pragma once

#include <span>

#include "platform/script/value.h"

namespace kestrola::script {

enum class BinaryOp { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, And, Or, Xor, Eqv, Imp };

Value binaryOp(BinaryOp op, const Value& a, const Value& b);

// target = target & pieces(0) & pieces(1) ... as one step: the text grows in
// place when the target alone holds it. Every operand is converted before the
// target changes, so a failure leaves it as it was.
void concatInto(Value& target, std::span<const Value> pieces);
Value negate(const Value& a);
Value logicalNot(const Value& a);

// What the compiler knows of an operand of a comparison: a literal number or
// text compares with the other operand converted to its kind.
enum CompareHint : int {
    kHintNone = 0,
    kLeftNumberLiteral = 1,
    kRightNumberLiteral = 2,
    kLeftStringLiteral = 4,
    kRightStringLiteral = 8
};

inline constexpr int kCompareNull = 2;
// -1, 0, 1, or kCompareNull when either side is Null.
int compareValues(const Value& a, const Value& b, int hints = kHintNone, bool text = false);

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };
Value compareOp(CompareOp op, const Value& a, const Value& b, int hints = kHintNone);

// `a Is b`: both must be objects.
bool sameObject(const Value& a, const Value& b);

}  // namespace kestrola::script
