// An outside program that drives Kestrola through the automation control:
// creates the control by its ProgID through the class registry of the install
// tree it is staged in, which starts the program embedded, then writes and
// reads values. Prints one line per step; exit status 0 when all went well.
// With "--host <folder>": a host with a window of its own on the X display,
// which hands that window to the control so that the program runs inside
// it; then it takes commands from files appearing in the folder ("video":
// start live video, "resize": its window to 760 x 540, "quit"), answering each with a line on standard error.

#include <dlfcn.h>
#ifdef KESTROLA_CLIENT_X11
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using namespace kestrola::com;

namespace {

// Calls a member by name with arguments given first to last.
HRESULT Call(IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> given,
             Variant* result) {
    DISPID id = 0;
    const char16_t* names[] = {name};
    HRESULT hr = object->GetIDsOfNames(GUID{}, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> args(given.begin(), given.end());
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
    return object->Invoke(id, GUID{}, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

VARIANT Long(int32_t v) {
    VARIANT x;
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

VARIANT Ref(Variant* target) {
    VARIANT x;
    x.vt = VT_BYREF | VT_VARIANT;
    x.pvarVal = target;
    return x;
}

// Whether the program's library is loaded into this process yet.
bool ProgramLoaded(const std::filesystem::path& installTree) {
    for (const auto& library : {installTree / "VQMainer.so", installTree / "Vantrel" / "VQMainer.so"}) {
        if (void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(handle);
            return true;
        }
    }
    return false;
}

}  // namespace

// With "--export": the control from the library's own export, without any
// container or class registry.
ComPtr<IDispatch> ExportedControl(const std::filesystem::path& installTree) {
    const auto library = installTree / "register" / "common" / "VQAutomation.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return {};
    using Export = HRESULT (*)(IDispatch**);
    auto get = reinterpret_cast<Export>(::dlsym(handle, "GetKRInterface"));
    IDispatch* raw = nullptr;
    if (!get || FAILED(get(&raw))) return {};
    ComPtr<IDispatch> owned;
    *owned.put() = raw;  // the export hands over its one reference
    return owned;
}

// The host: its window on the display, the program inside it.
int RunHost(const std::filesystem::path& installTree, const std::filesystem::path& commands) {
#ifndef KESTROLA_CLIENT_X11
    (void)installTree;
    (void)commands;
    std::puts("no display");
    return 1;
#else
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("no display");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1000, 720, 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "Embedding host");
    XMapWindow(display, window);
    XSync(display, False);
    ComPtr<IDispatch> k;
    createInstance<IDispatch>(u"VQAutomation.VQAutomationCtrl.1", &k);
    // The class registry has loaded the control library: the same copy.
    const auto library = installTree / "register" / "common" / "VQAutomation.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto setHost = handle ? reinterpret_cast<void (*)(uint64_t)>(::dlsym(handle, "VQSetHostWindow"))
                          : nullptr;
    if (!k || !setHost) {
        std::puts("create failed");
        return 1;
    }
    setHost(static_cast<uint64_t>(window));
    BSTR subVersion = allocBstr(u"SubVersion");
    Variant value, result;
    VARIANT name;
    name.vt = VT_BSTR;
    name.bstrVal = subVersion;
    const HRESULT hr = Call(k.get(), u"GetValue", {Long(0), name, Ref(&value)}, &result);
    std::fprintf(stderr, "embedded %d %lu\n", SUCCEEDED(hr) && value.lVal == 5 ? 1 : 0,
                 static_cast<unsigned long>(window));
    // Waits for the test's commands, at most two minutes.
    std::error_code ignored;
    bool videoDone = false, dataDone = false, resized = false;
    for (int i = 0; i < 2400 && !std::filesystem::exists(commands / "quit", ignored); ++i) {
        if (!dataDone && std::filesystem::exists(commands / "data", ignored)) {
            dataDone = true;
            VARIANT type;
            type.vt = VT_BSTR;
            type.bstrVal = allocBstr(u"Spectrum");
            Variant id;
            Call(k.get(), u"CreateDataObject", {type, Long(1024), Long(1), Long(-1)}, &id);
            std::fprintf(stderr, "data %d\n", static_cast<int>(id.lVal));
            SysFreeString(type.bstrVal);
        }
        if (!resized && std::filesystem::exists(commands / "resize", ignored)) {
            resized = true;
            XResizeWindow(display, window, 760, 540);
            XSync(display, False);
            std::fprintf(stderr, "resized\n");
        }
        if (!videoDone && std::filesystem::exists(commands / "video", ignored)) {
            videoDone = true;
            Variant started;
            Call(k.get(), u"Video", {Long(0)}, &started);
            std::fprintf(stderr, "video %d\n", static_cast<int>(started.lVal));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SysFreeString(subVersion);
    k.reset();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
#endif
}

int main(int argc, char** argv) {
    auto folder = kestrola::os::installRoot();
    if (folder.filename() == "tools") {
        folder = folder.parent_path();
        kestrola::os::setInstallRoot(folder);
    }
    CoInitialize(nullptr);
    if (argc > 2 && std::string(argv[1]) == "--host") return RunHost(folder, argv[2]);
    const bool exported = argc > 1 && std::string(argv[1]) == "--export";
    ComPtr<IDispatch> k;
    if (exported)
        k = ExportedControl(folder);
    else
        createInstance<IDispatch>(u"VQAutomation.VQAutomationCtrl.1", &k);
    if (!k) {
        std::puts("create failed");
        return 1;
    }
    std::puts(exported ? "exported" : "created");
    BSTR subVersion = allocBstr(u"SubVersion");
    BSTR exposure = allocBstr(u"KestrolaExposureTime");
    BSTR path = allocBstr(u"KestrolaPath");
    int failures = 0;

    // Members that need no program answer without starting it.
    Variant ticks, none;
    VARIANT script;
    script.vt = VT_BSTR;
    script.bstrVal = allocBstr(u"/nonexistent/script.vbs");
    HRESULT hr = Call(k.get(), u"TickCount", {}, &ticks);
    const HRESULT pathHr = Call(k.get(), u"SetScriptPath", {script}, &none);
    SysFreeString(script.bstrVal);
    const bool early = SUCCEEDED(hr) && ticks.vt == VT_I4 && SUCCEEDED(pathHr) && none.vt == VT_I4 &&
                       none.lVal == 0 && !ProgramLoaded(folder);
    std::printf("TickCount %s\n", early ? "before the program" : "?");
    failures += !early;

    // The first call of any other member starts the program and gets its root.
    const auto start = std::chrono::steady_clock::now();
    Variant acqId;
    hr = Call(k.get(), u"GetAcqID", {}, &acqId);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("root after %lld ms\n", static_cast<long long>(ms));
    const bool started = SUCCEEDED(hr) && acqId.vt == VT_I4 && ProgramLoaded(folder);
    std::printf("GetAcqID %s\n", started ? "started the program" : "?");
    failures += !started;

    Variant value, result;
    VARIANT name;
    name.vt = VT_BSTR;
    name.bstrVal = subVersion;
    hr = Call(k.get(), u"GetValue", {Long(0), name, Ref(&value)}, &result);
    std::printf("SubVersion %d %d\n", static_cast<int>(result.lVal), static_cast<int>(value.lVal));
    failures += FAILED(hr) || value.vt != VT_I4 || value.lVal != 5;

    Variant written(4.5);
    name.bstrVal = exposure;
    hr = Call(k.get(), u"PutValue", {Long(0), name, Ref(&written)}, &result);
    std::printf("PutValue %d\n", static_cast<int>(result.lVal));
    failures += FAILED(hr) || result.lVal != 0;
    Variant read;
    hr = Call(k.get(), u"getvalue", {Long(0), name, Ref(&read)}, &result);
    std::printf("KestrolaExposureTime %g\n", read.vt == VT_R8 ? read.dblVal : -1.0);
    failures += FAILED(hr) || read.vt != VT_R8 || read.dblVal != 4.5;

    Variant where;
    name.bstrVal = path;
    Call(k.get(), u"GetValue", {Long(0), name, Ref(&where)}, &result);
    std::printf(
        "KestrolaPath %s\n",
        where.vt == VT_BSTR ? kestrola::os::utf16ToUtf8(bstrView(where.bstrVal)).c_str() : "?");
    if (exported) {
        // Loads of exported instances take turns machine-wide; a missing file
        // gives its turn back at once.
        Variant all;
        VARIANT file;
        file.vt = VT_BSTR;
        file.bstrVal = allocBstr(u"/nonexistent/file.k6s");
        Call(k.get(), u"LoadAll", {file}, &all);
        Call(k.get(), u"LoadAll", {file}, &all);
        std::printf("LoadAll %s\n", all.vt == VT_EMPTY ? "empty" : "?");
        failures += all.vt != VT_EMPTY;
        SysFreeString(file.bstrVal);
    }
    SysFreeString(subVersion);
    SysFreeString(exposure);
    SysFreeString(path);
    k.reset();
    std::fflush(stdout);
    return failures == 0 ? 0 : 2;
}
