#pragma once
// CScripter: the module's host of the VBScript engine. It publishes named
// automation objects, holds the script text, runs it on the calling thread,
// reports script errors and keeps the line of the last one. Stop may come
// from any thread: it goes through the engine's stop request.
//
// Completion queries answer from static type information only: an
// expression is resolved name by name against the named objects' type
// descriptions and never evaluated, so asking about "Kestrola.Acq(1)." runs
// nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmd_target_plus.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/script/engine_host.h"

namespace kestrola::script {
class Engine;
}

class CScripter : public kestrola::script::ScriptHost {
public:
    using Names = std::vector<std::u16string>;
    // Shows a script error to the user while a script runs.
    using Reporter = std::function<void(const std::u16string& message)>;

    CScripter();
    ~CScripter() override;
    CScripter(const CScripter&) = delete;
    CScripter& operator=(const CScripter&) = delete;

    // 1 when a "VBScript" engine is ready; any other name creates nothing.
    int32_t CreateEngine(const std::string& language);
    void AddObject(const std::u16string& name, kestrola::com::IDispatch* object);
    void ResetScript();
    void StartScript();
    // Any thread: asks the running script to stop and marks the host idle.
    void StopScript();
    void SetScriptText(std::u16string text) { m_strScript = std::move(text); }
    const std::u16string& GetScriptText() const { return m_strScript; }
    void SetReporter(Reporter reporter) { m_Reporter = std::move(reporter); }
    // Shows a script's MsgBox and answers the button pressed (unset: OK at once).
    using Asker = std::function<int32_t(const std::u16string& text, int32_t buttons,
                                        const std::u16string& title)>;
    void SetAsker(Asker asker) { m_Asker = std::move(asker); }
    int32_t messageBox(const std::u16string& text, int32_t buttons,
                       const std::u16string& title) override {
        return m_Asker ? m_Asker(text, buttons, title) : 1;
    }

    // The host's own script files. The dialogs go through a chooser the
    // owner sets (unset: cancelled, as a headless run must never wait).
    using FileChooser = std::function<bool(bool save, std::string& path)>;
    void SetFileChooser(FileChooser chooser) { m_Chooser = std::move(chooser); }
    // False when cancelled or when the chosen file cannot be read (the text
    // then stays as it was).
    bool LoadScript();
    // Each line followed by one line feed; false (text unchanged) when unreadable.
    bool LoadScriptDirect(const std::string& path);
    bool SaveScript();

    // The object this host keeps alive for its named object "Kestrola".
    void KeepControl(kestrola::com::ComPtr<kestrola::com::IDispatch> control) {
        m_Control = std::move(control);
    }
    kestrola::com::IDispatch* Control() const { return m_Control.get(); }

    // Completion queries; results are appended.
    void GetScriptObjects(Names& out) const;
    // The script's own Subs and Functions, as compiled into the engine.
    void GetScriptFunctions(Names& out) const;
    // The events of a named object's class (its default event interface).
    void GetObjectEvents(const std::u16string& object, Names& out) const;
    // 0 when the object's class has no event interface; else 1, also when
    // the event is unknown or has no parameters.
    int32_t GetEventParams(const std::u16string& object, const std::u16string& event,
                           Names& out) const;
    int32_t GetObjectMembers(const std::u16string& expression, Names& properties,
                             Names& methods) const;
    int32_t GetObjectFuncParams(const std::u16string& expression, const std::u16string& method,
                                Names& out) const;
    int32_t IsObject(std::u16string& name) const;
    static int32_t IsLangKeyWord(std::u16string& word);
    static int32_t IsLangFunction(const std::u16string& name);
    static int32_t GetLangFuncParams(const std::u16string& function, Names& out);

    // The host as an automation object (class information, no events).
    CCmdTargetPlus* AutomationObject() const { return m_Automation.get(); }

    bool EngineReady() const { return m_bEngineReady; }
    bool Running() const { return m_bRunning.load() != 0; }

    std::atomic<int32_t> m_nErrorLine{-1};
    std::atomic<int32_t> m_bRunning{0};
    // The host's last started run has returned (ended, failed or stopped); a
    // script that ended stays connected until stopped.
    std::atomic<bool> m_bRunOver{false};
    int32_t m_bCaseCorrect = 1;

    void onScriptError(const kestrola::script::ScriptErrorInfo& error) override;

    // The message of a script error as the user reads it.
    static std::u16string FormatError(const kestrola::script::ScriptErrorInfo& error);

private:
    void CloseEngine();
    // The engine back to its state before any script: named objects kept.
    // Under m_EngineLock.
    void DiscardScriptCode();

    std::u16string m_strScript;
    std::string m_strLanguage;
    bool m_bEngineReady = false;
    std::mutex m_EngineLock;  // the engine pointer against a stop from another thread
    std::unique_ptr<kestrola::script::Engine> m_pEngine;
    std::map<std::u16string, kestrola::com::IDispatch*> m_mapObjects;
    // The names of m_mapObjects in the order of their last AddObject: the
    // engine's names do not depend on case, so of two spellings of one name
    // the later added is the one scripts reach, and a new engine gets them
    // in the same order.
    std::vector<std::u16string> m_AddOrder;
    kestrola::com::ComPtr<kestrola::com::IDispatch> m_Control;
    Reporter m_Reporter;
    Asker m_Asker;
    FileChooser m_Chooser;
    kestrola::com::ComPtr<CCmdTargetPlus> m_Automation;
};
