// Runs a script file with a named item WScript whose Echo prints its
// arguments. A test tool: compile and run-time errors go to standard error as
// "error N line L: description" and the exit status is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/script/convert.h"
#include "platform/script/engine.h"
#include "platform/script/script_error.h"

namespace {

using kestrola::script::InvokeKind;
using kestrola::script::ScriptError;
using kestrola::script::ScriptObject;
using kestrola::script::Value;

// Ids 1 and 2 tie memberId to invoke; any other id that reaches invoke ends in the no-such-member
// error.
class WScriptObject : public ScriptObject {
public:
    int32_t memberId(std::u16string_view name) override {
        // Lowered first, so Echo and ECHO both give id 1.
        std::u16string l = kestrola::script::toLower(name);
        if (l == u"echo") return 1;
        if (l == u"quit") return 2;
        if (l == u"arguments") return 3;
        return kUnknownMember;
    }
    void invoke(int32_t id, InvokeKind, std::span<Value> args, Value& result) override {
        if (id == 1) {
            std::u16string line;
            for (size_t i = 0; i < args.size(); ++i) {
                if (i) line += u' ';
                // An argument may be a ByRef reference, so the tests below look at the variable
                // behind it.
                const Value& v = args[i].target();
                // A missing argument adds no text but keeps its space: Echo 1,,2 prints 1, two
                // spaces, then 2.
                if (v.isNull())
                    line += u"Null";
                else if (!v.isMissing())
                    line += kestrola::script::toStr(v);
            }
            std::string out = kestrola::os::utf16ToUtf8(line);
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fputc('\n', stdout);
            return;
        }
        if (id == 2) {
            std::fflush(stdout);
            // Ends the process inside the call: control returns neither to the script nor to main,
            // so the engine in main's frame is not destroyed.
            std::exit(args.empty() ? 0 : int(kestrola::script::toLong(args[0])));
        }
        result.clear();
        throw ScriptError(kestrola::script::kErrNoSuchMember);
    }
    std::u16string typeName() const override { return u"WScript"; }

protected:
    // The object lives in main's frame, so the base class's delete this must not run when the last
    // reference goes.
    void finalRelease() override {}
};

class StderrHost : public kestrola::script::ScriptHost {
public:
    void onScriptError(const kestrola::script::ScriptErrorInfo& e) override {
        std::string d = kestrola::os::utf16ToUtf8(e.description);
        // Output printed so far goes out first, so it stays ahead of the error when both streams
        // share a terminal.
        std::fflush(stdout);
        // e.line counts from 0, so the first line prints as 1.
        std::fprintf(stderr, "error %d line %d: %s\n", int(e.number), int(e.line + 1), d.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vbsrun FILE.vbs\n");
        // Status 2 means that no script was run; 1 is left for script errors.
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vbsrun: cannot read %s\n", argv[1]);
        return 2;
    }
    // Staged in tools/ of the install tree: classes come from that tree's registry.
    const auto folder = kestrola::os::installRoot();
    if (folder.filename() == "tools") kestrola::os::setInstallRoot(folder.parent_path());
    std::stringstream buf;
    buf << in.rdbuf();
    std::u16string text = kestrola::script::Engine::decodeScriptFile(buf.str());

    // Declared before the engine, which is given pointers to both, so they outlive it.
    WScriptObject wscript;
    StderrHost host;
    bool ok;
    {
        // The inner block destroys the engine before the last flush and while wscript and host
        // still exist.
        kestrola::script::Engine engine;
        engine.setHost(&host);
        engine.addNamedItem(u"WScript", &wscript);
        ok = engine.parseScriptText(text);
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
