#include "app/data/matrix_lines.h"

MatrixLines::MatrixLines(const CVQVar& axis, int32_t code, int32_t points, bool tables) {
    const CVQVar values = axis["Values"];
    void* block = nullptr;
    int32_t kindWord = VQ_FLOAT;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, code, &kindWord);
    if (!block) return;
    kind_ = kindWord & VQ_KIND_MASK;
    count_ = count;
    if (kind_ != VQ_FLOAT) {
        values.Release(block, code);
        return;
    }
    points_ = points > 0 ? points : count;
    lines_ = count / points_;
    total_ = lines_;
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t linePoints = points_;
    access_.emplace(&values, static_cast<float*>(block), code, VQ_FLOAT, &linePoints,
                    tables ? &mask : nullptr, tables ? &real : nullptr, tables ? &lookUp : nullptr);
}

float* MatrixLines::line(int32_t n, bool* absent) {
    if (absent) *absent = false;
    if (!access_) return nullptr;
    int32_t flags = 0;
    float* values = access_->GetLine(n, nullptr, nullptr, points_, &total_, nullptr, &flags);
    if (absent) *absent = (flags & 1) != 0;
    return values;
}

std::optional<std::vector<float>> ReadCoordinates(const CVQVar& axis) {
    MatrixLines coordinates(axis, VQT_GET_BLOCK, 0, true);
    if (!coordinates.isFloats()) return std::nullopt;
    const float* line = coordinates.line(0);
    if (!line) return std::nullopt;
    return std::vector<float>(line, line + coordinates.points());
}
