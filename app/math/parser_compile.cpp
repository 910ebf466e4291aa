// Compiling formula texts into step programs and running them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "app/math/formula_presets.h"
#include "app/math/formula_rows.h"
#include "app/math/parser.h"
#include "platform/os/case_compare.h"

using namespace formula_math;

namespace {

// Splits a formula text recursively at its weakest operator into a linear list of steps, and runs
// that list for single values, blocks of values or a derivative. Given a name table, Compile works
// out the value while it records, so the values of the names have to be bound before it starts. A
// step takes its input from the step directly before it, and a two-sided one also from the earlier
// step its operand names. An error sets m_nError, which makes the rest of the compile return at
// once. Steps, values and the block buffer belong to the instance; the preset node is shared by
// all instances under its own lock.
std::atomic<CVQParser*> g_processParser{nullptr};

// The preset node: written once at start-up before any module runs.
std::mutex g_presetLock;
CVQVar g_presetNode;
bool g_hasPresetNode = false;

struct FunctionName {
    const char* name;
    uint8_t op;
};
// Tested by length, shortest first, so "log10(" is not taken for "log".
constexpr FunctionName kFunctions[] = {
    {"ln", kLn},     {"log", kLn},    {"exp", kExp},     {"sqr", kSqr},     {"sin", kSin},
    {"cos", kCos},   {"abs", kAbs},   {"acos", kAcos},   {"asin", kAsin},   {"atan", kAtan},
    {"sqrt", kSqrt}, {"step", kStep}, {"gauss", kGauss}, {"loren", kLoren}, {"log10", kLog10},
};

// The '(' straight after the name is part of the match, so a text such as "sinus" is left to
// CompileName.
bool StartsWithFunction(std::string_view text, const char* name, size_t length) {
    return text.size() > length && text[length] == '(' &&
           kestrola::os::startsWithNoCaseAscii(text, std::string_view(name, length));
}

// The last position outside all parentheses that `accept` takes, scanning from
// the end; npos when there is none.
template <typename Accept>
size_t LastAtDepthZero(std::string_view text, Accept accept) {
    // Scanning from the end, a ')' takes the level below zero and its '(' brings it back. In
    // "(a+b)*c" the '+' is met at level -1 and passed over.
    int32_t level = 0;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == ')')
            --level;
        else if (text[i] == '(')
            ++level;
        else if (level == 0 && accept(i))
            return i;
    }
    return std::string_view::npos;
}

// Every ')' closes an earlier '(' and every '(' is closed.
bool Balanced(std::string_view text) {
    int32_t level = 0;
    for (const char c : text) {
        if (c == '(') ++level;
        // The running check refuses ")(", whose count ends at zero as well.
        if (c == ')' && --level < 0) return false;
    }
    return level == 0;
}

}  // namespace

CVQParser::CVQParser(IVQMathHost* host) : m_pHost(host) {
    CVQParser* none = nullptr;
    g_processParser.compare_exchange_strong(none, this);
}

CVQParser::~CVQParser() {
    CVQParser* self = this;
    // Clears the slot only if it holds this instance. Other living instances do not move up; the
    // next one constructed takes the slot.
    g_processParser.compare_exchange_strong(self, nullptr);
}

CVQParser* CVQParser::ProcessParser() {
    return g_processParser.load();
}

void CVQParser::ResetProcessState() {
    g_processParser.store(nullptr);
    std::lock_guard<std::mutex> guard(g_presetLock);
    g_presetNode = CVQVar();
    g_hasPresetNode = false;
}

HRESULT CVQParser::InitPresets(const CVQVar& root) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    CVQVar node = root["Entries"];
    {
        // g_presetLock is taken inside m_Lock here, as it is when CompileNames reaches
        // ResolvePreset. Taking them the other way round elsewhere could deadlock.
        std::lock_guard<std::mutex> guard(g_presetLock);
        g_presetNode = node;
        g_hasPresetNode = true;
    }
    for (size_t i = 0; i < kFormulaPresetCount; ++i)
        node[kFormulaPresets[i].name] = kFormulaPresets[i].formula;
    return S_OK;
}

std::string CVQParser::Normalize(const char* formula) {
    std::string text;
    // Only the blank is dropped; a tab stays in the text. A null formula gives an empty text,
    // which compiles to the number 0.
    for (const char* c = formula; c && *c; ++c)
        if (*c != ' ') text += kestrola::os::toLowerAscii(*c);
    return text;
}

// Leaves m_nError alone, so starting a compile takes both this call and clearing the error, as in
// CompileNames.
void CVQParser::ResetCompiler() {
    m_nSteps = 0;
    m_nActivePresets = 0;
    m_nNesting = 0;
}

double CVQParser::Record(uint8_t op, uint8_t operand, double value) {
    // A program that outgrows its capacity is an error, not a silently cut formula.
    if (m_nSteps >= kMaxSteps) {
        m_nError = 1;
        return 0.0;
    }
    // Step indexes stay below 256 and so fit the uint8_t operand; a larger kMaxSteps needs a wider
    // operand.
    Step& step = m_aSteps[m_nSteps++];
    step.op = op;
    step.operand = operand;
    step.value = value;
    step.derivative = 0.0;
    return value;
}

// Compile asks this for each part of a formula before trying anything else, so a preset can stand
// as an operand, and its name wins over a number or parameter of the same text. A missing or empty
// entry means the text is no preset.
bool CVQParser::ResolvePreset(std::string_view text, std::string* preset) {
    CVQVar node;
    {
        std::lock_guard<std::mutex> guard(g_presetLock);
        if (!g_hasPresetNode) return false;
        node = g_presetNode;
    }
    std::string name(text);
    CVQVar entry = node[static_cast<uint32_t>(GetHash(name.c_str()))];
    CVQString stored = entry.GetString();
    const char* value = stored;
    if (!value || !*value) return false;
    *preset = value;
    return true;
}

double CVQParser::Compile(std::string_view text, const VQNameList* names) {
    if (m_nError) return 0.0;
    if (m_nNesting >= kMaxNesting) {
        m_nError = 1;
        return 0.0;
    }
    // Counts the level down again on every return path. Long sums nest too: each split leaves the
    // rest of the sum on the left, one level deeper.
    struct Depth {
        int32_t& n;
        explicit Depth(int32_t& count) : n(count) { ++n; }
        ~Depth() { --n; }
    } depth(m_nNesting);

    // The empty left part of a leading sign becomes 0, so "-x" runs as 0 - x.
    if (text.empty()) return Record(kNumber, 0, 0.0);

    std::string preset;
    if (ResolvePreset(text, &preset)) {
        const uint32_t key = GetHash(std::string(text).c_str());
        for (int32_t i = 0; i < m_nActivePresets; ++i)
            if (m_aActivePresets[i] == key) {
                m_nError = 1;  // a preset that refers to itself
                return 0.0;
            }
        if (m_nActivePresets >= kMaxPresetDepth) {
            m_nError = 1;
            return 0.0;
        }
        // The stack holds only the presets being expanded, so one preset may appear twice side by
        // side. With a = "b+1" and b = "a", the second a is found on the stack and refused.
        m_aActivePresets[m_nActivePresets++] = key;
        const double value = Compile(preset, names);
        --m_nActivePresets;
        return value;
    }

    {
        std::string copy(text);
        char* end = nullptr;
        // The whole text has to be consumed to count as a number. Trying this before the operator
        // scan keeps "1e-3" from being split at its minus.
        const double number = std::strtod(copy.c_str(), &end);
        if (end == copy.c_str() + copy.size()) return Record(kNumber, 0, number);
    }

    // Text that does not parse is an error, never a formula of value 0.
    if (!Balanced(text)) {
        m_nError = 1;
        return 0.0;
    }

    // Operators are found scanning backwards at depth 0, so all three levels
    // group from the left. A sign right after another operator belongs to its
    // operand (2*-3); a sign in the first position has an empty left part.
    const size_t sum = LastAtDepthZero(text, [text](size_t i) {
        if (text[i] != '+' && text[i] != '-') return false;
        return i == 0 || std::string_view("+-*/").find(text[i - 1]) == std::string_view::npos;
    });
    // The operator split first is recorded last and so binds weakest: "-x^2" is 0 - (x^2). "8-3-2"
    // splits at its second minus, giving (8-3)-2 = 3.
    if (sum != std::string_view::npos) return CompileSum(text, sum, names);
    const size_t product =
        LastAtDepthZero(text, [text](size_t i) { return text[i] == '*' || text[i] == '/'; });
    if (product != std::string_view::npos)
        return CompileBinary(text, product, text[product] == '*' ? kMul : kDiv, names);
    const size_t power = LastAtDepthZero(text, [text](size_t i) { return text[i] == '^'; });
    // Powers group from the left too: "2^3^2" is (2^3)^2 = 64.
    if (power != std::string_view::npos) return CompileBinary(text, power, kPow, names);

    if (text.front() == '(') {
        if (text.back() != ')') {
            m_nError = 1;
            return 0.0;
        }
        // Dropping the outer pair is checked by the next call: "(a)(b)" leaves "a)(b", which
        // Balanced refuses.
        return Compile(text.substr(1, text.size() - 2), names);
    }
    double value = 0.0;
    if (CompileFunction(text, names, &value)) return value;
    return CompileName(text, names);
}

double CVQParser::CompileSum(std::string_view text, size_t at, const VQNameList* names) {
    return CompileBinary(text, at, text[at] == '+' ? kAdd : kSub, names);
}

double CVQParser::CompileBinary(std::string_view text, size_t at, uint8_t op,
                                const VQNameList* names) {
    const std::string_view left = text.substr(0, at);
    const std::string_view right = text.substr(at + 1);
    // The divisor is compiled before the dividend; the operand names the step
    // that ends the first of the two.
    const bool divide = op == kDiv;
    const double first = Compile(divide ? right : left, names);
    // For "a*x+b" the steps are a, x, a*x (operand 0), b and the sum (operand 2); b needs no
    // operand because it comes directly before the sum. The count can still be 0 here when names
    // are being collected, as a new name records no step.
    const uint8_t operand = static_cast<uint8_t>(m_nSteps > 0 ? m_nSteps - 1 : 0);
    const double second = Compile(divide ? left : right, names);
    return divide ? Record(op, operand, Binary(op, second, first))
                  : Record(op, operand, Binary(op, first, second));
}

bool CVQParser::CompileFunction(std::string_view text, const VQNameList* names, double* value) {
    for (const FunctionName& f : kFunctions) {
        const size_t length = std::char_traits<char>::length(f.name);
        if (!StartsWithFunction(text, f.name, length)) continue;
        // The argument keeps its parentheses, and Compile removes them. Text after the closing
        // one, as in "sin(x)y", therefore ends as an error.
        const double argument = Compile(text.substr(length), names);
        *value = Record(f.op, 0, Unary(f.op, argument));
        return true;
    }
    return false;
}

double CVQParser::CompileName(std::string_view text, const VQNameList* names) {
    // What is left with a parenthesis in it is no name: "x(2)", "foo()".
    if (text.find_first_of("()") != std::string_view::npos) {
        m_nError = 1;
        return 0.0;
    }
    const std::string name(text);
    // Without a table this is the collecting pass: a new name is added and records no step, so the
    // program it leaves is not fit to run. Names follow compile order, and since divisors come
    // first, "a/b" yields b, then a. Parameter vectors depend on that order.
    if (!names) {
        const int32_t known = m_Names.Find(name.c_str());
        if (known >= 0) return Record(static_cast<uint8_t>(kFirstName + known), 0, 0.0);
        // A name too long for its slot or a 33rd name is refused, never cut.
        if (!m_Names.Add(name.c_str(), name.size())) m_nError = 1;
        return 0.0;
    }
    const int32_t k = names->Find(name.c_str());
    if (k < 0) {
        m_nError = 1;
        return 0.0;
    }
    return Record(static_cast<uint8_t>(kFirstName + k), 0, m_aValues[k]);
}

// Relies on steps being in compile order, so that operands are up to date when read. The inline
// cases have to agree with Binary and Unary, which give the value during compiling.
double CVQParser::Run() {
    // One switch per step; the result of the previous step is kept in hand.
    double v = 0.0;
    for (int32_t i = 0; i < m_nSteps; ++i) {
        Step& step = m_aSteps[i];
        const uint8_t op = step.op;
        switch (op) {
            case kNumber:
                v = step.value;
                break;
            case kAdd:
                v = m_aSteps[step.operand].value + v;
                break;
            case kSub:
                v = m_aSteps[step.operand].value - v;
                break;
            case kMul:
                v = m_aSteps[step.operand].value * v;
                break;
            case kDiv:
                // The dividend was compiled last and is in hand; the operand is the divisor.
                v = Binary(kDiv, v, m_aSteps[step.operand].value);
                break;
            case kPow:
                v = SafePower(m_aSteps[step.operand].value, v);
                break;
            case kExp:
                v = std::exp(v);
                break;
            case kSqr:
                v = v * v;
                break;
            case kGauss:
                // The curve is cut to exactly 0 from |v| = 3 outwards; a NaN fails the comparison
                // and gives 0 too.
                v = std::fabs(v) < 3.0 ? std::exp(-kGaussK * v * v) : 0.0;
                break;
            case kLoren:
                // At v = 0.5 this is 1 / (1 + 1) = 0.5, so v counts in full widths at half height.
                v = 1.0 / (4.0 * v * v + 1.0);
                break;
            default:
                v = op >= kFirstName ? m_aValues[op - kFirstName] : Unary(op, v);
                break;
        }
        // Stored because a later two-sided step may read it through its operand.
        step.value = v;
    }
    return v;
}

// Constants spread forward through the program. In "a*2+x" the steps a, 2 and their product are
// constant and x is the abscissa row, which leaves only the sum to compute for each block.
void CVQParser::PlanBlocks(bool bind) {
    for (int32_t i = 0; i < m_nSteps; ++i) {
        const Step& step = m_aSteps[i];
        const uint8_t op = step.op;
        // The previous step, or 0 before the first.
        const bool previousConstant = i == 0 || m_aRowSource[i - 1] == kRowConstant;
        const double previous = i > 0 ? m_aRowConstant[i - 1] : 0.0;
        uint8_t source = kRowComputed;
        double constant = 0.0;
        // The order of the tests leans on the numbering of the codes: numbers are taken out first,
        // names start at kFirstName, two-sided operators end at kPow, and what remains is a
        // function.
        if (op == kNumber) {
            source = kRowConstant;
            constant = step.value;
        } else if (op >= kFirstName) {
            // The later of x, y and xn wins, as in BindVariables.
            const int32_t k = op - kFirstName;
            if (bind && k == m_nXnIndex) {
                source = kRowComputed;
            } else if (bind && k == m_nYIndex) {
                source = kRowY;
            } else if (bind && k == m_nXIndex) {
                source = kRowX;
            } else {
                source = kRowConstant;
                constant = m_aValues[k];
            }
        } else if (op <= kPow) {
            const int32_t l = step.operand;
            if (previousConstant && m_aRowSource[l] == kRowConstant) {
                source = kRowConstant;
                constant = op == kDiv ? Binary(op, previous, m_aRowConstant[l])
                                      : Binary(op, m_aRowConstant[l], previous);
            }
        } else if (previousConstant) {
            source = kRowConstant;
            constant = Unary(op, previous);
        }
        m_aRowSource[i] = source;
        m_aRowConstant[i] = constant;
    }
}

// Needs the plan from PlanBlocks for the same program. The returned row may be x or y itself, or
// lie in m_Block, where the next call overwrites it.
const double* CVQParser::RunBlock(const double* x, const double* y, uint32_t count) {
    const size_t rows = static_cast<size_t>(m_nSteps) + 1;
    // The buffer only grows and is reused. Its address is taken after the resize, which may move
    // it.
    if (m_Block.size() < rows * kBlockPoints) m_Block.resize(rows * kBlockPoints);
    double* block = m_Block.data();
    // A step's row, null for a step of one value.
    auto row = [this, block, x, y](int32_t i) -> const double* {
        switch (m_aRowSource[i]) {
            case kRowConstant:
                return nullptr;
            case kRowX:
                return x;
            case kRowY:
                return y;
            default:
                return block + static_cast<size_t>(i) * kBlockPoints;
        }
    };
    for (int32_t i = 0; i < m_nSteps; ++i) {
        if (m_aRowSource[i] != kRowComputed) continue;
        const Step& step = m_aSteps[i];
        double* r = block + static_cast<size_t>(i) * kBlockPoints;
        const uint8_t op = step.op;
        // A computed step always has a previous one: the first is a leaf.
        const double* v = i > 0 ? row(i - 1) : nullptr;
        const double vc = i > 0 ? m_aRowConstant[i - 1] : 0.0;
        // Among names only xn is ever planned as computed, so this branch needs no further test.
        if (op >= kFirstName)
            formula_rows::Normalized(r, x, m_dX0, m_dSpan, count);
        else if (op <= kPow)
            formula_rows::Operator(op, r, row(step.operand), m_aRowConstant[step.operand], v, vc,
                                   count);
        else
            formula_rows::Function(op, r, v, count);
    }
    const int32_t last = m_nSteps - 1;
    const double* result = last >= 0 ? row(last) : nullptr;
    // A constant result has no row, so the spare one is filled with it. A program without steps
    // gives zeros.
    if (!result) {
        double* spare = block + static_cast<size_t>(m_nSteps) * kBlockPoints;
        std::fill(spare, spare + count, last >= 0 ? m_aRowConstant[last] : 0.0);
        result = spare;
    }
    return result;
}

// Carries value and derivative together through one pass. For a*x with a = 2, x = 5 and derive
// naming a, the product has value 10 and derivative 1*5 + 2*0 = 5.
double CVQParser::RunDerivative(int32_t derive) {
    for (int32_t i = 0; i < m_nSteps; ++i) {
        Step& step = m_aSteps[i];
        const double v = i > 0 ? m_aSteps[i - 1].value : 0.0;
        const double dv = i > 0 ? m_aSteps[i - 1].derivative : 0.0;
        if (step.op == kNumber) {
            step.derivative = 0.0;
        } else if (step.op >= kFirstName) {
            const int32_t k = step.op - kFirstName;
            step.value = m_aValues[k];
            step.derivative = k == derive ? 1.0 : 0.0;
        } else if (step.op <= kPow) {
            const Step& other = m_aSteps[step.operand];
            const bool divide = step.op == kDiv;
            // Division has its sides stored the other way round, so values and derivatives are
            // swapped together.
            const double l = divide ? v : other.value, r = divide ? other.value : v;
            const double dl = divide ? dv : other.derivative, dr = divide ? other.derivative : dv;
            step.value = Binary(step.op, l, r);
            step.derivative = BinaryDerivative(step.op, l, r, dl, dr, step.value);
        } else {
            step.value = Unary(step.op, v);
            step.derivative = UnaryDerivative(step.op, v, dv, step.value);
        }
    }
    return m_nSteps > 0 ? m_aSteps[m_nSteps - 1].derivative : 0.0;
}

HRESULT CVQParser::CompileNames(const char* formula, VQNameList* names) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Names = VQNameList();
    for (double& value : m_aValues) value = 0.0;
    const std::string text = Normalize(formula);
    m_nError = 0;
    ResetCompiler();
    Compile(text, nullptr);
    // The names found before an error are handed out as well, so callers have to look at the
    // result first.
    if (names) *names = m_Names;
    return m_nError ? E_FAIL : S_OK;
}

HRESULT CVQParser::GetFormulaNames(const char* formula, VQNameList* names) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // CompileNames leaves the options as they are, so they are cleared here.
    m_nOptions = 0;
    return CompileNames(formula, names);
}
