// What the engine asks of the program that runs it: error reports and the
// user questions of MsgBox and InputBox. The defaults answer without asking,
// so a headless run never waits.
#pragma once

#include <cstdint>
#include <string>

namespace kestrola::script {

struct ScriptErrorInfo {
    int32_t number = 0;   // the language's error number (13, 1002 ...) or an object's HRESULT
    int32_t hresult = 0;  // the same as an HRESULT: 0x800A0000 | number for language errors
    std::u16string source;
    std::u16string description;
    std::u16string sourceLine;  // the text of the line the error is on
    int32_t line = 0;           // zero-based, counted from the start line given with the text
    int32_t column = 0;         // zero-based
    bool compileError = false;
};

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual void onScriptError(const ScriptErrorInfo& /*error*/) {}
    // The button pressed (IDOK = 1 ...).
    virtual int32_t messageBox(const std::u16string& /*text*/, int32_t /*buttons*/,
                               const std::u16string& /*title*/) {
        return 1;
    }
    // False when the user cancelled.
    virtual bool inputBox(const std::u16string& /*prompt*/, const std::u16string& /*title*/,
                          const std::u16string& defaultText, std::u16string& answer) {
        answer = defaultText;
        return true;
    }
};

}  // namespace kestrola::script
