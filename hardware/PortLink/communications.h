#pragma once
// The port object CICommunications (class ICommunications, ProgID
// "PortLink.ICommunications"): one channel to an instrument over a transport
// chosen by a device string (Create) or from serial parameters
// (CreateSerial). Every member routes to the transport and reports a
// transport failure through the thread's error record; ReadDevice and
// WriteDevice answer the transport's failure, never S_OK over it (the
// USB-status forms give the outcome through the status, ReadDeviceWithResult
// through hRes).
//
// Calls from several threads are served one at a time (a lock held
// around each member); a caller that needs a whole exchange (command, then
// reply) undisturbed takes the command lock of the text command stream.

#include <memory>
#include <mutex>

#include "hardware/PortLink/comm_dev.h"
#include "hardware/PortLink/portlink_interface.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"

namespace kestrola::hw {

class CICommunications final
    : public com::Object<com::DispatchImpl<IICommunications, CICommunications>,
                         com::IConnectionPointContainer, com::ISupportErrorInfo,
                         com::ProvideClassInfoImpl<CICommunications>> {
public:
    CICommunications();
    ~CICommunications() override;

    static const com::InterfaceInfo& dispatchInfo() { return iicommunicationsInfo; }
    static const com::CoClassInfo& classInfo() { return icommunicationsClass; }

    HRESULT Create(VARIANT Device) override;
    HRESULT OpenComm() override;
    HRESULT CloseComm() override;
    HRESULT FlushInputBuffer() override;
    HRESULT get_TimeOut(VARIANT* value) override;
    HRESULT put_TimeOut(VARIANT value) override;
    HRESULT ReadData(VARIANT NumberOfBytes, VARIANT* result) override;
    HRESULT get_Mode(VARIANT* value) override;
    HRESULT put_Mode(VARIANT value) override;
    HRESULT SendData(VARIANT Data) override;
    HRESULT SendDataNullTerm(VARIANT Data) override;
    HRESULT SendDataCR(VARIANT Data) override;
    HRESULT CreateSerial(VARIANT Port, VARIANT Baud, VARIANT DataBits, VARIANT Parity,
                         VARIANT StopBits) override;
    HRESULT GetConfirm(VARIANT* result) override;
    HRESULT ReadDevice(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                       uint8_t* DestBuffer, uint32_t BuffSize) override;
    HRESULT WriteDevice(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                        uint8_t* SourceBuffer, uint32_t BuffSize) override;
    HRESULT GetStatus(VARIANT* status) override;
    HRESULT SetLogLevel(uint32_t loglevel) override;
    HRESULT ReadBinary(uint8_t* pData, uint32_t size) override;
    HRESULT ReadDeviceWithResult(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                 uint8_t* DestBuffer, uint32_t BuffSize, uint32_t* BytesRead,
                                 HRESULT* hRes) override;
    HRESULT ReadDeviceWithUsbStatus(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                    uint8_t* DestBuffer, uint32_t BuffSize,
                                    uint32_t* UsbStatus) override;
    HRESULT WriteDeviceWithUsbStatus(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                     uint8_t* SourceBuffer, uint32_t BuffSize,
                                     uint32_t* UsbStatus) override;

    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) override;
    HRESULT InterfaceSupportsErrorInfo(com::REFIID iid) override;

    // For tests and the controller component's diagnostics.
    CCommDev* transport() const { return transport_.get(); }
    bool isOpen() const { return open_; }
    uint32_t logLevel() const { return logLevel_; }

private:
    HRESULT report(const char16_t* text, HRESULT hr, const char16_t* helpFile = nullptr,
                   uint32_t helpContext = 0);
    HRESULT reportTransport(const CqvErr& e);
    HRESULT notCreated();
    // A device request's answer: S_OK when the transport's succeeded, else
    // the transport's failure, reported.
    HRESULT requestResult(HRESULT hr);
    // OpenComm with the lock held.
    HRESULT openLocked();
    // Runs `body` on the transport, turning a transport failure into its report.
    template <class Body>
    HRESULT onTransport(Body body);

    // Held by every call (none calls another while holding it).
    std::mutex mutex_;
    std::unique_ptr<CCommDev> transport_;
    uint32_t timeout_ = 1000;
    bool open_ = false;
    uint32_t mode_ = 0;
    uint32_t logLevel_ = 0;
    CQVLogger logger_;
    com::ConnectionPoint events_;
    com::ConnectionPoints points_;
};

// The class's registration (ProgIDs, description, threading model, type library).
const com::ClassRegistration& portLinkRegistration();
// Registers the class in this process's class registry (tests, hosts that
// link the component in).
HRESULT registerPortLinkClass();

}  // namespace kestrola::hw
