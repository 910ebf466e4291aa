// The engine's automation client and its connection: created by ProgID,
// called late-bound by the fixed dispatch identifiers, the write folder read
// from the engine's preferences file.

#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <optional>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/error_info.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace com = kestrola::com;

namespace {

constexpr const char16_t* kServer = u"EigenvectorToolsV6.application";
// These numbers go straight to invokeById with no name lookup, so each must match the identifier
// the registered server gives that member. kAnswer is read after a script, and again when the
// start fails, to get the engine's own text.
constexpr com::DISPID kRunScript = 1610809358, kAnswer = 1745027081, kStart = 1610809356,
                      kPreferences = 1745027074, kFirstFlag = 1745027080, kSecondFlag = 1745027079,
                      kLimit = 1745027087, kVersion = 1745027088;

void Pane(CVQStatus* ctx, const char* text) {
    Cur(ctx)["Info"]["Pane"][0] = text;
}

void ErrorBox(CVQStatus* ctx, const std::u16string& text) {
    // Without a root object the text is dropped and the caller carries on.
    if (IVQRoot* root = SoloRoot())
        root->ShowMessage(text.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
}

// The child element of that very name, or null.
const xmlNode* ChildElement(const xmlNode* parent, const char* name) {
    // A null parent gives null, which covers a document without a root element. Only direct
    // children are searched, text and comment nodes are passed over, and the first match wins.
    for (const xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
            return n;
    return nullptr;
}

// The box that ends the property settings: a dispatch exception's source
// and description, any other failure's status code.
void PropertyFailureBox(CVQStatus* ctx, HRESULT status, const com::EXCEPINFO& exception) {
    // Only this status means that the server filled in the exception record. A source "S" with an
    // empty description gives "S - unknown error"; a null source leaves out the prefix.
    if (status == DISP_E_EXCEPTION) {
        std::u16string text;
        if (exception.bstrSource && *exception.bstrSource)
            text = std::u16string(com::bstrView(exception.bstrSource)) + u" - ";
        const std::u16string_view description =
            exception.bstrDescription ? com::bstrView(exception.bstrDescription) : std::u16string_view();
        text += description.empty() ? u"unknown error" : std::u16string(description);
        ErrorBox(ctx, text);
        return;
    }
    char text[96];
    // DISP_E_MEMBERNOTFOUND, for instance, ends the text with "SCODE = 80020003". With eight hex
    // digits the whole text has 57 characters, so the buffer of 96 does not cut it.
    std::snprintf(text, sizeof text, "%s(%d): OLE Execption caught: SCODE = %x", ".\\VQManager", 3515,
                  static_cast<unsigned>(status));
    ErrorBox(ctx, kestrola::os::utf8ToUtf16(text));
}

// The engine's integer answer, whatever integer type it came in; -1 for an
// answer that is no number (nothing answered is no success).
int32_t IntegerResult(const com::Variant& result) {
    // VariantChangeType would turn an empty variant into 0, which StartEngine reads as success, so
    // this test has to come before the conversion.
    if (result.vt == VT_EMPTY || result.vt == VT_NULL) return -1;
    com::Variant number;
    if (FAILED(com::VariantChangeType(&number, &result, 0, VT_I4))) return -1;
    return number.lVal;
}

}  // namespace

int32_t CVQEngineDriver::RunScript(std::u16string_view script) {
    // Set first, so that each early return below leaves the flag raised. The return value alone is
    // ambiguous: -1 can be the engine's own answer, an answer that is no number, or a call that
    // never went through.
    m_bCallFailed = true;
    if (!m_pDispatch) return -1;
    com::Variant args[] = {com::Variant(script)};
    com::Variant result;
    if (FAILED(com::invokeById(m_pDispatch.get(), kRunScript, com::DISPATCH_METHOD, args, &result)))
        return -1;
    // Lowered before the answer is converted: a call that went through but answered no number
    // returns -1 with the flag down.
    m_bCallFailed = false;
    return IntegerResult(result);
}

std::u16string CVQEngineDriver::GetAnswer() {
    m_bCallFailed = true;
    if (!m_pDispatch) return {};
    com::Variant text;
    if (FAILED(com::invokeById(m_pDispatch.get(), kAnswer, com::DISPATCH_PROPERTYGET, {}, &text))) return {};
    m_bCallFailed = false;
    // An answer that is no string comes back as empty text with the flag down, so callers tell it
    // from a failed call by m_bCallFailed.
    if (text.vt != VT_BSTR || !text.bstrVal) return {};
    return text.bstrVal;
}

std::string CVQEngineDriver::GetNarrowAnswer() {
    m_bCallFailed = true;
    if (!m_pDispatch) return {};
    com::Variant text;
    if (FAILED(com::invokeById(m_pDispatch.get(), kAnswer, com::DISPATCH_PROPERTYGET, {}, &text))) return {};
    m_bCallFailed = false;
    if (text.vt != VT_BSTR || !text.bstrVal) return {};
    // A BSTR can hold zero characters within its length. The text is cut at the first one before
    // conversion; with none, find gives npos and substr keeps everything.
    const std::u16string_view answer = com::bstrView(text.bstrVal);
    return kestrola::os::utf16ToCp1252(answer.substr(0, answer.find(u'\0')));
}

// Runs the listing and drops the answer. Once there is a dispatch pointer, m_bCallFailed
// afterwards reflects the read of the answer, not the script.
void CVQEngineDriver::ListWorkspace() {
    if (!m_pDispatch) return;
    RunScript(u":whos");
    GetAnswer();
}

// The user's own file takes precedence over the one in the program folder. The error_code overload
// keeps an unreadable folder from throwing; it counts as having no file.
std::filesystem::path PreferencesFile() {
    for (const std::filesystem::path& folder :
         {kestrola::os::userDataFolder(), kestrola::os::installRoot()}) {
        if (folder.empty()) continue;
        std::error_code error;
        const std::filesystem::path file = folder / "default.xml";
        if (std::filesystem::is_regular_file(file, error)) return file;
    }
    // None yet: the engine is still told the program's own place for it.
    const std::filesystem::path program = kestrola::os::installRoot();
    return program.empty() ? std::filesystem::path() : program / "default.xml";
}

std::u16string WriteFolderFromPreferences(std::u16string_view folder) {
    std::u16string text(folder);
    // A folder without the placeholder is returned untouched: its backslashes stay and no slash is
    // appended.
    if (text.find(u"$tempdir") == std::u16string::npos) return text;
    const std::u16string temp =
        kestrola::os::utf8ToUtf16(std::filesystem::temp_directory_path().string()) + u"/";
    // The 8 is the length of "$tempdir". With a temp folder of "C:\Temp\", the text
    // "$tempdir\solo" becomes "C:\Temp\/\solo", then "C:/Temp///solo/", and ends as
    // "C:/Temp/solo/".
    for (size_t at; (at = text.find(u"$tempdir")) != std::u16string::npos;)
        text.replace(at, 8, temp);
    for (char16_t& c : text)
        if (c == u'\\') c = u'/';
    text += u'/';
    for (size_t at; (at = text.find(u"//")) != std::u16string::npos;) text.erase(at, 1);
    return text;
}

// Nullopt means that no folder could be read, and StartEngine then keeps its present
// m_strWriteFolder. An element that is there but empty gives an empty string instead, which does
// replace it.
std::optional<std::u16string> PreferencesWriteFolder(const std::string& file) {
    // The lines joined without separators (a CR of a line end goes with it).
    std::string xml;
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        xml += line;
    }
    // xmlReadMemory takes its size as an int; this bound keeps the cast below from wrapping.
    if (xml.size() > INT32_MAX) return std::nullopt;
    // Parsed as XML (entities and comments as XML has them), no DTD, no network.
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    // A file that declares its own entities is none the engine writes.
    if (!document || document->intSubset) return std::nullopt;
    // Under the root element (any name): Preferences / socketserver / writefilefolder.
    const xmlNode* node = xmlDocGetRootElement(document.get());
    for (const char* name : {"Preferences", "socketserver", "writefilefolder"})
        if (!(node = ChildElement(node, name))) return std::nullopt;
    // xmlNodeGetContent hands over an allocated copy that must go back through xmlFree. That is a
    // function pointer variable in libxml2, so a lambda stands in as the deleter.
    const auto release = [](xmlChar* p) { xmlFree(p); };
    const std::unique_ptr<xmlChar, decltype(release)> text(xmlNodeGetContent(node), release);
    return WriteFolderFromPreferences(kestrola::os::utf8ToUtf16(
        text ? reinterpret_cast<const char*>(text.get()) : ""));
}

// The engine's properties in their order; the first that fails ends them
// with its box, and the start goes on.
void CVQManager::SetEngineProperties(CVQStatus* ctx, const std::filesystem::path& preferences) {
    com::EXCEPINFO exception;
    auto fails = [&](HRESULT status) {
        // True means failure, which is what lets the || chain below stop. The exception's strings
        // belong to the caller, so they are freed only after the box has used them.
        if (SUCCEEDED(status)) return false;
        PropertyFailureBox(ctx, status, exception);
        com::clearExcepInfo(&exception);
        return true;
    };
    // The variant only refers to the caller's variable. That variable must have exactly the type
    // named by the VARTYPE and must outlive the call.
    auto put = [&](com::DISPID id, VARTYPE type, void* value) {
        com::Variant args[] = {com::Variant::byRef(type, value)};
        return fails(com::invokeById(m_pDispatch.get(), id, com::DISPATCH_PROPERTYPUT, args, nullptr,
                                     &exception));
    };
    // The value read is thrown away; only a failure matters, and it ends the chain just as a
    // failed put does.
    auto get = [&](com::DISPID id) {
        com::Variant ignored;
        return fails(com::invokeById(m_pDispatch.get(), id, com::DISPATCH_PROPERTYGET, {}, &ignored,
                                     &exception));
    };
    const std::u16string path = kestrola::os::utf8ToUtf16(preferences.string());
    com::BSTR text = com::allocBstr(path);
    // VT_BOOL by reference points at a 16-bit VARIANT_BOOL whose true is -1, so a C++ bool could
    // not take its place.
    VARIANT_BOOL on = VARIANT_TRUE, off = VARIANT_FALSE;
    int32_t limit = 2147483647;
    // || stops at the first that fails.
    (void)(put(kPreferences, VT_BSTR, &text) || put(kFirstFlag, VT_BOOL, &on) ||
           put(kFirstFlag, VT_BOOL, &on) || put(kSecondFlag, VT_BOOL, &off) || get(kLimit) ||
           put(kLimit, VT_I4, &limit) || get(kVersion));
    // The BSTR is only lent to the first put, so it is freed here whether or not the chain ran to
    // its end.
    com::SysFreeString(text);
}

HRESULT CVQManager::StartEngine(CVQStatus* ctx) {
    // Held for the whole start: a second caller waits, then finds m_bConnected set and returns
    // without creating another engine.
    std::lock_guard lock(m_EngineLock);
    if (m_bConnected) return S_OK;
    const std::filesystem::path preferences = PreferencesFile();
    if (!preferences.empty()) {
        std::ifstream in(preferences, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A file that is missing or cannot be parsed leaves the write folder as it was. The path
        // itself is still passed to the engine below.
        if (const auto folder = PreferencesWriteFolder(text.str())) m_strWriteFolder = *folder;
    }
    Pane(ctx, "Multivariate initialization");
    com::CoInitialize(nullptr);
    if (FAILED(com::createInstance<com::IDispatch>(kServer, &m_pDispatch)) || !m_pDispatch) {
        m_pDispatch.reset();
        ErrorBox(ctx, u"EigenvectorToolsV6.dll is not registered!");
        return E_FAIL;
    }
    SetEngineProperties(ctx, preferences);
    com::Variant started;
    const HRESULT called =
        com::invokeById(m_pDispatch.get(), kStart, com::DISPATCH_METHOD, {}, &started);
    // Only 0 counts as started. A failed call and an empty answer both become -1 and take the
    // failure path.
    const int32_t code = FAILED(called) ? -1 : IntegerResult(started);
    if (code == 0) {
        m_bConnected = true;
        Pane(ctx, "Multivariate initialized");
        return S_OK;
    }
    // GetAnswer needs the live dispatch pointer, so the text is fetched before the reset.
    // Afterwards the pointer is null and m_bConnected still false, so a later call can try again.
    ErrorBox(ctx, u"Can not start SOLO server:\n" + GetAnswer());
    m_pDispatch.reset();
    return E_FAIL;
}

int32_t CVQManager::ReleaseEngine() {
    std::lock_guard lock(m_EngineLock);
    // Comes before the release because it talks to the engine; without a dispatch pointer it does
    // nothing.
    ListWorkspace();
    if (m_bConnected) {
        m_pDispatch.reset();
        m_bConnected = false;
    }
    return 0;
}

// Bit 0x10 of an analysis mode is the one UpdateScoreScatter and BuildDendrogram test before they
// draw. The lowest index wins if several have it; -1 means none has.
int32_t FindShownAnalysisPlot(CVQStatus* ctx) {
    for (int32_t i = 0; i < 5; ++i)
        if (static_cast<int32_t>(SoloParams(ctx)[Analysis(i).mode]) & 0x10) return i;
    return -1;
}

// E_FAIL here is the plain answer "no", not an error. S_OK is 0, so callers must compare with it
// rather than test for truth.
HRESULT IsOtherAnalysisPlotShown(int32_t index, CVQStatus* ctx) {
    for (int32_t i = 0; i < 5; ++i)
        if (i != index && (static_cast<int32_t>(SoloParams(ctx)[Analysis(i).mode]) & 0x10))
            return S_OK;
    return E_FAIL;
}

int32_t MakeAnalysisPlotExclusive(int32_t index, CVQStatus* ctx) {
    const CVQVar params = SoloParams(ctx);
    // If the plot at this index is not switched on itself, the others keep their state.
    if (!(static_cast<int32_t>(params[Analysis(index).mode]) & 0x10)) return 0;
    for (int32_t i = 0; i < 5; ++i) {
        if (i == index) continue;
        const CVQVar mode = params[Analysis(i).mode];
        const int32_t value = mode;
        // Assigning to the node writes the parameter, and only when the bit was set. The remaining
        // bits survive: 0x13 becomes 0x03.
        if (value & 0x10) mode = value & ~0x10;
    }
    return 0;
}
