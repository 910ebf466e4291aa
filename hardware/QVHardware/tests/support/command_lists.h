#pragma once
// The two parameter lists of the command a controller test ran last. A
// fixture takes this as a base beside its test base: its run() fills the
// lists and runs the command as its controller wants it run (RunCommand for
// the serial ones), and the tests read the reply's values with output().

#include <utility>
#include <vector>

#include "hardware/QVHardware/parameter_list.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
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

// As the controller interface runs a command: a failing pre step or a range
// status ends it; the result is the post step's; a thrown error is its
// status. The input
// list is fresh with `params`; the output list is fresh unless `*out` holds
// one (whose entries the reply is added to).
template <class Controller>
HRESULT RunCommand(
    Controller& controller, QVSYSTEMLIBLib::qvStdCmdSet cmd,
    const std::vector<std::pair<QVSYSTEMLIBLib::qvParamId, kestrola::com::Variant>>& params,
    kestrola::com::ComPtr<CQVParameterList>* in, kestrola::com::ComPtr<CQVParameterList>* out) {
    *in = kestrola::com::makeObject<CQVParameterList>();
    if (!*out) *out = kestrola::com::makeObject<CQVParameterList>();
    for (const auto& [id, value] : params) (*in)->AddParameter(value, id);
    return ComErrorStatus([&]() -> HRESULT {
        const HRESULT hr = controller.PreCommandEx(cmd, in->get());
        if (FAILED(hr) || hr == 0x00040604 || hr == 0x00040605) return hr;
        controller.SendCommandEx(cmd, in->get());
        return controller.PostCommandEx(cmd, in->get(), out->get());
    });
}

}  // namespace qvhardware_testing
