// A small in-process server for the class registry tests: one class, Echo,
// with late binding, error records and an event connection point.

#include <thread>

#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/inproc_server.h"
#include "platform/com/tests/server/echo_interface.h"
#include "platform/com/type_info.h"

namespace echo_test {

namespace {

class EchoObject final : public Object<DispatchImpl<IEcho, EchoObject>, IConnectionPointContainer,
                                       ISupportErrorInfo, ProvideClassInfoImpl<EchoObject>> {
public:
    EchoObject() : events_(identity(), kEchoEventsIid) { points_.add(&events_); }
    ~EchoObject() override { events_.unadviseAll(); }

    static const InterfaceInfo& dispatchInfo() { return echoInfo; }
    static const CoClassInfo& classInfo() { return echoClass; }

    HRESULT Echo(VARIANT value, VARIANT* result) override { return VariantCopy(result, &value); }
    HRESULT Fail() override {
        return reportError(u"EchoServer", u"Echo refused", IEcho::iid, E_FAIL);
    }
    HRESULT CreateAndEcho(BSTR progId, VARIANT value, VARIANT* result) override {
        ComPtr<IDispatch> other;
        const HRESULT hr = createInstance(bstrView(progId), &other);
        if (FAILED(hr)) return hr;
        Variant arg(value);
        return callMethod(other.get(), u"Echo", std::span<Variant>(&arg, 1), result);
    }
    HRESULT Fire(int32_t count) override {
        std::thread worker([this, count] {
            for (int32_t i = 1; i <= count; ++i) events_.post(1, {Variant(i)});
        });
        worker.join();
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.enumerate(points);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.find(iid, point);
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IEcho::iid ? S_OK : S_FALSE;
    }

private:
    ConnectionPoint events_;
    ConnectionPoints points_;
};

const ServerClass kClasses[] = {
    {{kEchoClsid, u"KestrolaTest.Echo.1", u"KestrolaTest.Echo", u"Echo Class"},
     &createObjectAs<EchoObject>},
};

}  // namespace

}  // namespace echo_test

using echo_test::kClasses;
KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &echo_test::echoLibrary)
