#pragma once
// A growable array of plain values that hands out its storage as a plain
// pointer, as the fit function does with its parameter vectors.

#include <cstdint>
#include <vector>

template <typename T>
class CVQArray {
public:
    // Grows to index + 1 when needed (new elements are zero) and stores the
    // value; a negative index is ignored.
    void SetAtGrow(int32_t index, T value) {
        if (index < 0) return;
        if (static_cast<size_t>(index) >= m_Data.size()) m_Data.resize(index + 1, T());
        m_Data[index] = value;
    }
    void SetSize(int32_t count) { m_Data.assign(count > 0 ? count : 0, T()); }
    int32_t GetSize() const { return static_cast<int32_t>(m_Data.size()); }
    T* GetData() { return m_Data.data(); }
    const T* GetData() const { return m_Data.data(); }
    T& operator[](int32_t i) { return m_Data[i]; }
    const T& operator[](int32_t i) const { return m_Data[i]; }

private:
    std::vector<T> m_Data;
};
