#pragma once
// A module's commands by name: VQEntryPoint receives the name key of a
// command and hands it to the table, which finds the handler. The keys are
// computed once, when the table is built (a static of the module), so no
// module compares a key with one name after another.
//
//   int32_t Ping(CVQParList* params, CVQStatus* ctx);
//   const CVQCommandTable& Commands() {
//       static const CVQCommandTable table{{"Ping", Ping}, {"Close", Close}};
//       return table;
//   }
//   ... return Commands().Run(key, params, ctx);
//
// Names are compared as name keys, so without regard to case. A name given
// twice (or two names of the same key) keeps its first handler, and a name
// without a handler is left out; Clashes() names those, so a module's test
// can refuse them.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sdk/vq_par.h"
#include "sdk/vq_status.h"

// A command's handler: the call's parameters (may be null) and context.
using VQCommandHandler = int32_t (*)(CVQParList* params, CVQStatus* ctx);

struct VQCommand {
    const char* name;
    VQCommandHandler handler;
};

class CVQCommandTable {
public:
    CVQCommandTable(std::initializer_list<VQCommand> commands);

    // The handler of a command key, null when no command has it.
    VQCommandHandler Find(int32_t key) const;
    // The handler's answer; E_NOTIMPL for a key no command has.
    int32_t Run(int32_t key, CVQParList* params, CVQStatus* ctx) const;

    size_t Size() const { return m_Entries.size(); }
    const std::vector<const char*>& Clashes() const { return m_Clashes; }

private:
    struct Entry {
        int32_t key;
        VQCommandHandler handler;
    };
    std::vector<Entry> m_Entries;  // by key
    std::vector<const char*> m_Clashes;
};
