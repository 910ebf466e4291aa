/*
 * Adapts the shared CCD controller core to several boards by overriding the Pre, Send and Post
 * steps of a command and passing on whatever a board does not treat specially. Vellmar and Tamber
 * add small changes around their base class, while the electron-multiplying board handles a whole
 * range of commands itself. There the Send step issues a vendor request whose answer lands in the
 * shared reply buffer, and the Post step decodes that buffer into output parameters, so the two
 * must run in that order for the same command. An ADC selection also refreshes the EM output flag,
 * which later decides whether frames are mirrored.
 */
#include "hardware/QVHardware/usb_ccd/noctane_family.h"

#include <cstring>

#include "platform/com/safe_array.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

// --- Vellmar ---------------------------------------------------------------------

CQVVellmar::CQVVellmar(const qvstream& stream) : CQVNoctane(stream) {}
CQVVellmar::~CQVVellmar() = default;

HRESULT CQVVellmar::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVNoctane::PreCommandEx(cmd, in);
}

HRESULT CQVVellmar::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVNoctane::SendCommandEx(cmd, in);
}

HRESULT CQVVellmar::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    // Cleared before the base runs, so entries from an earlier use of the list cannot mix with
    // this command's results.
    if (out) out->Clear();
    return CQVNoctane::PostCommandEx(cmd, in, out);
}

void CQVVellmar::BuildTableFileList() { CQVNoctane::BuildTableFileList(); }

// --- compact board ------------------------------------------------------------------

// The compact board's constructor and commands: compact_ccd_controller.cpp.

// --- Tamber -------------------------------------------------------------------------

CQVTamber::CQVTamber(const qvstream& stream) : CQVCompactCCDCtrlr(stream) {}
CQVTamber::~CQVTamber() = default;

HRESULT CQVTamber::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The version query skips the base's preparation and goes straight on to its send step.
    if (cmd == qv_std_get_firmware_version) return S_OK;
    return CQVCompactCCDCtrlr::PreCommandEx(cmd, in);
}

HRESULT CQVTamber::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVCompactCCDCtrlr::SendCommandEx(cmd, in);
}

HRESULT CQVTamber::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    if (out) out->Clear();
    // The pipe sizes are refreshed before the base's own post-initialisation work, so that work
    // already runs with the new values.
    if (cmd == qv_std_init) ReadBulkInPipeInfo();
    return CQVCompactCCDCtrlr::PostCommandEx(cmd, in, out);
}

// --- electron-multiplying board -----------------------------------------------------

namespace {

// The elements of an array of numbers with their array indexes; false when
// the VARIANT holds no array.
bool arrayElements(const kestrola::com::VARIANT& value, std::vector<std::pair<int32_t, double>>* out) {
    if (!(value.vt & VT_ARRAY) || !value.parray) return false;
    kestrola::com::SAFEARRAY* array = value.parray;
    // These starting bounds describe an empty range, so the loop does nothing unless the calls
    // below supply real bounds.
    int32_t lower = 0, upper = -1;
    kestrola::com::SafeArrayGetLBound(array, 1, &lower);
    kestrola::com::SafeArrayGetUBound(array, 1, &upper);
    const VARTYPE type = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
    for (int32_t i = lower; i <= upper; ++i) {
        double number = 0;
        if (type == VT_R8) {
            kestrola::com::SafeArrayGetElement(array, &i, &number);
        } else if (type == VT_R4) {
            float f = 0;
            kestrola::com::SafeArrayGetElement(array, &i, &f);
            number = f;
        } else if (type == VT_VARIANT) {
            Variant element;
            kestrola::com::SafeArrayGetElement(array, &i, &element);
            element.toDouble(&number);
        } else {
            // An unsupported element type is rejected on the first pass, before anything is
            // appended. An empty array never gets here and counts as success, whatever its type.
            return false;
        }
        out->emplace_back(i, number);
    }
    return true;
}

}  // namespace

CQVEMCCD::CQVEMCCD(const qvstream& stream) : CQVNoctane(stream) {
    m_strControllerName = u"EM CCD Controller";
    // Reported as it stands by qv_std_mcd_get_emstate, which sends no request to the board.
    m_emState = 1;
}

CQVEMCCD::~CQVEMCCD() = default;

// A plain range test: it relies on the EM commands having consecutive values in qvStdCmdSet, from
// setting the gain to the next parallel speed. A command inserted between those two would also
// skip the base's preparation.
bool CQVEMCCD::IsEMCommand(qvStdCmdSet cmd) {
    return cmd >= qv_std_mcd_set_emgain && cmd <= qv_std_mcd_get_next_available_parallel_speed;
}

HRESULT CQVEMCCD::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (IsEMCommand(cmd)) return S_OK;
    return CQVNoctane::PreCommandEx(cmd, in);
}

HRESULT CQVEMCCD::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Wiped for every command, so PostCommandEx cannot decode bytes left over from an earlier one.
    m_reply.fill(0);
    switch (cmd) {
        case qv_std_mcd_set_emgain:
            // The request carries 16 bits, so a larger gain wraps: 70000 would go out as 4464.
            ReadCommand(181, static_cast<uint16_t>(QVParamLong(in, qv_pid_gain)));
            return S_OK;
        case qv_std_mcd_get_emgain:
            VendorReadReply(kCommandRequest, 0, 182, 4);
            return S_OK;
        case qv_std_mcd_set_emfitparams: {
            const int32_t count = QVParamLong(in, qv_pid_value_token);
            Variant values;
            if (in) in->GetParameterById(qv_pid_parameter_value, values.put());
            std::vector<std::pair<int32_t, double>> elements;
            // The count is an upper limit, not an exact size: with a count of 5, three elements
            // are written, but six write nothing. A missing or unusable array also writes nothing,
            // and each of these cases still returns S_OK.
            if (!arrayElements(values, &elements) || int32_t(elements.size()) > count) return S_OK;
            for (const auto& [index, value] : elements) {
                const float f = static_cast<float>(value);
                uint8_t data[4];
                std::memcpy(data, &f, 4);
                VendorWrite(kCommandRequest, static_cast<uint16_t>(index), 183, data, 4);
            }
            return S_OK;
        }
        // Nothing is sent here: PostCommandEx reads the fit parameters itself, one request per
        // value, and takes the state from a member.
        case qv_std_mcd_get_emfitparams:
        case qv_std_mcd_get_emstate:
            return S_OK;
        case qv_std_mcd_get_emmode:
            VendorReadReply(kCommandRequest, 0, 185, 4);
            return S_OK;
        case qv_std_mcd_set_current_parallel_speed:
            ReadCommand(188, static_cast<uint16_t>(QVParamLong(in, qv_pid_value_token)));
            return S_OK;
        case qv_std_mcd_get_current_parallel_speed:
            VendorReadReply(kCommandRequest, 0, 189, 4);
            return S_OK;
        case qv_std_mcd_get_first_available_parallel_speed:
            ReadCommand(186);
            return S_OK;
        case qv_std_mcd_get_next_available_parallel_speed:
            ReadCommand(187);
            return S_OK;
        default:
            return CQVNoctane::SendCommandEx(cmd, in);
    }
}

// The members are emptied first and set again only after the last value is read, so an early exit
// leaves a count of 0 and no array, never a partial set.
void CQVEMCCD::ReadFitParameters() {
    m_fitParameters = Variant();
    m_fitParameterCount = 0;
    kestrola::com::SAFEARRAY* array =
        kestrola::com::SafeArrayCreateVector(VT_R4, 1, kFitParameterCount);
    if (!array) return;
    // Owned from the start: a read that raises part-way frees it.
    Variant filled = Variant::adoptArray(array, VT_R4);
    for (int32_t i = 0; i < kFitParameterCount; ++i) {
        m_reply.fill(0);
        ReadCommand(184, static_cast<uint16_t>(i));
        const float value = ReplyFloat(0);
        // The board counts from 0 but the array was created with lower bound 1, so parameter 0 is
        // stored at index 1 and parameter 4 at index 5.
        const int32_t at = i + 1;
        kestrola::com::SafeArrayPutElement(array, &at, &value);
    }
    m_fitParameters = std::move(filled);
    m_fitParameterCount = kFitParameterCount;
}

HRESULT CQVEMCCD::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    if (out) out->Clear();
    // Results are dropped when the caller passes no output list, yet the board reads and member
    // updates below still happen.
    const auto add = [out](const Variant& value, qvParamId id) {
        if (out) out->AddParameter(value, id);
    };
    switch (cmd) {
        case qv_std_mcd_set_emgain:
        case qv_std_mcd_get_emgain:
            add(Variant(static_cast<int32_t>(ReplyU32(0))), qv_pid_gain);
            return S_OK;
        case qv_std_mcd_set_emfitparams:
            return S_OK;
        case qv_std_mcd_get_emfitparams: {
            ReadFitParameters();
            add(Variant(m_fitParameterCount), qv_pid_value_token);
            // The caller gets a copy; the member keeps its own array.
            Variant copy;
            kestrola::com::VariantCopy(&copy, &m_fitParameters);
            add(copy, qv_pid_parameter_value);
            return S_OK;
        }
        case qv_std_mcd_get_emstate:
            add(Variant(m_emState), qv_pid_status);
            return S_OK;
        case qv_std_mcd_get_emmode:
            // The low word is sign-extended, so a reply of 0xFFFF is reported as -1 rather than
            // 65535.
            add(Variant(int32_t(static_cast<int16_t>(ReplyWord()))), qv_pid_status);
            return S_OK;
        case qv_std_mcd_get_current_parallel_speed:
            add(Variant(static_cast<int32_t>(ReplyU32(0))), qv_pid_value_token);
            return S_OK;
        case qv_std_mcd_get_first_available_parallel_speed:
        case qv_std_mcd_get_next_available_parallel_speed:
            // The first reply byte is a signed number (0xFF gives -1) and the description text
            // starts at the byte after it.
            add(Variant(int32_t(static_cast<int8_t>(m_reply[0]))), qv_pid_value_token);
            add(Variant(ReplyText(1)), qv_pid_short_description);
            return S_OK;
        case qv_std_mcd_set_current_parallel_speed:
            return S_OK;
        // The base finishes the selection first, then the EM mode is queried through a nested
        // command. The caller receives the base's result, whatever the query gives.
        case qv_std_detector_select_adc: {
            const HRESULT hr = CQVNoctane::PostCommandEx(cmd, in, out);
            RunLocal(qv_std_mcd_get_emmode);
            int32_t mode = 0;
            VariantValueToLong(LocalOutput(qv_pid_status), &mode);
            // The only place the flag changes after construction. Just mode 1 sets it; any other
            // mode turns mirroring off again.
            m_emOutput = static_cast<int16_t>(mode) == 1 ? 1 : 0;
            return hr;
        }
        default:
            return CQVNoctane::PostCommandEx(cmd, in, out);
    }
}

HRESULT CQVEMCCD::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) {
    return CQVNoctane::ReadAndFillResultsObject(in, out);
}

// Mirroring happens before the base appends the frame, so the results receive the flipped data.
// Areas without data are skipped.
void CQVEMCCD::AppendFrame(int32_t frame, IQVResultsProvider* results) {
    if (m_emOutput)
        for (auto& [number, area] : m_areas[frame])
            if (area->data) area->data->FlipX();
    CQVNoctane::AppendFrame(frame, results);
}
