// CQVFilterWheelObject and CQVFilterWheelEmulator: moves, position and busy
// state through the controller, the filter list and its registry sub-keys,
// and the experiment actions.

#include "hardware/QVFilterWheel/filter_wheel_object.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hardware/devicebase/qv_accessory_dialog_model.h"
#include "hardware/devicebase/qv_variant_convert.h"
#include "hardware/support/com_error_status.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
namespace os = kestrola::os;
using com::BStr;
using com::ComPtr;
using com::Variant;
using com::VARIANT;

namespace {

// Used both to write and to recognise the sub-keys, so Save and LoadFilterList agree on the names.
// Changing it would leave records already in the registry unread.
constexpr std::u16string_view kPositionPrefix = u"Position";

// The position a sub-key stands for: "Position" (case included) and the
// leading digits after it (none give 0); nothing for other names.
std::optional<int32_t> PositionOfSubKey(std::u16string_view name) {
    // A name shorter than the prefix, such as "Pos", gives a shorter piece that compares unequal,
    // so no length test is needed.
    if (name.substr(0, kPositionPrefix.size()) != kPositionPrefix) return std::nullopt;
    int64_t number = 0;
    // Reading ends at the first character that isn't a digit: "Position12b" gives 12. The 64-bit
    // number and the stop past INT32_MAX keep a long run of digits from overflowing the sum.
    for (char16_t c : name.substr(kPositionPrefix.size())) {
        if (c < u'0' || c > u'9') break;
        number = number * 10 + (c - u'0');
        if (number > INT32_MAX) break;
    }
    return static_cast<int32_t>(number);
}

// A wavelength: the exact text when stored, else the whole-nanometre DWORD.
double ReadWavelength(HKEY key, const char16_t* exactName, const char16_t* dwordName) {
    // The text counts if it starts with a number: "532.6 nm" gives 532.6. Text without one, such
    // as "abc", leaves end at the start and falls through to the DWORD, as does a missing value.
    if (auto exact = QueryRegistryWideText(key, exactName)) {
        const std::string text(exact->begin(), exact->end());
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str()) return value;
    }
    return static_cast<double>(ReadRegistryDword(key, dwordName));
}

// The whole-nanometre DWORD: truncated toward zero; a value past what the
// DWORD holds is stored as its largest value, and a non-number as 0.
uint32_t WholeNanometres(double wavelength) {
    // Comparisons with a non-number are false, so it would slip past the limit below and reach the
    // integer cast, where its result is undefined.
    if (std::isnan(wavelength)) return 0;
    if (wavelength >= 4294967295.0) return UINT32_MAX;
    // 532.6 is stored as 532. A negative value is held at the 32-bit minimum and goes through a
    // signed 64-bit integer, because casting a negative double straight to unsigned is undefined:
    // -5.7 becomes -5 and is stored as 0xFFFFFFFB.
    const double whole = std::trunc(std::max(wavelength, -2147483648.0));
    return static_cast<uint32_t>(static_cast<int64_t>(whole));
}

}  // namespace

// ---- CQVFilterWheelObject ----

CQVFilterWheelObject::CQVFilterWheelObject(CQVEventWindow* eventWindow)
    : CQVIndexedAccessory(eventWindow) {
    SetDeviceType(qvDevTypeFW);
    m_AccessoryType = 0;
    m_AccessorySubType = 0;
    // A starting range of 1 to 6, which Load replaces with the stored limits where the registry
    // has them.
    m_MinPosition = 1;
    m_MaxPosition = 6;
    m_ProgId = kQVFilterWheelProgId;
    SetDescription(u"Filter Wheel");
}

CQVFilterWheelObject::~CQVFilterWheelObject() {
    // The dialog points back at this object and may be shared with whoever shows it, so it is
    // taken off the screen while the object still exists.
    if (m_pSetupDialog) m_pSetupDialog->HideModeless();
    DetachFromEventWindow();
}

std::vector<int32_t> CQVFilterWheelObject::FilterPositions() const {
    std::vector<int32_t> positions;
    for (const auto& [position, info] : m_FilterList) positions.push_back(position);
    return positions;
}

// The position goes to the controller unchanged: the wheel's firmware knows
// which slots it has, the stored range is what the dialogs offer.
HRESULT CQVFilterWheelObject::SetIndexPosition(int32_t position, const VARIANT& devNum) {
    return ComErrorStatus([&] {
        // Inputs gather on the object until ExecuteCommand uses them, so those of the command
        // before must be cleared first.
        ClearInputs();
        AddInput(qv_pid_index_device_type, Variant(int32_t{qvDevTypeFW}));
        AddDeviceNumber();
        AddInput(qv_pid_index_device_position, Variant(position));
        AddInput(qv_pid_index_device_number, devNum);
        // S_OK says that the command went through, not that the wheel has arrived. A caller that
        // needs the filter in place has to poll the busy state, as ActionSet does through
        // WaitUntilStopped.
        ExecuteCommand(qv_std_move_filterwheel);
    });
}

HRESULT CQVFilterWheelObject::GetIndexPosition(int32_t* position, const VARIANT& devNum) {
    if (!position) return E_POINTER;
    // The output is written after the command has succeeded, so on failure the caller's value
    // stays as it was. The setup dialog relies on its own starting value in that case.
    return ComErrorStatus([&] {
        ClearInputs();
        AddInput(qv_pid_index_device_type, Variant(int32_t{qvDevTypeFW}));
        AddInput(qv_pid_index_device_number, devNum);
        AddDeviceNumber();
        ExecuteCommand(qv_std_read_filterwheel);
        *position = GetOutputAs(qv_pid_index_device_position, VT_I4).lVal;
    });
}

HRESULT CQVFilterWheelObject::GetFilterWheelBusy(VARIANT_BOOL* isBusy) {
    if (!isBusy) return E_POINTER;
    // isBusy is written last, once the controller has answered. A caller should set it beforehand
    // to the state it wants to assume if no answer comes, as WaitUntilStopped does.
    Reporting("CQVFilterWheelObject::GetFilterWheelBusy", [&] {
        ClearInputs();
        AddDeviceNumber();
        ExecuteCommand(qv_std_filterwheel_busy_check);
        *isBusy = GetOutputAs(qv_pid_status, VT_BOOL).boolVal;
    });
    return S_OK;
}

HRESULT CQVFilterWheelObject::GetAccessoryBusy(VARIANT_BOOL* isBusy) {
    // A null isBusy is not tested here: GetFilterWheelBusy answers E_POINTER, and Check handles
    // that like a failed command. The call is virtual, so a derived wheel's busy check is the one
    // used.
    Reporting("CQVFilterWheelObject::GetAccessoryBusy", [&] { Check(GetFilterWheelBusy(isBusy)); });
    return S_OK;
}

HRESULT CQVFilterWheelObject::AddFilterInfo(int32_t position, std::u16string_view description,
                                            double minWavelength, double maxWavelength) {
    auto info = std::make_unique<CQVFilterInfo>();
    info->description = description;
    info->minWavelength = minWavelength;
    info->maxWavelength = maxWavelength;
    // A record already at this position is replaced. Sub-keys "Position3" and "Position03" both
    // stand for 3, so the one enumerated later is kept.
    m_FilterList[position] = std::move(info);
    return S_OK;
}

HRESULT CQVFilterWheelObject::GetFilterInfo(int32_t position, std::u16string* description,
                                            double* minWavelength, double* maxWavelength) {
    // A position without a record is no error: the caller gets S_OK and the values of this empty
    // record. To learn which positions have records, use FilterPositions. Any output pointer may
    // be null and is then skipped.
    static const CQVFilterInfo kNone;
    const auto found = m_FilterList.find(position);
    const CQVFilterInfo& info = found != m_FilterList.end() ? *found->second : kNone;
    if (description) *description = info.description;
    if (minWavelength) *minWavelength = info.minWavelength;
    if (maxWavelength) *maxWavelength = info.maxWavelength;
    return S_OK;
}

HRESULT CQVFilterWheelObject::SetFilterInfo(int32_t position, std::u16string_view description,
                                            double minWavelength, double maxWavelength) {
    const auto found = m_FilterList.find(position);
    // Setting an unknown position adds it, with no check against the stored range.
    if (found == m_FilterList.end())
        return AddFilterInfo(position, description, minWavelength, maxWavelength);
    found->second->description = description;
    found->second->maxWavelength = maxWavelength;
    found->second->minWavelength = minWavelength;
    return S_OK;
}

// ---- registry ----

HRESULT CQVFilterWheelObject::Load() {
    {
        // The inner block ends the key's lifetime before LoadFilterList opens its own.
        CQVRegKey key;
        if (FAILED(GetComponentRegistryKey(key.Put())) || !key)
            ReportError(E_FAIL, QVComponentKeyMessage(m_UniqueId).c_str(),
                        "CQVFilterWheelObject::Load");
        // Each limit is optional by itself: a missing one keeps the value the object already has,
        // 1 or 6 if it was not changed since construction.
        if (auto low = QueryRegistryDword(key.Get(), u"dwMinPosition"))
            m_MinPosition = static_cast<int32_t>(*low);
        if (auto high = QueryRegistryDword(key.Get(), u"dwMaxPosition"))
            m_MaxPosition = static_cast<int32_t>(*high);
    }
    LoadFilterList();
    return CQVAccessory::Load();
}

void CQVFilterWheelObject::LoadFilterList() {
    // Cleared before the key is opened, so a second Load doesn't mix old and new records, and a
    // missing key leaves an empty list instead of the previous one.
    m_FilterList.clear();
    CQVRegKey key;
    if (FAILED(GetComponentRegistryKey(key.Put())) || !key) return;
    for (uint32_t index = 0;; ++index) {
        char16_t name[261] = {};
        // The length goes in as the buffer's size and comes back as the name's length, so it must
        // be set afresh for every sub-key.
        uint32_t length = static_cast<uint32_t>(std::size(name));
        const LSTATUS found = os::regEnumKey(key.Get(), index, name, &length);
        // A name too long for any position is passed over, not the end.
        if (found == ERROR_MORE_DATA) continue;
        // The end of the sub-keys is reported as an error code too, so any other failure ends the
        // list the same way and keeps the records read so far.
        if (found != ERROR_SUCCESS) break;
        const auto position = PositionOfSubKey(std::u16string_view(name, length));
        if (!position) continue;
        CQVRegKey sub;
        // A sub-key that can't be opened costs just its own record.
        if (os::regOpenKey(key.Get(), name, sub.Put()) != ERROR_SUCCESS) continue;
        const double low = ReadWavelength(sub.Get(), u"szMinWavelength", u"dwMinWavelength");
        const double high = ReadWavelength(sub.Get(), u"szMaxWavelength", u"dwMaxWavelength");
        std::u16string description = QueryRegistryWideText(sub.Get(), u"szDescription")
                                         .value_or(std::u16string());
        // Longer descriptions are cut to their first 260 UTF-16 units.
        if (description.size() > 260) description.resize(260);
        const auto extended = static_cast<int32_t>(ReadRegistryDword(sub.Get(), u"dwPositionInfoEx"));
        AddFilterInfo(*position, description, low, high);
        // Kept apart from the filter record, here as a number. The configure dialog sets the same
        // information as text, which is why Save converts it before writing.
        SetExtendedPositionInfo(*position, Variant(extended));
    }
}

// Each record goes under its own position's sub-key.
HRESULT CQVFilterWheelObject::Save() {
    {
        CQVRegKey key;
        CreateComponentRegistryKey(key.Put());
        // The key itself is the test of whether it was created. Without one the range and the
        // filters are skipped, and the base class's Save still runs.
        if (key) {
            WriteRegistryDword(key.Get(), u"dwMinPosition", static_cast<uint32_t>(m_MinPosition));
            WriteRegistryDword(key.Get(), u"dwMaxPosition", static_cast<uint32_t>(m_MaxPosition));
            for (const auto& [position, info] : m_FilterList) {
                Variant extended;
                GetExtendedPositionInfo(position, &extended);
                // 0 is the starting value for a position whose extended information yields no
                // number.
                int32_t extendedValue = 0;
                VariantToLong(extended, &extendedValue);
                // Position 3 gives "Position3", which PositionOfSubKey turns back into 3 on the
                // next Load.
                const std::u16string name = std::u16string(kPositionPrefix) +
                                            os::formatW(u"%ld", position);
                CQVRegKey sub;
                if (os::regCreateKey(key.Get(), name.c_str(), sub.Put()) != ERROR_SUCCESS) continue;
                // Each wavelength is written twice. For 532.6 the DWORD holds 532 and the text
                // written below keeps the fraction. ReadWavelength prefers the text, so both must
                // be written together or a stale text would win over a new DWORD.
                WriteRegistryDword(sub.Get(), u"dwMinWavelength",
                                   WholeNanometres(info->minWavelength));
                WriteRegistryDword(sub.Get(), u"dwMaxWavelength",
                                   WholeNanometres(info->maxWavelength));
                WriteRegistryDoubleText(sub.Get(), u"szMinWavelength", info->minWavelength);
                WriteRegistryDoubleText(sub.Get(), u"szMaxWavelength", info->maxWavelength);
                WriteRegistryWideText(sub.Get(), u"szDescription", info->description);
                WriteRegistryDword(sub.Get(), u"dwPositionInfoEx",
                                   static_cast<uint32_t>(extendedValue));
            }
        }
    }
    return CQVAccessory::Save();
}

// ---- lifetime ----

HRESULT CQVFilterWheelObject::Initialize(const VARIANT& forceInit, const VARIANT& emulate,
                                         const VARIANT& nonThreaded) {
    return CQVDevice::Initialize(forceInit, emulate, nonThreaded);
}

HRESULT CQVFilterWheelObject::Uninitialize() {
    // The status is kept while the dialog is taken down, so the window goes away even when the
    // device reports a failure by its status.
    const HRESULT hr = CQVDevice::Uninitialize();
    if (m_pSetupDialog) m_pSetupDialog->HideModeless();
    // Released after hiding, since dropping this reference alone would not close a window that
    // something else still holds.
    m_pSetupDialog.reset();
    return hr;
}

// ---- experiment actions ----

void CQVFilterWheelObject::WaitUntilStopped() {
    os::Clock& clock = os::currentClock();
    // Set once before the loop, so the limit covers the whole wait and not each check.
    const auto deadline = clock.now() + kQVFilterWheelMoveLimit;
    for (;;) {
        // Starts as busy, so a check that leaves it unset counts as a wheel still moving.
        VARIANT_BOOL busy = VARIANT_TRUE;
        Check(GetFilterWheelBusy(&busy));
        // Tested before the deadline, so at least one check is made and a wheel found at rest
        // counts as stopped even if the time has just run out.
        if (!busy) return;
        if (clock.now() >= deadline)
            ReportError(kQVFilterWheelTimeout, "The filter wheel did not stop in time",
                        "CQVFilterWheelObject::ActionSet");
        clock.sleepFor(kQVFilterWheelPollPause);
    }
}

HRESULT CQVFilterWheelObject::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    std::u16string statusText;
    if (command == qvExpCmdMove) {
        const int32_t position = QVExpParameter(params, qvEOPPosition, VT_I4).lVal;
        const HRESULT moved = SetIndexPosition(position, Variant(int32_t{0}));
        // A refused move ends the action here, without waiting and without a status event.
        if (FAILED(moved)) return moved;
        // The event below announces the position as reached, so it has to wait until the wheel
        // rests.
        WaitUntilStopped();
        statusText = os::formatW(u"Position: %ld", position);
    } else {
        // Other commands go to the base class, whose returned status is dropped. The text stays
        // empty for them, yet the event below is still posted.
        CQVDevice::ActionSet(command, params);
    }
    PostStatusEvent(statusText, qvSUAccMove, 1);
    return S_OK;
}

HRESULT CQVFilterWheelObject::ActionGet(qvExpCommand command, IQVExpParamList* params) {
    // The base class's status is dropped here and in the two validators below. Failures reach the
    // caller only if they are thrown.
    CQVDevice::ActionGet(command, params);
    return S_OK;
}

HRESULT CQVFilterWheelObject::ValidateGet(qvExpCommand command, IQVExpParamList* params) {
    CQVDevice::ValidateGet(command, params);
    return S_OK;
}

HRESULT CQVFilterWheelObject::ValidateSet(qvExpCommand command, IQVExpParamList* params) {
    if (command == 0) {
        Variant ignored;
        // The value found is discarded and the lookup's status is not tested. A null list is
        // accepted, so command 0 answers S_OK with or without parameters.
        if (params) params->GetParameterByType(qvEOPPosition, &ignored);
    } else {
        CQVDevice::ValidateSet(command, params);
    }
    return S_OK;
}

// ---- CQVFilterWheelEmulator ----

CQVFilterWheelEmulator::CQVFilterWheelEmulator(CQVEventWindow* eventWindow)
    : CQVFilterWheelObject(eventWindow) {
    // The base constructor has already set the type, range and description, so the emulator
    // differs by this flag and the overrides below.
    SetEmulating(1);
}

CQVFilterWheelEmulator::~CQVFilterWheelEmulator() {
    // Done here as well as in the base destructor. Once this body ends, virtual calls reach the
    // base class's methods instead of the emulator's. An emulator therefore detaches twice, and
    // the call has to allow that.
    DetachFromEventWindow();
}

HRESULT CQVFilterWheelEmulator::GetFirmwareVersion(com::BSTR* version) {
    if (!version) return E_POINTER;
    *version = com::allocBstr(u"QV Emulating FW - V 1.0");
    return S_OK;
}

// The arguments are ignored and the base class's Initialize is not called. All that happens is the
// posted event.
HRESULT CQVFilterWheelEmulator::Initialize(const VARIANT&, const VARIANT&, const VARIANT&) {
    ComPtr<IQVEventInfo> info;
    com::createInstance(kQVEventInfoProgId, &info);
    if (info) info->put_Description(BStr(u"Filter Wheel Initialized(EMULATION MODE)").get());
    // detach gives up this method's reference, so whoever handles the message must release it. If
    // the object could not be created, the message is still posted, with a null pointer.
    if (m_pEventWindow) m_pEventWindow->PostMessage(QVMSG_INITIALIZE, 0, info.detach());
    return S_OK;
}

// The emulated wheel takes its move time on the caller's thread and is never
// seen busy; like the real one it takes any position.
HRESULT CQVFilterWheelEmulator::SetIndexPosition(int32_t position, const VARIANT&) {
    os::currentClock().sleepFor(kQVEmulatedMoveTime);
    // Set after the pause, so a read from another thread during the move still gets the old
    // position.
    m_CurrentPosition = position;
    return S_OK;
}

HRESULT CQVFilterWheelEmulator::GetIndexPosition(int32_t* position, const VARIANT&) {
    if (!position) return E_POINTER;
    *position = m_CurrentPosition;
    return S_OK;
}

// Since the move is over when SetIndexPosition returns, WaitUntilStopped ends at its first check
// for an emulated wheel.
HRESULT CQVFilterWheelEmulator::GetFilterWheelBusy(VARIANT_BOOL* isBusy) {
    if (!isBusy) return E_POINTER;
    *isBusy = VARIANT_FALSE;
    return S_OK;
}

HRESULT CQVFilterWheelEmulator::GetAccessoryBusy(VARIANT_BOOL* isBusy) {
    // A null pointer comes back as a plain E_POINTER, without the reporting the real wheel adds.
    return GetFilterWheelBusy(isBusy);
}

HRESULT CQVFilterWheelEmulator::GetAccessoryReady(VARIANT_BOOL* isReady) {
    // Callers should test for non-zero, since VARIANT_TRUE is -1 and doesn't compare equal to this
    // answer.
    if (!isReady) return E_POINTER;
    // Ready as 1, the C-style true the emulated wheel has always answered.
    *isReady = 1;
    return S_OK;
}
