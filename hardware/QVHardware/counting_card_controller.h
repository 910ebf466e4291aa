#pragma once
// The base of the multichannel counting cards behind a vendor library (the
// P7888 multiscaler, the MCA-3 analyser): the card's counts are read from
// the array the library maps, channel numbers outside that array are
// refused (E_INVALIDARG, "No such channel"), and a start takes its settings
// from the counting data device's configuration. Each library keeps one
// card state for the whole process, so one controller at a time holds it.

#include <atomic>
#include <cstdint>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "platform/os/dynamic_library.h"

class CQVCountingCardCtrlr : public CQVControllerBase {
public:
    // `libraryHeld`: the flag of the card's library, one for the process.
    CQVCountingCardCtrlr(const qvstream& stream, std::atomic<bool>& libraryHeld);
    ~CQVCountingCardCtrlr() override;

    int32_t ChannelCount() const { return m_nChannels; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

protected:
    // The channel count the card's settings give before a start sets one.
    virtual int32_t settingsRange() const = 0;
    // Channel n's index in the mapped array (from its end when `reverse`);
    // -1 outside the array or while none is mapped.
    int32_t channelIndex(int32_t n, bool reverse) const;
    // Answers the count of channel qv_pid_RMnumber (qv_pid_Reverse) under
    // qv_pid_parameter_value; a channel outside the array is traced and
    // fails, reported as `function` (and `*refused` set, when given).
    HRESULT answerChannel(IQVParameterList* in, IQVParameterList* out, const char* function,
                          bool* refused = nullptr);

    // The counting data device of the command's qv_pid_index_device_number.
    kestrola::com::ComPtr<IQVSystemReqd> countingDevice(IQVParameterList* in);
    // Its configuration property `id` as a number; 0 without the device or
    // the property.
    static double settingOf(IQVSystemReqd* device, QVSYSTEMLIBLib::qvDeviceConfigProperty id);

    // Takes the library's card state for this controller; false (traced as
    // "[function] The <card> card is in use") while another holds it.
    bool holdLibrary(const char* function, const char* card);
    // Closes the library and gives the card state back.
    void letGoOfLibrary();

    kestrola::os::DynamicLibrary m_Dll;
    bool m_bHolding = false;
    int32_t* m_pView = nullptr;
    int32_t m_nChannels = 0;
    qvoutside::TraceRecord m_Trace;

private:
    std::atomic<bool>& m_LibraryHeld;
};
