// The camera's picture settings (exposure, gain, gamma, brightness,
// contrast, and the white balance) kept as percentages of the controls' ranges: read back from the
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

// White balance: the camera's red and blue balance controls as percentages
// of their ranges ("Green" has no V4L2 control and stays as it is), bit 5 of
// "Flags" set while the automatic white balance is off. Applying a manual
// set switches the automatic balance off before the colours are written,
// and writes each colour that changed since it was applied last (every one
// when the camera balanced itself until now); an automatic set takes the
// camera's colours and switches the automatic balance on.
void CVQWDM::SynchroniseWhiteBalance(const CVQVar& set, const CVQVar& applied, bool readBack) {
    constexpr int32_t kManual = 0x20;
    struct Colour {
        const char* name;
        uint32_t control;
    };
    constexpr Colour kColours[] = {{"Red", V4L2_CID_RED_BALANCE}, {"Blue", V4L2_CID_BLUE_BALANCE}};
    int32_t automatic = 0;
    const bool hasAutomatic = m_Capture.GetControl(V4L2_CID_AUTO_WHITE_BALANCE, &automatic);
    const bool wasAutomatic = hasAutomatic && automatic != 0;
    bool offered = hasAutomatic;
    int32_t flags = set["Flags"];
    const bool manual = readBack ? !wasAutomatic : (flags & kManual) != 0;
    if (!readBack && manual && wasAutomatic) m_Capture.SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 0);
    for (const Colour& colour : kColours) {
        int32_t minimum = 0, maximum = 0, step = 1, value = 0;
        if (!m_Capture.QueryControl(colour.control, &minimum, &maximum, &step) ||
            !m_Capture.GetControl(colour.control, &value))
            continue;  // a control the camera does not offer
        offered = true;
        if (!readBack && manual) {
            const int32_t wanted = set[colour.name];
            if (static_cast<int32_t>(applied[colour.name]) != wanted || wasAutomatic) {
                m_Capture.SetControl(colour.control, VideoValueOfPercent(wanted, minimum, maximum, step));
                m_Capture.GetControl(colour.control, &value);
            }
        }
        const int32_t percent = VideoPercentOfValue(value, minimum, maximum);
        set[colour.name] = percent;
        applied[colour.name] = percent;
    }
    if (!offered) return;  // no white balance on this camera: the set stays
    if (!readBack && !manual && hasAutomatic && !wasAutomatic)
        m_Capture.SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 1);
    set["Flags"] = manual ? flags | kManual : flags & ~kManual;
}

int32_t CVQWDM::SynchroniseCameraSettings(CVQStatus* ctx, int32_t mode) {
    const CVQVar params = m_Module.Params(ctx);
    const int32_t setControl = params["SetControl"];
    const int32_t camera = m_nBuiltCamera;
    // Not while frame delivery is off: the capture is being rebuilt (a
    // camera switch, the normal pass after a real-time one) or settles.
    if (m_nInterface == VQCI_NOT_BUILT || camera < 0 || setControl == 0 || !m_Capture.IsOpen() ||
        m_bDeliveryOff || CameraPosition(ctx) != camera || m_bSynchronising.exchange(true))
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
    if (setControl & 12) SynchroniseWhiteBalance(set, applied, readBack);
    m_bSynchronising = false;
    if (readBack && custom) return SynchroniseCameraSettings(ctx, mode & 1);
    m_Module.Locals(ctx)["SetupDirty"][camera] = set.GetStamp();
    return 0;
}
