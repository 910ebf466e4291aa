// The script engine as a host drives it: named items, script text, expression
// evaluation, calls into script procedures, a stop request from any thread and
// an error record. One thread runs a given engine; only stop() may come from
// another. An error in a script is reported, never thrown at the host.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "platform/script/engine_host.h"
#include "platform/script/value.h"

namespace kestrola::com {
struct IDispatch;
}

namespace kestrola::script {

class Interpreter;

// Named-item flags, as hosts pass them.
enum NamedItemFlags : uint32_t {
    kItemIsVisible = 0x2,
    kItemIsSource = 0x4,
    kItemGlobalMembers = 0x8,  // the item's members are reached without its name
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void setHost(ScriptHost* host);

    // Publishes an object to scripts under a name; with kItemGlobalMembers its
    // members are also names of their own.
    void addNamedItem(std::u16string_view name, ScriptObject* object,
                      uint32_t flags = kItemIsVisible);
    // The same for an object of platform/com, reached through its dispatch interface.
    void addNamedItem(std::u16string_view name, com::IDispatch* object,
                      uint32_t flags = kItemIsVisible);

    // Compiles a text and runs its top-level code. `startLine` is added to the
    // zero-based line numbers of errors. False on a compile or run-time error,
    // which went to the host and stays in lastError(); a text that does not
    // compile adds nothing.
    bool parseScriptText(std::u16string_view text, int32_t startLine = 0);
    // Evaluates an expression in the global scope.
    bool evaluate(std::u16string_view expression, Value& result, int32_t startLine = 0);
    // Calls a global Sub or Function by name.
    bool call(std::u16string_view procedure, std::span<Value> args, Value& result);
    // True when a global procedure of that name exists.
    bool hasProcedure(std::u16string_view procedure) const;
    // The global Subs and Functions compiled so far, as spelled, in the order
    // they were declared; for completion, which must never run anything.
    std::vector<std::u16string> procedureNames() const;

    // Asks the running script to stop at its next statement or loop turn; any thread.
    void stop();
    // As stop(), and when nothing runs yet, the next run stops at its first
    // statement: for a host whose engine serves one run that may be asked to
    // stop before it has begun. The request ends with that run.
    void stopNowOrAtStart();
    // Forgets a stop asked for by stopNowOrAtStart() after the run it was
    // meant for had returned; the host calls it once that run is over.
    void dropPendingStop() { pendingStop_.store(false); }
    bool running() const;

    const ScriptErrorInfo& lastError() const { return lastError_; }

    // Makes the objects of CreateObject and GetObject. Unset, both give error 429.
    void setObjectFactory(
        std::function<Value(const std::u16string& progId, const std::u16string& location)> create,
        std::function<Value(const std::u16string& path, const std::u16string& progId)> get = {});

    // Reads script file bytes: UTF-16LE or UTF-8 with a byte-order mark, else Windows-1252.
    static std::u16string decodeScriptFile(std::string_view bytes);

private:
    template <class F>
    bool guarded(F&& body);
    void report(ScriptErrorInfo info);
    std::u16string sourceLine(int32_t sourceId, int32_t line) const;

    std::unique_ptr<Interpreter> in_;
    ScriptErrorInfo lastError_;
    std::atomic<int32_t> runDepth_{0};
    std::atomic<bool> pendingStop_{false};
};

}  // namespace kestrola::script
