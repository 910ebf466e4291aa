#include "hardware/QVHardware/std_commands.h"

#include <array>
#include <cstddef>

namespace {

#define QV_NAME_OF(name) #name,
constexpr const char* kAllNames[] = {QV_STD_COMMANDS(QV_NAME_OF)};
#undef QV_NAME_OF
static_assert(std::size(kAllNames) == kQvStdCommandCount);

// The lists name the type library's members in value order.
#define QV_VALUE_OF(name) int32_t(QVSYSTEMLIBLib::name),
constexpr int32_t kCommandValues[] = {QV_STD_COMMANDS(QV_VALUE_OF)};
constexpr int32_t kParamValues[] = {QV_PARAM_IDS(QV_VALUE_OF)};
#undef QV_VALUE_OF
constexpr bool inValueOrder(const int32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] != static_cast<int32_t>(i)) return false;
    return true;
}
static_assert(inValueOrder(kCommandValues, std::size(kCommandValues)));
static_assert(std::size(kParamValues) == kQvParamIdCount);
static_assert(inValueOrder(kParamValues, std::size(kParamValues)));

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
