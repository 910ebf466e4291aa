// The dispatch loop. Operand stack slots above the top are always Empty, so a
// push is an assignment into an empty slot and a pop a move out of it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/script/builtins.h"
#include "platform/script/convert.h"
#include "platform/script/interpreter.h"
#include "platform/script/operators.h"
#include "platform/script/script_objects.h"

namespace kestrola::script {
namespace {

// Appends a name to an error text, so that base "X" and name "foo" give "X: 'foo'". Callers pass
// the spelled form of the name, not the form used for lookups.
std::u16string quoted(const std::u16string& base, const std::u16string& name) {
    return base + u": '" + name + u"'";
}

// The condition rule behind OpJumpFalse and OpJumpTrue. A reference is followed first. Null counts
// as false here instead of reaching toBool, so an If on Null takes its Else branch.
bool truth(const Value& v) {
    const Value& t = v.target();
    if (t.vt() == kVtBoolean) return t.asBoolean();
    if (t.isNull()) return false;
    return toBool(t);
}

// Integer and Long operands of + - * without leaving the fast path.
inline bool smallInts(const Value& a, const Value& b, int64_t& x, int64_t& y, bool& longRank) {
    // The subtypes are read without following references, so a ByRef value fails the test and goes
    // to the general operators. On false x, y and longRank are not set, and callers must not read
    // them. The operands are widened to 64 bits so that no sum, difference or product of two Longs
    // can overflow: the largest product is 2^62.
    uint16_t ta = a.vt(), tb = b.vt();
    if ((ta != kVtInteger && ta != kVtLong) || (tb != kVtInteger && tb != kVtLong)) return false;
    x = ta == kVtInteger ? a.asInteger() : a.asLong();
    y = tb == kVtInteger ? b.asInteger() : b.asLong();
    longRank = ta == kVtLong || tb == kVtLong;
    return true;
}

// Writes the result in place: building a temporary and moving it costs more than the addition.
[[gnu::always_inline]] inline void storeInt(Value& dst, int64_t r, bool longRank) {
    // With two Integers, 32767 + 1 gives the Long 32768; 2147483647 + 1 gives a Double. A Long
    // operand keeps the result at least a Long, so Long 5 + Integer 1 is the Long 6 although it
    // would fit an Integer.
    if (!longRank && r >= -32768 && r <= 32767)
        dst.setInteger(int16_t(r));
    else if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
        dst.setLong(int32_t(r));
    else
        dst.setDouble(double(r));
}

// Double with Integer, Long or Double operands (at least one Double).
inline bool doubles(const Value& a, const Value& b, double& x, double& y) {
    // Two whole numbers are turned down here even for division, which leaves them to binaryOp. If
    // the second operand has another subtype, x may already be written when this returns false, so
    // x and y count only on true.
    uint16_t ta = a.vt(), tb = b.vt();
    if (ta != kVtDouble && tb != kVtDouble) return false;
    auto get = [](const Value& v, uint16_t t, double& out) {
        if (t == kVtDouble)
            out = v.asDouble();
        else if (t == kVtLong)
            out = v.asLong();
        else if (t == kVtInteger)
            out = v.asInteger();
        else
            return false;
        return true;
    };
    return get(a, ta, x) && get(b, tb, y);
}

// Tells whether a For loop is past its limit, without changing the counter. The test is strict, so
// the turn where the counter equals the limit still runs. A step of zero counts as upward: 1 To 5
// Step 0 goes on, 5 To 1 Step 0 ends at once.
bool forDone(const Value& counter, const Value& limit, const Value& step) {
    int64_t c, l;
    bool lr;
    bool up;
    const Value& st = step;
    if (st.vt() == kVtInteger)
        up = st.asInteger() >= 0;
    else if (st.vt() == kVtLong)
        up = st.asLong() >= 0;
    else
        up = toDouble(st) >= 0;
    // Whole numbers are compared directly. Other pairs, such as an Integer counter with a Double
    // limit, go through compareValues, of which just the sign is used.
    if (smallInts(counter, limit, c, l, lr)) return up ? c > l : c < l;
    int r = compareValues(counter, limit);
    return up ? r > 0 : r < 0;
}

// Whether subtypes are all Integer or Long, in one comparison.
template <typename... T>
constexpr bool allIntTypes(T... t) {
    // The subtraction maps Integer to 0 and Long to 1. Subtypes below Integer wrap round to large
    // 16-bit numbers and those above Long give 2 or more, so the OR of the results is at most 1
    // exactly when no subtype falls outside the pair. This holds because the two constants are
    // adjacent, which the assertion checks.
    static_assert(kVtLong == kVtInteger + 1);
    return (uint16_t(t - kVtInteger) | ...) <= 1;
}

// Whether a subtype is Integer, Long or Double.
constexpr bool isRealType(uint16_t t) {
    // One bit for each accepted subtype. The t < 16 test must come first: it keeps the shift
    // within the width of the mask and turns away references, whose subtype has the 0x4000 bit
    // set.
    constexpr unsigned kReal = 1u << kVtInteger | 1u << kVtLong | 1u << kVtDouble;
    return t < 16 && ((kReal >> t) & 1u);
}

// An Integer, Long or Double as a double.
inline double realOf(const Value& v) {
    // Both readings of the value are taken before the subtype picks one, and the other is dropped.
    // The caller must have checked with isRealType first, as any other subtype would come out as a
    // meaningless number.
    double d = v.asDouble();
    double n = v.asIntegerOrLong();
    return v.vt() == kVtDouble ? d : n;
}

// Thrown out of line, so the hot paths need no stack frame for them.
[[noreturn, gnu::cold, gnu::noinline]] void throwOverflow() {
    throw ScriptError(kErrOverflow);
}
[[noreturn, gnu::cold, gnu::noinline]] void throwAbort() {
    throw ScriptAbort();
}

// An integer result by the rank of its operands: Integer when both were
// Integer and it fits, else Long when it fits, else Double.
[[gnu::always_inline]] inline void storeRanked(Value& c, int64_t v, bool bothInteger) {
    // Differs from storeInt in that the overwrite calls release nothing. The destination must
    // therefore hold a number or Empty, which callers check before they get here.
    if (bothInteger && v >= -32768 && v <= 32767)
        c.overwriteInteger(int16_t(v));
    else if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        [[likely]]
        c.overwriteLong(int32_t(v));
    else
        c.overwriteDouble(double(v));
}

// c = a op b for + - * on Integer, Long and Double, by the rules of the
// general operators: Integer and Long widen on overflow (Integer to Long,
// Long to Double), a Double result must be finite. False, with nothing
// changed, when the operands need those general operators; c holds no text,
// array, object or reference.
[[gnu::always_inline]] inline bool arithOn(const Value& a, const Value& b, Value& c, int32_t op) {
    // Both operands are read into x and y before c is written, so c may be the same variable as a
    // or b, as in i = i + 1. A reference fails the subtype tests and gives false, which lets the
    // caller decide whether to follow it.
    const uint16_t ta = a.vt(), tb = b.vt();
    if (allIntTypes(ta, tb)) {
        int64_t x = a.asIntegerOrLong(), y = b.asIntegerOrLong();
        int64_t v = op == int32_t(BinaryOp::Add)   ? x + y
                    : op == int32_t(BinaryOp::Sub) ? x - y
                                                   : x * y;
        // The OR of the two subtypes equals Integer only if both are Integer; a Long on either
        // side changes it. It is one comparison in place of two.
        storeRanked(c, v, (ta | tb) == kVtInteger);
        return true;
    }
    // a Double with an Integer, Long or Double
    double x, y;
    if (ta == kVtDouble) {
        x = a.asDouble();
        if (tb == kVtDouble)
            y = b.asDouble();
        else if (allIntTypes(tb)) [[likely]]
            y = b.asIntegerOrLong();
        else
            return false;
    } else if (tb == kVtDouble && allIntTypes(ta)) {
        x = a.asIntegerOrLong();
        y = b.asDouble();
    } else {
        return false;
    }
    // An operator that is neither Add nor Sub is taken as a multiplication, so this function must
    // not be given division or any other operator.
    double d = op == int32_t(BinaryOp::Add) ? x + y : op == int32_t(BinaryOp::Sub) ? x - y : x * y;
    // 1E308 * 10 would be infinite and raises an overflow error instead. The check stands before
    // the write, so the destination variable keeps its old value when the error is thrown.
    if (!std::isfinite(d)) [[unlikely]]
        throwOverflow();
    c.overwriteDouble(d);
    return true;
}

// The same through ByRef parameters: the variables they stand for.
[[gnu::noinline]] bool arithThroughRefs(Value* locals, const int32_t* o) {
    Value& a = localAt(locals, o[0]);
    Value& b = localAt(locals, o[1]);
    Value& c = localAt(locals, o[3]);
    // Tests all three subtypes for the reference bit at once. With no reference among them there
    // is nothing new to try, since arithOn has already been refused on the same values, and the
    // caller goes to the general rules.
    if (!((a.vt() | b.vt() | c.vt()) & 0x4000)) return false;
    Value& ct = c.target();
    // The target of c is overwritten without a release, so it must be plain before arithOn may
    // write to it. The operands need no such test because arithOn checks their subtypes itself.
    return ct.plain() && arithOn(a.target(), b.target(), ct, o[2]);
}

// OpArithLocals from its operands; a number or Empty in c is replaced
// without a release. References are looked at only when the subtypes fail.
[[gnu::always_inline]] inline bool hotArith(Value* locals, const int32_t* o) {
    // The operand words are o[0] and o[1] for the two sources, o[2] for the operator and o[3] for
    // the destination. The test against kVtString also turns away a destination that is a
    // reference, since the reference bit makes its subtype larger than that.
    Value& c = localAt(locals, o[3]);
    if (c.vt() < kVtString && arithOn(localAt(locals, o[0]), localAt(locals, o[1]), c, o[2]))
        [[likely]]
        return true;
    return arithThroughRefs(locals, o);
}

// What one attempt at a loop step did. kLoopGeneral means the counter is unchanged and the step is
// still to be made. For the other two the counter has been stepped, and the loop is either past
// its limit or due another turn.
enum LoopStep { kLoopGeneral, kLoopDone, kLoopAgain };

// The step of OpForNextLocal on Integer, Long and Double counters; the
// general rules where its operands are anything else.
[[gnu::always_inline]] inline LoopStep hotForNext(Value* locals, const int32_t* ip,
                                                  const std::atomic<bool>& stop) {
    // The instruction is five words: the opcode, the slots of counter, limit and step, then the
    // address of the body. The last word is not read here, so the caller makes the jump.
    Value* varp = &localAt(locals, ip[1]);
    const Value& limit = localAt(locals, ip[2]);
    const Value& step = localAt(locals, ip[3]);
    uint16_t tv = varp->vt();
    const uint16_t ts = step.vt(), tl = limit.vt();
    // Only the counter is followed through a reference. It has to be the variable itself that is
    // stepped, because the body reads it by the same route.
    if (tv & 0x4000) [[unlikely]] {
        // a ByRef parameter as the counter
        varp = &varp->target();
        tv = varp->vt();
    }
    Value& var = *varp;
    if (allIntTypes(tv, ts, tl)) [[likely]] {
        // The stop request is read before the counter changes. Since a loop passes here once a
        // turn, this is what lets a host interrupt a loop whose body has no statement instruction.
        if (stop.load(std::memory_order_relaxed)) throwAbort();
        int64_t y = step.asIntegerOrLong();
        int64_t next = var.asIntegerOrLong() + y;
        int64_t l = limit.asIntegerOrLong();
        // The rank comes from counter and step alone, not from the limit. For i = 32767 To 32767
        // with Integer bounds steps to 32768, which is stored as a Long and ends the loop, so i is
        // left at 32768.
        storeRanked(var, next, (tv | ts) == kVtInteger);
        return (y >= 0 ? next > l : next < l) ? kLoopDone : kLoopAgain;
    }
    // fractional steps: the counter is a Double from the first step on
    if (!(tv == kVtDouble || ts == kVtDouble) || !isRealType(tv) || !isRealType(ts) ||
        !isRealType(tl)) [[unlikely]]
        return kLoopGeneral;
    if (stop.load(std::memory_order_relaxed)) throwAbort();
    // Reached when counter or step is a Double and all three are numbers. With 1 To 2 Step 0.5 the
    // counter takes 1.5, 2 and 2.5, and the last ends the loop. An Integer counter and step with a
    // Double limit went to the general rules above, because there the counter has to stay a whole
    // number.
    double y = realOf(step);
    double next = realOf(var) + y;
    double l = realOf(limit);
    // Checked before the write, so a counter that would become infinite raises the error with its
    // last finite value still in place.
    if (!std::isfinite(next)) [[unlikely]]
        throwOverflow();
    var.overwriteDouble(next);
    return (y >= 0 ? next > l : next < l) ? kLoopDone : kLoopAgain;
}

// Tells the caller how far the current turn got. After kTurnsStatement the statement has not run
// and must be run once; after kTurnsCounter it has run and only the step is missing. Mixing the
// two up would run a statement twice or skip it.
enum TurnsEnd { kTurnsDone, kTurnsStatement, kTurnsCounter };

// The turns of a one-statement loop whose limit and step are Integer or
// Long (fixed for the loop's life: they live in slots of their own) and
// whose counter is a local of its own: the operator, the direction and the
// limit are known here, so a turn is the statement's arithmetic and one
// step. Ends when the loop is done, before a statement whose operands need
// the general rules, or after a statement that left the counter other than
// an Integer or a Long.
template <int32_t Op, bool Up>
TurnsEnd intCountedTurns(Value* locals, int32_t a, int32_t b, int32_t c, Value& var, int64_t step,
                         int64_t limit, bool stepInteger, const std::atomic<bool>& stop) {
    // Entered just after the counter was stepped to a turn that is still to run, which is why the
    // statement comes first and the step second.
    for (;;) {
        Value& to = localAt(locals, c);
        if (!(to.vt() < kVtString && arithOn(localAt(locals, a), localAt(locals, b), to, Op)))
            [[unlikely]]
            return kTurnsStatement;
        // The counter's subtype is read again each turn, since two things can change it: the step
        // may have widened it from Integer to Long, and the statement may have the counter as its
        // own destination and leave a Double there.
        const uint16_t tv = var.vt();
        if (!allIntTypes(tv)) [[unlikely]]
            return kTurnsCounter;
        if (stop.load(std::memory_order_relaxed)) [[unlikely]]
            throwAbort();
        const int64_t next = var.asIntegerOrLong() + step;
        storeRanked(var, next, stepInteger && tv == kVtInteger);
        // The test uses the 64-bit sum, not the stored value, and Up is a template constant, so a
        // single comparison is left in each turn.
        if (Up ? next > limit : next < limit) return kTurnsDone;
    }
}

template <int32_t Op>
TurnsEnd intCountedTurnsOf(Value* locals, int32_t a, int32_t b, int32_t c, Value& var, int64_t step,
                           int64_t limit, bool stepInteger, const std::atomic<bool>& stop) {
    // The direction is settled once for the whole loop. Zero goes with the upward loops, as in
    // forDone and hotForNext; the three must agree, or a loop would end differently depending on
    // which path ran it.
    return step >= 0
               ? intCountedTurns<Op, true>(locals, a, b, c, var, step, limit, stepInteger, stop)
               : intCountedTurns<Op, false>(locals, a, b, c, var, step, limit, stepInteger, stop);
}

// intCountedTurns for the operator op.
TurnsEnd intCountedTurnsFor(int32_t op, Value* locals, int32_t a, int32_t b, int32_t c, Value& var,
                            int64_t step, int64_t limit, bool stepInteger,
                            const std::atomic<bool>& stop) {
    // Turns the run-time operator into a template argument, so the choice is made once and not on
    // each turn. The default case multiplies, which matches how arithOn treats an operator that is
    // neither Add nor Sub.
    switch (op) {
        case int32_t(BinaryOp::Add):
            return intCountedTurnsOf<int32_t(BinaryOp::Add)>(locals, a, b, c, var, step, limit,
                                                             stepInteger, stop);
        case int32_t(BinaryOp::Sub):
            return intCountedTurnsOf<int32_t(BinaryOp::Sub)>(locals, a, b, c, var, step, limit,
                                                             stepInteger, stop);
        default:
            return intCountedTurnsOf<int32_t(BinaryOp::Mul)>(locals, a, b, c, var, step, limit,
                                                             stepInteger, stop);
    }
}

}  // namespace

// Kept apart from runLoop so that its few variables stay in registers: runLoop
// is large enough that the compiler keeps its own on the stack. Each
// instruction jumps to the next one's code through its own branch, which the
// processor predicts far better than one shared switch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
[[gnu::noinline]] const int32_t* Interpreter::runHot(Frame& f, const int32_t* ip) {
    // in the order of Op, eight a row: OpStmt, OpJump (32), OpArithLocals (49),
    // OpStmtArithLocals and OpForNextLocal; every other one leaves
    // clang-format off
    static void* const kHandlers[] = {
        &&stmt, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave,  // 0
        &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave,  // 8
        &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave,  // 16
        &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave,  // 24
        &&jump, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave,  // 32
        &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave, &&leave,  // 40
        &&leave, &&arith, &&stmtArith, &&forNextLocal,  // 48
    };
    // clang-format on
    static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == size_t(OpCount));
    // The table is indexed by the raw opcode, so a position has to match the instruction's number.
    // Adding or moving an instruction in Op breaks the build here until the table follows; without
    // these checks a jump would land in the wrong handler.
    static_assert(OpStmt == 0 && OpJump == 32 && OpArithLocals == 49 && OpStmtArithLocals == 50 &&
                  OpForNextLocal == 51);
    const int32_t* const code = f.proc->code.data();
    Value* const locals = f.locals;
    const std::atomic<bool>& stop = stopRequested;
#define KESTROLA_NEXT() goto* kHandlers[*ip]
    KESTROLA_NEXT();
stmt:
    // The statement is recorded before anything in it can throw, so that the frame names the right
    // statement when an error is handled.
    f.stmt = ip[1];
    ip += 2;
    if (stop.load(std::memory_order_relaxed)) throwAbort();
    KESTROLA_NEXT();
jump : {
    int32_t target = ip[1];
    // A jump to itself or backwards checks for a stop request, and a forward one does not. Any
    // endless loop has to jump backwards somewhere, so it still meets the check.
    if (target <= int32_t(ip - code) && stop.load(std::memory_order_relaxed)) throwAbort();
    ip = code + target;
    KESTROLA_NEXT();
}
stmtArith:
    f.stmt = ip[1];
    // On failure ip still points at this instruction and no variable has changed. The caller can
    // run the whole instruction again by the general rules; setting f.stmt a second time makes no
    // difference.
    if (!hotArith(locals, ip + 2)) [[unlikely]]
        return ip;
    ip += 6;
    KESTROLA_NEXT();
arith:
    if (!hotArith(locals, ip + 1)) [[unlikely]]
        return ip;
    ip += 5;
    KESTROLA_NEXT();
forNextLocal:
    switch (hotForNext(locals, ip, stop)) {
        case kLoopDone:
            ip += 5;
            KESTROLA_NEXT();
        case kLoopAgain: {
            const int32_t* const body = code + ip[4];
            // The body is a single statement when it starts with a six-word OpStmtArithLocals that
            // ends exactly where this instruction begins. For example, a body at word 20 with its
            // OpForNextLocal at word 26 qualifies; one more instruction between them would not.
            if (*body == OpStmtArithLocals && body + 6 == ip) goto oneStatementLoop;
            ip = body;
            KESTROLA_NEXT();
        }
        default:
            return ip;
    }
oneStatementLoop : {
    // A loop whose body is that one statement, as the two handlers run it,
    // with its operands held across the turns.
    const int32_t* const body = code + ip[4];
    // The words of both instructions are copied into variables of this block, so the turns need
    // not read them from the code again. The copy in loop keeps the instruction's layout because
    // hotForNext expects it.
    const int32_t stmt = body[1];
    const int32_t a = body[2], b = body[3], op = body[4], c = body[5];
    const int32_t loop[5] = {ip[0], ip[1], ip[2], ip[3], ip[4]};
    {
        // Integer or Long bounds and a counter of its own: the turns by
        // themselves, until they end or something needs the general rules.
        Value& var = localAt(locals, loop[1]);
        const Value& limit = localAt(locals, loop[2]);
        const Value& step = localAt(locals, loop[3]);
        // Checked once, as the statement has no way to change the limit or step slots. The counter
        // itself is not tested here: one that is a reference or a Double runs its statement, then
        // comes back as kTurnsCounter and carries on in the slower loop below.
        if (allIntTypes(limit.vt(), step.vt())) {
            // One assignment is enough for all the turns, since they run the same statement.
            f.stmt = stmt;
            switch (intCountedTurnsFor(op, locals, a, b, c, var, step.asIntegerOrLong(),
                                       limit.asIntegerOrLong(), step.vt() == kVtInteger, stop)) {
                case kTurnsDone:
                    ip += 5;
                    KESTROLA_NEXT();
                case kTurnsCounter:
                    // the statement ran: the general step, then the loop below
                    switch (hotForNext(locals, loop, stop)) {
                        case kLoopDone:
                            ip += 5;
                            KESTROLA_NEXT();
                        case kLoopAgain:
                            break;
                        // The statement has already run, so the address of the loop instruction is
                        // returned and not that of the body. The caller then makes just the
                        // missing step.
                        default:
                            return ip;
                    }
                    break;
                // The statement has not run. The loop below begins with it and this time also
                // looks through references, which intCountedTurns does not do.
                case kTurnsStatement:
                    break;
            }
        }
    }
    // The same turns for counters that are references or Doubles and for statements on ByRef
    // parameters. It starts with the statement, because on the way in the counter has been stepped
    // and the turn is still owed.
    for (;;) {
        f.stmt = stmt;
        // hotArith, its operands at hand
        Value& to = localAt(locals, c);
        // If both attempts fail, the address of the body is returned, so the caller runs this
        // statement by the general rules and then meets the loop instruction again. No step is
        // lost or repeated.
        if (!(to.vt() < kVtString && arithOn(localAt(locals, a), localAt(locals, b), to, op)) &&
            !arithThroughRefs(locals, body + 2)) [[unlikely]]
            return body;
        switch (hotForNext(locals, loop, stop)) {
            case kLoopDone:
                ip += 5;
                KESTROLA_NEXT();
            case kLoopAgain:
                continue;
            default:
                return ip;
        }
    }
}
// The returned address is that of an instruction that has not run. The handlers here neither push
// nor pop operands, so the caller's operand stack is as it was.
leave:
    return ip;
#undef KESTROLA_NEXT
}
#pragma GCC diagnostic pop

// Where a loop goes back to its start: a body that begins with hot
// instructions runs on in runHot, for as long as they follow each other.
[[gnu::always_inline]] inline const int32_t* Interpreter::enterLoop(Frame& f,
                                                                    const int32_t* start) {
    // The range test in the next step treats three opcodes as one run, so they must stay adjacent.
    // Subtracting as unsigned makes smaller opcodes wrap to large numbers: a body that starts with
    // OpStmt is not sent to runHot and goes back to the caller unchanged.
    static_assert(OpStmtArithLocals == OpArithLocals + 1 && OpForNextLocal == OpArithLocals + 2);
    if (uint32_t(*start - OpArithLocals) <= 2) return runHot(f, start);
    return start;
}

// The handler lives outside the loop so that the loop's variables stay in registers.
void Interpreter::execute(Frame& f) {
    // Runs the frame from its first instruction. After an error that handleError accepts, the loop
    // enters runLoop again at the address it gave, with a new try around it. If handleError
    // rethrows, the error leaves this method and the frame ends.
    int32_t pc = 0;
    for (;;) {
        try {
            runLoop(f, pc);
            return;
        } catch (ScriptError& e) {
            pc = handleError(f, e);
        } catch (...) {
            // Whatever is not a ScriptError cannot be resumed by the script. The operands are
            // still cleared before it passes on, so that the frames below find the stack slots
            // above them Empty.
            clearOperands(f);
            throw;
        }
    }
}

// Used when an exception has cut runLoop short and its own stack pointer is lost. It therefore
// clears the whole range the frame could have used instead of stopping at the top. Clearing a slot
// that is already Empty does nothing, and the second bound keeps the range inside the stack.
void Interpreter::clearOperands(Frame& f) {
    // no operand stack is deeper than its procedure has instruction words
    Value* end = std::min(f.stackBase + f.proc->code.size(), stackEnd_);
    for (Value* v = f.stackBase; v < end; ++v) v->clear();
    sp_ = f.stackBase;
}

// The instructions that find names, index values or reach objects: rarer and
// slower than the others, they run out of the dispatch loop. Each takes its
// operands off sp and pushes its result there; runLoop steps past it.

void Interpreter::loadName(Frame& f, const int32_t* ip, Value*& sp) {
    // An unknown name is an error only under Option Explicit; otherwise r stays Empty and is
    // pushed as the value of the name. The error shows the name as spelled in the source, while
    // the lookup uses the other form.
    const Procedure* const p = f.proc;
    NameBinding b;
    Value r;
    if (lookupName(&f, p->names[size_t(ip[1])], b))
        readBinding(b, r);
    else if (p->optionExplicit)
        throw ScriptError(kErrUndefinedVariable, quoted(errorMessage(kErrUndefinedVariable),
                                                        p->spelledNames[size_t(ip[1])]));
    *sp++ = std::move(r);
}

// There are three outcomes. A name that stands for a procedure cannot be assigned. A member of a
// named item becomes a property put. A variable, or a name that was not found at all, gets its
// destination from variable().
void Interpreter::storeName(Frame& f, const int32_t* ip, Value*& sp) {
    const Procedure* const p = f.proc;
    const std::u16string& n = p->names[size_t(ip[1])];
    NameBinding b;
    if (lookupName(&f, n, b) && !b.variable) {
        if (!b.owner)
            throw ScriptError(kErrIllegalAssignment, quoted(errorMessage(kErrIllegalAssignment),
                                                            p->spelledNames[size_t(ip[1])]));
        // The value stays in its stack slot while the property runs, because the argument span
        // points at that slot. It is cleared after the call returns.
        Value r;
        b.owner->invoke(b.memberId,
                        ip[2] == kStoreSet ? InvokeKind::PropertyPutRef : InvokeKind::PropertyPut,
                        std::span<Value>(sp - 1, 1), r);
        (--sp)->clear();
    } else {
        Value* dest = variable(f, kVarName, ip[1]);
        // The name may reach a global that was added after this code was compiled, so the constant
        // flag has to be checked at run time. It is tested before the value is moved off the
        // stack.
        auto it = globalIndex.find(n);
        if (it != globalIndex.end() && globalConst[size_t(it->second)])
            throw ScriptError(kErrIllegalAssignment);
        assignTo(*dest, std::move(*--sp), ip[2]);
    }
}

// Pushes something to be passed ByRef. A variable, or a name not found, gives a reference to its
// slot. A procedure or a member of a named item has no slot to refer to, so it is read and its
// value is pushed.
void Interpreter::refName(Frame& f, const int32_t* ip, Value*& sp) {
    const Procedure* const p = f.proc;
    NameBinding b;
    if (lookupName(&f, p->names[size_t(ip[1])], b) && !b.variable) {
        Value r;
        readBinding(b, r);
        *sp++ = std::move(r);
    } else {
        *sp++ = Value::ref(variable(f, kVarName, ip[1]));
    }
}

// Pushes a reference to an array element. If the base is not an array, as in f(x), it is called or
// indexed through callValue and the result is pushed by value.
void Interpreter::refIndex(Frame& /*f*/, const int32_t* ip, Value*& sp) {
    int32_t argc = ip[1];
    Value* base = sp - argc - 1;
    Value& t = base->target();
    Value r;
    if (t.isArray()) {
        std::vector<int32_t> idx(static_cast<size_t>(argc));
        // All indexes are converted before the array pointer is taken, so whatever a conversion
        // does is over by the time the pointer is used.
        for (int32_t i = 0; i < argc; ++i) idx[size_t(i)] = toLong(base[1 + i]);
        ArrayData* a = t.uniqueArray();
        int64_t off = a->offset(idx);
        if (off < 0) throw ScriptError(kErrSubscript);
        // The reference carries the array and the position in it, not a bare address. This is how
        // later stores can tell which array an element belongs to.
        r = Value::elemRef(a, size_t(off));
    } else {
        callValue(t, std::span<Value>(base + 1, size_t(argc)), true, r);
    }
    popOperands(sp, argc + 1);
    *sp++ = std::move(r);
}

// The arguments are used where they lie on the stack, with no copy, so they must stay there until
// the call returns. A result is pushed only if the code asked for one. Unlike loadName, an unknown
// name is an error here even without Option Explicit.
void Interpreter::callName(Frame& f, const int32_t* ip, Value*& sp) {
    const Procedure* const p = f.proc;
    const std::u16string& n = p->names[size_t(ip[1])];
    const std::u16string& spelled = p->spelledNames[size_t(ip[1])];
    int32_t argc = ip[2];
    bool want = ip[3] != 0;
    std::span<Value> args(sp - argc, size_t(argc));
    NameBinding b;
    Value r;
    if (!lookupName(&f, n, b))
        throw ScriptError(kErrTypeMismatch, quoted(errorMessage(kErrTypeMismatch), spelled));
    callBinding(b, args, want, r);
    popOperands(sp, argc);
    if (want) *sp++ = std::move(r);
}

// The object lies below its arguments. With two arguments and sp at slot 10, the object is slot 7,
// the arguments are slots 8 and 9, and the result goes to slot 10. The object comes in separately
// because the caller decides whether it has to be held during the call.
[[gnu::always_inline]] inline void Interpreter::memberCallOn(Frame& f, const int32_t* ip,
                                                            Value*& sp, const Value& obj) {
    const Procedure* const p = f.proc;
    const std::u16string& n = p->names[size_t(ip[1])];
    const std::u16string& spelled = p->spelledNames[size_t(ip[1])];
    int32_t argc = ip[2];
    bool want = (ip[3] & kMemberWant) != 0;
    Value* base = sp - argc - 1;
    // A value that is no object and an object variable set to Nothing give the same error, with
    // the member's name in it.
    if (!obj.isObject() || !obj.asObject())
        throw ScriptError(kErrObjectRequired, quoted(errorMessage(kErrObjectRequired), spelled));
    ScriptObject* o = obj.asObject();
    // The result goes to the empty slot above the operands, kept from the
    // frames the call may run: it moves down once they are popped (after a
    // failure the frame's operands are cleared whole).
    Value& r = *sp;
    // Without this, frames started by the call would begin at the result slot and write over the
    // result.
    sp_ = sp + 1;
    std::span<Value> args(base + 1, size_t(argc));
    InvokeKind kind = want ? InvokeKind::MethodOrGet : InvokeKind::Method;
    // An object calling a member on itself goes through invokeMember, where its private members
    // count. All others use the remembered member id and skip the search by name.
    if (o != f.me) {
        // The call site keeps the id it found on the object it called last.
        std::vector<MemberSite>& sites = p->memberSites;
        // There is one entry for each name of the procedure, so calls of the same member name
        // share it. The table is sized on first use.
        if (sites.size() != p->names.size()) sites.resize(p->names.size());
        MemberSite& site = sites[size_t(ip[1])];
        // The serial tells whether this is the object called last. Calling one object repeatedly
        // in a loop searches its members once; switching between two objects searches every time.
        // A member that is not found throws before the entry is replaced, so a failed search
        // leaves the old one valid.
        if (site.serial != o->serial()) {
            const int32_t id = o->memberId(n);
            if (id == ScriptObject::kUnknownMember)
                throw ScriptError(kErrNoSuchMember,
                                  quoted(errorMessage(kErrNoSuchMember), spelled));
            site = MemberSite{o->serial(), id};
        }
        o->invoke(site.id, kind, args, r);
    } else {
        invokeMember(f.me, o, n, spelled, kind, args, r);
    }
    // After this sp is back at the object's old slot, while r still names the slot above the
    // arguments. The two are at least one slot apart, so the result can move down, or be cleared
    // if nobody wants it.
    popOperands(sp, argc + 1);
    if (want)
        (sp++)->moveIntoEmpty(r);
    else
        r.clear();
}

void Interpreter::memberCall(Frame& f, const int32_t* ip, Value*& sp) {
    Value* base = sp - ip[2] - 1;
    // An object on the operand stack stays there, held, until the operands
    // are popped; one reached through a reference is held here, since the
    // call may assign its variable, unless that variable is a constant.
    if (base->isRef() && !(ip[3] & kMemberOfConstant)) [[unlikely]] {
        Value held = base->target();
        memberCallOn(f, ip, sp, held);
        return;
    }
    memberCallOn(f, ip, sp, base->target());
}

// The stack holds the target, the indexes and then the new value. For a(1, 2) = 5, base is a,
// base[1] and base[2] are the indexes and sp[-1] is 5. A value that is not an array is treated as
// an object with a default property.
void Interpreter::assignIndex(Frame& /*f*/, const int32_t* ip, Value*& sp) {
    int32_t argc = ip[1];
    int32_t mode = ip[2];
    Value* base = sp - argc - 2;
    Value& t = base->target();
    if (t.isArray()) {
        std::vector<int32_t> idx(static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i) idx[size_t(i)] = toLong(base[1 + i]);
        // In a(0)(1) = a the target is an element of the very array being stored. The value is
        // replaced by what detachedFrom gives for that outer array, and this has to happen before
        // the target is made unique and written to.
        if (base->vt() == kVtElemRef && sp[-1].target().isArray())
            sp[-1] = detachedFrom(sp[-1].target(), base->asElemRef()->array);
        ArrayData* a = t.uniqueArray();
        int64_t off = a->offset(idx);
        if (off < 0) throw ScriptError(kErrSubscript);
        assignTo(a->items[size_t(off)], std::move(sp[-1]), mode);
    } else if (t.isObject() && t.asObject()) {
        // A copy keeps the object alive through the call, since its property code may assign the
        // variable it was reached through. The span takes one more than argc, so the new value
        // follows the indexes as the last argument.
        Value obj = t;
        Value r;
        obj.asObject()->invoke(
            ScriptObject::kDefaultMember,
            mode == kStoreSet ? InvokeKind::PropertyPutRef : InvokeKind::PropertyPut,
            std::span<Value>(base + 1, size_t(argc + 1)), r);
    } else if (t.isObject()) {
        throw ScriptError(kErrObjectNotSet);
    } else {
        throw ScriptError(kErrTypeMismatch);
    }
    popOperands(sp, argc + 2);
}

void Interpreter::assignMember(Frame& f, const int32_t* ip, Value*& sp) {
    const Procedure* const p = f.proc;
    const std::u16string& n = p->names[size_t(ip[1])];
    const std::u16string& spelled = p->spelledNames[size_t(ip[1])];
    int32_t argc = ip[2];
    int32_t mode = ip[3];
    Value* base = sp - argc - 2;
    // The copy holds the object until the assignment is done, even if the property code replaces
    // the variable it came from.
    Value obj = base->target();
    if (!obj.isObject() || !obj.asObject())
        throw ScriptError(kErrObjectRequired, quoted(errorMessage(kErrObjectRequired), spelled));
    // Set needs an object on the right, so Set o.p = 5 fails here, before the object is called.
    if (mode == kStoreSet && !sp[-1].target().isObject()) throw ScriptError(kErrObjectRequired);
    if (mode == kStoreLet && sp[-1].isObject()) {
        // a Let of an object passes its value unless the property takes objects
    }
    ScriptObject* o = obj.asObject();
    InvokeKind kind = mode == kStoreSet ? InvokeKind::PropertyPutRef : InvokeKind::PropertyPut;
    Value r;
    std::span<Value> args(base + 1, size_t(argc + 1));
    invokeMember(f.me, o, n, spelled, kind, args, r);
    popOperands(sp, argc + 2);
}

// Prepares For Each by collecting the items into an iterator, kept in the local slot ip[1], where
// OpForEachNext finds it. An object set to Nothing and a value that cannot be enumerated give
// different errors.
void Interpreter::forEachInit(Frame& f, const int32_t* ip, Value*& sp) {
    Value c = std::move(*--sp);
    const Value& t = c.target();
    std::vector<Value> items;
    if (t.isArray()) {
        // The list of items is copied, so the loop runs over the array as it was at the start.
        // Elements assigned or dimensions changed in the body do not alter which items follow.
        items = t.asArray()->items;
    } else if (t.isObject() && t.asObject()) {
        if (!t.asObject()->enumerate(items)) throw ScriptError(kErrNotCollection);
    } else if (t.isObject()) {
        throw ScriptError(kErrObjectRequired);
    } else {
        throw ScriptError(kErrNotCollection);
    }
    f.locals[ip[1]] = Value::iterator(std::move(items));
}

// A fixed array keeps its size and has its items emptied; a dynamic one is replaced by an array
// without dimensions. The lock is tested before either, so a locked array is left untouched.
void Interpreter::eraseArray(Frame& f, const int32_t* ip, Value*& /*sp*/) {
    Value* var = variable(f, ip[1], ip[2]);
    if (!var->isArray()) throw ScriptError(kErrTypeMismatch);
    ArrayData* a = var->asArray();
    if (a->locks > 0) throw ScriptError(kErrArrayLocked);
    if (a->fixed) {
        // The array is made this variable's own before its items are cleared. Otherwise another
        // variable sharing the same data would lose its items as well.
        a = var->uniqueArray();
        for (auto& item : a->items) item.clear();
    } else {
        *var = Value::array(ArrayData::create({}));
    }
}

// The procedure is reached by its index, fixed at compile time, and runs without an object. The
// result goes to r first because the slot it will be pushed to is still taken by the arguments, if
// there are any.
void Interpreter::callProc(Frame& /*f*/, const int32_t* ip, Value*& sp) {
    int32_t argc = ip[2];
    Procedure* proc = procTable[size_t(ip[1])];
    Value r;
    callProcedure(proc, nullptr, std::span<Value>(sp - argc, size_t(argc)), r);
    popOperands(sp, argc);
    if (ip[3]) *sp++ = std::move(r);
}

void Interpreter::callBuiltin(Frame& /*f*/, const int32_t* ip, Value*& sp) {
    int32_t argc = ip[2];
    Value r;
    builtinAt(ip[1]).fn(*this, std::span<Value>(sp - argc, size_t(argc)), r);
    popOperands(sp, argc);
    if (ip[3]) *sp++ = std::move(r);
}

// Calls a member of the running object's own class by id. The final true lets private members be
// called.
void Interpreter::callMethod(Frame& f, const int32_t* ip, Value*& sp) {
    int32_t argc = ip[2];
    bool want = ip[3] != 0;
    Value r;
    invokeClassMember(f.me, ip[1], want ? InvokeKind::MethodOrGet : InvokeKind::Method,
                      std::span<Value>(sp - argc, size_t(argc)), r, true);
    popOperands(sp, argc);
    if (want) *sp++ = std::move(r);
}

// Handles x(i) where it is not known until run time whether x is an array, an object or something
// else; callValue decides. The flag is off when the result is not used, and then nothing is
// pushed.
void Interpreter::indexValue(Frame& /*f*/, const int32_t* ip, Value*& sp) {
    int32_t argc = ip[1];
    bool want = ip[2] != 0;
    Value* base = sp - argc - 1;
    Value r;
    callValue(*base, std::span<Value>(base + 1, size_t(argc)), want, r);
    popOperands(sp, argc + 1);
    if (want) *sp++ = std::move(r);
}

void Interpreter::dimArrayAt(Frame& f, const int32_t* ip, Value*& sp) {
    int32_t n = ip[3];
    Value* var = variable(f, ip[1], ip[2]);
    dimArray(*var, std::span<Value>(sp - n, size_t(n)));
    popOperands(sp, n);
}

// The dimensions lie on the stack as n values, and ip[4] tells whether the existing items are to
// be preserved.
void Interpreter::redimAt(Frame& f, const int32_t* ip, Value*& sp) {
    int32_t n = ip[3];
    Value* var = variable(f, ip[1], ip[2]);
    redim(*var, std::span<Value>(sp - n, size_t(n)), ip[4] != 0);
    popOperands(sp, n);
}

// Clears from the top down. Moving the pointer alone would not do: pushes assign into slots they
// take to be Empty and release nothing there.
inline void Interpreter::popOperands(Value*& sp, int32_t argc) {
    for (int32_t i = 0; i < argc; ++i) (--sp)->clear();
}

// Runs instructions from startPc until OpReturn or an exception. The stack starts at its base even
// when resuming after an error, which is right because the operands were cleared on the way.
// Helpers take sp by reference and leave it adjusted, but each case moves ip itself, by the
// instruction's length.
void Interpreter::runLoop(Frame& f, int32_t startPc) {
    Procedure* const p = f.proc;
    const int32_t* const code = p->code.data();
    const Value* const consts = p->constants.data();
    Value* const locals = f.locals;
    Value* sp = f.stackBase;
    const int32_t* ip = code + startPc;
    auto popArgs = [&](int32_t argc) {
        for (int32_t i = 0; i < argc; ++i) (--sp)->clear();
    };
    auto checkStop = [&]() {
        if (stopRequested.load(std::memory_order_relaxed)) throw ScriptAbort();
    };
    for (;;) {
        {
            {
                // Nearly every instruction may run script code (a default property, a
                // Class_Terminate when a value is released): whatever runs then must
                // place its frame above this one's operands, the ones in use included.
                sp_ = sp;
                switch (*ip) {
                    case OpStmt:
                        f.stmt = ip[1];
                        ip += 2;
                        checkStop();
                        break;
                    case OpPushConst:
                        (sp++)->copyIntoEmpty(consts[ip[1]]);
                        ip += 2;
                        break;
                    case OpPushEmpty:
                        // The slot above the top is already Empty, so moving the pointer is the
                        // whole push.
                        ++sp;
                        ip += 1;
                        break;
                    case OpPushMissing:
                        *sp++ = Value::missing();
                        ip += 1;
                        break;
                    case OpPushMe:
                        *sp++ = Value::object(f.me);
                        ip += 1;
                        break;
                    case OpPop:
                        (--sp)->clear();
                        ip += 1;
                        break;
                    // Only locals can be references, through ByRef parameters, so they are
                    // followed here. Globals and fields are read directly.
                    case OpLoadLocal:
                        (sp++)->copyIntoEmpty(locals[ip[1]].target());
                        ip += 2;
                        break;
                    case OpLoadGlobal:
                        (sp++)->copyIntoEmpty(globals[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpLoadField:
                        (sp++)->copyIntoEmpty(f.me->fields()[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpLoadName:
                        loadName(f, ip, sp);
                        ip += 2;
                        break;
                    case OpStoreLocal: {
                        Value& v = *--sp;
                        Value& slot = locals[ip[1]];
                        Value& dest = slot.target();
                        // a Let of a plain value needs none of the checks
                        if (ip[2] == kStoreLet && (v.vt() < kVtString || v.vt() == kVtBoolean)) {
                            dest = std::move(v);
                        } else {
                            // Applies when a ByRef parameter stands for an array element and an
                            // array is being stored in it. That value may be the array the element
                            // belongs to, so it is detached first, as in assignIndex.
                            if (slot.vt() == kVtElemRef && v.target().isArray())
                                v = detachedFrom(v.target(), slot.asElemRef()->array);
                            assignTo(dest, std::move(v), ip[2]);
                        }
                        ip += 3;
                        break;
                    }
                    case OpStoreGlobal: {
                        size_t g = size_t(ip[1]);
                        // Checked before the value is taken off the stack, so on failure it is
                        // still an ordinary operand and is cleared with the rest.
                        if (globalConst[g]) throw ScriptError(kErrIllegalAssignment);
                        Value& v = *--sp;
                        // a Let of a plain value needs none of the checks
                        if (ip[2] == kStoreLet && (v.vt() < kVtString || v.vt() == kVtBoolean))
                            globals[g] = std::move(v);
                        else
                            assignTo(globals[g], std::move(v), ip[2]);
                        ip += 3;
                        break;
                    }
                    case OpStoreField:
                        assignTo(f.me->fields()[size_t(ip[1])], std::move(*--sp), ip[2]);
                        ip += 3;
                        break;
                    case OpStoreName:
                        storeName(f, ip, sp);
                        ip += 3;
                        break;
                    // Taking the target means that passing a ByRef parameter on gives a reference
                    // to the original variable, not to the parameter, so references do not form
                    // chains.
                    case OpRefLocal:
                        // an element reference passes on as itself, so its array stays known
                        if (locals[ip[1]].vt() == kVtElemRef)
                            *sp++ = locals[ip[1]];
                        else
                            (sp++)->refIntoEmpty(&locals[ip[1]].target());
                        ip += 2;
                        break;
                    // The address stays good while the call runs, even if that call adds globals,
                    // because GlobalStore never moves its blocks.
                    case OpRefGlobal:
                        (sp++)->refIntoEmpty(&globals[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpRefField:
                        (sp++)->refIntoEmpty(&f.me->fields()[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpRefName:
                        refName(f, ip, sp);
                        ip += 2;
                        break;
                    case OpRefIndex:
                        refIndex(f, ip, sp);
                        ip += 2;
                        break;
                    case OpCallProc:
                        callProc(f, ip, sp);
                        ip += 4;
                        break;
                    case OpCallBuiltin:
                        callBuiltin(f, ip, sp);
                        ip += 4;
                        break;
                    case OpCallName:
                        callName(f, ip, sp);
                        ip += 4;
                        break;
                    case OpCallMethod:
                        callMethod(f, ip, sp);
                        ip += 4;
                        break;
                    case OpIndex:
                        indexValue(f, ip, sp);
                        ip += 3;
                        break;
                    case OpMember:
                        memberCall(f, ip, sp);
                        ip += 4;
                        break;
                    case OpAssignIndex:
                        assignIndex(f, ip, sp);
                        ip += 3;
                        break;
                    case OpAssignMember:
                        assignMember(f, ip, sp);
                        ip += 4;
                        break;
                    case OpBinary: {
                        // The result replaces the left operand in its slot and the right one is
                        // cleared after it. The comparisons on op rely on Add, Sub, Mul and Div
                        // coming first in BinaryOp, in that order.
                        Value& a = sp[-2];
                        Value& b = sp[-1];
                        int32_t op = ip[1];
                        int64_t x, y;
                        bool lr;
                        double dx, dy;
                        if (op <= int32_t(BinaryOp::Mul) && smallInts(a, b, x, y, lr)) {
                            int64_t v = op == int32_t(BinaryOp::Add)   ? x + y
                                        : op == int32_t(BinaryOp::Sub) ? x - y
                                                                       : x * y;
                            storeInt(a, v, lr);
                        } else if (op <= int32_t(BinaryOp::Div) && doubles(a, b, dx, dy)) {
                            double d;
                            if (op == int32_t(BinaryOp::Div)) {
                                // 0 / 0 is an overflow error, and any other number divided by zero
                                // is a division by zero. The test comes before the division, so
                                // the finite check below does not have to tell the two apart.
                                if (dy == 0)
                                    throw ScriptError(dx == 0 ? kErrOverflow : kErrDivisionByZero);
                                d = dx / dy;
                            } else {
                                d = op == int32_t(BinaryOp::Add)   ? dx + dy
                                    : op == int32_t(BinaryOp::Sub) ? dx - dy
                                                                   : dx * dy;
                            }
                            if (!std::isfinite(d)) throw ScriptError(kErrOverflow);
                            a.setDouble(d);
                        } else if (op == int32_t(BinaryOp::Concat) && a.isString()) {
                            // a text built by the concatenation before grows in place
                            concatInto(a, std::span<const Value>(&b, 1));
                        } else {
                            a = binaryOp(BinaryOp(op), a, b);
                        }
                        (--sp)->clear();
                        ip += 2;
                        break;
                    }
                    case OpCompare: {
                        Value& a = sp[-2];
                        Value& b = sp[-1];
                        int64_t x, y;
                        bool lr;
                        // The last operand, ip[2], matters only to compareOp; whole numbers are
                        // compared the same way whatever it holds.
                        CompareOp op = CompareOp(ip[1]);
                        if (smallInts(a, b, x, y, lr)) {
                            bool r = false;
                            switch (op) {
                                case CompareOp::Eq:
                                    r = x == y;
                                    break;
                                case CompareOp::Ne:
                                    r = x != y;
                                    break;
                                case CompareOp::Lt:
                                    r = x < y;
                                    break;
                                case CompareOp::Le:
                                    r = x <= y;
                                    break;
                                case CompareOp::Gt:
                                    r = x > y;
                                    break;
                                case CompareOp::Ge:
                                    r = x >= y;
                                    break;
                            }
                            a.setBoolean(r);
                        } else {
                            a = compareOp(op, a, b, ip[2]);
                        }
                        (--sp)->clear();
                        ip += 3;
                        break;
                    }
                    case OpIs: {
                        // The identity is settled before either operand is released, since a
                        // release may end an object and run its Class_Terminate.
                        bool r = sameObject(sp[-2], sp[-1]);
                        (--sp)->clear();
                        sp[-1] = Value::boolean(r);
                        ip += 1;
                        break;
                    }
                    case OpNot:
                        sp[-1] = logicalNot(sp[-1]);
                        ip += 1;
                        break;
                    case OpNeg:
                        sp[-1] = negate(sp[-1]);
                        ip += 1;
                        break;
                    case OpJump: {
                        int32_t target = ip[1];
                        // A backward jump closes a loop, so it checks for a stop and gives runHot
                        // a chance at the body. Forward jumps need neither.
                        if (target <= int32_t(ip - code)) {
                            checkStop();
                            ip = enterLoop(f, code + target);
                        } else {
                            ip = code + target;
                        }
                        break;
                    }
                    case OpJumpFalse: {
                        // The answer is kept before the operand is cleared, so both branches
                        // continue with the same stack depth.
                        bool t = truth(sp[-1]);
                        (--sp)->clear();
                        ip = t ? ip + 2 : code + ip[1];
                        break;
                    }
                    case OpJumpTrue: {
                        bool t = truth(sp[-1]);
                        (--sp)->clear();
                        ip = t ? code + ip[1] : ip + 2;
                        break;
                    }
                    // The test before the first turn. It does not step the counter: For i = 5 To 1
                    // skips the body and leaves i at 5.
                    case OpForFirst: {
                        Value* var = variable(f, ip[1], ip[2]);
                        ip = forDone(*var, locals[ip[3]], locals[ip[4]]) ? code + ip[5] : ip + 6;
                        break;
                    }
                    case OpForNext:
                    case OpForNextLocal: {
                        const bool local = *ip == OpForNextLocal;
                        if (local) {
                            // If the result is kLoopGeneral the counter has not been touched, so
                            // the code below can make the step without counting twice.
                            LoopStep r = hotForNext(locals, ip, stopRequested);
                            if (r == kLoopDone) {
                                ip += 5;
                                break;
                            }
                            if (r == kLoopAgain) {
                                ip = enterLoop(f, code + ip[4]);
                                break;
                            }
                        }
                        checkStop();
                        Value* var;
                        const Value* limitp;
                        const Value* stepp;
                        const int32_t* after;
                        int32_t body;
                        if (local) {
                            // The two forms differ by one word: OpForNext also stores the kind of
                            // variable, so its operands sit one place later and it is six words
                            // long instead of five. From here on both are handled alike.
                            var = &localAt(locals, ip[1]).target();
                            limitp = &localAt(locals, ip[2]);
                            stepp = &localAt(locals, ip[3]);
                            after = ip + 5;
                            body = ip[4];
                        } else {
                            var = ip[1] == kVarGlobal ? &globals[size_t(ip[2])]
                                                      : variable(f, ip[1], ip[2]);
                            limitp = &locals[ip[3]];
                            stepp = &locals[ip[4]];
                            after = ip + 6;
                            body = ip[5];
                        }
                        const Value& step = *stepp;
                        const Value& limit = *limitp;
                        int64_t x, y;
                        bool lr;
                        if (smallInts(*var, step, x, y, lr)) {
                            int64_t next = x + y;
                            storeInt(*var, next, lr);
                            // A limit of another subtype falls through to forDone with the counter
                            // already stepped. With a limit of 2.5 the counter goes from 2 to 3,
                            // and forDone then ends the loop.
                            if (limit.vt() == kVtLong || limit.vt() == kVtInteger) {
                                int64_t l =
                                    limit.vt() == kVtLong ? limit.asLong() : limit.asInteger();
                                bool done = y >= 0 ? next > l : next < l;
                                ip = done ? after : enterLoop(f, code + body);
                                break;
                            }
                        } else {
                            *var = binaryOp(BinaryOp::Add, *var, step);
                        }
                        ip = forDone(*var, limit, step) ? after : enterLoop(f, code + body);
                        break;
                    }
                    case OpForEachInit:
                        forEachInit(f, ip, sp);
                        ip += 2;
                        break;
                    case OpForEachNext: {
                        checkStop();
                        // The iterator keeps its own position, so the instruction just pushes the
                        // next item for the store that follows. An empty collection jumps to the
                        // loop's end on the first visit, with nothing pushed.
                        IteratorData* it = locals[ip[1]].asIterator();
                        if (it->next < it->items.size()) {
                            *sp++ = it->items[it->next++];
                            ip += 3;
                        } else {
                            ip = code + ip[2];
                        }
                        break;
                    }
                    case OpDimArray:
                        dimArrayAt(f, ip, sp);
                        ip += 4;
                        break;
                    case OpReDim:
                        redimAt(f, ip, sp);
                        ip += 5;
                        break;
                    case OpErase:
                        eraseArray(f, ip, sp);
                        ip += 3;
                        break;
                    case OpNew:
                        *sp++ = newInstance(p->names[size_t(ip[1])]);
                        ip += 2;
                        break;
                    case OpOnError:
                        // The setting belongs to the frame, so a called procedure starts with its
                        // own. Err is cleared when error handling is switched on and also when it
                        // is switched off.
                        f.resumeNext = ip[1] != 0;
                        err_->clear();
                        ip += 2;
                        break;
                    case OpClearErr:
                        err_->clear();
                        ip += 1;
                        break;
                    // Operands may be left over when the procedure returns. They are cleared so
                    // that the next frame to use these slots finds them Empty.
                    case OpReturn:
                        while (sp > f.stackBase) (--sp)->clear();
                        return;
                    case OpStmtArithLocals:
                    case OpArithLocals: {
                        // If runHot gives back the same address, this instruction needs the
                        // general rules and is run below. That holds even when it went round a
                        // loop first and came back to it. Any other address is simply where to
                        // continue.
                        if (const int32_t* next = runHot(f, ip); next != ip) {
                            ip = next;
                            break;
                        }
                        // Skipping one word past the statement number makes the rest line up with
                        // OpArithLocals, so one piece of code serves both and both end with ip +=
                        // 5.
                        if (*ip == OpStmtArithLocals) {
                            f.stmt = ip[1];
                            ++ip;
                        }
                        const Value& a = localAt(locals, ip[1]).target();
                        const Value& b = localAt(locals, ip[2]).target();
                        Value& c = localAt(locals, ip[4]).target();
                        int32_t op = ip[3];
                        int64_t x, y;
                        bool lr;
                        double dx, dy;
                        // Simple numbers can still arrive here, for example when the destination
                        // holds a text. The set calls are used for that reason, not the overwrite
                        // calls, which need a destination with nothing to release.
                        if (smallInts(a, b, x, y, lr)) {
                            int64_t v = op == int32_t(BinaryOp::Add)   ? x + y
                                        : op == int32_t(BinaryOp::Sub) ? x - y
                                                                       : x * y;
                            storeInt(c, v, lr);
                        } else if (doubles(a, b, dx, dy)) {
                            double d = op == int32_t(BinaryOp::Add)   ? dx + dy
                                       : op == int32_t(BinaryOp::Sub) ? dx - dy
                                                                      : dx * dy;
                            if (!std::isfinite(d)) throw ScriptError(kErrOverflow);
                            c.setDouble(d);
                        } else {
                            // The result is built apart from c, since c may also be one of the
                            // operands, as in s = s + t.
                            Value r = binaryOp(BinaryOp(op), a, b);
                            assignTo(c, std::move(r), kStoreLet);
                        }
                        ip += 5;
                        break;
                    }
                    case OpAppend: {
                        // Appends the top n operands to a variable in the order they were pushed,
                        // so s = s & a & b can grow s once with n = 2. The operands are popped
                        // after the text has been joined.
                        int32_t n = ip[3];
                        concatInto(*variable(f, ip[1], ip[2]),
                                   std::span<const Value>(sp - n, size_t(n)));
                        popArgs(n);
                        ip += 4;
                        break;
                    }
                    case OpToNumber: {
                        // Null is refused here with its own error before toNumeric is called. The
                        // reference is followed for the test, so a ByRef variable holding Null is
                        // caught too.
                        if (sp[-1].target().isNull()) throw ScriptError(kErrInvalidNull);
                        sp[-1] = toNumeric(sp[-1]);
                        ip += 1;
                        break;
                    }
                    default:
                        // the compiler emits only the instructions above
                        __builtin_unreachable();
                }
            }
        }
    }
}

}  // namespace kestrola::script
