#include "hardware/QVHardware/mono/quadrel_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/qv_status.h"
#include "hardware/support/truncated_int.h"
#include "platform/com/safe_array.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kPre = "CQVQuadrelCtrlr::PreCommandEx";
const char* const kSend = "CQVQuadrelCtrlr::SendCommandEx";
const char* const kPost = "CQVQuadrelCtrlr::PostCommandEx";

// A configuration property of a device as a 32-bit integer; none when the
// device does not answer it with one.
std::optional<int32_t> DeviceInteger(IQVSystemReqd* device, qvDeviceConfigProperty property) {
    Variant value;
    int32_t out = 0;
    if (FAILED(device->GetDeviceConfigProperty(property, value.put())) ||
        FAILED(value.toInt32(&out)))
        return std::nullopt;
    return out;
}

// Element `index` of an array of step counts (of variants or of numbers).
std::optional<int32_t> ArrayInteger(kestrola::com::SAFEARRAY* array, VARTYPE type,
                                    int32_t index) {
    Variant element;
    if (type == VT_VARIANT) {
        if (FAILED(kestrola::com::SafeArrayGetElement(array, &index, element.put())))
            return std::nullopt;
    } else if (type == VT_I4) {
        int32_t number = 0;
        if (FAILED(kestrola::com::SafeArrayGetElement(array, &index, &number)))
            return std::nullopt;
        return number;
    } else if (type == VT_R8) {
        double number = 0;
        if (FAILED(kestrola::com::SafeArrayGetElement(array, &index, &number)))
            return std::nullopt;
        element = Variant(number);
    } else {
        return std::nullopt;
    }
    int32_t out = 0;
    if (FAILED(element.toInt32(&out))) return std::nullopt;
    return out;
}

}  // namespace

CQVQuadrelCtrlr::CQVQuadrelCtrlr(const qvstream& stream) : CQVLetterBoardCtrl(stream) {
    m_strControllerName = u"Quadrel";
    m_pConfigHardware = std::make_unique<CConfigHardware>(this, m_Stream);
    AddSupportedDeviceType(qvDevTypeMono);
    AddSupportedDeviceType(qvDevTypeFW);
    m_pConfig = std::make_unique<CQVQuadrelConfig>(m_Stream, this);
}

CQVQuadrelCtrlr::~CQVQuadrelCtrlr() = default;

void CQVQuadrelCtrlr::StreamReplaced() {
    m_pConfig->UseStream(m_Stream);
    m_pConfigHardware->UseStream(m_Stream);
}

// --- hardware configuration ---------------------------------------------------------

int32_t CQVQuadrelCtrlr::HardwareConfigStep1() {
    m_pConfigHardware->ReadControllerIdentity();
    m_pConfigHardware->ReadMainVersion();
    readHardwareConfig();
    return S_OK;
}

int32_t CQVQuadrelCtrlr::HardwareConfigStep2() {
    readHardwareConfig();
    return S_OK;
}

void CQVQuadrelCtrlr::readHardwareConfig() {
    CConfigHardware& detect = *m_pConfigHardware;
    if (detect.HasConfigurationBlock()) {
        detect.ReadConfiguration();
        detect.SetControllerKindFromName();
        detect.EstablishCommunication();
        detect.GetConfigurationBlock(m_abControllerConfig.data(), m_abControllerConfig.size());
        detect.GetExtraBlockB(m_abConfigBlockB.data(), m_abConfigBlockB.size());
        detect.GetExtraBlockA(m_afConfigBlockA.data(), sizeof m_afConfigBlockA);
    } else {
        detect.SetControllerKindFromName();
    }
    m_bOldConnect = false;
}

int32_t CQVQuadrelCtrlr::HardwareConfigStep3() {
    CConfigHardware::Block block{};
    CConfigHardware::Extra extraB{}, extraA{};
    std::memcpy(block.data(), m_abControllerConfig.data(), sizeof block);
    std::memcpy(extraB.data(), m_abConfigBlockB.data(), sizeof extraB);
    std::memcpy(extraA.data(), m_afConfigBlockA.data(), sizeof extraA);
    m_pConfigHardware->SetConfigurationBlocks(block, extraB, extraA);
    m_afConfigBlockA.fill(600.0f);
    m_pConfigHardware->WriteConfiguration();
    m_pConfigHardware->EstablishCommunication();
    return S_OK;
}

// --- motor-driven filter wheel ------------------------------------------------------

void CQVQuadrelCtrlr::InitializeFilterWheel(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    // Of several wheels with this device number the last one decides.
    ComPtr<IQVFilterWheelReqd> wheel;
    for (const ComPtr<IQVSystemReqd>& system : ControlledDevices()) {
        qvDeviceType type{};
        if (FAILED(system->get_DeviceType(&type)) || type != qvDevTypeFW) continue;
        if (DeviceInteger(system.get(), qvDevConfigDeviceNum) != device) continue;
        ComPtr<IQVFilterWheelReqd> candidate;
        kestrola::com::queryInterface(system.get(), candidate.put());
        if (!candidate) continue;
        wheel = candidate;
        m_FilterWheel.m_bMotorDriven =
            DeviceInteger(wheel.get(), qvDevConfigManufacturer) == qvKMTarvekUlmenSAS;
    }
    if (m_FilterWheel.m_bMotorDriven && wheel) {
        m_FilterWheel.m_lMotorIndex = DeviceInteger(wheel.get(), qvDevConfigMotorIndex).value_or(0);
        int32_t positions = 0;
        if (FAILED(wheel->GetIndexMaxPosition(&positions, Variant(device)))) positions = 5;
        // Elements 1 to the number of positions, as far as the array goes.
        int32_t largest = 0;
        bool any = false;
        Variant table;
        wheel->GetDeviceConfigProperty(qvDevConfigExtendedPositionInfo, table.put());
        if ((table.vt & VT_ARRAY) && table.parray) {
            const VARTYPE type = static_cast<VARTYPE>(table.vt & ~VT_ARRAY);
            int32_t low = 0, high = -1;
            kestrola::com::SafeArrayGetLBound(table.parray, 1, &low);
            kestrola::com::SafeArrayGetUBound(table.parray, 1, &high);
            const int32_t last = std::min(high, positions);
            for (int32_t position = std::max(low, 1); position <= last; ++position) {
                const std::optional<int32_t> steps = ArrayInteger(table.parray, type, position);
                if (!steps) continue;
                m_FilterWheel.m_mapPositionSteps[position] = *steps;
                largest = any ? std::max(largest, *steps) : *steps;
                any = true;
            }
        }
        const std::string text = QVJoinCommand({"k" + QVParamText(in, qv_pid_device_number),
                                                std::to_string(m_FilterWheel.m_lMotorIndex),
                                                std::to_string(largest)});
        m_Stream << text.c_str() << qvsendCR;
        m_Stream.Confirm();
        WaitForMotorNotBusy();
        m_FilterWheel.m_lCurrentSteps = largest;
        m_FilterWheel.m_lWheelPosition = positions;
    }
    m_FilterWheel.m_bInitialized = true;
}

void CQVQuadrelCtrlr::sendWheelMove(IQVParameterList* in, const std::string& dev) {
    const int32_t position = QVParamLong(in, qv_pid_index_device_position);
    const int32_t target = m_FilterWheel.m_mapPositionSteps[position];
    // The difference of two step counts may not fit 32 bits.
    const int64_t delta = int64_t{target} - m_FilterWheel.m_lCurrentSteps;
    SendConfirmed(QVJoinCommand({"k" + dev, std::to_string(m_FilterWheel.m_lMotorIndex),
                                 std::to_string(delta)}),
                  qvsendCR, kSend);
    m_FilterWheel.m_lCurrentSteps = target;
    m_FilterWheel.m_lWheelPosition = position;
}

HRESULT CQVQuadrelCtrlr::ControllerConfigure() {
    m_pConfig->ShowConfigurationDialog();
    return S_OK;
}

HRESULT CQVQuadrelCtrlr::ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                               IQVParameterList* out) {
    return RunSteps(cmd, in, out, "CQVQuadrelCtrlr::ExecuteCommandExLocal", false);
}

void CQVQuadrelCtrlr::runLocal(qvStdCmdSet cmd,
                               std::initializer_list<std::pair<qvParamId, Variant>> extra) {
    RunOnOwnLists(cmd, Variant(int16_t(0)), extra);
}

HRESULT CQVQuadrelCtrlr::InitializeComponentStates(IQVParameterList*) {
    if (!FindMono(-1)) return S_OK;
    const InitializingStates initializing(*this);
    try {
        runLocal(qv_std_mono_read_position);
        for (int16_t slit = 0; slit < 4; ++slit)
            runLocal(qv_std_slit_read_position, {{qv_pid_slit_number, Variant(slit)}});
        for (int16_t mirror = 0; mirror < 2; ++mirror)
            runLocal(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(mirror)},
                                              {qv_pid_index_device_position, Variant(int32_t(2))}});
        runLocal(qv_std_acc_shutter_close);
        runLocal(qv_std_acc_get_turret_position,
                 {{qv_pid_index_device_type, Variant(int32_t(2))},
                  {qv_pid_index_device_number, Variant(int32_t(0))}});
    } catch (const _com_error& error) {
        return Repost(error, "CQVQuadrelCtrlr::InitializeComponentStates");
    }
    return S_OK;
}

HRESULT CQVQuadrelCtrlr::AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) {
    if (in) in->Clear();
    try {
        for (auto cmd :
             {qv_std_mono_busy_check, qv_std_acc_busy_check, qv_std_filterwheel_busy_check})
            ExecuteCommandExLocal(cmd, in, out);
    } catch (const _com_error& error) {
        // A check that failed ends the question; the user hears of it once.
        const char* const where = "CQVQuadrelCtrlr::AreMovesAllDone";
        const bool told = WasReported(error);
        m_ErrHandler.Reset();
        m_ErrHandler.SetFromComError(error);
        m_ErrHandler.AddFunctionName(where);
        m_ErrHandler.SetControllerName(m_strControllerName);
        if (!told) m_ErrHandler.Report();
        PostRecord(true);
        return error.Error();
    }
    return S_OK;
}

int32_t CQVQuadrelCtrlr::slitOf(IQVParameterList* in, const char* function) {
    const int32_t slit = QVParamLong(in, qv_pid_slit_number, -1);
    if (slit < 0 || slit > kMaxSlit) Fail(E_INVALIDARG, "Invalid slit number.", function);
    m_nSubItem = static_cast<int16_t>(slit);
    return slit;
}

void CQVQuadrelCtrlr::setConverterTurret(int32_t turret) {
    ComPtr<IQVConverter> converter = MonoConverter(0);
    if (converter) converter->SetHardwareProperty(qvpCurrentTurretPosition, Variant(turret));
}

// --- pre step -------------------------------------------------------------------------

HRESULT CQVQuadrelCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    m_lIndexBase = 0;
    try {
        switch (cmd) {
            case qv_std_mono_move_abs_position:
                prepareGratingMove(in);
                return S_OK;
            case qv_std_mono_calibrate:
                prepareCalibration(in);
                return S_OK;
            case qv_std_slit_move_abs_position:
                prepareSlitMove(in);
                return S_OK;
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
                m_lTargetPosition[5] = m_lTargetPosition[6] = cmd == qv_std_acc_shutter_open;
                return S_OK;
            case qv_std_acc_move_turret_position: {
                ComPtr<IQVSystemReqd> mono = FindMono(-1);
                UndoOffset(mono.get(), m_bLastInitForced);
                return S_OK;
            }
            default:
                return CQVLetterBoardCtrl::PreCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPre);
    }
}

void CQVQuadrelCtrlr::prepareGratingMove(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    m_pConverter = MonoConverter(device);
    if (!m_pConverter) Fail(E_POINTER, nullptr, kPre);
    IQVConverter* converter = m_pConverter.get();
    double v = 0.0;
    if (const char* refusal = ConvertTarget(converter, in, qv_pid_mono_abs_position, units,
                                            m_lBaseUnits, TargetKind::Wavelength, &v))
        Fail(E_INVALIDARG, refusal, kPre);
    const double base = HardwareDouble(converter, qvpMonoBaseGrating);
    const double current = HardwareDouble(converter, qvpMonoCurrentGrating);
    const int32_t baseUnits = HardwareInt(converter, qvpMonoBaseUnits);
    const double x = base != 0 ? v * current / base : 0.0;
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0, Variant(x),
                                        static_cast<qvUnits>(baseUnits), &inside);
    if (!inside) Fail(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kPre);
    if (base == 0 || current == 0) Fail(E_FAIL, "Zero grating density", kPre);
    m_dTargetPosition[m_lIndexBase] = x;
    const double d = x - m_dCurrentPosition[m_lIndexBase];
    if (d >= 0) {
        // One move; a final approach still pending from before is replaced.
        m_bMonoMovePending = false;
        m_strMonoMove = QVNumberText(x);
    } else {
        m_bMonoMovePending = true;
        m_strMonoMove = QVNumberText(x - HardwareDouble(converter, qvpMonoBacklashAmount));
        m_strMonoFinalMove = QVNumberText(x);
    }
    m_pConverter.reset();
}

void CQVQuadrelCtrlr::prepareCalibration(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    // The position goes to the board as a number, never as the caller's text.
    const std::optional<double> position = TargetNumber(in, qv_pid_mono_abs_position);
    if (QVParamFlag(in, qv_pid_parameter_value)) {
        if (!position) Fail(E_INVALIDARG, "The calibration position is not a number.", kPre);
        m_strMonoMove = QVNumberText(*position);
        return;
    }
    m_pConverter = MonoConverter(device);
    ComPtr<IQVSystemReqd> mono = FindMono(device);
    if (!m_pConverter || !mono) return;
    if (!position) Fail(E_INVALIDARG, "The calibration position is not a number.", kPre);
    const qvDeviceConfigProperty property = OffsetPropertyOf(
        HardwareInt(m_pConverter.get(), qvpCurrentTurretPosition));
    const std::optional<double> base = BaseGratingPosition(
        m_pConverter.get(), *position, QVParamLong(in, qv_pid_units_default));
    if (!base) Fail(E_INVALIDARG, kUnplacedCalibration, kPre);
    const double j = *base;
    const int32_t oldOffset = ConfigLong(mono.get(), property);
    int32_t before = 0, after = 0;
    // an offset reckoned from a counter reply without a number would be stored
    ReadMotorPosition(device, &before);
    requirePosition(kPre);
    SendMotorValue(device, Variant(j));
    ReadMotorPosition(device, &after);
    requirePosition(kPre);
    const Variant one(int32_t(1));
    const Variant missing = Variant::missing();
    mono->SetDeviceConfigProperty(qvDevConfigUseSoftwareOffset, one, missing, missing, missing);
    mono->SetDeviceConfigProperty(property, Variant(HeldSum(int64_t{oldOffset} + after - before)),
                                  missing, missing, missing);
    mono->SetDeviceConfigProperty(qvDevConfigUseSoftwareOffset, one, missing, missing, missing);
    m_dTargetPosition[m_lIndexBase] = m_dCurrentPosition[m_lIndexBase] = j;
    m_mapOffsetApplied[device] = m_mapUseSoftwareOffset[device] = 1;
    mono->Save();
    m_strMonoMove = QVNumberText(j);
    m_pConverter.reset();
}

void CQVQuadrelCtrlr::prepareSlitMove(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    const int32_t slit = slitOf(in, kPre);
    m_pConverter = MonoConverter(device);
    if (!m_pConverter) Fail(E_POINTER, "Converter NULL", kPre);
    IQVConverter* converter = m_pConverter.get();
    const int32_t slitUnits = SlitInt(converter, qvpSlitBaseUnits, slit);
    double w = 0.0;
    if (const char* refusal = ConvertTarget(converter, in, qv_pid_slit_position, units, slitUnits,
                                            TargetKind::Slit, &w))
        Fail(E_INVALIDARG, refusal, kPre);
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeSlit, slit, Variant(w),
                                        static_cast<qvUnits>(slitUnits), &inside);
    if (!inside) Fail(QV_S_SLIT_OUT_OF_RANGE, "Slit target width is out of range.", kPre);
    const double k = SlitDouble(converter, qvpSlitStepsPerUnit, slit);
    if (slitUnits == 0 || k == 0)
        Fail(E_INVALIDARG, "Invalid slit constants - possibly DBID", kPre);
    m_dSlitTarget = w * k;
    m_dTargetPosition[m_lIndexBase + 1 + slit] = m_dSlitTarget;
    m_dSlitDelta = m_dSlitTarget - m_dCurrentPosition[m_lIndexBase + 1 + slit];
    if (m_dSlitDelta > 0) {
        m_strSlitMove = QVNumberText(m_dSlitDelta);
    } else if (m_dSlitDelta < 0) {
        ComPtr<IQVConverter> first = MonoConverter(0);
        m_dSlitBacklashSteps = SlitDouble(first.get(), qvpSlitBackLashAmount, slit) * k;
        m_dSlitDelta -= m_dSlitBacklashSteps;
        m_strSlitMove = QVNumberText(m_dSlitDelta);
        m_strSlitBacklash = QVNumberText(m_dSlitBacklashSteps);
    }
    m_pConverter.reset();
}

// --- send step ------------------------------------------------------------------------

HRESULT CQVQuadrelCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    m_Logger.Log(2200, "[%s] Command: %s", kSend, GetStdCommandName(cmd));
    const std::string dev = QVParamText(in, qv_pid_device_number);
    auto param = [&](qvParamId id) { return QVParamText(in, id); };
    auto cr = [&](const std::string& text) { SendConfirmed(text, qvsendCR, kSend); };
    try {
        switch (cmd) {
            case qv_std_mono_move_abs_position: {
                // The final approach waits only behind a first leg the board took.
                const bool approach = m_bMonoMovePending;
                m_bMonoMovePending = false;
                cr(QVJoinCommand({"Z61", dev, m_strMonoMove}));
                if (approach) {
                    m_strPendingMonoMove = QVJoinCommand({"Z61", dev, m_strMonoFinalMove});
                    m_bMonoMovePending = true;
                }
                return S_OK;
            }
            case qv_std_mono_read_position:
                cr(QVJoinCommand({"Z62", dev}));
                return S_OK;
            case qv_std_mono_calibrate:
                if (QVParamFlag(in, qv_pid_parameter_value))
                    cr(QVJoinCommand({"Z60", dev, m_strMonoMove}));
                return S_OK;
            case qv_std_slit_move_abs_position: {
                if (m_dSlitDelta == 0) return S_OK;
                const std::string slit = std::to_string(m_nSubItem);
                cr(QVJoinCommand({"k" + dev, slit, m_strSlitMove}));
                if (m_dSlitDelta < 0) {
                    m_PendingSlitMoves.push_back(
                        QVJoinCommand({"k" + dev, slit, m_strSlitBacklash}));
                    m_bSlitMovePending = true;
                }
                return S_OK;
            }
            case qv_std_slit_read_position:
                slitOf(in, kSend);
                cr(QVJoinCommand({"j" + dev, param(qv_pid_slit_number)}));
                return S_OK;
            case qv_std_slit_calibrate:
                slitOf(in, kSend);
                cr(QVJoinCommand({"i" + dev, param(qv_pid_slit_number), "0"}));
                return S_OK;
            case qv_std_acc_move_turret_position: {
                const std::string text = QVJoinCommand(
                    {"Z451", dev, param(qv_pid_index_device_type),
                     param(qv_pid_index_device_number), param(qv_pid_index_device_position)});
                m_Stream << text.c_str() << qvsendCR;
                setConverterTurret(QVParamLong(in, qv_pid_index_device_position));
                Confirmed(text, kSend);
                return S_OK;
            }
            case qv_std_acc_get_turret_position:
                cr(QVJoinCommand({"Z452", dev, param(qv_pid_index_device_type),
                                  param(qv_pid_index_device_number)}));
                return S_OK;
            case qv_std_acc_mirror_move:
                SendMirrorMove(in, dev, 7, &m_nSubItem, kSend);
                return S_OK;
            case qv_std_acc_get_mirror_position: {
                // The entrance (0, also when no number is given) and exit (1)
                // mirrors, as their moves know them: another number is no
                // mirror's state to answer.
                const int32_t mirror = QVParamLong(in, qv_pid_index_device_number);
                if (mirror != 0 && mirror != 1) Fail(E_INVALIDARG, nullptr, kSend);
                m_nSubItem = static_cast<int16_t>(mirror);
                return S_OK;
            }
            case qv_std_move_filterwheel:
            case qv_std_read_filterwheel:
                if (!m_FilterWheel.m_bInitialized) InitializeFilterWheel(in);
                if (!m_FilterWheel.m_bMotorDriven) break;
                if (cmd == qv_std_move_filterwheel) sendWheelMove(in, dev);
                return S_OK;
            case qv_std_filterwheel_busy_check:
                if (!m_FilterWheel.m_bMotorDriven) break;
                SendConfirmed("E", qvsendRaw, kSend);
                return S_OK;
            default:
                break;
        }
        if (SendLetterCommand(cmd, in, dev, kSend)) return S_OK;
        return CQVLetterBoardCtrl::SendCommandEx(cmd, in);
    } catch (const _com_error& error) {
        return Repost(error, kSend);
    }
}

// --- post step ------------------------------------------------------------------------

bool CQVQuadrelCtrlr::busyFrom(char status) {
    if (status != 'q' && status != 'z') Fail(E_INVALIDARG, "return is not q or z", kPost);
    return status == 'q';
}

void CQVQuadrelCtrlr::postMonoBusy(IQVParameterList* out) {
    if (busyFrom(ReadStatus())) {
        m_nMonoBusy = -1;
        if (out) out->Clear();
        AddOutput(out, qv_pid_mono_busy_status, Variant(true));
        return;
    }
    if (m_bInitializingStates) {
        m_nMonoBusy = -1;
        return;
    }
    m_nMonoBusy = 0;
    if (out) out->Clear();
    if (!m_bSlitMovePending && !m_bMonoMovePending) {
        AddOutput(out, qv_pid_mono_busy_status, Variant(false));
        return;
    }
    AddOutput(out, qv_pid_mono_busy_status, Variant(int16_t(-1)));
    if (m_bSlitMovePending) {
        m_bSlitMovePending = false;
        const std::vector<std::string> moves = std::move(m_PendingSlitMoves);
        m_PendingSlitMoves.clear();
        for (const std::string& move : moves) {
            m_Stream << move.c_str() << qvsendCR;
            m_Stream.Confirm();
        }
    }
    if (m_bMonoMovePending) {
        m_bMonoMovePending = false;
        m_Stream << m_strPendingMonoMove.c_str() << qvsendCR;
        m_Stream.Confirm();
    }
}

// A reply without a number (a garbled line) is no position: the position
// known before stays, so the next move is not reckoned from a made-up one.
void CQVQuadrelCtrlr::requirePosition(const char* function) {
    const std::string& reply = m_Stream.GetReply();
    const char* field = reply.c_str() + (!reply.empty() && reply[0] == 'o' ? 1 : 0);
    char* end = nullptr;
    (void)std::strtod(field, &end);
    if (m_Stream.GetValueCount() == 0 || end == field)
        Fail(E_FAIL, "The controller's reply holds no position.", function);
}

void CQVQuadrelCtrlr::postGratingReadback(IQVParameterList* in, IQVParameterList* out) {
    ReadReply(kPost);
    requirePosition(kPost);
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    qvUnits units = qvuNanometers;
    Variant unitText;
    if (ComPtr<IQVSystemReqd> mono = FindMono(device))
        mono->GetDefaultUnits(qvutWavelength, &units, unitText.put());
    m_pConverter = MonoConverter(device);
    // Unlike a slit's read, the init's grating read fails without a converter.
    if (!m_pConverter) Fail(E_POINTER, nullptr, kPost);
    const double base = HardwareDouble(m_pConverter.get(), qvpMonoBaseGrating);
    const double current = HardwareDouble(m_pConverter.get(), qvpMonoCurrentGrating);
    const double p = m_Stream.GetValue(0);
    Variant result(int32_t(0));
    double value = 0.0;
    if (base != 0 && current != 0 &&
        ConvertUnits(m_pConverter.get(), p * base / current, m_lBaseUnits, units, &value))
        result = Variant(value);
    m_pConverter.reset();
    if (out) out->Clear();
    AddOutput(out, qv_pid_mono_abs_position, result);
    m_dCurrentPosition[m_lIndexBase] = p;
}

void CQVQuadrelCtrlr::postSlitReadback(IQVParameterList* in, IQVParameterList* out) {
    ReadReply(kPost);
    requirePosition(kPost);
    const double steps = m_Stream.GetValue(0);
    const int32_t slit = slitOf(in, kPost);
    m_dCurrentPosition[m_lIndexBase + 1 + slit] = steps;
    m_pConverter = MonoConverter(QVParamLong(in, qv_pid_device_number));
    if (!m_pConverter) {
        if (m_bInitializingStates) return;
        Fail(E_POINTER, "Converter NULL", kPost);
    }
    const double k = SlitDouble(m_pConverter.get(), qvpSlitStepsPerUnit, slit);
    const int32_t u = SlitInt(m_pConverter.get(), qvpSlitBaseUnits, slit);
    double width = 0.0;
    if (k != 0)
        ConvertUnits(m_pConverter.get(), steps / k, u, QVParamLong(in, qv_pid_units_default),
                     &width);
    m_pConverter.reset();
    if (out) out->Clear();
    AddOutput(out, qv_pid_slit_position, Variant(width));
}

HRESULT CQVQuadrelCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    try {
        switch (cmd) {
            case qv_std_mono_read_speed:
                PostNumbers(out, {qv_pid_mono_min_frequency, qv_pid_mono_max_frequency,
                                  qv_pid_mono_ramp_time}, kPost);
                return S_OK;
            case qv_std_mono_busy_check:
                postMonoBusy(out);
                return S_OK;
            case qv_std_mono_move_abs_position:
            case qv_std_mono_calibrate:
                m_dCurrentPosition[m_lIndexBase] = m_dTargetPosition[m_lIndexBase];
                return S_OK;
            case qv_std_mono_read_position:
                postGratingReadback(in, out);
                return S_OK;
            case qv_std_mono_limit_status:
                m_Stream.Read();
                return S_OK;
            case qv_std_slit_read_speed:
                PostNumbers(out, {qv_pid_slit_frequency}, kPost);
                return S_OK;
            case qv_std_slit_move_abs_position:
                m_dCurrentPosition[m_lIndexBase + 1 + m_nSubItem] = m_dSlitTarget;
                return S_OK;
            case qv_std_slit_read_position:
                postSlitReadback(in, out);
                return S_OK;
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
                m_lCurrentPosition[5] = m_lCurrentPosition[6] = cmd == qv_std_acc_shutter_open;
                return S_OK;
            case qv_std_acc_get_shutter_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position, Variant(m_lCurrentPosition[5]));
                return S_OK;
            case qv_std_acc_move_turret_position: {
                ComPtr<IQVSystemReqd> mono = FindMono(-1);
                ApplyOffset(mono.get());
                return S_OK;
            }
            case qv_std_acc_get_turret_position: {
                ReadReply(kPost);
                const int32_t turret = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position, Variant(turret));
                setConverterTurret(turret);
                return S_OK;
            }
            case qv_std_acc_mirror_move:
                m_lCurrentPosition[7 + m_nSubItem] = m_lTargetPosition[7 + m_nSubItem];
                return S_OK;
            case qv_std_acc_get_mirror_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position,
                          Variant(m_lCurrentPosition[7 + m_nSubItem]));
                return S_OK;
            case qv_std_acc_busy_check:
            case qv_std_filterwheel_busy_check: {
                const bool busy = busyFrom(ReadStatus());
                (cmd == qv_std_acc_busy_check ? m_nAccessoryBusy : m_nFilterWheelBusy) = busy;
                if (out) out->Clear();
                AddOutput(out, qv_pid_status, Variant(busy));
                return S_OK;
            }
            case qv_std_read_filterwheel: {
                int32_t position = m_FilterWheel.m_lWheelPosition;
                if (!m_FilterWheel.m_bMotorDriven) {
                    ReadReply(kPost);
                    position = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
                }
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position, Variant(position));
                return S_OK;
            }
            default:
                return CQVLetterBoardCtrl::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
}
