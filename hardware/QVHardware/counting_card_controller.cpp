/*
 * Arbitrates one process-wide library flag between controllers and answers channel counts out of
 * the array at m_pView. A channel request goes through channelIndex, the bounds check that must
 * pass before the array is read. Nothing here sets m_pView or m_nChannels, so the derived card has
 * to keep both in step with its mapping.
 */
#include "hardware/QVHardware/counting_card_controller.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

CQVCountingCardCtrlr::CQVCountingCardCtrlr(const qvstream& stream, std::atomic<bool>& libraryHeld)
    : CQVControllerBase(stream), m_LibraryHeld(libraryHeld) {}

CQVCountingCardCtrlr::~CQVCountingCardCtrlr() = default;

bool CQVCountingCardCtrlr::holdLibrary(const char* function, const char* card) {
    // The exchange tests and takes the flag in one atomic step, so of two controllers asking
    // together just one goes on.
    if (m_LibraryHeld.exchange(true)) {
        m_Trace.Trace(m_Logger, 1, "[%s] The %s card is in use", function, card);
        return false;
    }
    m_bHolding = true;
    return true;
}

void CQVCountingCardCtrlr::letGoOfLibrary() {
    // The flag is cleared last; otherwise another controller could take the card while this one is
    // still closing the library.
    m_Dll.close();
    m_bHolding = false;
    m_LibraryHeld = false;
}

int32_t CQVCountingCardCtrlr::channelIndex(int32_t n, bool reverse) const {
    const int32_t count = m_nChannels > 0 ? m_nChannels : settingsRange();
    if (!m_pView || n < 0 || n >= count) return -1;
    // With 1024 channels, reversed channel 0 gives index 1023.
    return reverse ? count - 1 - n : n;
}

HRESULT CQVCountingCardCtrlr::answerChannel(IQVParameterList* in, IQVParameterList* out,
                                            const char* function, bool* refused) {
    const int32_t n = ParamLong(in, qv_pid_RMnumber);
    const int32_t index = channelIndex(n, ParamBool(in, qv_pid_Reverse));
    if (refused) *refused = index < 0;
    if (index < 0) {
        m_Trace.Trace(m_Logger, 1, "[%s] No channel %d", function, n);
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such channel", function,
                           m_strControllerName);
    }
    AddOutput(out, qv_pid_parameter_value, Variant(m_pView[index]));
    return S_OK;
}

ComPtr<IQVSystemReqd> CQVCountingCardCtrlr::countingDevice(IQVParameterList* in) {
    return ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(
        qvDevClassTCSPCdata, qvDevTypeTCSPCdata, ParamLong(in, qv_pid_index_device_number)));
}

double CQVCountingCardCtrlr::settingOf(IQVSystemReqd* device, qvDeviceConfigProperty id) {
    Variant value;
    double number = 0.0;
    if (device && SUCCEEDED(device->GetDeviceConfigProperty(id, value.put())))
        value.toDouble(&number);
    return number;
}
