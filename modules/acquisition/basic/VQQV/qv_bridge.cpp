// VQQV: the CCD bridge module. Five detector instances "VQQV0" to "VQQV4"
// share one module object; the "Detector" selector says which one a request
// is for. At most one CCD component is open at a time; it is created, used
// and closed on the module's worker thread, where its events arrive while
// that thread pumps its event queue.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/QVConfigBrowserComponent/config_browser_interface.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "modules/acquisition/basic/VQQV/max_time_probe.h"
#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "modules/acquisition/basic/VQQV/request_job.h"
#include "modules/acquisition/basic/VQQV/zone_copy.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/safe_array.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/com/variant.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"

namespace vqqv {

CVQModuleState g_Module;

constexpr const char16_t* kUniqueIds[4] = {u"Noctane", u"Noctane2", u"Vellmar", u"Carillo"};
// The component libraries and the class each one serves.
struct Library {
    const char* file;
    const char16_t* progId;
};
constexpr Library kLibraries[5] = {{"PortLink.dll", u"PortLink.ICommunications"},
                                   {"QVCommonObjects.dll", u"QVCommonObjects.QVEventInfo"},
                                   {"QVHardware.dll", u"QVHardware.QVControllerFactory"},
                                   {"QVSystemLib.dll", u"QVSystemLib.QVSimpleDevice"},
                                   {"QVCCD.dll", u"QVCCD.QVMCD"}};

constexpr int64_t kInitialiseWaitMs = 30000;
constexpr int64_t kAcquisitionWaitMs = 600000;  // past its integration time, an exposure that never ends fails
constexpr int64_t kFirstRequestWaitMs = 60000;
constexpr int32_t kUpdateResult = 100;

CVQDetector g_Detector;

HRESULT CQVDeviceSink::Initialize(int32_t, IQVEventInfo*) {
    if (m_pOwner) m_pOwner->m_Done = 1;
    return S_OK;
}
HRESULT CQVDeviceSink::Update(int32_t type, IQVEventInfo* info) {
    if (m_pOwner) m_pOwner->Recv(type, info);
    return S_OK;
}

IVQRoot* Root() {
    return g_Module.Root();
}
int64_t NowMs(CVQStatus* ctx) {
    const auto now = VQProcessClock(Root(), ctx).now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}
bool StopRequested(const CVQStatus* ctx) {
    return ctx && ctx->m_pStopWord && (ctx->m_pStopWord->load() & ctx->m_nStopMask) != 0;
}
void Report(const char* source, int32_t number, const char* text, CVQStatus* ctx, int32_t fourth,
            int32_t fifth) {
    if (IVQRoot* root = Root()) root->ReportError(source, number, text, fourth, fifth, ctx, 0);
}
// A wide text of the component as the narrow text the tree and the pages
// hold (the 1252 code page; a character outside it becomes '?').
std::string TakeText(com::BSTR text) {
    std::string narrow = text ? kestrola::os::utf16ToCp1252(com::bstrView(text)) : std::string();
    com::SysFreeString(text);
    return narrow;
}

bool SameText(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The selected instance: the override, else the "Detector" selector; -1
// when neither names one of the five.
namespace {
int32_t IndexOfKey(int32_t key) {
    for (int32_t i = 0; i < 5; ++i)
        if (key == static_cast<int32_t>(GetHash(kInstances[i]))) return i;
    return -1;
}
int32_t SelectorKey(CVQStatus* ctx) {
    // A damaged selector value past 32 bits (or NaN) names no instance.
    return Root() ? VQClampToInt32(Root()->MoveMotor("Detector", ctx, VQMF_VALUE, nullptr, nullptr))
                  : 0;
}
}  // namespace
int32_t InstanceIndex(CVQStatus* ctx) {
    const int32_t key = g_Detector.m_nOverride;
    return IndexOfKey(key != 0 ? key : SelectorKey(ctx));
}
int32_t SelectorIndex(CVQStatus* ctx) {
    return IndexOfKey(SelectorKey(ctx));
}
CVQVar Dev(CVQStatus* ctx, int32_t index) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][kInstances[index]];
}
CVQVar Par(CVQStatus* ctx, int32_t index) {
    return ParamRoot(ctx)["Params"][kInstances[index]];
}

// The five component libraries, checked by their classes; the first one
// missing is reported and the rest are not looked at.
void CheckLibraries(CVQStatus* ctx) {
    for (const Library& library : kLibraries) {
        com::CLSID clsid;
        if (FAILED(com::CLSIDFromProgID(library.progId, &clsid))) {
            Report("Failed to register", 15, library.file, ctx);
            return;
        }
    }
}

constexpr const char16_t* kVendorKey = u"Software\\Tarvek Ulmen";

// The installation root the hardware components find their files by.
void WriteRootFolder(CVQStatus* ctx) {
    if (!Root()) return;
    char16_t folder[1024] = {};
    Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kVendorKey, u"szPellwinRootDir",
                               std::u16string(folder) + u"Register\\Acquisition");
}

// The detector kinds whose table files lie in the installation's own folder
// ("C:\Vantrel" of the instrument's installation: the user's data folder on
// this system, as for the trace): a stored folder elsewhere is set back to
// it. A value of another type, or longer than the 260 bytes it is read
// into, is left alone, and so is a key or value that does not exist.
void RepairConfigFilesPaths() {
    namespace os = kestrola::os;
    const std::u16string folder = os::utf8ToUtf16(os::userDataFolder().string());
    const auto same = [](const std::u16string& a, const std::u16string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + (u'a' - u'A') : a[i];
            const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + (u'a' - u'A') : b[i];
            if (x != y) return false;
        }
        return true;
    };
    for (const char16_t* kind : {u"Noctane", u"Noctane2", u"Vellmar"}) {
        const std::u16string path =
            std::u16string(kVendorKey) + u"\\Components\\Detectors\\" + kind;
        HKEY key = 0;
        if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) continue;
        uint32_t type = 0, size = 0;
        const LSTATUS found = os::regQueryValue(key, u"szConfigFilesPath", &type, nullptr, &size);
        os::regCloseKey(key);
        if (found != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size > 260)
            continue;
        const auto stored = os::regGetString(HKEY_LOCAL_MACHINE, path, u"szConfigFilesPath");
        if (!stored || same(*stored, folder)) continue;
        os::regSetString(HKEY_LOCAL_MACHINE, path, u"szConfigFilesPath", folder);
    }
}

int64_t ExposureWaitMs(double seconds) {
    const double ms = std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 1e7) * 1000.0 : 0.0;
    return kAcquisitionWaitMs + static_cast<int64_t>(ms);
}

// Rebuilds the lists of registered CCDs from the configuration browser;
// `remove` >= 0 deletes that entry first. The number listed, or E_FAIL.
int32_t CVQDetector::List(CVQStatus* ctx, int32_t remove) {
    using QVCONFIGBROWSERCOMPONENTLib::IQVConfigBrowerInterface;
    m_aNames.clear();
    m_aIds.clear();
    const CVQDebugEntry trace(m_nTrace, "List");
    com::ComPtr<IQVConfigBrowerInterface> browser;
    if (FAILED(com::createInstance<IQVConfigBrowerInterface>(
            u"QVConfigBrowserComponent.QVConfigBrowerInterface", &browser)) ||
        !browser)
        return E_FAIL;
    browser->Load();
    int32_t entry = 0;
    for (bool first = true;; first = false) {
        com::BSTR name = nullptr, id = nullptr;
        const HRESULT hr =
            first ? browser->GetFirstCCD(&name, &id) : browser->GetNextCCD(&name, &id);
        const std::u16string n = name ? std::u16string(com::bstrView(name)) : u"";
        const std::u16string i = id ? std::u16string(com::bstrView(id)) : u"";
        com::SysFreeString(name);
        com::SysFreeString(id);
        if (FAILED(hr) || i.empty()) break;
        if (entry++ == remove) {
            browser->DeleteDeviceById(com::BStr(i).get());
            return List(ctx, -1);
        }
        m_aIds.push_back(i);
        m_aNames.push_back(kestrola::os::utf16ToCp1252(n));
        trace.Write(m_aNames.back().c_str());
    }
    return static_cast<int32_t>(m_aIds.size());
}

// The component's longest integration time, probed through its own
// integration-time property.
double ProbeMaxTime(IQVCCDReqd* ccd, double stored) {
    return ProbeMaxTime(
        [ccd](double value, double tolerance) {
            ccd->put_IntegrationTime(value);
            double back = -1;
            ccd->get_IntegrationTime(&back);
            return std::fabs(back - value) < tolerance;
        },
        stored);
}

HRESULT CVQDetector::Synchro(int32_t count, CVQStatus* ctx, int32_t external) {
    if (!m_qvCCD) return E_FAIL;
    CVQDebugEntry trace(m_nTrace, "Synchro", external, count);
    if (count > 1) {
        if (FAILED(m_qvCCD->SetOperatingModeValue(qvDevOpModeAcqHWTimeBased, com::Variant(true)))) {
            Report(kSource, 0,
                   "m_qvCCD->SetOperatingModeValue(qvDevOpModeAcqHWTimeBased,(CComVariant)(("
                   "VARIANT_BOOL)-1))",
                   ctx);
            return E_FAIL;
        }
        if (FAILED(m_qvCCD->put_AcquisitionCount(count))) {
            Report(kSource, 0, "m_qvCCD->put_AcquisitionCount(Size)", ctx);
            return E_FAIL;
        }
        m_qvCCD->get_AcquisitionCount(&m_nFrames);
        SetExtTrigger(external, ctx);
        return S_OK;
    }
    m_nFrames = 0;
    if (FAILED(m_qvCCD->SetOperatingModeValue(qvDevOpModeAcqHWTimeBased, com::Variant(false)))) {
        Report(kSource, 0,
               "m_qvCCD->SetOperatingModeValue(qvDevOpModeAcqHWTimeBased,(CComVariant)((VARIANT_"
               "BOOL)0))",
               ctx);
        return E_FAIL;
    }
    if (FAILED(m_qvCCD->put_AcquisitionCount(1))) {
        Report(kSource, 0, "m_qvCCD->put_AcquisitionCount(1)", ctx);
        return E_FAIL;
    }
    m_nSkip = 0;
    // Disarmed in any case.
    m_nTrigInState = 1;
    SetExtTrigger(0, ctx);
    return S_OK;
}

// Enumerates a list of the component into "<name>Name"/i and "<name>Token"/i.
template <class First, class Next>
int32_t Enumerate(const CVQVar& par, const char* name, First first, Next next,
                  bool skipWrap = false) {
    int32_t listed = 0;
    for (int32_t i = 0; i < 256; ++i) {
        com::BSTR text = nullptr;
        int32_t token = -1;
        const HRESULT hr = i == 0 ? first(&text, &token) : next(&text, &token);
        std::u16string description = text ? std::u16string(com::bstrView(text)) : std::u16string();
        com::SysFreeString(text);
        if (FAILED(hr) || token == -1) break;
        if (skipWrap && (description.find(u"Wrap") != std::u16string::npos ||
                         description.find(u"wrap") != std::u16string::npos))
            continue;
        if (skipWrap)
            description.erase(0, description.find_first_not_of(u' ') == std::u16string::npos
                                     ? description.size()
                                     : description.find_first_not_of(u' '));
        par[(std::string(name) + "Name").c_str()][i] =
            kestrola::os::utf16ToCp1252(description).c_str();
        par[(std::string(name) + "Token").c_str()][i] = token;
        listed = i + 1;
    }
    return listed;
}

HRESULT CVQDetector::InitDetector(CVQStatus* ctx) {
    const int32_t index = InstanceIndex(ctx);
    if (index < 0) return E_FAIL;
    const int64_t waitEnd = NowMs(ctx) + kInitialiseWaitMs;
    while (m_nInitState == 1 && NowMs(ctx) < waitEnd) PumpAWhile();
    if (m_nInitState == -1) {
        CheckLibraries(ctx);
        com::CoInitialize(nullptr);
        RepairConfigFilesPaths();
        List(ctx);
    }
    m_nInitState = 1;
    const CVQVar dev = Dev(ctx, index), par = Par(ctx, index);
    int32_t entry = 0;
    if (index == 4) {
        dev["RegEntry"].SetDefault(int32_t{0});
        entry = dev["RegEntry"];
    } else {
        // The first CCD of the instance's display name, else one past the list.
        entry = static_cast<int32_t>(m_aNames.size());
        for (size_t i = 0; i < m_aNames.size(); ++i)
            if (SameText(m_aNames[i], kDisplayNames[index])) {
                entry = static_cast<int32_t>(i);
                break;
            }
    }
    // The instance and its entry together name the detector: as a plain sum
    // instance 0 on entry 1 and instance 1 on entry 0 were the same one, and
    // the second was never opened. An entry outside the list (negative, or
    // past what 32 bits hold) goes to the CCD wizard below whatever it is.
    const int64_t combined = int64_t{std::max(entry, 0)} * 5 + index;
    const int32_t identity = static_cast<int32_t>(std::min<int64_t>(combined, INT32_MAX));
    if (identity == m_nIdentity) {
        m_nInitState = 0;
        return S_OK;
    }
    const CVQDebugEntry trace(m_nTrace, "Init");
    trace.Write("Type", m_nIdentity.load(), identity);
    if (Root())
        Root()->RootCall(VQR_PROGRESS, ctx, 0, 0, const_cast<char*>("Detector initialization"),
                         nullptr, nullptr, nullptr);
    if (m_nIdentity != -1) {
        trace.Write("Close");
        Close(ctx);
    }
    m_nIdentity = identity;
    par["EMCCD"].SetDefault(int32_t{0});
    WriteRootFolder(ctx);
    const auto fail = [&](const char* text, HRESULT hr, bool close) {
        Report(kSource, static_cast<int32_t>(hr), text, ctx);
        if (close) Close(ctx);
        m_nInitState = 0;
        return E_FAIL;
    };
    m_Done = -1;
    PollAndPump();
    trace.Write("CoCreate");
    const HRESULT created = com::createInstance<IQVCCDReqd>(u"QVCCD.QVMCD", &m_qvCCD);
    if (FAILED(created) || !m_qvCCD) {
        m_qvCCD.reset();
        return fail("m_qvCCD.CoCreateInstance((CComBSTR)\"QVCCD.QVMCD\")",
                    FAILED(created) ? created : E_FAIL, false);
    }
    trace.Write("Sink");
    m_Done = -1;
    PollAndPump();
    m_pSink = com::ComPtr<CQVDeviceSink>(new CQVDeviceSink(this));
    com::adviseSink(m_qvCCD.get(), _IQVDeviceReqdEvents::iid, m_pSink.get(), &m_nCookie);
    trace.Write("id");
    std::u16string id = index < 4 ? kUniqueIds[index] : u"";
    HRESULT hr = index < 4 ? m_qvCCD->put_Uniqueid(com::BStr(id).get()) : E_FAIL;
    if (FAILED(hr)) {
        // An entry past the registered CCDs asks for one through the CCD
        // wizard; with none registered after it the detector cannot open.
        if (entry < 0 || entry >= static_cast<int32_t>(m_aIds.size())) {
            ListCommand(1, 0, ctx);
            if (m_aIds.empty()) return fail("is not registered", 0, true);
            entry = 0;
        }
        id = m_aIds[static_cast<size_t>(entry)];
        trace.Write(kestrola::os::utf16ToCp1252(id).c_str());
        if (FAILED(hr = m_qvCCD->put_Uniqueid(com::BStr(id).get())))
            return fail("m_qvCCD->put_Uniqueid((CComBSTR)(LPCTSTR)m_Id[Index])", hr, true);
    }
    trace.Write("load");
    if (FAILED(hr = m_qvCCD->Load())) return fail("m_qvCCD->Load()", hr, true);
    trace.Write("open");
    if (FAILED(hr = m_qvCCD->OpenCommunications()))
        return fail("m_qvCCD->OpenCommunications()", hr, true);
    trace.Write("init");
    if (FAILED(hr = m_qvCCD->Initialize(com::Variant(false), com::Variant(int32_t{0}),
                                        com::Variant::missing())))
        return fail("m_qvCCD->Initialize((CComVariant)false,(CComVariant)0)", hr, true);
    // The Initialize event ends the wait; the sequence goes on in any case.
    trace.Write("wait");
    const int64_t initStart = NowMs(ctx), initEnd = initStart + kInitialiseWaitMs;
    while (m_Done <= 0 && NowMs(ctx) < initEnd) PumpAWhile();
    trace.Write("done", VQClampToInt32(static_cast<double>(NowMs(ctx) - initStart)));
    trace.Write("temp", VQClampToInt32(WriteWorkingSetPoint(dev, par, 497, ctx) - kT0C));
    Synchro(0, ctx);
    if (FAILED(hr = m_qvCCD->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 1)))
        return fail("m_qvCCD->DefineAcquisitionFormat( QVMCD_ACQ_FORMAT_SCAN, 1)", hr, true);
    m_qvCCD->CloseShutter();
    IQVCCDReqd* ccd = m_qvCCD.get();
    const int32_t gains = Enumerate(
        par, "Gain", [ccd](com::BSTR* t, int32_t* v) { return ccd->GetFirstGain(t, v); },
        [ccd](com::BSTR* t, int32_t* v) { return ccd->GetNextGain(t, v); });
    par["Gains"] = gains;
    par["Gain"].SetDefault(gains > 1 ? gains - 1 : 0);
    dev["DefaultGain"].SetDefault(gains > 1 ? gains - 1 : 0);
    const int32_t adcs = Enumerate(
        par, "ADC", [ccd](com::BSTR* t, int32_t* v) { return ccd->GetFirstADC(t, v); },
        [ccd](com::BSTR* t, int32_t* v) { return ccd->GetNextADC(t, v); }, true);
    par["ADCs"] = adcs;
    dev["KestoADC"].SetDefault(adcs >= 2 ? adcs - 1 : 0);
    com::VariantBool em;
    if (SUCCEEDED(ccd->GetEMState(&em)) && em.value != VARIANT_FALSE)
        par["EMCCD"] = (static_cast<int32_t>(par["EMCCD"]) | 0x35) & ~0x8;
    else
        par["EMCCD"] = 0x20;
    par["VSpeeds"] = 0;
    const int32_t speeds = Enumerate(
        par, "VSpeed", [ccd](com::BSTR* t, int32_t* v) { return ccd->GetFirstParallelSpeed(t, v); },
        [ccd](com::BSTR* t, int32_t* v) { return ccd->GetNextParallelSpeed(t, v); });
    par["VSpeeds"] = speeds;
    par["VSpeed"].SetDefault(speeds > 1 ? speeds - 1 : 0);
    dev["DefaultVSpeed"].SetDefault(speeds > 1 ? speeds - 1 : 0);
    ccd->GetChipSize(&m_nChipWidth, &m_nChipHeight);
    dev["Zonesd"][0] = m_nChipWidth;
    dev["Zonesd"][1] = m_nChipHeight;
    int32_t horizontal = 260, vertical = 0;
    ccd->GetPixelSpacing(&horizontal, &vertical);
    dev["PixelSize"] = horizontal / 10.0;
    UpdateKestoDelay(dev, ctx);
    if (static_cast<double>(dev["TimeDelay"]) <= 0)
        dev["TimeDelay"] =
            static_cast<double>(dev["KestoDelay"][static_cast<int32_t>(dev["KestoADC"])]) * 0.001;
    SetTriggerOut(1, par, ctx);
    dev["MaxTime"] = ProbeMaxTime(ccd, static_cast<double>(dev["MaxTime"]));
    trace.Write("=", VQClampToInt32(static_cast<double>(dev["MaxTime"])));
    if (Root()) Root()->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    m_nAcqMode = m_nAcqExtMode = m_nPrepared = m_nFrames = 0;
    m_bInitialised = true;
    m_nInitState = 0;
    return S_OK;
}

void CVQDetector::Stop(CVQStatus* ctx) {
    if (!m_qvCCD || m_Done < 0) return;
    CVQDebugEntry trace(m_nTrace, "Stop");
    m_Done = -1;
    int64_t limit = 40000;
    // A single acquisition is taken as running; a series that has run out
    // needs no stop order.
    com::VariantBool busy;
    busy.value = VARIANT_TRUE;
    // Asks the component until it is no longer busy, or until `end`.
    const auto waitWhileBusy = [&](int64_t end) {
        for (;;) {
            busy.value = VARIANT_FALSE;
            PumpAWhile();
            if (FAILED(m_qvCCD->AcquisitionBusy(&busy)) || busy.value == VARIANT_FALSE ||
                NowMs(ctx) >= end)
                return;
        }
    };
    if (m_nFrames >= 2) {
        Synchro(0, ctx);
        const int64_t start = NowMs(ctx);
        waitWhileBusy(start + 3000);
        trace.Write("kesto busy", VQClampToInt32(static_cast<double>(NowMs(ctx) - start)),
                    busy.value);
        limit = 2000;
    }
    m_nSkip = 0;
    m_nCopyIndex = 0;
    if (busy.value != VARIANT_FALSE) {
        PumpAWhile();
        m_qvCCD->StopAcquisition();
        waitWhileBusy(NowMs(ctx) + limit);
        trace.Write("t busy");
    }
    {
        std::lock_guard lock(m_ZoneLock);
        m_pZones = nullptr;
    }
    m_qvCCD->CloseShutter();
    const int32_t index = InstanceIndex(ctx);
    if (index >= 0) Par(ctx, index)["Stop"] += 1;
}

void CVQDetector::Close(CVQStatus* ctx) {
    if (!m_qvCCD) return;
    Stop(ctx);
    m_qvCCD->CloseCommunications();
    // The component's acquisition thread ends before it is uninitialised.
    m_qvCCD->Shutdown(1000);
    m_qvCCD->Uninitialize();
    if (m_pSink) {
        com::unadviseSink(m_qvCCD.get(), _IQVDeviceReqdEvents::iid, m_nCookie);
        m_pSink->Detach();
        m_pSink.reset();
    }
    m_qvCCD.reset();
    m_bInitialised = false;
    // A buffered trace is written out with the detector it followed.
    if (m_nTrace >= 2) CVQDebugEntry(m_nTrace, nullptr);
}

void CVQDetector::Recv(int32_t type, IQVEventInfo* info) {
    if (type != kUpdateResult) return;
    const CVQDebugEntry trace(m_nTrace, "Recv");
    if ((m_nAcqMode & 0x800) == 0 && m_nFrames < 2 && m_qvCCD) m_qvCCD->CloseShutter();
    com::ComPtr<IQVResultsObject> results;
    if (info)
        info->GetResult(results.put());
    else if (m_qvCCD)
        m_qvCCD->GetResult(results.put());
    // The exposure has ended even when it brought no data: the copy then
    // finds the zone empty and says so, and nobody waits for ever.
    com::ComPtr<IQVDataObject> data;
    if (!results || FAILED(results->GetFirstDataObject(data.put())) || !data) {
        m_Done = 1;
        return;
    }
    std::lock_guard lock(m_ZoneLock);
    if (m_pZones) {
        for (size_t zone = 0; zone < m_pZones->size() && data; ++zone) {
            (*m_pZones)[zone] = com::Variant();
            data->GetDataAsArray((*m_pZones)[zone].put(), com::Variant::missing(),
                                 com::Variant::missing());
            if (zone + 1 < m_pZones->size()) {
                data.reset();
                if (FAILED(results->GetNextDataObject(data.put()))) break;
            }
        }
    }
    m_Done = 1;
}

HRESULT CVQDetector::OperData(void* buffer, int32_t size, CVQStatus* ctx, int32_t* format) {
    // Opening a detector clears the modes; the request that opened it keeps its own.
    const int32_t mode = m_nAcqMode, extMode = m_nAcqExtMode;
    if (FAILED(InitDetector(ctx))) return E_FAIL;
    if (buffer) {
        m_nAcqMode = mode;
        m_nAcqExtMode = extMode;
    }
    if (!m_bInitialised || !m_qvCCD) return E_FAIL;
    const int32_t index = InstanceIndex(ctx);
    if (index < 0) return E_FAIL;
    const CVQVar dev = Dev(ctx, index), par = Par(ctx, index);
    // The trigger input as the request asks: armed for an externally
    // triggered request on an instance that supports it, else disarmed.
    const auto triggers = [&] {
        if ((static_cast<int32_t>(dev["SuppMode"]) & 4) && (m_nAcqExtMode & 0x200000))
            SetExtTrigger(1, ctx);
        else if (m_nTrigInState != 0 && m_nFrames < 2)
            SetExtTrigger(0, ctx);
    };
    triggers();
    if (static_cast<double>(dev["SetTemp"]) + kT0C != static_cast<double>(par["UseTemp"])) {
        const double setPoint = WriteWorkingSetPoint(dev, par, 744, ctx);
        double back = 0;
        m_qvCCD->get_TemperatureSetPoint(&back);
        CVQDebugEntry trace(m_nTrace, "Temp", VQClampToInt32(back - kT0C),
                            VQClampToInt32(setPoint - kT0C));
    }
    if (m_nFrames < 2 && NowMs(ctx) >= m_nNextTemperatureMs) {
        m_nNextTemperatureMs = NowMs(ctx) + 10000;
        double current = 0;
        if (SUCCEEDED(m_qvCCD->get_CurrentTemperature(&current)))
            par["CurTemp"].Set(current - kT0C, 1);
    }
    if (!buffer) return S_OK;
    CVQDebugEntry trace(m_nTrace, "Oper", m_nFrames, m_nSkip);
    if (m_nFrames >= 2) return FastFrames(buffer, size, ctx, format);
    const bool dark = (m_nAcqMode & 0x2000) != 0;
    if (FAILED(ApplySettings(ctx))) return E_FAIL;
    // The settings' return to single acquisitions disarms the input: armed again when asked for.
    triggers();
    if (dark)
        m_qvCCD->CloseShutter();
    else if (m_nAcqMode & 0x800)
        m_qvCCD->OpenShutter();
    std::vector<com::Variant> zones(static_cast<size_t>(m_nZones < 1 ? 1 : m_nZones));
    for (;;) {
        if (StopRequested(ctx)) break;
        // The settings again each time: an edited parameter restarts with its new value.
        if (FAILED(ApplySettings(ctx))) {
            std::lock_guard lock(m_ZoneLock);
            m_pZones = nullptr;
            return E_FAIL;
        }
        triggers();
        zones.assign(static_cast<size_t>(m_nZones < 1 ? 1 : m_nZones), com::Variant());
        const int32_t stamp = par.GetStamp();
        {
            std::lock_guard lock(m_ZoneLock);
            m_pZones = &zones;
        }
        TraceLine(m_nTrace, "do");
        PollAndPump();
        com::VariantBool ready;
        m_qvCCD->get_ReadyForAcquisition(&ready);
        // Set first: an Update that arrives during the call is not lost.
        m_Done = 0;
        if (FAILED(m_qvCCD->DoAcquisition(dark ? VARIANT_FALSE : VARIANT_TRUE))) {
            m_Done = -1;
            std::lock_guard lock(m_ZoneLock);
            m_pZones = nullptr;
            Report(kSource, 0, "m_qvCCD->DoAcquisition()", ctx);
            return E_FAIL;
        }
        // The exposure ends with the Update event; a stop, an edited
        // parameter or the deadline end the wait as well.
        double held = 0;
        m_qvCCD->get_IntegrationTime(&held);
        const int64_t end = NowMs(ctx) + ExposureWaitMs(std::max(held, static_cast<double>(par["Expo"])));
        bool late = false;
        while (m_Done == 0 && !StopRequested(ctx) && par.GetStamp() == stamp) {
            if (NowMs(ctx) >= end) {
                late = true;
                break;
            }
            PumpAWhile();
        }
        if (late) {
            Stop(ctx);
            Report(kSource, 1, "The acquisition did not end in time", ctx);
            return E_FAIL;
        }
        // An edit seen with the data as well: those data were taken with
        // the old settings, so the exposure starts again all the same.
        if (par.GetStamp() != stamp && !StopRequested(ctx)) {
            Stop(ctx);
            continue;
        }
        break;
    }
    {
        std::lock_guard lock(m_ZoneLock);
        m_pZones = nullptr;
    }
    if (StopRequested(ctx) && m_Done == 0) {
        Stop(ctx);
        return E_FAIL;
    }
    int32_t perZone = size;
    if (zones.size() > 1) perZone = size / static_cast<int32_t>(zones.size());
    if (perZone <= 0) return S_OK;
    // 16-bit data go over as 16-bit samples when every zone holds them;
    // otherwise every zone is handed over in 32 bits.
    bool narrow = true;
    for (com::Variant& zone : zones) {
        VARTYPE type = VT_EMPTY;
        if ((zone.vt & VT_ARRAY) && zone.parray) com::SafeArrayGetVartype(zone.parray, &type);
        if (type == VT_I4 || type == VT_UI4) narrow = false;
    }
    if (format) *format = narrow ? vqqv::kFormatSixteenBit : vqqv::kFormatThirtyTwoBit;
    int64_t written = 0;
    for (com::Variant& zone : zones) {
        if (StopRequested(ctx)) return E_FAIL;
        const int32_t darkLevel = dev["Dark"][static_cast<int32_t>(par["DarkIndex"])];
        if ((zone.vt & VT_ARRAY) == 0 || !zone.parray) {
            Report(kSource, 0, "the detector delivered no data for a zone", ctx);
            return E_FAIL;
        }
        com::SAFEARRAY* array = zone.parray;
        const uint32_t dims = com::SafeArrayGetDim(array);
        int32_t lo = 0, hi = -1;
        com::SafeArrayGetLBound(array, 1, &lo);
        com::SafeArrayGetUBound(array, 1, &hi);
        vqqv::ZoneShape shape;
        shape.width = hi - lo + 1;
        if (dims >= 2) {
            int32_t lo2 = 0, hi2 = -1;
            com::SafeArrayGetLBound(array, 2, &lo2);
            com::SafeArrayGetUBound(array, 2, &hi2);
            shape.rows = hi2 - lo2 + 1;
        }
        if (m_nBinning < 1) m_nBinning = 1;
        shape.binning = m_nBinning;
        shape.firstPixel = m_nFirstPixel;
        shape.pointsPerZone = perZone;
        shape.pointLimit = m_nPointLimit;
        VARTYPE type = VT_EMPTY;
        com::SafeArrayGetVartype(array, &type);
        const bool wide = type == VT_I4 || type == VT_UI4;
        // Counted in the samples read (4 bytes for 32-bit arrays, 2 for every
        // other kind), so an array of bytes is never read past its end.
        const int64_t elements = static_cast<int64_t>(com::safeArrayElementCount(array) *
                                                      com::SafeArrayGetElemsize(array) / (wide ? 4 : 2));
        void* data = nullptr;
        if (FAILED(com::SafeArrayAccessData(array, &data))) return E_FAIL;
        int64_t copied = 0;
        const bool delivered = IntoRequest([&] {
            if (wide)
                copied =
                    vqqv::CopyZone(static_cast<const uint32_t*>(data), elements, shape, darkLevel,
                                   static_cast<int32_t*>(buffer) + written, size - written);
            else if (narrow)
                copied =
                    vqqv::CopyZone(static_cast<const uint16_t*>(data), elements, shape, darkLevel,
                                   static_cast<uint16_t*>(buffer) + written, size - written);
            else
                copied =
                    vqqv::CopyZone(static_cast<const uint16_t*>(data), elements, shape, darkLevel,
                                   static_cast<int32_t*>(buffer) + written, size - written);
        });
        com::SafeArrayUnaccessData(array);
        if (!delivered) return E_FAIL;  // the caller stopped waiting: its buffer is not ours
        if (copied < 0) {
            Report(kSource, 0, "the zone's array is smaller than its rows", ctx);
            return E_FAIL;
        }
        written += copied;
    }
    return S_OK;
}

// The job queue and the worker thread that owns the component.
std::mutex g_QueueLock;
std::unique_ptr<CVQJobQueue> g_pQueue;
std::atomic<std::thread::id> g_Worker{};
std::atomic<bool> g_bWorkerEnded{true};
// The queue of a worker that was still running a job when its stop gave up
// waiting: the worker frees it when it ends (under g_QueueLock).
CVQJobQueue* g_pOrphanQueue = nullptr;
std::atomic<int32_t> g_nRequestState{0};

bool OnWorkerThread() {
    return std::this_thread::get_id() == g_Worker.load();
}

HRESULT CVQDetector::GetData(int32_t mode, int32_t extMode, void* buffer, int32_t size,
                             int32_t* format, CVQStatus* ctx) {
    if (format) *format = vqqv::kFormatThirtyTwoBit;
    const CVQDebugEntry trace(buffer ? m_nTrace.load() : 0, "GetData", size);
    if (buffer) {
        m_nAcqMode = mode;
        m_nAcqExtMode = extMode;
        if (m_nFrames >= 2) {
            const bool copy = ((mode & 0x400000) || (extMode & 0x880000)) && (mode & 0x2000) == 0;
            if (copy && CopyStoredFrame(buffer, size, format)) return S_OK;
            if (!copy) {
                // A single acquisition in between: the series is remembered and prepared again when
                // started.
                m_nPrepared = m_nFrames;
                Synchro(0, ctx);
            }
        }
    }
    if (g_nRequestState < 0) return E_FAIL;
    if (OnWorkerThread()) return OperData(buffer, size, ctx, format);
    // The first request's deadline counts from the request, before its job
    // can start: however late this thread runs on, it is never later.
    const int64_t end = NowMs(ctx) + kFirstRequestWaitMs;
    auto* result = new JobResult;
    if (ctx) {
        result->status = *ctx;
        result->ctx = &result->status;
    }
    // The first request gives up at its deadline: past it the job no longer
    // writes into its buffer, also when this thread is late to notice.
    const bool first = g_nRequestState == 0;
    if (first)
        result->gate.SetDeadline([end, own = result->ctx] { return NowMs(own) >= end; });
    CVQJobQueue* queue = nullptr;
    {
        std::lock_guard lock(g_QueueLock);
        if (!g_pQueue && !g_bWorkerEnded.load()) {
            // The stopped worker still runs its last job and owns the component:
            // a second worker beside it would drive the same detector.
            delete result;
            Report(kSource, 2, "The detector is still ending its last acquisition: this request is refused",
                   ctx);
            return E_FAIL;
        }
        if (!g_pQueue) {
            g_pQueue = std::make_unique<CVQJobQueue>();
            VQRegisterWorker(Root(), *g_pQueue, ctx);
            g_bWorkerEnded = false;
            CVQJobQueue* q = g_pQueue.get();
            std::thread([q] {
                g_Worker = std::this_thread::get_id();
                VQRunWorkerLoop(*q, "OperData", Root(), nullptr, [](const CVQPar* job, int32_t n) {
                    if (n < 4) return;
                    auto* out = static_cast<JobResult*>(job[3].m_pValue);
                    // A caller gone before its job began gets no acquisition at all.
                    void* into = out->gate.Returned() ? nullptr : job[0].m_pValue;
                    const int32_t points = job[1].m_nValue;
                    RunRequestJob(*out, g_Detector.m_pGate, [&](int32_t* written) {
                        return g_Detector.OperData(into, points, out->ctx, written);
                    });
                });
                // The component belongs to this thread: it goes with it.
                g_Detector.Close(nullptr);
                g_bWorkerEnded = true;
                std::lock_guard orphan(g_QueueLock);
                if (g_pOrphanQueue == q) {
                    delete g_pOrphanQueue;
                    g_pOrphanQueue = nullptr;
                    g_Worker = std::thread::id();
                }
            }).detach();
        }
        queue = g_pQueue.get();
        const CVQPar job[4] = {CVQPar::ByPointer(0x1000, buffer), CVQPar(size),
                               CVQPar::ByPointer(0x1000, result->ctx),
                               CVQPar::ByPointer(0x1000, result)};
        if (!queue->Push(job, 4, buffer ? CVQJobQueue::kSkipWhenTwoWaiting : 0)) {
            delete result;
            Report(kSource, 2, "Two requests are waiting already: this one is dropped", ctx);
            return E_FAIL;
        }
    }
    // Waits for this job; the first request gives up after its deadline.
    if (first) g_nRequestState = -1;
    while (!result->done && !queue->IsStopped() && !(first && NowMs(ctx) >= end))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (first && (!result->done || result->gate.Expired()) && NowMs(ctx) >= end) {
        result->gate.Return();
        result->Release();
        Report(kSource, 1, "Init timeout", ctx);
        return E_FAIL;
    }
    // A queue stopped under a running job: the job goes on without this caller.
    result->gate.Return();
    if (first) g_nRequestState = 1;
    const HRESULT hr = result->done ? result->hr.load() : E_FAIL;
    if (result->done && format && buffer) *format = result->format;
    result->Release();
    return hr;
}

// Ends the worker (it closes the component on its way out), waited for with a deadline.
void StopWorker() {
    std::lock_guard lock(g_QueueLock);
    if (!g_pQueue) return;
    g_pQueue->Stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_bWorkerEnded.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (g_bWorkerEnded.load()) {
        g_pQueue.reset();
        g_Worker = std::thread::id();
    } else {
        // The worker is still in its job: it keeps its thread identity and
        // frees its queue when it ends; until then no new worker starts.
        g_pOrphanQueue = g_pQueue.release();
    }
}

int32_t OnIdle(void*, intptr_t, intptr_t, CVQStatus* ctx) {
    const int32_t index = InstanceIndex(ctx);
    if (index < 0) return 0;
    if (Par(ctx, index)["EMCCD"].Exists()) return 0;
    // The parameter branch was replaced: the next request opens the detector afresh.
    CVQDebugEntry trace(g_Detector.m_nTrace, "ReInit");
    if (g_Detector.m_nIdentity.exchange(-1) != -1) {
        StopWorker();
        g_nRequestState = 0;
    }
    return 0;
}

template <int32_t Index>
int32_t AcquisitionPanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQDetector*>(object)->AcquisitionPanel(reinterpret_cast<IVQWidger*>(widger),
                                                               Index, ctx);
}
template <int32_t Index>
int32_t ConfigTreeHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQDetector*>(object)->ConfigPage(reinterpret_cast<IVQWidger*>(widger),
                                                         kInstances[Index], ctx);
}
int32_t AcqTriggerHook(void* object, intptr_t code, intptr_t argument, CVQStatus* ctx) {
    return static_cast<CVQDetector*>(object)->AcqTrigger(static_cast<int32_t>(code), argument, ctx);
}

void Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    const VQHookProc panels[5] = {AcquisitionPanelHook<0>, AcquisitionPanelHook<1>,
                                  AcquisitionPanelHook<2>, AcquisitionPanelHook<3>,
                                  AcquisitionPanelHook<4>};
    for (int32_t i = 0; i < 5; ++i) {
        VQRegisterHook(root, "GuiAcq", panels[i], &g_Detector,
                       static_cast<int32_t>(GetHash(kInstances[i])), VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
        const CVQVar dev = ConfigRoot(ctx)["Hardware"]["Devices"][kInstances[i]];
        if (static_cast<int32_t>(dev["UseKesto"]) & 1) dev["SuppMode"].SetDefault(int32_t{1});
        dev["SuppMode"] |= 2;
        dev["SetTemp"].SetDefault(i < 2 ? -75.0 : -60.0);
        dev["Extra"].SetDefault(i == 0 ? 1 : 0);
    }
    const VQHookProc pages[5] = {ConfigTreeHook<0>, ConfigTreeHook<1>, ConfigTreeHook<2>,
                                 ConfigTreeHook<3>, ConfigTreeHook<4>};
    for (int32_t i = 0; i < 5; ++i)
        VQRegisterHook(root, "ConfigTree", pages[i], &g_Detector,
                       static_cast<int32_t>(GetHash(kInstances[i])), VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "AcqTrigger", AcqTriggerHook, &g_Detector, 0, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", OnIdle, &g_Detector, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
}

int32_t GetSizes(CVQParList*, CVQStatus* ctx) {
    int32_t format = 0;
    g_Detector.GetData(0, 0, nullptr, 0, &format, ctx);
    return 0;
}
int32_t GetDataCommand(CVQParList* params, CVQStatus* ctx) {
    int32_t lost = 0;
    auto* format = static_cast<int32_t*>(Pointer(params, "Format"));
    return g_Detector.GetData(Int(params, "AcqMode"), Int(params, "AcqExtMode"),
                              Pointer(params, "pData"), Int(params, "Size"),
                              format ? format : &lost, ctx);
}
// The shutter and temperature command: 0 opens the shutter (opening a
// detector first when none is ready), 1 closes it, 2 warms the detector up
// to 293 K, 3 restores the working set point of the selected instance.
int32_t RunCommand(CVQParList* params, CVQStatus* ctx) {
    const auto mode = static_cast<uint32_t>(Int(params, "Mode"));
    CVQDetector& d = g_Detector;
    CVQDebugEntry trace(d.m_nTrace, "Run", static_cast<int32_t>(mode));
    if (!d.m_bInitialised || !d.m_qvCCD) {
        if (mode != 0) return S_OK;
        // The first choice of the selector, whichever is selected now: the
        // instance the program opens its shutter on at start-up.
        double first = 0.0;
        if (Root())
            d.m_nOverride = VQClampToInt32(
                Root()->MoveMotor("Detector", ctx, VQMS_GIVEN_VISIBLE_ENTRY, nullptr, &first));
        int32_t format = 0;
        d.GetData(0, 0, nullptr, 0, &format, ctx);
        d.m_nOverride = 0;
        if (!d.m_bInitialised || !d.m_qvCCD) return E_FAIL;
    }
    if (mode > 3) return S_OK;
    switch (mode) {
        case 0:
            d.m_qvCCD->OpenShutter();
            break;
        case 1:
            d.m_qvCCD->CloseShutter();
            break;
        case 2:
            d.m_qvCCD->put_TemperatureSetPoint(293.0);
            break;
        default: {
            const int32_t index = SelectorIndex(ctx);
            if (index >= 0)
                d.m_qvCCD->put_TemperatureSetPoint(static_cast<double>(Dev(ctx, index)["SetTemp"]) +
                                                   kT0C);
            break;
        }
    }
    return S_OK;
}

int32_t KestoCommand(CVQParList* params, CVQStatus* ctx) {
    // The frame period goes back only into a real's place: written through
    // an integer's address it would overrun it.
    double local = 0;
    double* delay = DoublePlace(params, "Delay", &local);
    return g_Detector.RunKesto(Int(params, "Mode"), Int(params, "Size"), delay,
                               Double(params, "Expo"), Int(params, "ExtraStep"), ctx);
}

int32_t CloseCommand(CVQParList*, CVQStatus*) {
    StopWorker();
    g_nRequestState = 0;
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetSizes", GetSizes},
                                       {"GetData", GetDataCommand},
                                       {"KESTO", KestoCommand},
                                       {"Run", RunCommand},
                                       {"Close", CloseCommand}};
    return table;
}

}  // namespace vqqv

using namespace vqqv;

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
