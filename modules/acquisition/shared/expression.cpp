/*
 * Turns an expression's text into a list of register steps and runs that list on many points at a
 * time. Compile strips the blanks and hands the text to Term, which splits it at an operator,
 * compiles both halves by calling itself and appends the step that joins them. EvaluateLine and
 * EvaluateColumns run each step over up to 256 points before taking the next. Evaluation writes
 * scratch members, so one object must not be evaluated by two threads at once.
 */
#include "expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/os/case_compare.h"

namespace {

// The operator of the first of the given kinds outside parentheses, npos
// without one; an unbalanced group hides what follows it.
size_t SplitPoint(const std::string& text, const char* operators) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (depth == 0 && std::strchr(operators, c)) return i;
    }
    return std::string::npos;
}

// The parenthesis that closes the one at 0, npos when none does.
size_t ClosingParenthesis(const std::string& text) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return i;
    }
    return std::string::npos;
}

// Empty text passes too, and DecimalValue makes it 0; that is how "-ai0" compiles, its left half
// being empty.
bool IsNumber(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The leading decimal number ("1.2.3" reads 1.2, "" and "." read 0), the
// same in every locale; none when it is beyond what a float holds (a value
// too small for one reads 0).
std::optional<float> DecimalValue(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same error, so the digits before the
        // point decide: a nonzero one there means overflow.
        const std::string whole = text.substr(0, text.find('.'));
        if (whole.find_first_not_of('0') != std::string::npos) return std::nullopt;
        return 0.0f;
    }
    if (std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(value);
}

uint32_t OperationOf(char c) {
    switch (c) {
        case '+': return CVQExpression::Add;
        case '-': return CVQExpression::Subtract;
        case '*': return CVQExpression::Multiply;
        case '/': return CVQExpression::Divide;
        default: return CVQExpression::Power;
    }
}

}  // namespace

int32_t CVQExpression::Compile(const std::string& text, int32_t inputs,
                               const CVQConversionTables* tables) {
    m_nInputs = std::clamp(inputs, 0, kMaxInputs);
    // Steps refer to a table by its index, so the tables must outlive the program and keep their
    // order until the next Compile.
    m_pTables = tables;
    m_Steps.clear();
    m_Decoded.clear();
    // Index 0 is the result and 1 to n the inputs; registers added later lie behind them, and no
    // step gets an input as its destination.
    m_Registers.assign(static_cast<size_t>(m_nInputs) + 1, 0.0f);
    std::string compact;
    for (const char c : text)
        if (c != ' ' && c != '\t') compact += c;
    return Term(compact, 0);
}

int32_t CVQExpression::NewRegister(float value) {
    if (Registers() >= kMaxRegisters) return -1;
    m_Registers.push_back(value);
    return Registers() - 1;
}

// Leaves the value of text in register target and answers target; with a negative target it
// chooses the register, which for an input is the input's own, without a copy step. With three
// inputs "ai0-ai1-ai2" becomes r0 := r1, r4 := r2 - r3, r0 := r0 - r4.
int32_t CVQExpression::Term(const std::string& text, int32_t target) {
    // Parentheses at both ends need not be a pair: in "(ai0)*(ai1)" the first closes at index 4,
    // so the text goes on to the split below.
    if (text.size() > 1 && text.front() == '(' && text.back() == ')') {
        const size_t close = ClosingParenthesis(text);
        if (close == std::string::npos) return -1;
        if (close == text.size() - 1) return Term(text.substr(1, text.size() - 2), target);
    }
    for (int32_t i = 0; i < m_nInputs; ++i) {
        if (!kestrola::os::equalsNoCaseAscii(text, "ai" + std::to_string(i))) continue;
        if (target < 0) return i + 1;
        Append(Copy, target, i + 1);
        return target;
    }
    if (IsNumber(text)) {
        const std::optional<float> value = DecimalValue(text);
        if (!value) return -1;
        const int32_t r = NewRegister(*value);
        if (r < 0 || target < 0) return r;
        Append(Copy, target, r);
        return target;
    }
    if (target < 0 && (target = NewRegister(0.0f)) < 0) return -1;
    // The loosest operators split first, so tighter ones stay whole inside a half: "ai0+ai1*2"
    // splits at the plus. Within a level the first one splits, so "8/4*2" is 8/(4*2) = 1.
    size_t split = SplitPoint(text, "+-");
    if (split == std::string::npos) split = SplitPoint(text, "*/");
    if (split == std::string::npos) split = SplitPoint(text, "^");
    if (split != std::string::npos) {
        // The left half is built in target itself and the right one elsewhere, because the joining
        // step overwrites its left operand.
        if (Term(text.substr(0, split), target) < 0) return -1;
        const int32_t right = Term(text.substr(split + 1), -1);
        if (right < 0) return -1;
        Append(OperationOf(text[split]), target, right);
        return target;
    }
    const int32_t tableCount = m_pTables ? m_pTables->Count() : 0;
    // The operation must fit the 8 bits a step has for it: 6 + 249 = 255, so the first 250 tables
    // can be called.
    for (int32_t j = 0; j < tableCount && Table + static_cast<uint32_t>(j) <= 0xFF; ++j) {
        const std::string& name = m_pTables->Name(j);
        // The first name that begins the text wins; a bad argument then fails the whole text, and
        // no shorter name is tried.
        if (!kestrola::os::startsWithNoCaseAscii(text, name)) continue;
        const int32_t argument = Term(text.substr(name.size()), -1);
        if (argument < 0) return -1;
        Append(Table + static_cast<uint32_t>(j), target, argument);
        return target;
    }
    return -1;
}

float CVQExpression::Rare(uint32_t operation, float a, float s) const {
    if (operation == Power) return std::pow(a, s);
    const CVQConversionTable* table = m_pTables ? m_pTables->Table(static_cast<int32_t>(operation - Table)) : nullptr;
    return table ? table->Lookup(a) : a;
}

void CVQExpression::RunBlock(uint32_t operation, float* d, const float* a, const float* s,
                             int32_t n) const {
    switch (operation) {
        case Copy: std::copy_n(a, n, d); break;
        case Add: for (int32_t j = 0; j < n; ++j) d[j] = s[j] + a[j]; break;
        case Subtract: for (int32_t j = 0; j < n; ++j) d[j] = a[j] - s[j]; break;
        case Multiply: for (int32_t j = 0; j < n; ++j) d[j] = s[j] * a[j]; break;
        case Divide:
            // A zero divisor counts as 1e-9, so 5/0 gives about 5e9 and 0/0 gives 0. Run does the
            // same, which keeps single points and blocks alike.
            for (int32_t j = 0; j < n; ++j) d[j] = a[j] / (s[j] == 0.0f ? 1e-9f : s[j]);
            break;
        default:
            for (int32_t j = 0; j < n; ++j) d[j] = Rare(operation, a[j], s[j]);
    }
}

// Register k takes the 256 floats from k*256 on, so a step is a plain loop over adjacent values. A
// count of 600 runs as blocks of 256, 256 and 88.
void CVQExpression::EvaluateLine(const float* sets, int32_t stride, int32_t count, float* out) {
    constexpr int32_t kBlock = 256;
    const auto registers = static_cast<size_t>(Registers());
    m_Block.resize(registers * kBlock);
    float* block = m_Block.data();
    // The constants stand in every set of the block.
    for (size_t k = static_cast<size_t>(m_nInputs) + 1; k < registers; ++k)
        std::fill_n(block + k * kBlock, kBlock, m_Registers[k]);
    for (int32_t first = 0; first < count; first += kBlock) {
        const int32_t n = std::min(kBlock, count - first);
        std::fill_n(block, n, 0.0f);
        for (int32_t i = 0; i < m_nInputs; ++i) {
            float* input = block + static_cast<size_t>(i + 1) * kBlock;
            for (int32_t j = 0; j < n; ++j) input[j] = sets[static_cast<size_t>(first + j) * stride + i];
        }
        for (const Decoded& step : m_Decoded) {
            RunBlock(step.operation, block + static_cast<size_t>(step.destination) * kBlock,
                     block + static_cast<size_t>(step.left) * kBlock,
                     block + static_cast<size_t>(step.right) * kBlock, n);
        }
        std::copy_n(block, n, out + first);
    }
}

void CVQExpression::EvaluateColumns(const float* const* columns, int32_t count, float* out) {
    constexpr int32_t kBlock = 256;
    const auto registers = static_cast<size_t>(Registers());
    m_Block.resize(registers * kBlock);
    m_Rows.resize(registers);
    float* block = m_Block.data();
    // Steps find their rows through m_Rows, so an input's row can lie in the caller's memory
    // instead of the block.
    for (size_t k = 0; k < registers; ++k) m_Rows[k] = block + k * kBlock;
    for (size_t k = static_cast<size_t>(m_nInputs) + 1; k < registers; ++k)
        std::fill_n(block + k * kBlock, kBlock, m_Registers[k]);
    // An input register the program writes is copied, not read in place.
    bool inputWritten = false;
    for (const Decoded& step : m_Decoded)
        inputWritten |= step.destination >= 1 && step.destination <= m_nInputs;
    for (int32_t first = 0; first < count; first += kBlock) {
        const int32_t n = std::min(kBlock, count - first);
        std::fill_n(block, n, 0.0f);
        for (int32_t i = 0; i < m_nInputs; ++i) {
            float* row = block + static_cast<size_t>(i + 1) * kBlock;
            const float* column = columns[i] ? columns[i] + first : nullptr;
            if (column && !inputWritten) {
                m_Rows[static_cast<size_t>(i) + 1] = const_cast<float*>(column);  // only read
            } else if (column) {
                std::copy_n(column, n, row);
            } else {
                m_Rows[static_cast<size_t>(i) + 1] = row;
                std::fill_n(row, n, 0.0f);
            }
        }
        for (const Decoded& step : m_Decoded) {
            RunBlock(step.operation, m_Rows[step.destination], m_Rows[step.left],
                     m_Rows[step.right], n);
        }
        // A block's steps are finished before out is touched, so out may be the very array of one
        // of the columns.
        std::copy_n(m_Rows[0], n, out + first);
    }
}
