// Runs scripts in-process the way vbsrun does and collects what they print.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/os/text.h"
#include "platform/script/convert.h"
#include "platform/script/engine.h"
#include "platform/script/script_error.h"

namespace kestrola::script::testing {

class EchoObject : public ScriptObject {
public:
    int32_t memberId(std::u16string_view name) override {
        return toLower(name) == u"echo" ? 1 : kUnknownMember;
    }
    void invoke(int32_t, InvokeKind, std::span<Value> args, Value&) override {
        std::u16string line;
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) line += u' ';
            const Value& v = args[i].target();
            line += v.isNull() ? std::u16string(u"Null") : toStr(v);
        }
        out += os::utf16ToUtf8(line) + "\n";
    }
    std::string out;

protected:
    void finalRelease() override {}
};

class RecordingHost : public ScriptHost {
public:
    void onScriptError(const ScriptErrorInfo& e) override {
        errors.push_back(e);
        if (echo)
            echo->out += "error " + std::to_string(e.number) + " line " +
                         std::to_string(e.line + 1) + ": " + os::utf16ToUtf8(e.description) + "\n";
    }
    std::vector<ScriptErrorInfo> errors;
    EchoObject* echo = nullptr;
};

// A script and the transcript it must give; name becomes the test's name.
struct TranscriptCase {
    const char* name;
    const char* script;
    const char* transcript;
};

inline std::string transcriptCaseName(const ::testing::TestParamInfo<TranscriptCase>& info) {
    return info.param.name;
}

// The transcript of a script: its Echo lines, then the error line if it failed.
inline std::string runTranscript(const std::string& bytes) {
    EchoObject echo;
    RecordingHost host;
    host.echo = &echo;
    {
        Engine engine;
        engine.setHost(&host);
        engine.addNamedItem(u"WScript", &echo);
        engine.parseScriptText(Engine::decodeScriptFile(bytes));
    }
    return echo.out;
}

}  // namespace kestrola::script::testing
