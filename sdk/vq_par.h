#pragma once
// Named parameters: module calls, service requests and commands pass their
// arguments as a list of 16-byte records found by the name key of their name.
// A list is closed by an all-zero record, which is also what a lookup of a
// missing name returns (kind 0, value 0 = "not given").
//
// Who owns what: the builder owns the list and frees it after the call; values
// passed by pointer (kind with VQ_BLOCK_FLAG) stay the caller's and must
// outlive the call.

#include <cstdint>
#include <cstring>

#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_tree.h"

struct CVQPar {
    int32_t m_nKey = 0;
    int32_t m_nKind = 0;
    union {
        int32_t m_nValue;
        double m_dValue;
        void* m_pValue;
        uint8_t m_aValue[8];
    };

    CVQPar() : m_aValue{} {}
    CVQPar(void* pointer) : m_nKind(VQ_BLOCK_FLAG), m_aValue{} { m_pValue = pointer; }
    CVQPar(int32_t value) : m_nKind(VQ_INT), m_aValue{} { m_nValue = value; }
    CVQPar(double value) : m_nKind(VQ_DOUBLE), m_aValue{} { m_dValue = value; }
    // A value held by the caller, of the given kind (VQ_BLOCK_FLAG is added).
    static CVQPar ByPointer(int32_t kind, void* pointer) {
        CVQPar par(pointer);
        par.m_nKind = kind | VQ_BLOCK_FLAG;
        return par;
    }

    // A value given as its kind and the two 32-bit halves of its 8 bytes (low first).
    static CVQPar FromHalves(int32_t kind, int32_t low, int32_t high) {
        CVQPar par;
        par.m_nKind = kind;
        const uint32_t halves[2] = {static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
        std::memcpy(par.m_aValue, halves, sizeof halves);
        return par;
    }

    // The value's address: the caller's data for a value held by pointer, else
    // the record's own 8 bytes.
    void* GetData() { return (m_nKind & VQ_BLOCK_FLAG) ? m_pValue : static_cast<void*>(m_aValue); }
    const void* GetData() const {
        return (m_nKind & VQ_BLOCK_FLAG) ? m_pValue : static_cast<const void*>(m_aValue);
    }
    // The value as an integer or a real. An integer read as a real, or a real
    // as an integer, is converted (a real past the 32-bit range stops at its
    // end, NaN gives 0); a value of another kind (a text, a block) and a
    // missing pointer read as 0. An untyped value (kind 0, or the pointer
    // flag alone) is read as the type asked for.
    int32_t GetInt() const {
        if (!GetData()) return 0;
        switch (m_nKind & VQ_KIND_MASK) {
            case VQ_EMPTY:
            case VQ_INT:
                return Stored<int32_t>();
            case VQ_DOUBLE:
                return VQClampToInt32(Stored<double>());
            default:
                return 0;
        }
    }
    double GetDouble() const {
        if (!GetData()) return 0.0;
        switch (m_nKind & VQ_KIND_MASK) {
            case VQ_EMPTY:
            case VQ_DOUBLE:
                return Stored<double>();
            case VQ_INT:
                return Stored<int32_t>();
            default:
                return 0.0;
        }
    }

private:
    // The value's bytes read as a T (the caller has checked the address).
    template <typename T>
    T Stored() const {
        T value;
        std::memcpy(&value, GetData(), sizeof value);
        return value;
    }
};
static_assert(sizeof(CVQPar) == 16, "CVQPar crosses module boundaries: key, kind, 8-byte value");

// Array of CVQPar closed by an all-zero record that the count includes.
class CVQParList {
public:
    int32_t m_nCount = 0;
    CVQPar* m_pData = nullptr;

    CVQParList() { SetSize(1); }
    // One entry per (name, value) pair, in order, then the closing record.
    template <typename... Rest>
    CVQParList(const char* name, CVQPar value, Rest... rest) {
        constexpr int32_t pairs = 1 + static_cast<int32_t>(sizeof...(Rest)) / 2;
        static_assert(sizeof...(Rest) % 2 == 0, "names and values come in pairs");
        if (!SetSize(pairs + 1)) return;
        Fill(0, name, value, rest...);
    }
    CVQParList(const CVQParList&) = delete;
    CVQParList& operator=(const CVQParList&) = delete;
    CVQParList(CVQParList&& other) noexcept : m_nCount(other.m_nCount), m_pData(other.m_pData) {
        other.m_nCount = 0;
        other.m_pData = nullptr;
    }
    CVQParList& operator=(CVQParList&& other) noexcept;
    ~CVQParList() { Clear(); }

    // Replaces the list by one value under a key that is already a name key;
    // returns that record (null when the array could not be allocated).
    CVQPar* SetKeyed(int32_t key, CVQPar value);

    // First record whose key is the name's key, else the closing record.
    CVQPar GetParam(const char* name) const;
    CVQPar* FindParam(const char* name);

    // Resizes to count records; new records are zeroed. False without memory
    // (the list is then empty with count 0).
    bool SetSize(int32_t count);
    void Clear();

private:
    void Fill(int32_t) {}
    template <typename... Rest>
    void Fill(int32_t i, const char* name, CVQPar value, Rest... rest) {
        m_pData[i] = value;
        m_pData[i].m_nKey = static_cast<int32_t>(GetHash(name));
        Fill(i + 1, rest...);
    }
};

// A list's named integer, given by value or through its pointer; 0 when the
// list, the name or the pointer is missing.
inline int32_t ParamInt(const CVQParList* params, const char* name) {
    return params ? params->GetParam(name).GetInt() : 0;
}
