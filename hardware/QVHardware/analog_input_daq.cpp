/*
 * Drives an analog input board through a component, taken from an installed factory or else from a
 * library named in the registry. Commands go down to the component, while samples and status come
 * back through OnData and OnStatus, which fill per-channel buffers under m_Lock. Callers enable
 * channels, start an acquisition, poll AcquisitionBusy and then fetch the samples with GetData.
 * Slot 0 of a channel's buffers, counts and busy flags belongs to type 1 acquisitions, slot 1 to
 * type 2.
 */
#include "hardware/QVHardware/analog_input_daq.h"

#include <cstring>

#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/log.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

std::mutex g_FactoryLock;
// A function-local static is built on first use, so a factory can be installed even during static
// initialization of another source file. Callers hold g_FactoryLock while they use the reference.
QVDAQComponentFactory& installedFactory() {
    static QVDAQComponentFactory f;
    return f;
}

// The library the settings name, kept loaded while a component lives.
class LibraryComponent final : public IQVDAQComponent {
public:
    using Create = IQVDAQComponent* (*)();
    // Returns null when the setting is absent or empty, the library does not open, the entry point
    // is not found, or creation yields nothing. The constructor then leaves the object without a
    // component, and the calls that need one answer E_POINTER.
    static std::unique_ptr<IQVDAQComponent> Load() {
        const auto setting = kestrola::os::regGetString(
            HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\QVHardware", u"AnalogInputComponent");
        if (!setting || setting->empty()) return nullptr;
        const std::u16string name = *setting;
        auto self = std::make_unique<LibraryComponent>();
        if (!self->m_Library.open(kestrola::os::utf16ToUtf8(name))) return nullptr;
        const auto create = self->m_Library.function<Create>("QVCreateDAQComponent");
        if (!create) return nullptr;
        self->m_pInner.reset(create());
        if (!self->m_pInner) return nullptr;
        return self;
    }
    // The inner component's code lives in the library, so it must be destroyed while m_Library is
    // still loaded. The declaration order of the two members gives the same sequence; keep
    // m_Library first.
    ~LibraryComponent() override { m_pInner.reset(); }
    void SetEventSink(IQVDAQEvents* sink) override { m_pInner->SetEventSink(sink); }
    void Configure(int32_t a, int32_t b, int32_t c, int32_t d) override {
        m_pInner->Configure(a, b, c, d);
    }
    bool Present() override { return m_pInner->Present(); }
    bool CanStart() override { return m_pInner->CanStart(); }
    void InitializeBoard() override { m_pInner->InitializeBoard(); }
    std::u16string Program() override { return m_pInner->Program(); }
    void SetProgram(std::u16string_view program) override { m_pInner->SetProgram(program); }
    void Command(int32_t command, const int32_t* values, int32_t count) override {
        m_pInner->Command(command, values, count);
    }

private:
    kestrola::os::DynamicLibrary m_Library;
    std::unique_ptr<IQVDAQComponent> m_pInner;
};

// Carries a float unchanged through the integer command block: 2500.0f becomes 0x451C4000, not the
// integer 2500. The memcpy avoids the undefined behaviour of reading a float through an int32_t
// pointer.
int32_t floatBits(float value) {
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// Affects only objects constructed afterwards; an empty factory brings back loading from the
// registry setting.
void QVSetDAQComponentFactory(QVDAQComponentFactory factory) {
    std::lock_guard guard(g_FactoryLock);
    installedFactory() = std::move(factory);
}

CQVAnalogInputDAQ::CQVAnalogInputDAQ() {
    {
        // The lock is held while the factory runs, so a factory must not call
        // QVSetDAQComponentFactory itself.
        std::lock_guard guard(g_FactoryLock);
        m_pComponent = installedFactory() ? installedFactory()() : LibraryComponent::Load();
    }
    if (!m_pComponent) return;
    m_pComponent->SetEventSink(this);
    m_pComponent->Configure(14, 1, 1, 1);
    m_bPresent = m_pComponent->Present();
}

CQVAnalogInputDAQ::~CQVAnalogInputDAQ() {
    // The sink is detached before the component is released, so that it no longer holds a pointer
    // to this object while it shuts down.
    if (m_pComponent) m_pComponent->SetEventSink(nullptr);
    m_pComponent.reset();
}

HRESULT CQVAnalogInputDAQ::SetProgram(kestrola::com::BSTR program) {
    if (!m_pComponent) return E_POINTER;
    m_pComponent->SetProgram(kestrola::com::bstrView(program));
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::GetProgram(kestrola::com::BSTR* program) {
    if (!m_pComponent) {
        *program = nullptr;
        return E_POINTER;
    }
    *program = kestrola::com::allocBstr(m_pComponent->Program());
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::EnableChannel(int32_t index, bool enabled) {
    if (index < 1 || index > 4) return E_FAIL;
    std::lock_guard guard(m_Lock);
    m_Channels[static_cast<size_t>(index - 1)].enabled = enabled;
    return S_OK;
}

// An index outside 1 to 4 is reported as not enabled with S_OK, whereas EnableChannel refuses it
// with E_FAIL.
HRESULT CQVAnalogInputDAQ::IsChannelEnabled(int32_t index, bool* enabled) {
    std::lock_guard guard(m_Lock);
    *enabled = index >= 1 && index <= 4 && m_Channels[static_cast<size_t>(index - 1)].enabled;
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::StartAcquisition(int32_t type, int32_t amount, int32_t frameSize) {
    if (!m_pComponent) return E_POINTER;
    // Each of the four channels gets a buffer of the samples asked for: a
    // count beyond what they can hold is refused before anything changes.
    const int32_t samples = type == 2 ? frameSize : type == 1 ? amount : 0;
    if (samples > kMaxSamplesPerChannel) return E_INVALIDARG;
    // A frame acquisition of no frame would stay busy for ever, one of no
    // acquisitions would scale every value to infinity.
    if (type == 2 && (frameSize < 1 || amount < 1)) return E_INVALIDARG;
    {
        std::lock_guard guard(m_Lock);
        // Channels work in pairs: enabling either 3 or 4 widens the transfer from two channels to
        // four.
        const bool wide = m_Channels[2].enabled || m_Channels[3].enabled;
        const size_t slot = type == 2 ? 1 : 0;
        for (Channel& c : m_Channels) {
            c.count[0] = c.count[1] = 0;
            c.busy[slot] = c.enabled;
        }
        // Both types send the same block: the type and its sample count differ.
        if (type == 1 || type == 2) {
            m_nMode = type;
            m_anBlock = {floatBits(2500.0f),
                         amount,
                         wide ? 4 : 2,
                         5,
                         0,
                         1,
                         type,
                         samples,
                         m_Channels[0].enabled,
                         m_Channels[1].enabled,
                         m_Channels[2].enabled,
                         m_Channels[3].enabled,
                         1};
            for (Channel& c : m_Channels)
                c.buffer[slot].assign(static_cast<size_t>(std::max(samples, 0)), 0.0);
            m_nAmount = amount;
            if (type == 2) m_nFrameSize = frameSize;
        }
    }
    kestrola::os::logf(kestrola::os::LogLevel::debug, "QVHardware", "Real Start Time - %d\t",
                       static_cast<int>(kestrola::os::tickCount()));
    // Sent after m_Lock is released, because a component may report data from within Command, and
    // OnData takes that lock.
    m_pComponent->Command(100, m_anBlock.data(), 13);
    return S_OK;
}

// Runs with m_Lock already held by OnData. Type 2 data arrives per channel, one value per sample;
// type 1 data arrives as words that each pack two channels, so the channel argument is ignored
// there.
void CQVAnalogInputDAQ::store(int32_t channel, const int32_t* values, int32_t count) {
    // The component's count is not trusted: no values, no samples.
    if (!values || count <= 0) return;
    if (m_nMode == 2) {
        if (channel < 1 || channel > 4 || m_nFrameSize <= 0) return;
        Channel& c = m_Channels[static_cast<size_t>(channel - 1)];
        const int32_t n = c.count[1];
        // Values beyond the end of the frame are dropped: with a frame of 1000, 900 stored and 300
        // arriving, 100 are taken and the channel stops being busy.
        const int32_t take = std::max(0, std::min(count, m_nFrameSize - n));
        // The cast keeps the division from truncating. With amount 10 and frame size 5 the scale
        // is -65534, so a raw -32767 becomes 1.0.
        const double scale = -32767.0 * (static_cast<double>(m_nAmount) / m_nFrameSize);
        for (int32_t i = 0; i < take; ++i)
            c.buffer[1][static_cast<size_t>(n + i)] = 2.0 * values[i] / scale;
        c.count[1] += take;
        if (c.count[1] >= m_nFrameSize) c.busy[1] = false;
        return;
    }
    // Must agree with the width StartAcquisition sent. The enabled flags are read afresh here, so
    // they have to stay unchanged while type 1 data is arriving.
    const int32_t pairs = m_Channels[2].enabled || m_Channels[3].enabled ? 2 : 1;
    // With two pairs the words alternate, channels 1 and 2 first, then 3 and 4. Five words thus
    // make two samples per channel, and the odd last word is ignored.
    const int32_t samples = count / pairs;
    for (int32_t pair = 0; pair < pairs; ++pair) {
        Channel& low = m_Channels[static_cast<size_t>(2 * pair)];
        Channel& high = m_Channels[static_cast<size_t>(2 * pair + 1)];
        const int32_t n = low.count[0];
        for (int32_t s = 0; s < samples; ++s) {
            const auto word = static_cast<uint32_t>(values[s * pairs + pair]);
            const auto position = static_cast<size_t>(n + s);
            if (position >= low.buffer[0].size()) break;
            // The lower half is the odd-numbered channel, the upper half the even one, both
            // signed. The word 0x7FFF8001 gives -32767 below and 32767 above, stored as 2.0 and
            // -2.0.
            low.buffer[0][position] = 2.0 * static_cast<int16_t>(word & 0xFFFF) / -32767.0;
            high.buffer[0][position] = 2.0 * static_cast<int16_t>(word >> 16) / -32767.0;
        }
        for (Channel* c : {&low, &high}) {
            // The count advances by the whole delivery even when the buffer filled up part way.
            // For an amount of 100 delivered in blocks of 64 it ends at 128, which is why GetData
            // limits it to the buffer size.
            c->count[0] += samples;
            if (c->count[0] >= m_nAmount) c->busy[0] = false;
        }
    }
}

void CQVAnalogInputDAQ::OnData(int32_t first, int32_t code, const int32_t* values, int32_t count) {
    std::lock_guard guard(m_Lock);
    if (code == 100) {
        store(first, values, count);
    } else if (code >= 105 && code <= 108) {
        // Codes 105 to 108 name channels 1 to 4 themselves, so the first argument is not used;
        // with code 100 it is the channel.
        store(code - 104, values, count);
    } else if (code == 110 && count > 0 && values && values[0] == 2) {
        for (Channel& c : m_Channels) c.busy[0] = c.busy[1] = false;
    }
}

// An error outlasts a later status of 0: IsInitialized keeps failing until Initialize clears the
// state.
void CQVAnalogInputDAQ::OnStatus(int32_t status) {
    std::lock_guard guard(m_Lock);
    if (status == 0)
        m_bInitialized = true;
    else
        m_nErrorState = 3;
}

HRESULT CQVAnalogInputDAQ::AcquisitionBusy(int32_t channel, bool* busy) {
    std::lock_guard guard(m_Lock);
    *busy = channel >= 1 && channel <= 4 &&
            (m_Channels[static_cast<size_t>(channel - 1)].busy[0] ||
             m_Channels[static_cast<size_t>(channel - 1)].busy[1]);
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::GetData(int32_t dataType, int32_t channel, kestrola::com::VARIANT* data,
                                   int32_t* count) {
    // A bad type or channel still returns S_OK and leaves both outputs untouched.
    if ((dataType != 1 && dataType != 2) || channel < 1 || channel > 4) return S_OK;
    std::lock_guard guard(m_Lock);
    const Channel& c = m_Channels[static_cast<size_t>(channel - 1)];
    const size_t slot = dataType == 2 ? 1 : 0;
    const auto n = static_cast<uint32_t>(
        std::min<size_t>(static_cast<size_t>(c.count[slot]), c.buffer[slot].size()));
    // The caller must pass an initialized VARIANT, since its old content is released here. If the
    // array cannot be allocated, it is left empty.
    kestrola::com::VariantClear(data);
    kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_R8, 0, n);
    if (!array) return E_OUTOFMEMORY;
    if (n) std::memcpy(array->pvData, c.buffer[slot].data(), n * sizeof(double));
    data->vt = VT_ARRAY | VT_R8;
    data->parray = array;
    if (count) *count = static_cast<int32_t>(n);
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::Initialize(int32_t, int32_t) {
    if (!m_pComponent) return E_POINTER;
    {
        std::lock_guard guard(m_Lock);
        // Cleared before the board is started, so that a status reported during InitializeBoard is
        // not overwritten.
        m_bInitialized = false;
        m_nErrorState = 0;
    }
    if (!m_pComponent->CanStart()) return E_FAIL;
    m_pComponent->InitializeBoard();
    // The component is asked again once the board is up; the presence the
    // controller judges the board by stays the one read at construction.
    (void)m_pComponent->Present();
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::IsInitialized(bool* initialized) {
    std::lock_guard guard(m_Lock);
    *initialized = m_bInitialized;
    if (m_nErrorState == 3) return E_FAIL;
    return S_OK;
}

HRESULT CQVAnalogInputDAQ::StopAcquisition() {
    if (!m_pComponent) return E_POINTER;
    int32_t block[2];
    {
        std::lock_guard guard(m_Lock);
        m_anBlock[0] = 0;
        block[0] = 0;
        block[1] = m_anBlock[1];
        // Only the busy flags are dropped; counts and buffers stay, so GetData still returns the
        // samples received before the stop.
        for (Channel& c : m_Channels) c.busy[0] = c.busy[1] = false;
    }
    m_pComponent->Command(109, block, 2);
    return S_OK;
}
