#pragma once
// What the script host's tests stand on: a recording widget service, a
// stand-in automation control that forwards to general calls 25 and 26 as the
// real control does, and a fixture with a program folder, two trees and a root.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/script_host/script_host.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/object.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

namespace scripthost_test {

namespace fs = std::filesystem;
namespace com = kestrola::com;

struct Widget {
    int32_t kind = 0;
    std::string text;  // "<null>" when none
    std::vector<int32_t> node;
    uint32_t flags = 0;
    int32_t a = 0;
    int32_t b = 0;
    std::string image;
};

struct Command {
    void* object = nullptr;
    VQCommandProc method = nullptr;
    int32_t p1 = 0;
    int32_t p2 = 0;
    int32_t key = 0;
    size_t afterWidget = 0;  // widgets declared before the binding
};

class RecordingWidger final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void*) override {
        Widget w{kind,
                 text ? static_cast<const char*>(text) : "<null>",
                 {},
                 flags,
                 a,
                 b,
                 image ? image : ""};
        if (node) w.node.assign(node->m_aKeys, node->m_aKeys + node->m_nCount);
        widgets.push_back(w);
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        commands.push_back({object, method, p1, p2, key, widgets.size()});
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        properties.push_back({code, a, b});
        return 0;
    }
    struct Property {
        int32_t code;
        double a, b;
    };
    std::vector<Widget> widgets;
    std::vector<Command> commands;
    std::vector<Property> properties;
};

inline constexpr com::CLSID kAutomationClsid =
    com::makeGuid("{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}");

// DeclareEntry(kind, id, label, node, value, flags, value2) and
// ScriptData(mode, dataID, text, value), forwarded unchanged.
class StandInAutomation final : public com::Object<com::IDispatch> {
public:
    static inline IVQRoot* initRoot = nullptr;
    static inline CVQStatus* initContext = nullptr;
    static inline int32_t initCalls = 0;

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const* names, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count; ++i) {
            const std::u16string name = kestrola::os::toLowerUtf16(names[i]);
            ids[i] = name == u"declareentry" ? 1 : name == u"scriptdata" ? 2 : com::DISPID_UNKNOWN;
            if (ids[i] == com::DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        const uint32_t n = params ? params->cArgs : 0;
        auto arg = [&](uint32_t i) -> com::VARIANT* { return &params->rgvarg[n - 1 - i]; };
        if (id == VQ_AUTOMATION_INIT_DISPID && n == 2) {
            initRoot = reinterpret_cast<IVQRoot*>(static_cast<intptr_t>(arg(0)->llVal));
            initContext = reinterpret_cast<CVQStatus*>(static_cast<intptr_t>(arg(1)->llVal));
            ++initCalls;
            return S_OK;
        }
        IVQRoot* root = VQGetRoot();
        if (!root) return E_UNEXPECTED;
        int32_t answer = 0;
        if (id == 1 && n == 7) {
            std::string label = kestrola::os::utf16ToCp1252(Text(arg(2)));
            std::u16string node = Text(arg(3));
            int32_t words[2] = {Int(arg(5)), Int(arg(6))};
            answer = root->RootCall(VQR_SCRIPT_QUEUE, nullptr, Int(arg(0)), Int(arg(1)),
                                    label.data(), node.data(), arg(4), words);
        } else if (id == 2 && n == 4) {
            std::u16string text = Text(arg(2));
            answer = root->RootCall(VQR_SCRIPT_DATA, nullptr, Int(arg(0)), Int(arg(1)), text.data(),
                                    arg(3), nullptr, nullptr);
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result) {
            com::VariantClear(result);
            result->vt = VT_I4;
            result->lVal = answer;
        }
        return S_OK;
    }

private:
    static int32_t Int(com::VARIANT* v) {
        com::VARIANT converted;
        if (FAILED(com::VariantChangeType(&converted, v, 0, VT_I4))) return 0;
        return converted.lVal;
    }
    static std::u16string Text(com::VARIANT* v) {
        com::VARIANT converted;
        if (FAILED(com::VariantChangeType(&converted, v, 0, VT_BSTR))) return u"";
        std::u16string text(com::bstrView(converted.bstrVal));
        com::VariantClear(&converted);
        return text;
    }
};

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        fs::create_directories(scratch.path() / "user");
        fs::create_directories(scratch.path() / "manifest");
        fs::create_directories(scratch.path() / "temp");
        fs::create_directories(scripts);
        kestrola::os::resetRegistryForTests(scratch.path() / "user", scratch.path() / "manifest");
        kestrola::os::setTempBaseForTests(scratch.path() / "temp");
        com::ClassRegistry::instance().resetForTests();
        VQSetUserPrompt(&prompt);
        StandInAutomation::initRoot = nullptr;
        StandInAutomation::initContext = nullptr;
        StandInAutomation::initCalls = 0;

        data = std::make_unique<CVQTree>();
        config = std::make_unique<CVQTree>();
        dataRoot = data->Root();
        configRoot = config->Root();
        ctx.m_pCurrVars = &dataRoot;
        ctx.m_pParamVars = &dataRoot;
        ctx.m_pConfigVars = &configRoot;
        root = std::make_unique<CVQRoot>();
        const std::u16string program = kestrola::os::utf8ToUtf16(scratch.path().string() + "/");
        root->Runner().SetFolders(program, program);
        host = std::make_unique<CVQScripter>(root.get());
        host->RegisterCalls(root->Calls(), &ctx);
        dataRoot["Info"]["Scripts"]["Mode"] = 1;
    }
    void TearDown() override {
        host.reset();
        root.reset();
        VQSetUserPrompt(nullptr);
        com::ClassRegistry::instance().resetForTests();
        kestrola::os::setTempBaseForTests({});
    }

    void RegisterStandIn() {
        com::ClassRegistration registration{kAutomationClsid, VQ_AUTOMATION_PROGID,
                                            u"VQAutomation.VQAutomationCtrl"};
        ASSERT_EQ(com::ClassRegistry::instance().registerClass(
                      registration, &com::createObjectAs<StandInAutomation>),
                  S_OK);
    }
    void WriteScript(const std::string& relative, const std::string& bytes) {
        const fs::path file = scripts / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // One full build, as a GUI pass asks for it, awaited.
    void BuildOnce() {
        host->RequestBuild(&ctx);
        host->WaitIdle();
    }
    // One GUI pass inserting the entries of a container with `children` children.
    RecordingWidger Pass(const char* container, int32_t children) {
        RecordingWidger widger;
        host->SwapBuffers(1);
        for (int32_t position = 0; position <= children; ++position)
            host->OnMenuHook(&widger, static_cast<int32_t>(GetHash(container)), position, &ctx);
        host->SwapBuffers(2);
        return widger;
    }
    CVQVar Own(const char* script, const char* name) {
        return dataRoot["Params"]["Scripts"]
                       [CVQScripter::ScriptID(kestrola::os::utf8ToUtf16(script))][name];
    }
    static bool WaitFor(const std::function<bool()>& done, int32_t seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    kestrola::testing::ScratchFolder scratch{"kestrola-scripthost"};
    fs::path scripts = scratch.path() / "SCRIPTS";
    CVQHeadlessPrompt prompt;
    std::unique_ptr<CVQTree> data;
    std::unique_ptr<CVQTree> config;
    CVQVar dataRoot;
    CVQVar configRoot;
    CVQStatus ctx;
    std::unique_ptr<CVQRoot> root;
    std::unique_ptr<CVQScripter> host;
};

}  // namespace scripthost_test
