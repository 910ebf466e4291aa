#include "platform/script/regexp_object.h"

#include "platform/script/convert.h"
#include "platform/script/runtime/regexp_object.h"
#include "platform/script/script_error.h"
#include "platform/script/script_objects.h"

namespace kestrola::script {
namespace {

template <class T>
T check(runtime::Result<T> r) {
    if (r.error() == runtime::RuntimeError::Interrupted) throw ScriptAbort();
    if (!r.ok()) throw ScriptError(r.errorNumber());
    return std::move(r.value());
}

class MatchObject : public ScriptObject {
public:
    explicit MatchObject(runtime::RegExpMatch m) : m_(std::move(m)) {}

    int32_t memberId(std::u16string_view name) override {
        std::u16string l = toLower(name);
        if (l == u"value") return 0;
        if (l == u"firstindex") return 1;
        if (l == u"length") return 2;
        if (l == u"submatches") return 3;
        return kUnknownMember;
    }
    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override {
        if (kind == InvokeKind::PropertyPut || kind == InvokeKind::PropertyPutRef)
            throw ScriptError(kErrNoSuchMember);
        if (!args.empty() && id != 3) throw ScriptError(kErrWrongArgs);
        switch (id) {
            case 0:
                result = Value::string(m_.value);
                return;
            case 1:
                result = Value::longInt(m_.firstIndex);
                return;
            case 2:
                result = Value::longInt(m_.length);
                return;
            case 3: {
                std::vector<Value> items;
                for (const auto& s : m_.subMatches)
                    items.push_back(s ? Value::string(*s) : Value());
                Value list = Value::object(new ListObject(u"ISubMatches", std::move(items)));
                if (args.empty())
                    result = list;
                else
                    list.asObject()->invoke(kDefaultMember, InvokeKind::MethodOrGet, args, result);
                return;
            }
            default:
                throw ScriptError(kErrNoSuchMember);
        }
    }
    std::u16string typeName() const override { return u"IMatch2"; }

private:
    runtime::RegExpMatch m_;
};

class RegExpObject : public ScriptObject {
public:
    enum Member { kPattern = 1, kIgnoreCase, kGlobal, kMultiline, kTest, kExecute, kReplace };

    RegExpObject(const std::atomic<bool>* stop, std::shared_ptr<bool> alive)
        : stop_(stop), alive_(std::move(alive)) {}

    int32_t memberId(std::u16string_view name) override {
        static const char16_t* const names[] = {u"pattern", u"ignorecase", u"global", u"multiline",
                                                u"test",    u"execute",    u"replace"};
        std::u16string l = toLower(name);
        for (int32_t i = 0; i < 7; ++i)
            if (l == names[i]) return i + 1;
        return kUnknownMember;
    }

    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override {
        bool put = kind == InvokeKind::PropertyPut || kind == InvokeKind::PropertyPutRef;
        auto last = [&]() -> const Value& {
            if (args.empty()) throw ScriptError(kErrWrongArgs);
            return args.back().target();
        };
        auto need = [&](size_t n) {
            if (args.size() != n || put) throw ScriptError(kErrWrongArgs);
            runtime::RegexLimits limits;
            limits.stop = *alive_ ? stop_ : nullptr;
            re_.setLimits(limits);
        };
        switch (id) {
            case 0:
            case kPattern:
                if (put)
                    re_.setPattern(toStr(last()));
                else
                    result = Value::string(re_.pattern());
                return;
            case kIgnoreCase:
                if (put)
                    re_.setIgnoreCase(toBool(last()));
                else
                    result = Value::boolean(re_.ignoreCase());
                return;
            case kGlobal:
                if (put)
                    re_.setGlobal(toBool(last()));
                else
                    result = Value::boolean(re_.global());
                return;
            case kMultiline:
                if (put)
                    re_.setMultiline(toBool(last()));
                else
                    result = Value::boolean(re_.multiline());
                return;
            case kTest:
                need(1);
                result = Value::boolean(check(re_.Test(toStr(args[0]))));
                return;
            case kExecute: {
                need(1);
                std::vector<Value> items;
                for (auto& m : check(re_.Execute(toStr(args[0]))))
                    items.push_back(Value::object(new MatchObject(std::move(m))));
                result = Value::object(new ListObject(u"IMatchCollection2", std::move(items)));
                return;
            }
            case kReplace:
                need(2);
                result = Value::string(check(re_.Replace(toStr(args[0]), toStr(args[1]))));
                return;
            default:
                throw ScriptError(kErrNoSuchMember);
        }
    }
    std::u16string typeName() const override { return u"IRegExp2"; }

private:
    runtime::RegExp re_;
    const std::atomic<bool>* stop_;
    std::shared_ptr<bool> alive_;
};

}  // namespace

Value createRegExpObject(const std::atomic<bool>* stop, std::shared_ptr<bool> alive) {
    return Value::object(new RegExpObject(stop, std::move(alive)));
}

}  // namespace kestrola::script
