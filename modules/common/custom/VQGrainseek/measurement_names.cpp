#include "measurement_names.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// One past an index, in 64 bits: the highest index a request can carry names
// its file instead of wrapping.
std::u16string TwoDigits(int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

std::u16string ParticleImageName(const std::u16string& name, int32_t tileX, int32_t tileY) {
    if (tileX < 0) return name + u".k6i";
    return name + u"_" + TwoDigits(int64_t{tileY} + 1) + u"_" + TwoDigits(int64_t{tileX} + 1) + u".k6i";
}

std::u16string ParticleMapName(const std::u16string& name, int32_t tileX, int32_t tileY,
                               int32_t particle) {
    if (tileX < 0) return name + u"_map_particle_" + TwoDigits(int64_t{particle} + 1) + u".k6m";
    return name + u"_map_particle_" + TwoDigits(int64_t{tileY} + 1) + u"_" + TwoDigits(int64_t{tileX} + 1) + u"_" +
           TwoDigits(int64_t{particle} + 1) + u".k6m";
}

