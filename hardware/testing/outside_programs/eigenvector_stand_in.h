#pragma once
// Stands in for the chemometrics program's automation server
// "EigenvectorToolsV6.application": an in-process class registered under
// that ProgID. It records the properties put into it, every script it is
// given and the calls of its start and closing methods, and runs the scripts
// in a ChemometricsEngine of its own (one per created server), so analyses
// really compute. The preferences file put into it names the folder that
// ":export" writes into ("$tempdir" is the system temporary folder).
//
// Faults on request: the start method answers a set code with a reason; a
// script containing a set text fails in a chosen way; a script answers the
// code set with failNextEigenvectorCommands (its answer then reads
// "stand-in refused").

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"

namespace kestrola::testing {

struct EigenvectorRecord {
    int32_t created = 0;
    std::string createdIn;  // the process's working folder when the server was made
    std::vector<std::pair<int32_t, bool>> puts;  // dispatch id, Boolean value
    std::vector<std::pair<int32_t, std::u16string>> textPuts;
    std::vector<std::pair<int32_t, int32_t>> intPuts;
    std::vector<int32_t> gets;
    std::vector<std::u16string> commands;
    std::vector<std::string> answers;  // of each script run by the engine
    int32_t starts = 0;
    int32_t closes = 0;
    int32_t failWith = 0;
};

enum class EigenvectorFault {
    None,
    ErrorAnswer,     // "ERROR: stand-in failure", result 1
    CapitalError,    // the answer carries "Error" (first letter capital), result 0
    XmlError,        // an "<error class=...>" answer, result 1
    Truncated,       // the right answer cut to its first quarter
    Throws,          // the call raises std::bad_alloc (memory ran out on the way)
    Oversized,       // the right answer claiming 2147483647 rows and columns, its first value 2000000000
    Decorated,       // the right answer with a "results" element and a nested "result" before its own
    LinkLost,        // the call itself fails (the server's link is gone), no script runs
    NotANumber,      // the right answer with "NaN" for its first value, as for a value it cannot compute
};

// Registers the class (again) and clears the record and the faults.
void registerEigenvectorStandIn();
void revokeEigenvectorStandIn();
EigenvectorRecord eigenvectorRecord();
void failNextEigenvectorCommands(int32_t code);
// A script's answer comes as this type (VT_I4 until then), as a program whose
// numbers are reals would give it.
void answerEigenvectorCommandsAs(VARTYPE type);
// The start method answers code (0: started) and, on failure, the answer text.
void setEigenvectorStartResult(int32_t code, const std::u16string& reason = u"licence not found");
// The first script (lower-cased) that contains `match` gets the fault.
void injectEigenvectorFault(const std::string& match, EigenvectorFault fault);
// Every put or get of the property `id` answers `status`; DISP_E_EXCEPTION
// comes with an exception record of that source and description (an
// empty text is none). Cleared by registerEigenvectorStandIn.
void failEigenvectorProperty(int32_t id, HRESULT status, const std::u16string& source = {},
                             const std::u16string& description = {});

// The class as a server library serves it (the stand-in's server library,
// placed in a test's install tree and registered in its registry).
const kestrola::com::ClassRegistration& eigenvectorRegistration();
HRESULT createEigenvectorServer(kestrola::com::REFIID iid, void** out);

}  // namespace kestrola::testing
