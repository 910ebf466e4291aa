#include "hardware/QVHardware/std_commands.h"

#include <array>

namespace {

#define QV_NAME_OF(name) #name,
constexpr const char* kAllNames[] = {QV_STD_COMMANDS(QV_NAME_OF)};
#undef QV_NAME_OF
static_assert(std::size(kAllNames) == kQvStdCommandCount);

// The ids the name table leaves out (they answer "Unknown").
constexpr bool isUnnamed(uint32_t id) {
    return (id >= 229 && id <= 234) || (id >= 299 && id <= 302) || (id >= 304 && id <= 396);
}
constexpr uint32_t kLastNamed = 408;

}  // namespace

const char* GetStdCommandName(qvStdCmdSet command) {
    const auto id = static_cast<uint32_t>(command);
    if (id > kLastNamed || isUnnamed(id)) return "Unknown";
    return kAllNames[id];
}
