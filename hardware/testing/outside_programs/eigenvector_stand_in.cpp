/*
 * Answers the COM calls of a program under test in place of the real chemometrics server, running
 * its scripts on a real engine while recording what was asked. Tests call
 * registerEigenvectorStandIn first, which clears the shared state, then set faults or results, let
 * the program create servers and drive them through Invoke, and read eigenvectorRecord afterwards.
 * A command passes from Invoke to RunScript to the one engine, and its answer text waits in the
 * server until the program asks for it. Record, faults and engine are shared by the process and
 * guarded by g_Lock.
 */
#include "hardware/testing/outside_programs/eigenvector_stand_in.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "hardware/testing/outside_programs/chemometrics_engine.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/os/text.h"

namespace kestrola::testing {
namespace {

namespace com = kestrola::com;

constexpr com::GUID kClsid = com::makeGuid("{5B2E3C41-6A8D-4E59-9C1F-2D7E8A4B6C10}");
// What a call answers once the server's end of the link is gone.
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108);
// The server's members, by dispatch identifier.
constexpr com::DISPID kCommand = 1610809358, kClose = 1610809357, kStart = 1610809356,
                      kAnswer = 1745027081, kPreferences = 1745027074, kLimit = 1745027087,
                      kVersion = 1745027088;

// Guards the globals below and each server's m_Answer. It is not recursive, so code reached from
// Invoke, such as Engine and RunScript, relies on the caller's lock and must not take it again.
std::mutex g_Lock;
EigenvectorRecord g_Record;
int32_t g_nStartResult = 0;
VARTYPE g_CommandAnswerType = VT_I4;
std::u16string g_StartReason;
std::string g_FaultMatch;
EigenvectorFault g_Fault = EigenvectorFault::None;
// S_OK means no fault is set. Unlike g_Fault, this one is not used up by a hit.
struct PropertyFault {
    int32_t id = 0;
    HRESULT status = S_OK;
    std::u16string source, description;
} g_PropertyFault;
// One engine behind every server made, as one running program would be: a
// model made through one connection is there for the next.
std::unique_ptr<ChemometricsEngine> g_pEngine;

// The caller must hold g_Lock. The engine is built on first use, so after
// registerEigenvectorStandIn has dropped it the next script starts with an empty workspace and the
// temporary folder for exports.
ChemometricsEngine& Engine() {
    if (!g_pEngine) {
        g_pEngine = std::make_unique<ChemometricsEngine>();
        g_pEngine->SetWriteFolder(std::filesystem::temp_directory_path());
    }
    return *g_pEngine;
}

// The write folder a preferences file names, "$tempdir" taken as the
// system temporary folder; empty when it names none.
std::filesystem::path WriteFolderOf(const std::filesystem::path& preferences) {
    std::ifstream in(preferences);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t open = all.find("<writefilefolder>");
    const size_t close = all.find("</writefilefolder>");
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    // 17 is the length of the opening tag.
    std::string folder = all.substr(open + 17, close - open - 17);
    const std::string temp = std::filesystem::temp_directory_path().string() + "/";
    // The 8 characters of "$tempdir" give way to a path that ends in a slash, so "$tempdirout"
    // becomes "/tmp/out" where the temporary folder is "/tmp".
    for (size_t at; (at = folder.find("$tempdir")) != std::string::npos;) folder.replace(at, 8, temp);
    return folder;
}

class EigenvectorServer final : public com::Object<com::IDispatch> {
public:
    // Takes g_Lock, so a server must not be created by code already holding it. The error_code
    // overload keeps a missing working directory from throwing.
    EigenvectorServer() {
        std::lock_guard guard(g_Lock);
        ++g_Record.created;
        std::error_code unknown;
        g_Record.createdIn = std::filesystem::current_path(unknown).string();
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    // No name resolves, so callers have to use the fixed dispatch identifiers above.
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // The order of the branches matters: a property fault comes first, then property puts, then
    // calls by identifier. A call that fits no branch, such as a command without exactly one
    // by-value string, ends as DISP_E_MEMBERNOTFOUND.
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO* exception, uint32_t*) override {
        std::lock_guard guard(g_Lock);
        const uint32_t n = params ? params->cArgs : 0;
        // Tested before anything is recorded, so a refused put or get leaves no trace in g_Record.
        if (g_PropertyFault.status != S_OK && id == g_PropertyFault.id &&
            (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYGET))) {
            if (g_PropertyFault.status == DISP_E_EXCEPTION && exception) {
                if (!g_PropertyFault.source.empty())
                    exception->bstrSource = com::allocBstr(g_PropertyFault.source);
                if (!g_PropertyFault.description.empty())
                    exception->bstrDescription = com::allocBstr(g_PropertyFault.description);
                exception->scode = E_FAIL;
            }
            return g_PropertyFault.status;
        }
        if ((flags & com::DISPATCH_PROPERTYPUT) && n >= 1) {
            const com::VARIANT& v = params->rgvarg[0];
            // Dropping the by-reference bit lets one branch serve both forms; each read below then
            // picks the pointer or the value.
            const uint16_t type = v.vt & ~VT_BYREF;
            if (type == VT_BSTR) {
                const char16_t* text = (v.vt & VT_BYREF) ? *v.pbstrVal : v.bstrVal;
                g_Record.textPuts.emplace_back(id, text ? text : u"");
                // The text is the path of a preferences file, read at once. If it names no folder,
                // the engine keeps the one it had.
                if (id == kPreferences && text) {
                    const std::filesystem::path folder = WriteFolderOf(os::utf16ToUtf8(text));
                    if (!folder.empty()) Engine().SetWriteFolder(folder);
                }
            } else if (type == VT_I4) {
                g_Record.intPuts.emplace_back(id, (v.vt & VT_BYREF) ? *v.plVal : v.lVal);
            } else {
                g_Record.puts.emplace_back(id, (v.vt & VT_BYREF) ? *v.pboolVal != 0 : v.boolVal != 0);
            }
            return S_OK;
        }
        if (id == kCommand && n == 1 && params->rgvarg[0].vt == VT_BSTR) {
            const std::u16string script = params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : u"";
            // Recorded ahead of the failure checks, so commands that never reach the engine are
            // listed too.
            g_Record.commands.push_back(script);
            // Handled here and not in RunScript because the call itself must fail. The script is
            // not run, the previous answer stays, and clearing the fault lets a retry through.
            if (g_Fault == EigenvectorFault::LinkLost &&
                os::utf16ToUtf8(script).find(g_FaultMatch) != std::string::npos) {
                g_Fault = EigenvectorFault::None;
                return kDisconnected;
            }
            // A set failWith bypasses the engine, and a fault waiting for RunScript stays armed
            // meanwhile.
            int32_t code = g_Record.failWith;
            if (code == 0) code = RunScript(os::utf16ToUtf8(script));
            if (result) {
                result->vt = VT_I4;
                result->lVal = code;
                // Converted into a separate variant, so a conversion that fails leaves the VT_I4
                // code in place. With VT_BSTR asked for, code 1 arrives as the text "1".
                com::VARIANT answer;
                if (SUCCEEDED(com::VariantChangeType(&answer, result, 0, g_CommandAnswerType)))
                    *result = answer;
            }
            return S_OK;
        }
        if (id == kAnswer && result) {
            result->vt = VT_BSTR;
            result->bstrVal = com::allocBstr(g_Record.failWith ? u"stand-in refused"
                                                               : os::utf8ToUtf16(m_Answer).c_str());
            return S_OK;
        }
        if (id == kStart) {
            ++g_Record.starts;
            // The reason becomes the answer text, which is where the caller reads it after a
            // failed start. A successful start leaves the earlier answer alone.
            if (g_nStartResult != 0) m_Answer = os::utf16ToUtf8(g_StartReason);
            if (result) {
                result->vt = VT_I4;
                result->lVal = g_nStartResult;
            }
            return S_OK;
        }
        if ((id == kLimit || id == kVersion) && result) {
            g_Record.gets.push_back(id);
            result->vt = id == kLimit ? VT_I4 : VT_I2;
            if (id == kLimit)
                result->lVal = 0;
            else
                result->iVal = 6;
            return S_OK;
        }
        // Closing is only counted; the engine and its workspace live on for other connections.
        if (id == kClose) {
            ++g_Record.closes;
            if (result) {
                result->vt = VT_I4;
                result->lVal = 0;
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // A matching fault is disarmed before it acts, so it hits one script only, even when it
    // throws. The first three kinds replace the run; the others let the engine work and then
    // damage its answer, while the engine's own result code is still returned.
    int32_t RunScript(const std::string& script) {
        EigenvectorFault fault = EigenvectorFault::None;
        if (g_Fault != EigenvectorFault::None && script.find(g_FaultMatch) != std::string::npos) {
            fault = g_Fault;
            g_Fault = EigenvectorFault::None;
        }
        switch (fault) {
            case EigenvectorFault::ErrorAnswer:
                m_Answer = "ERROR: stand-in failure";
                return 1;
            case EigenvectorFault::Throws:
                // Nothing here catches this, so it leaves through Invoke, whose guard releases
                // g_Lock on the way.
                throw std::bad_alloc();
            case EigenvectorFault::XmlError:
                m_Answer = "<response><error class=\"evriscript\">Stand-in failure</error></response>";
                return 1;
            default:
                break;
        }
        const int32_t code = Engine().Run(script);
        m_Answer = Engine().Answer();
        if (fault == EigenvectorFault::CapitalError) m_Answer += "\nError in the stand-in's model";
        // Integer division: 103 characters leave 25, and fewer than 4 leave none.
        if (fault == EigenvectorFault::Truncated) m_Answer.resize(m_Answer.size() / 4);
        if (fault == EigenvectorFault::Oversized) Oversize(m_Answer);
        if (fault == EigenvectorFault::Decorated) Decorate(m_Answer);
        if (fault == EigenvectorFault::NotANumber) FirstValueNotANumber(m_Answer);
        // Holds the text after any damage, as the caller will read it. Answers made up without the
        // engine are not listed.
        g_Record.answers.push_back(m_Answer);
        return code;
    }

    // A garbled size and first value in a sized answer.
    static void Oversize(std::string& answer) {
        const size_t size = answer.find("size=\"[");
        if (size == std::string::npos) return;
        const size_t close = answer.find("]\">", size);
        if (close == std::string::npos) return;
        answer.replace(size + 7, close - (size + 7), "2147483647,2147483647");
        // Searched for again because the replacement may have moved the end of the tag. In full,
        // size="[2,3]">1.5,2 turns into size="[2147483647,2147483647]">2000000000,2.
        const size_t first = answer.find("]\">", size) + 3;
        const size_t end = answer.find_first_not_of("-0123456789.", first);
        answer.replace(first, (end == std::string::npos ? answer.size() : end) - first, "2000000000");
    }

    static void FirstValueNotANumber(std::string& answer) {
        // The blank after the name keeps "<results" from matching. A first value of 4.5 in
        // "4.5,6;" gives "NaN,6;".
        const size_t result = answer.find("<result ");
        if (result == std::string::npos) return;
        const size_t first = answer.find('>', result);
        if (first == std::string::npos) return;
        const size_t end = answer.find_first_of(",;<", first + 1);
        answer.replace(first + 1, (end == std::string::npos ? answer.size() : end) - first - 1, "NaN");
    }

    // Elements an answer may also hold before the root's own "result".
    static void Decorate(std::string& answer) {
        const size_t root = answer.find("<response>");
        if (root == std::string::npos) return;
        // Placed right behind the 10 characters of the root tag, so a plain text search for
        // "<result" meets these before the real one.
        answer.insert(root + 10,
                      "<!-- <result>1</result> --><results size=\"[1,1]\">9;9;</results>"
                      "<detail><result size=\"[1,1]\">9</result></detail><empty/>");
    }

    // UTF-8, and kept per server although the engine is shared, so each connection reads back its
    // own last answer.
    std::string m_Answer;
};

}  // namespace

// Built on the first call, so a table in another source file can use it during its own static
// initialization.
const com::ClassRegistration& eigenvectorRegistration() {
    static const com::ClassRegistration registration{kClsid, u"EigenvectorToolsV6.application.1",
                                                     u"EigenvectorToolsV6.application", nullptr, u"Both",
                                                     com::GUID{}};
    return registration;
}

HRESULT createEigenvectorServer(com::REFIID iid, void** out) {
    return com::createObjectAs<EigenvectorServer>(iid, out);
}

// The start reason and fault text are left, since neither is read until its setter replaces it.
// The inner block frees g_Lock before the registry is called.
void registerEigenvectorStandIn() {
    {
        std::lock_guard guard(g_Lock);
        g_Record = EigenvectorRecord();
        g_nStartResult = 0;
        g_CommandAnswerType = VT_I4;
        g_Fault = EigenvectorFault::None;
        g_PropertyFault = PropertyFault();
        g_pEngine.reset();
    }
    com::ClassRegistry::instance().registerClass(eigenvectorRegistration(), &createEigenvectorServer);
}

void revokeEigenvectorStandIn() {
    com::ClassRegistry::instance().revokeClass(kClsid);
}

// A copy taken under the lock; later calls do not show in it.
EigenvectorRecord eigenvectorRecord() {
    std::lock_guard guard(g_Lock);
    return g_Record;
}

// Stays in force for each following command until set back to 0 or registered anew.
void failNextEigenvectorCommands(int32_t code) {
    std::lock_guard guard(g_Lock);
    g_Record.failWith = code;
}

void answerEigenvectorCommandsAs(VARTYPE type) {
    std::lock_guard guard(g_Lock);
    g_CommandAnswerType = type;
}

void setEigenvectorStartResult(int32_t code, const std::u16string& reason) {
    std::lock_guard guard(g_Lock);
    g_nStartResult = code;
    g_StartReason = reason;
}

// Only one fault can wait at a time: a new one replaces it, and None cancels it.
void injectEigenvectorFault(const std::string& match, EigenvectorFault fault) {
    std::lock_guard guard(g_Lock);
    g_FaultMatch = match;
    g_Fault = fault;
}

void failEigenvectorProperty(int32_t id, HRESULT status, const std::u16string& source,
                             const std::u16string& description) {
    std::lock_guard guard(g_Lock);
    g_PropertyFault = PropertyFault{id, status, source, description};
}

}  // namespace kestrola::testing
