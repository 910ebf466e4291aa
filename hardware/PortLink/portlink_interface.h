#pragma once
// The port object's COM contract (type library PORTLINKLib 1.0): the dual
// interface IICommunications, its empty event interface, the class
// ICommunications and the two serial enumerations. The controller component
// creates port objects by class id and talks to instruments only through this
// interface.
//
// Rules of the boundary: every method returns an HRESULT; a failing method
// sets the calling thread's error record (its source is the class's ProgID,
// its GUID the interface id) except for argument type errors, which return
// E_INVALIDARG alone. Texts cross as BSTR; the caller owns what comes back
// in an out VARIANT. The device-request methods pass raw buffers that the
// caller owns for the call's duration.

#include "platform/com/dispatch_table.h"

namespace kestrola::hw {

using com::BSTR;
using com::CLSID;
using com::IDispatch;
using com::IID;
using com::makeGuid;
using com::VARIANT;

enum vazSTOPBITS : int32_t {
    VAZ_ONESTOPBIT = 0,
    VAZ_ONE5STOPBITS = 1,
    VAZ_TWOSTOPBITS = 2,
};

enum vazPARITY : int32_t {
    VAZ_NOPARITY = 0,
    VAZ_ODDPARITY = 1,
    VAZ_EVENPARITY = 2,
    VAZ_MARKPARITY = 3,
    VAZ_SPACEPARITY = 4,
};

inline constexpr CLSID CLSID_ICommunications = makeGuid("{41363B2F-8BC2-49A4-881B-2BAEA2630930}");
inline constexpr com::GUID LIBID_PORTLINKLib = makeGuid("{8D8A7B2C-F4FB-43D5-AC45-8D1CBA368542}");
inline constexpr IID DIID__IICommunicationsEvents =
    makeGuid("{4B02F6ED-5B5E-41AC-9279-26A325CB4895}");
inline constexpr IID IID_vazSTOPBITS = makeGuid("{6DFD8392-A918-405B-97FF-96A86BBA3909}");
inline constexpr IID IID_vazPARITY = makeGuid("{8D027273-AA08-4E57-9E14-1E47B3BEB087}");
inline constexpr char16_t kPortLinkProgId[] = u"PortLink.ICommunications.1";
inline constexpr char16_t kPortLinkIndependentProgId[] = u"PortLink.ICommunications";

struct IICommunications : IDispatch {
    static constexpr IID iid = makeGuid("{DFC95D09-73F9-4979-89E5-C0557952C197}");
    using Base = IDispatch;

    virtual HRESULT Create(VARIANT Device) = 0;
    virtual HRESULT OpenComm() = 0;
    virtual HRESULT CloseComm() = 0;
    virtual HRESULT FlushInputBuffer() = 0;
    virtual HRESULT get_TimeOut(VARIANT* value) = 0;
    virtual HRESULT put_TimeOut(VARIANT value) = 0;
    virtual HRESULT ReadData(VARIANT NumberOfBytes, VARIANT* result) = 0;
    virtual HRESULT get_Mode(VARIANT* value) = 0;
    virtual HRESULT put_Mode(VARIANT value) = 0;
    virtual HRESULT SendData(VARIANT Data) = 0;
    virtual HRESULT SendDataNullTerm(VARIANT Data) = 0;
    virtual HRESULT SendDataCR(VARIANT Data) = 0;
    virtual HRESULT CreateSerial(VARIANT Port, VARIANT Baud, VARIANT DataBits, VARIANT Parity,
                                 VARIANT StopBits) = 0;
    virtual HRESULT GetConfirm(VARIANT* result) = 0;
    virtual HRESULT ReadDevice(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                               uint8_t* DestBuffer, uint32_t BuffSize) = 0;
    virtual HRESULT WriteDevice(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                uint8_t* SourceBuffer, uint32_t BuffSize) = 0;
    virtual HRESULT GetStatus(VARIANT* status) = 0;
    virtual HRESULT SetLogLevel(uint32_t loglevel) = 0;
    virtual HRESULT ReadBinary(uint8_t* pData, uint32_t size) = 0;
    virtual HRESULT ReadDeviceWithResult(uint32_t OpCode, uint8_t* OpStruct, uint32_t OpStructSize,
                                         uint8_t* DestBuffer, uint32_t BuffSize,
                                         uint32_t* BytesRead, HRESULT* hRes) = 0;
    virtual HRESULT ReadDeviceWithUsbStatus(uint32_t OpCode, uint8_t* OpStruct,
                                            uint32_t OpStructSize, uint8_t* DestBuffer,
                                            uint32_t BuffSize, uint32_t* UsbStatus) = 0;
    virtual HRESULT WriteDeviceWithUsbStatus(uint32_t OpCode, uint8_t* OpStruct,
                                             uint32_t OpStructSize, uint8_t* SourceBuffer,
                                             uint32_t BuffSize, uint32_t* UsbStatus) = 0;
};

// The event interface has no members: no event is ever fired.
struct _IICommunicationsEvents : IDispatch {
    static constexpr IID iid = DIID__IICommunicationsEvents;
    using Base = IDispatch;
};

inline constexpr com::MemberInfo iicommunicationsMembers[] = {
    com::method<&IICommunications::Create>(u"Create", 1),
    com::method<&IICommunications::OpenComm>(u"OpenComm", 2),
    com::method<&IICommunications::CloseComm>(u"CloseComm", 3),
    com::method<&IICommunications::FlushInputBuffer>(u"FlushInputBuffer", 4),
    com::propGet<&IICommunications::get_TimeOut>(u"TimeOut", 5),
    com::propPut<&IICommunications::put_TimeOut>(u"TimeOut", 5),
    com::method<&IICommunications::ReadData>(u"ReadData", 6, /*optional=*/1),
    com::propGet<&IICommunications::get_Mode>(u"Mode", 7),
    com::propPut<&IICommunications::put_Mode>(u"Mode", 7),
    com::method<&IICommunications::SendData>(u"SendData", 8),
    com::method<&IICommunications::SendDataNullTerm>(u"SendDataNullTerm", 9),
    com::method<&IICommunications::SendDataCR>(u"SendDataCR", 10),
    com::method<&IICommunications::CreateSerial>(u"CreateSerial", 11, /*optional=*/5),
    com::method<&IICommunications::GetConfirm>(u"GetConfirm", 12),
    com::methodNoResult<&IICommunications::ReadDevice>(u"ReadDevice", 13),
    com::methodNoResult<&IICommunications::WriteDevice>(u"WriteDevice", 14),
    com::method<&IICommunications::GetStatus>(u"GetStatus", 15),
    com::method<&IICommunications::SetLogLevel>(u"SetLogLevel", 16),
    com::methodNoResult<&IICommunications::ReadBinary>(u"ReadBinary", 17),
    com::methodNoResult<&IICommunications::ReadDeviceWithResult>(u"ReadDeviceWithResult", 18),
    com::methodNoResult<&IICommunications::ReadDeviceWithUsbStatus>(u"ReadDeviceWithUsbStatus", 19),
    com::methodNoResult<&IICommunications::WriteDeviceWithUsbStatus>(u"WriteDeviceWithUsbStatus",
                                                                     20),
};
inline constexpr com::InterfaceInfo iicommunicationsInfo =
    com::describe<IICommunications>(u"IICommunications", iicommunicationsMembers);

inline constexpr com::InterfaceInfo iicommunicationsEventsInfo{
    u"_IICommunicationsEvents", DIID__IICommunicationsEvents, nullptr, 0};

inline constexpr com::CoClassInfo icommunicationsClass{
    u"ICommunications", CLSID_ICommunications, &iicommunicationsInfo, &iicommunicationsEventsInfo};

inline constexpr const com::InterfaceInfo* portLinkInterfaces[] = {&iicommunicationsInfo,
                                                                   &iicommunicationsEventsInfo};
inline constexpr const com::CoClassInfo* portLinkClasses[] = {&icommunicationsClass};
inline constexpr com::TypeLibraryInfo portLinkLibrary{u"VAZ Communications Control",
                                                      LIBID_PORTLINKLib,
                                                      1,
                                                      0,
                                                      portLinkInterfaces,
                                                      2,
                                                      portLinkClasses,
                                                      1};

}  // namespace kestrola::hw
