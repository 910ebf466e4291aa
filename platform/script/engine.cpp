/*
 * Wraps an Interpreter for a host: each entry point that runs script code does so inside
 * guarded(), which turns exceptions into an error record and a false return. Text passes through
 * addSource, the parser, the compiler, commit and runMain, in that order, while call() goes
 * straight to a committed procedure. runDepth_ counts nested runs, and together with pendingStop_
 * it decides whether a stop request reaches a run and when it is forgotten.
 */
#include "platform/script/engine.h"

#include "platform/os/text.h"
#include "platform/script/com_bridge.h"
#include "platform/script/compiler.h"
#include "platform/script/convert.h"
#include "platform/script/interpreter.h"
#include "platform/script/lexer.h"
#include "platform/script/parser.h"

namespace kestrola::script {

Engine::Engine() : in_(std::make_unique<Interpreter>()) {}
Engine::~Engine() {
    // terminators of global objects run now; a stop() meanwhile ends them
    ++runDepth_;
    try {
        in_->releaseGlobals();
    } catch (...) {
        // a terminator's failure stays inside it; nothing else can throw here
    }
    --runDepth_;
}

void Engine::setHost(ScriptHost* host) {
    in_->host = host;
}

// Publishes the object in two places: as a constant global, which releaseGlobals leaves alone, and
// in items, where lookupName searches for global members. A name already known, in whatever case,
// keeps its global slot and gets the new object there, so indices to that slot stay good.
void Engine::addNamedItem(std::u16string_view name, ScriptObject* object, uint32_t flags) {
    std::u16string lower = toLower(name);
    NamedItem item{std::u16string(name), lower, Value::object(object),
                   (flags & kItemGlobalMembers) != 0};
    auto it = in_->globalIndex.find(lower);
    if (it == in_->globalIndex.end()) {
        in_->globalIndex[lower] = int32_t(in_->globals.size());
        in_->globals.push_back(item.object);
        in_->globalNames.emplace_back(name);
        in_->globalConst.push_back(true);
    } else {
        Value& global = in_->globals[size_t(it->second)];
        // A running script may still be using the old object, so its value is parked instead of
        // being dropped in the middle of a call.
        if (in_->depth() > 0) in_->retiredItems.push_back(std::move(global));
        global = item.object;
    }
    for (auto& existing : in_->items)
        if (existing.lower == lower) {
            existing = std::move(item);
            return;
        }
    in_->items.push_back(std::move(item));
}

void Engine::addNamedItem(std::u16string_view name, com::IDispatch* object, uint32_t flags) {
    // The wrapper value has to outlive the call below, which is handed a bare pointer and makes a
    // Value of its own from it.
    Value wrapped = wrapDispatch(object);
    addNamedItem(name, wrapped.asObject(), flags);
}

void Engine::setObjectFactory(
    std::function<Value(const std::u16string&, const std::u16string&)> create,
    std::function<Value(const std::u16string&, const std::u16string&)> get) {
    in_->createObject = std::move(create);
    in_->getObject = std::move(get);
}

std::u16string Engine::sourceLine(int32_t sourceId, int32_t line) const {
    if (sourceId < 0 || size_t(sourceId) >= in_->sources.size()) return {};
    const SourceText& s = in_->sources[size_t(sourceId)];
    int32_t want = line - s.startLine;
    size_t pos = 0;
    for (int32_t l = 0; l < want; ++l) {
        size_t nl = s.text.find_first_of(u"\r\n", pos);
        if (nl == std::u16string::npos) return {};
        pos =
            nl + ((s.text[nl] == '\r' && nl + 1 < s.text.size() && s.text[nl + 1] == '\n') ? 2 : 1);
    }
    size_t end = s.text.find_first_of(u"\r\n", pos);
    return s.text.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos);
}

void Engine::report(ScriptErrorInfo info) {
    // Stored before the host is told, so lastError() already answers with this error inside the
    // callback; without a host the record is still kept.
    lastError_ = std::move(info);
    if (in_->host) {
        try {
            in_->host->onScriptError(lastError_);
        } catch (...) {
            // a host that throws must not take the engine down with it
        }
    }
}

namespace {

// The record of a run-time error of the given number raised by the engine itself.
ScriptErrorInfo runtimeErrorInfo(int32_t number) {
    ScriptErrorInfo info;
    info.number = number;
    info.hresult = errorHResult(number);
    info.source = kRuntimeErrorSource;
    info.description = errorMessage(number);
    return info;
}

}  // namespace

// Runs may nest, as when a host object calls back into the engine. The depth goes up before the
// pending flag is taken, the reverse of stopNowOrAtStart(), so a request arriving between the two
// steps is seen by one side or the other.
template <class F>
bool Engine::guarded(F&& body) {
    ++runDepth_;
    if (pendingStop_.exchange(false)) in_->stopRequested.store(true);
    struct Leave {
        Engine& e;
        ~Leave() {
            // Just the outermost run clears the requests: a stop seen in a nested call must also
            // end the run around it. The guard is destroyed after the handlers below, so the
            // host's error callback still counts as part of the run.
            if (--e.runDepth_ == 0) {
                e.in_->stopRequested.store(false);
                e.pendingStop_.store(false);
            }
        }
    } leave{*this};
    try {
        body();
        return true;
    } catch (const CompileError& ce) {
        ScriptErrorInfo info;
        info.compileError = true;
        info.number = ce.number;
        info.hresult = errorHResult(ce.number);
        info.source = kCompileErrorSource;
        info.description = errorMessage(ce.number);
        info.line = ce.line;
        info.column = ce.column;
        // The bodies add their source before parsing it, so the text that failed to compile is the
        // last one in the list.
        info.sourceLine = sourceLine(int32_t(in_->sources.size()) - 1, ce.line);
        report(std::move(info));
    } catch (const ScriptError& e) {
        ScriptErrorInfo info;
        info.number = e.number;
        info.hresult = errorHResult(e.number);
        info.source = e.source.empty() ? std::u16string(kRuntimeErrorSource) : e.source;
        info.description = e.description;
        info.line = e.line;
        info.column = e.column;
        info.sourceLine = e.located ? sourceLine(e.sourceId, e.line) : std::u16string();
        report(std::move(info));
    } catch (const ScriptAbort&) {
        // a stop the host asked for is not shown to the user
        lastError_ = runtimeErrorInfo(kErrInterrupted);
    } catch (const std::bad_alloc&) {
        report(runtimeErrorInfo(kErrOutOfMemory));
    } catch (...) {
        // a host object that threw something of its own: the script fails, the host goes on
        report(runtimeErrorInfo(kErrInternal));
    }
    return false;
}

namespace {

// What parse gives, its errors counted from startLine of the source.
template <class Parse>
auto parseFrom(int32_t startLine, Parse&& parse) {
    try {
        return parse();
    } catch (CompileError& ce) {
        ce.line += startLine;
        throw;
    }
}

}  // namespace

bool Engine::parseScriptText(std::u16string_view text, int32_t startLine) {
    return guarded([&] {
        // Registered first, so that a compile error can quote its line. commit() is reached after
        // parsing and compiling have succeeded, so a bad text declares no names.
        int32_t source = in_->addSource(std::u16string(text), startLine);
        Program prog = parseFrom(startLine, [&] { return parseProgram(text); });
        Chunk chunk = compileProgram(*in_, prog, source, startLine, nullptr);
        Procedure* main = in_->commit(std::move(chunk));
        in_->runMain(main, nullptr);
    });
}

bool Engine::evaluate(std::u16string_view expression, Value& result, int32_t startLine) {
    return guarded([&] {
        int32_t source = in_->addSource(std::u16string(expression), startLine);
        ExprPtr e = parseFrom(startLine, [&] { return parseExpression(expression); });
        Chunk chunk = compileExpression(*in_, *e, source, startLine, nullptr);
        Procedure* main = in_->commit(std::move(chunk));
        // A local takes the value first, leaving the caller's result untouched when the run fails.
        Value r;
        in_->runMain(main, nullptr, &r);
        result = std::move(r);
    });
}

bool Engine::hasProcedure(std::u16string_view procedure) const {
    return in_->procIndex.count(toLower(procedure)) > 0;
}

std::vector<std::u16string> Engine::procedureNames() const {
    std::vector<std::u16string> names;
    names.reserve(in_->procTable.size());
    // commit() fills the slots it adds with null before it stores procedures, so a slot can be
    // empty.
    for (const Procedure* procedure : in_->procTable)
        if (procedure) names.push_back(procedure->name);
    return names;
}

bool Engine::call(std::u16string_view procedure, std::span<Value> args, Value& result) {
    return guarded([&] {
        auto it = in_->procIndex.find(toLower(procedure));
        // Thrown inside guarded(), so an unknown name reaches the host as an ordinary run-time
        // error.
        if (it == in_->procIndex.end()) throw ScriptError(kErrUndefinedProc);
        Value r;
        in_->callProcedure(in_->procTable[size_t(it->second)], nullptr, args, r);
        result = std::move(r);
    });
}

void Engine::stop() {
    // Without a run in progress the request is dropped, so it cannot end a later run.
    if (runDepth_.load() > 0) in_->stopRequested.store(true);
}

void Engine::stopNowOrAtStart() {
    // Either the run has begun and sees stopRequested, or it begins after the
    // pending flag is up and takes it over.
    pendingStop_.store(true);
    if (runDepth_.load() > 0) in_->stopRequested.store(true);
}

bool Engine::running() const {
    return runDepth_.load() > 0;
}

std::u16string Engine::decodeScriptFile(std::string_view bytes) {
    // char may be signed, so the bytes are cast before comparing; 0xFF could otherwise read as -1.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::u16string out;
        // Low byte first: 41 00 gives "A". An odd byte at the end is left out.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        return out;
    }
    if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
        uint8_t(bytes[2]) == 0xBF)
        return os::utf8ToUtf16(bytes.substr(3));
    return os::cp1252ToUtf16(bytes);
}

}  // namespace kestrola::script
