#pragma once
// The interface of the test server library, shared by the library and the
// tests that load it.

#include "platform/com/dispatch_table.h"

namespace echo_test {

using namespace kestrola::com;

inline constexpr CLSID kEchoClsid = makeGuid("{7D1E0A55-3B9C-4E61-A0F2-5C7E00000001}");
inline constexpr CLSID kHelperClsid = makeGuid("{7D1E0A55-3B9C-4E61-A0F2-5C7E00000002}");

struct IEcho : IDispatch {
    static constexpr IID iid = makeGuid("{7D1E0A55-3B9C-4E61-A0F2-5C7E000000A1}");
    using Base = IDispatch;
    virtual HRESULT Echo(VARIANT value, VARIANT* result) = 0;
    // Fails with an error record set inside the library.
    virtual HRESULT Fail() = 0;
    // Creates a class by ProgID through the host's registry and returns its
    // Echo of `value`.
    virtual HRESULT CreateAndEcho(BSTR progId, VARIANT value, VARIANT* result) = 0;
    // Raises `count` events from a worker thread through the connection point.
    virtual HRESULT Fire(int32_t count) = 0;
};

inline constexpr MemberInfo echoMembers[] = {
    method<&IEcho::Echo>(u"Echo", 1),
    method<&IEcho::Fail>(u"Fail", 2),
    method<&IEcho::CreateAndEcho>(u"CreateAndEcho", 3),
    method<&IEcho::Fire>(u"Fire", 4),
};
inline constexpr InterfaceInfo echoInfo = describe<IEcho>(u"IEcho", echoMembers);

// Outgoing events of the echo class: Tick with the tick's number.
inline constexpr IID kEchoEventsIid = makeGuid("{7D1E0A55-3B9C-4E61-A0F2-5C7E000000E1}");

struct IEchoEvents : IDispatch {
    static constexpr IID iid = kEchoEventsIid;
    using Base = IDispatch;
    virtual HRESULT Tick(int32_t number) = 0;
};
inline constexpr MemberInfo echoEventMembers[] = {methodNoResult<&IEchoEvents::Tick>(u"Tick", 1)};
inline constexpr InterfaceInfo echoEventInfo =
    describe<IEchoEvents>(u"IEchoEvents", echoEventMembers);

inline constexpr CoClassInfo echoClass{u"Echo", kEchoClsid, &echoInfo, &echoEventInfo};
inline constexpr const InterfaceInfo* echoInterfaces[] = {&echoInfo, &echoEventInfo};
inline constexpr const CoClassInfo* echoClasses[] = {&echoClass};
inline constexpr TypeLibraryInfo echoLibrary{u"EchoLib 1.0 Type Library",
                                             makeGuid("{7D1E0A55-3B9C-4E61-A0F2-5C7E000000F1}"),
                                             1,
                                             0,
                                             echoInterfaces,
                                             2,
                                             echoClasses,
                                             1};

}  // namespace echo_test
