#pragma once
// The two parameter lists of the command a controller test ran last. A
// fixture takes this as a base beside its test base: its run() fills the
// lists and runs the command as its controller wants it run, and the tests
// read the reply's values with output().

#include <utility>
#include <vector>

#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace qvhardware_testing {

class CommandLists {
protected:
    using Params = std::vector<std::pair<QVSYSTEMLIBLib::qvParamId, kestrola::com::Variant>>;

    // Fresh lists for the next command, the input one holding `params`.
    void freshLists(const Params& params) {
        in_ = kestrola::com::makeObject<CQVParameterList>();
        out_ = kestrola::com::makeObject<CQVParameterList>();
        for (const auto& [id, value] : params) in_->AddParameter(value, id);
    }
    // The reply's value of `id`; empty when the reply holds none.
    kestrola::com::Variant output(QVSYSTEMLIBLib::qvParamId id) {
        kestrola::com::Variant value;
        out_->GetParameterById(id, value.put());
        return value;
    }

    kestrola::com::ComPtr<CQVParameterList> in_, out_;
};

}  // namespace qvhardware_testing
