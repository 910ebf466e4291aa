// The camera's picture settings (exposure, gain, gamma, brightness,
// contrast) kept as percentages of the controls' ranges: read back from the
// camera after every capture build into the "Default" set, and the user's
// "Custom" set written to the camera when it is chosen.

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

#include "sdk/vq_motor_codes.h"
#include "sdk/vq_root.h"
#include "video_percent.h"
#include "video_state.h"

namespace {

// The order gives the bit of "Flags" (set: the property is manual). A
// property without an automatic control is always manual.
struct PictureProperty {
    const char* name;
    uint32_t control;
    uint32_t automatic;  // 0: none
};
constexpr PictureProperty kProperties[] = {
    {"Exposure", V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
    {"Gain", V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
    {"Gamma", V4L2_CID_GAMMA, 0},
    {"Brightness", V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS},
    {"Contrast", V4L2_CID_CONTRAST, 0},
};

}  // namespace

const int32_t kPicturePropertyCount = static_cast<int32_t>(std::size(kProperties));

const char* PicturePropertyName(int32_t bit) {
    return bit >= 0 && bit < kPicturePropertyCount ? kProperties[bit].name : "";
}

int32_t CVQWDM::SynchroniseCameraSettings(CVQStatus* ctx, int32_t mode) {
    const CVQVar params = m_Module.Params(ctx);
    const int32_t setControl = params["SetControl"];
    const int32_t camera = m_nBuiltCamera;
    if (m_nInterface == VQCI_NOT_BUILT || camera < 0 || setControl == 0 || !m_Capture.IsOpen() ||
        CameraPosition(ctx) != camera || m_bSynchronising.exchange(true))
        return E_FAIL;
    const bool readBack = (mode & 2) != 0;
    const bool custom = static_cast<int32_t>(params["Setup"][camera]["Mode"]) != 0;
    const CVQVar set = readBack || !custom ? params["Default"][camera] : params["Setup"][camera];
    const CVQVar applied = m_Module.Locals(ctx)["Set"][camera];

    if (setControl & 3) {
        int32_t flags = set["Flags"];
        for (size_t bit = 0; bit < std::size(kProperties); ++bit) {
            const PictureProperty& p = kProperties[bit];
            if (bit == 0 && (mode & 1)) continue;  // the exposure is left alone
            int32_t minimum = 0, maximum = 0, step = 1, value = 0;
            if (!m_Capture.QueryControl(p.control, &minimum, &maximum, &step) || !m_Capture.GetControl(p.control, &value))
                continue;  // a control the camera does not offer
            int32_t automatic = 0;
            const bool hasAutomatic = p.automatic && m_Capture.GetControl(p.automatic, &automatic);
            const bool manual = !hasAutomatic ||
                                (p.automatic == V4L2_CID_EXPOSURE_AUTO ? automatic == V4L2_EXPOSURE_MANUAL : automatic == 0);
            const int32_t mask = 1 << bit;
            if (readBack) {
                flags = manual ? flags | mask : flags & ~mask;
            } else if (flags & mask) {
                const int32_t wanted = set[p.name];
                if (static_cast<int32_t>(applied[p.name]) != wanted || !manual) {
                    if (hasAutomatic && !manual)
                        m_Capture.SetControl(p.automatic, p.automatic == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0);
                    m_Capture.SetControl(p.control, VideoValueOfPercent(wanted, minimum, maximum, step));
                }
            } else if (hasAutomatic && manual) {
                // Automatic again, from the current value.
                if (p.automatic == V4L2_CID_EXPOSURE_AUTO) {
                    if (!m_Capture.SetControl(p.automatic, V4L2_EXPOSURE_APERTURE_PRIORITY))
                        m_Capture.SetControl(p.automatic, V4L2_EXPOSURE_AUTO);
                } else {
                    m_Capture.SetControl(p.automatic, 1);
                }
            }
            m_Capture.GetControl(p.control, &value);
            const int32_t percent = VideoPercentOfValue(value, minimum, maximum);
            set[p.name] = percent;
            applied[p.name] = percent;
        }
        set["Flags"] = flags;
    }
    // White balance (SetControl bits 2-3) belongs to the maker's interface
    // and the property set, which a V4L2 camera does not offer.
    m_bSynchronising = false;
    if (readBack && custom) return SynchroniseCameraSettings(ctx, mode & 1);
    return 0;
}
