#include "measurement_names.h"

#include <cstdio>
#include <string>

namespace {

std::u16string TwoDigits(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02i", n);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

std::u16string ParticleImageName(const std::u16string& name, int32_t tileX, int32_t tileY) {
    if (tileX < 0) return name + u".k6i";
    return name + u"_" + TwoDigits(tileY + 1) + u"_" + TwoDigits(tileX + 1) + u".k6i";
}

std::u16string ParticleMapName(const std::u16string& name, int32_t tileX, int32_t tileY,
                               int32_t particle) {
    if (tileX < 0) return name + u"_map_particle_" + TwoDigits(particle + 1) + u".k6m";
    return name + u"_map_particle_" + TwoDigits(tileY + 1) + u"_" + TwoDigits(tileX + 1) + u"_" +
           TwoDigits(particle + 1) + u".k6m";
}

