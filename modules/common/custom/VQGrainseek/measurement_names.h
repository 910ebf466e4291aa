#pragma once
// The names of the files a particle measurement writes, from the
// experiment's base name (tile X below 0: no tile index).

#include <cstdint>
#include <string>

std::u16string ParticleImageName(const std::u16string& name, int32_t tileX, int32_t tileY);
std::u16string ParticleMapName(const std::u16string& name, int32_t tileX, int32_t tileY,
                               int32_t particle);
