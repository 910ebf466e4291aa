#pragma once
// CVQExpression: a channel expression compiled to a small register program.
//
// The text knows the inputs "ai0" ... "ai<n-1>" (case ignored), unsigned
// decimal numbers of digits and "." only, + - * / ^, parentheses and the
// names of conversion tables used as one-argument functions ("pmt(ai0)" or
// "pmt ai0"); blanks are ignored. Operators of one level group to the right
// (ai0-ai1-ai2 is ai0-(ai1-ai2)) and a leading "-" is 0 minus what follows
// at that level: stored expressions rely on both.
//
// Register 0 holds the result, registers 1 ... n the inputs, the following
// ones the constants (stored at compile time) and intermediate results.
// A step is one 32-bit word: bits 0-7 the operation, 8-15 the destination
// register, 16-31 the source register, so a program has at most 256
// registers; an expression that needs more does not compile.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion_tables.h"

class CVQExpression {
public:
    enum Operation : uint32_t { Copy = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4, Power = 5, Table = 6 };
    static constexpr int32_t kMaxRegisters = 256;
    static constexpr int32_t kMaxInputs = 8;

    // Compiles text with n inputs; the tables' names are known as functions
    // and are applied at evaluation. Answers 0 (the result register) or -1;
    // after a failure the program keeps the steps appended before it.
    int32_t Compile(const std::string& text, int32_t inputs,
                    const CVQConversionTables* tables = nullptr);
    // Runs the program on the eight channel values; register 0 is the result.
    float Evaluate(const float* channels) {
        float* r = m_Registers.data();
        r[0] = 0.0f;
        for (int32_t i = 0; i < m_nInputs; ++i) r[i + 1] = channels[i];
        const Decoded* step = m_Decoded.data();
        for (const Decoded* end = step + m_Decoded.size(); step != end; ++step) Run(*step, r);
        return r[0];
    }

    // The same for count channel sets of eight values each, stride floats
    // apart, into out: the program runs step by step over blocks of sets,
    // as a line of points is evaluated.
    void EvaluateLine(const float* sets, int32_t stride, int32_t count, float* out);
    // The same for count points whose inputs come as columns: columns[i][p]
    // is input i of point p (a null column reads as 0). The columns are read
    // in place, not copied.
    void EvaluateColumns(const float* const* columns, int32_t count, float* out);

    int32_t Inputs() const { return m_nInputs; }
    const std::vector<uint32_t>& Steps() const { return m_Steps; }
    int32_t Registers() const { return static_cast<int32_t>(m_Registers.size()); }

private:
    int32_t Term(const std::string& text, int32_t target);
    int32_t NewRegister(float value);
    // A step as the evaluation runs it, with three addresses: destination :=
    // left op right (a copy and a table read left). A copy into a register
    // followed at once by an operation on it runs as one step.
    struct Decoded {
        uint8_t operation;
        uint8_t destination;
        uint16_t left, right;
    };
    void Append(uint32_t operation, int32_t destination, int32_t source) {
        m_Steps.push_back(operation | static_cast<uint32_t>(destination) << 8 |
                          static_cast<uint32_t>(source) << 16);
        const auto d = static_cast<uint8_t>(destination);
        const auto src = static_cast<uint16_t>(source);
        if (operation >= Add && operation <= Power && !m_Decoded.empty() &&
            m_Decoded.back().operation == Copy && m_Decoded.back().destination == d) {
            m_Decoded.back() = {static_cast<uint8_t>(operation), d, m_Decoded.back().left, src};
            return;
        }
        if (operation == Copy || operation >= Table)
            m_Decoded.push_back({static_cast<uint8_t>(operation), d, src, src});
        else
            m_Decoded.push_back({static_cast<uint8_t>(operation), d, d, src});
    }
    void Run(const Decoded& step, float* r) const;
    // Powers and table look-ups, kept out of the evaluation loop.
    float Rare(uint32_t operation, float a, float s) const;
    // One step over n sets of a block, for both ways a block is laid out.
    void RunBlock(uint32_t operation, float* d, const float* a, const float* s, int32_t n) const;

    std::vector<uint32_t> m_Steps;
    std::vector<Decoded> m_Decoded;
    std::vector<float> m_Block;  // the registers of a block of sets, register after register
    std::vector<float*> m_Rows;  // where each register's values of a block are
    std::vector<float> m_Registers{0.0f};
    int32_t m_nInputs = 0;
    const CVQConversionTables* m_pTables = nullptr;
};

inline void CVQExpression::Run(const Decoded& step, float* r) const {
    float& d = r[step.destination];
    const float a = r[step.left];
    const float s = r[step.right];
    switch (step.operation) {
        case Copy: d = a; break;
        case Add: d = s + a; break;
        case Subtract: d = a - s; break;
        case Multiply: d = s * a; break;
        case Divide: d = a / (s == 0.0f ? 1e-9f : s); break;
        default: d = Rare(step.operation, a, s); break;
    }
}
