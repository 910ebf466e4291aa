#pragma once
// The data matrix, class "DataMatrix": numbers of one element type in any
// number of dimensions, with axes per dimension (explicit values or a linear
// range, with name, short name and unit).

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "formats/common/zmb_object.h"

// The element bytes come zeroed from calloc (fresh pages for large blocks,
// which need no clearing pass) and a resize without a value writes nothing
// more; blocks of a few megabytes ask for huge pages, which a map of
// hundreds of megabytes faults in far faster.
template <class T>
struct CZMBZeroedAllocator {
    using value_type = T;
    CZMBZeroedAllocator() = default;
    template <class U>
    CZMBZeroedAllocator(const CZMBZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        constexpr uintptr_t kHuge = uintptr_t{2} << 20;
        if (n * sizeof(T) >= 2 * kHuge) {
            const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
            const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n * sizeof(T)) & ~(kHuge - 1);
            if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U>
    bool operator==(const CZMBZeroedAllocator<U>&) const {
        return true;
    }
};
using CZMBBytes = std::vector<uint8_t, CZMBZeroedAllocator<uint8_t>>;

class CZMBDataMatrix : public IZMBDataMatrix {
public:
    explicit CZMBDataMatrix(IZMBRoot* root) : m_pRoot(root) {}

    HRESULT Serialize(CZMBArchive& ar) override;
    HRESULT Allocate(uint32_t n, const int32_t* sizes, int32_t type, int32_t userValue) override;
    HRESULT GetShape(int32_t* n, const int32_t** sizes, int32_t* type, int32_t* filled,
                     int32_t* userValue) override;
    HRESULT GetValue(uint32_t index, void* destination, int32_t type) override;
    HRESULT SetValue(uint32_t index, const void* source, int32_t type) override;
    HRESULT GetRow(uint32_t row, void** data, int32_t* count, int32_t typeSpec) override;
    HRESULT SetRow(uint32_t row, const void* source, uint32_t count, uint32_t start,
                   int32_t typeSpec) override;
    HRESULT GetAxis(int32_t dim, const float** values, int32_t* count, const char** name,
                    const char** shortName, const char** unit, int32_t axisIndex,
                    int32_t* type) override;
    HRESULT SetAxis(int32_t dim, const float* values, int32_t count, const char* name,
                    const char* shortName, const char* unit, int32_t axisIndex,
                    int32_t type) override;
    HRESULT GetAxisValue(int32_t dim, int32_t i, float* value, int32_t axisIndex,
                         int32_t type) override;
    HRESULT SetAxisValue(int32_t dim, int32_t i, const float* value, int32_t axisIndex,
                         int32_t type) override;
    HRESULT GetLimits(int32_t dim, float* first, float* last, int32_t axisIndex,
                      int32_t type) override;
    HRESULT SetLimits(int32_t dim, const float* first, const float* last, int32_t axisIndex,
                      int32_t type) override;
    HRESULT FindNearest(int32_t dim, const float* value, int32_t* index, float* axisValue,
                        float* dataValue, int32_t axisIndex, int32_t type) override;
    HRESULT Compact() override;
    HRESULT Grow(int32_t delta) override;
    HRESULT GetIndexTable(int32_t* value, const int32_t** list, int32_t* count) override;
    HRESULT SetIndexTable(int32_t value, const int32_t* list, int32_t count) override;
    HRESULT Command(int32_t code, int32_t* data, int32_t count) override;

    // Bytes per element of a type code.
    static size_t ElementSize(int32_t type);
    // Converts one element between type codes (copies when equal).
    static void ConvertElement(const void* source, int32_t sourceType, void* destination,
                               int32_t destinationType);
    // "1 234 567": the byte count in groups of three digits.
    static std::string GroupedDigits(uint64_t bytes);

private:
    struct Axis {
        int32_t key = 0;  // dimension + 65536 * axis index
        bool hasValues = false;
        std::vector<float> values;
        std::string shortName, unit, name;
        float first = 0, last = 0;
    };

    int32_t Dims() const { return static_cast<int32_t>(m_Sizes.size()); }
    int32_t Resolve(int32_t dim) const { return dim < 0 ? dim + Dims() : dim; }
    bool IsDataDim(int32_t dim) const { return dim >= 0 && dim < Dims(); }
    uint64_t Product(size_t from = 0) const;
    int32_t RowLength() const { return m_Sizes.empty() ? 0 : m_Sizes.back(); }
    Axis* FindAxis(int32_t dim, int32_t axisIndex);
    Axis& AddAxis(int32_t dim, int32_t axisIndex);
    int32_t AxisLength(const Axis& axis) const;
    // Explicit values brought to the axis length (refilled linearly).
    std::vector<float>& ValuesOf(Axis& axis);
    // Brings the explicit values of a data dimension's records to its size.
    void KeepValuesOf(int32_t dim);
    HRESULT SizeError(const char* message, uint64_t bytes);
    void Changed() {
        ++m_nChanges;
        m_bLimitsValid = false;
    }
    void ShapeChanged() {
        ++m_nChanges;
        ++m_nShapeChanges;
    }
    HRESULT SliceRow(uint32_t row, int32_t d, void** data, int32_t* count, int32_t type);
    HRESULT SetSlice(uint32_t row, int32_t d, const void* source, uint32_t count, uint32_t start,
                     int32_t type);
    HRESULT ExchangeDims(int32_t a, int32_t b);

    IZMBRoot* m_pRoot;
    int32_t m_nType = -1;
    uint32_t m_nFilled = 0;
    size_t m_nElement = 1;
    int32_t m_nUser = 0;
    float m_fMin = 0, m_fMax = 0;
    bool m_bLimitsValid = false;
    std::vector<int32_t> m_Sizes;
    CZMBBytes m_Data;
    std::vector<uint8_t> m_Scratch;
    std::vector<Axis> m_Axes;
    int32_t m_nIndexValue = 0;
    std::vector<int32_t> m_IndexList;
    intptr_t m_nUserPointer = 0;
    int32_t m_nUserWord = 0;
};
