#pragma once
// CQVAnalogInputDAQ, the four-channel analogue acquisition of the
// pulse/analog board (PAD) behind its outside data-acquisition component:
// the component's calls and events are the interfaces below. The component
// is made by the installed factory, by default from the library the
// settings name (HKEY_LOCAL_MACHINE\SOFTWARE\Kestrola\QVHardware, value
// "AnalogInputComponent", exporting "QVCreateDAQComponent").
//
// Without a component every call that needs it (program text, start, stop,
// initialisation) answers E_POINTER and changes nothing; the channel flags,
// the busy flags and the (empty) data answer as usual. With one, samples arrive
// through the events on the component's thread; a mutex guards the
// counters, buffers and busy flags against the readers. Every start writes
// its tick count to the debug log ("Real Start Time - %d\t").

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"

// The component's events.
class IQVDAQEvents {
public:
    virtual ~IQVDAQEvents() = default;
    // Data and status (dispatch id 2).
    virtual void OnData(int32_t first, int32_t code, const int32_t* values, int32_t count) = 0;
    // Initialisation status (dispatch id 4): 0 done, else failed.
    virtual void OnStatus(int32_t status) = 0;
};

// The component's calls, as the acquisition object makes them.
class IQVDAQComponent {
public:
    virtual ~IQVDAQComponent() = default;
    virtual void SetEventSink(IQVDAQEvents* sink) = 0;
    // The construction settings (14, 1, 1, 1).
    virtual void Configure(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual bool Present() = 0;
    virtual bool CanStart() = 0;
    virtual void InitializeBoard() = 0;
    virtual std::u16string Program() = 0;
    virtual void SetProgram(std::u16string_view program) = 0;
    // Command 100 starts (13 values), 109 stops (2 values).
    virtual void Command(int32_t command, const int32_t* values, int32_t count) = 0;
};

using QVDAQComponentFactory = std::function<std::unique_ptr<IQVDAQComponent>()>;
// Installs the factory (null: the library of the settings).
void QVSetDAQComponentFactory(QVDAQComponentFactory factory);

class CQVAnalogInputDAQ : private IQVDAQEvents {
public:
    CQVAnalogInputDAQ();
    virtual ~CQVAnalogInputDAQ();
    CQVAnalogInputDAQ(const CQVAnalogInputDAQ&) = delete;
    CQVAnalogInputDAQ& operator=(const CQVAnalogInputDAQ&) = delete;

    virtual HRESULT SetProgram(kestrola::com::BSTR program);
    virtual HRESULT GetProgram(kestrola::com::BSTR* program);
    // Channels 1 to 4; any other index is E_FAIL.
    virtual HRESULT EnableChannel(int32_t index, bool enabled);
    virtual HRESULT IsChannelEnabled(int32_t index, bool* enabled);
    virtual HRESULT Reset() { return E_NOTIMPL; }
    // The most samples one channel's buffer of an acquisition holds (the
    // frame size of mode 2, the amount of mode 1); 128 MiB of doubles.
    static constexpr int32_t kMaxSamplesPerChannel = 1 << 24;
    // Without the outside component: E_POINTER; more samples per channel than
    // kMaxSamplesPerChannel, or a type-2 start with a frame size or amount
    // below 1: E_INVALIDARG, nothing started or changed.
    virtual HRESULT StartAcquisition(int32_t type, int32_t amount, int32_t frameSize);
    virtual HRESULT AcquisitionBusy(int32_t channel, bool* busy);
    virtual HRESULT GetData(int32_t dataType, int32_t channel, kestrola::com::VARIANT* data,
                            int32_t* count);
    virtual HRESULT SetDataSampleCount(int32_t) { return E_NOTIMPL; }
    virtual HRESULT GetDataSampleCount(int32_t*) { return E_NOTIMPL; }
    virtual HRESULT Initialize(int32_t force, int32_t emulate);
    virtual HRESULT IsInitialized(bool* initialized);
    virtual HRESULT StopAcquisition();

    bool HasComponent() const { return m_pComponent != nullptr; }
    bool IsPresent() const { return m_bPresent; }

private:
    struct Channel {
        bool enabled = false;
        int32_t count[2] = {0, 0};
        std::vector<double> buffer[2];
        bool busy[2] = {false, false};
    };
    void OnData(int32_t first, int32_t code, const int32_t* values, int32_t count) override;
    void OnStatus(int32_t status) override;
    void store(int32_t channel, const int32_t* values, int32_t count);

    std::unique_ptr<IQVDAQComponent> m_pComponent;
    bool m_bPresent = false;
    mutable std::mutex m_Lock;
    std::array<Channel, 4> m_Channels;
    bool m_bInitialized = false;
    int32_t m_nErrorState = 0;
    int32_t m_nMode = 0, m_nAmount = 0, m_nFrameSize = 0;
    std::array<int32_t, 13> m_anBlock{};
};
