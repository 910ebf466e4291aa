#pragma once
// The record qvCommParams: the connection settings of a device in one
// binary layout with fixed offsets (48 bytes). No interface method takes it;
// the same settings travel one by one as the parameter ids qv_pid_comm_type
// to qv_pid_comm_device_name and as the members of qvCommParamType.

#include <cstddef>
#include <cstdint>

#include "hardware/QVSystemLib/qv_device_enums.h"
#include "platform/com/variant.h"

namespace QVSYSTEMLIBLib {

struct qvCommParams {
    qvCommType commType;
    int32_t portNum;
    int32_t bRate;
    int32_t databits;
    int32_t parityBits;
    int32_t stopBits;
    int32_t flowCtrl;
    kestrola::com::VARIANT deviceName;  // at offset 32, after 4 bytes of padding
};

static_assert(sizeof(kestrola::com::VARIANT) == 16);
static_assert(offsetof(qvCommParams, flowCtrl) == 24);
static_assert(offsetof(qvCommParams, deviceName) == 32);
static_assert(sizeof(qvCommParams) == 48);

}  // namespace QVSYSTEMLIBLib
