#pragma once
// The Ashgrove serial data-acquisition controller: up to four single-channel
// detector channels (gains, offsets, an intelligent controller-timed scan)
// and the motors of two monochromators (grating drive, slits, mirrors,
// turret, shutters), a filter wheel, a bias supply and TTL lines, all on
// short text commands with a confirmation ('o') and numbers or one status
// character. A downward grating move overshoots by the backlash; the next
// idle busy check sends the stored return move.
//
// Position tables hold 87 entries (24 per device): monochromator, mirror,
// turret and shutter commands accept devices 0 to 2 only. Waits (shutter
// after a move) sleep on the process clock and end at a deadline.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/fluorescence/ashgrove_config.h"
#include "hardware/QVHardware/mono/letter_board_controller.h"

// The parameter block of the controller-timed scan (19 integers sent in
// order) and the per-channel lists of collected points.
struct CQVIntelligentScanParams {
    std::array<int32_t, 19> ints{};  // 1-based fields 1..19 at [0..18]
    int32_t pointCount = 0;          // field 20
    int32_t shutterMode = 1;         // field 21
    double firstDelay = 0.0;         // field 22
    double intervalDouble = 0.0;     // field 23 (also the second delay)
    int32_t scanError = 0;           // field 24
    bool active = false;             // field 25

    int32_t& integrationTime() { return ints[4]; }
    int32_t& cycleCount() { return ints[5]; }
    int32_t& eighth() { return ints[7]; }
    int32_t& interval() { return ints[11]; }
    int32_t& totalTime() { return ints[12]; }
    int32_t& channelMask() { return ints[13]; }
    int32_t& gain(int32_t channel) { return ints[14 + channel]; }
    int32_t& toggle() { return ints[16]; }
    int32_t& inputTriggerMode() { return ints[17]; }
    int32_t& nineteenth() { return ints[18]; }

    // Raises the interval to the integration time and derives the point
    // count; an interval of 0 (with integration 0) gives one point.
    void Normalize();
};

struct CQVChannelDataCursor : CQVIntelligentScanParams {
    static constexpr int32_t kChannels = 4;
    struct Channel {
        std::vector<double> values;
        std::vector<int32_t> codes;
        std::vector<int32_t> markers;
        // Read positions; -1 is "at the end" (as after a reset).
        int64_t valuePos = -1, codePos = -1, markerPos = -1;
        int32_t pointsRead = 0, handedOut = 0, finished = 1;
    };
    std::array<Channel, kChannels> channels;
    int32_t lastPointAvailable = 0, lastCycleAvailable = 0;
    int32_t cycleIndex = 0, lastCycleMark = 0;

    CQVChannelDataCursor() { SetDefaults(); }
    void SetDefaults();
    void Reset();
    // Advances a channel's three read positions (end → first, else next);
    // false, with the positions left, when no value follows the one read
    // last: nothing new is there to hand out.
    bool Advance(int32_t channel);
};

// The width-to-steps table of the 2 mm manual slit (slit type 15).
struct CQVSlitStepTable {
    static constexpr int32_t SegmentCount() { return 4; }
    static double SegmentSteps(int32_t i);
    static double SegmentWidth(int32_t i);
};

class CQVAshgroveCtrlr : public CQVLetterBoardCtrl {
public:
    static constexpr int32_t kItemsPerDevice = 24;
    static constexpr int32_t kMaxDevice = 2;
    static constexpr int32_t kShutterItem = 24;
    static constexpr int32_t kEntranceMirrorItem = 7;
    static constexpr int32_t kShutterWaitMs = 60000;
    static constexpr int32_t kShutterPollMs = 50;

    explicit CQVAshgroveCtrlr(const qvstream& stream);
    ~CQVAshgroveCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                  IQVParameterList* out) override;
    int32_t HardwareConfigStep2() override;
    int32_t HardwareConfigStep3() override;
    HRESULT ControllerConfigure() override;
    void StreamReplaced() override;
    int32_t BuildOperatingModeList() override;
    HRESULT InitializeComponentStates(IQVParameterList* in) override;

    virtual HRESULT DetectorStartAcquisition(std::string* text, IQVParameterList* in);
    virtual void BuildIntelligentScanStartCmd(std::string* text) { *text = "q"; }
    virtual void BuildIntelligentScanParametersCmd(std::string* text, IQVParameterList* in);
    virtual bool IsIntelligentScanMode();
    virtual HRESULT PrepareForAcquisition(IQVParameterList* in);
    virtual HRESULT ReadandFillResultsObject(IQVParameterList* in, double* value, int32_t* gain,
                                             int16_t* overRange);

    HRESULT ReadWavelength(int32_t device);
    HRESULT AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) override;
    static double SlitMillimetresToSteps(double mm);
    static double SlitStepsToMillimetres(int32_t steps);

    CQVAshgroveConfig* Config() { return m_pConfig.get(); }
    CQVChannelDataCursor& Scan() { return m_Scan; }
    bool HasPendingMonoMove() const { return m_bSecondMoveDue; }
    int16_t MonoBusyWord() const { return m_nMonoBusy; }
    const std::map<int32_t, std::u16string>& GainNames() const { return m_GainNames; }
    // The error record as last posted.
    std::u16string ErrorDescription() { return m_ErrHandler.GetDescription(); }
    // Sets a local operating mode ("HW Time Based" ...) once the list is built.
    void SetOperatingMode(int32_t id, bool on);

protected:
    // The controller's own lists refilled with the device number and extras.
    HRESULT runLocal(qvStdCmdSet cmd, int32_t device,
                     std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra = {});
    // Device number of a motor or accessory command, refused outside 0..2.
    void checkDevice(const char* function);
    bool operatingModeOn(int32_t mode);
    void prepareGratingMove(IQVParameterList* in);
    HRESULT prepareSlitMove(IQVParameterList* in);
    void waitForMonos();
    int32_t slitTypeOf(IQVSystemReqd* mono, int32_t slit);
    int32_t msFromParameter(IQVParameterList* in, qvParamId id, const char* function);
    void postMonoBusy(IQVParameterList* out);
    void postDetectorStatus(IQVParameterList* in, IQVParameterList* out);
    void postMonoPosition(IQVParameterList* in, IQVParameterList* out);
    void postSlitPosition(IQVParameterList* in, IQVParameterList* out);
    void postGain(IQVParameterList* out);
    // Reads the numbers of a reply; a reply that does not come, or comes
    // with fewer than `count` numbers, fails the step (the numbers of an
    // earlier reply, or -1 for the missing ones, would stand in for it).
    void readNumbers(const char* what, const char* function, int32_t count = 1);
    // Fetches the points the controller holds for `channel` and hands out
    // the next one (the "u"/"s" read-out of the intelligent scan).
    void handOutScanPoint(int32_t channel, double* value, int32_t* code);
    // One data point: outside a controller-timed scan the normal-mode reply
    // (value, over-range, gain) is read first; then the results object is
    // filled (ReadandFillResultsObject).
    void readDataPoint(IQVParameterList* in, double* value, int32_t* gain, int16_t* overRange);

    bool m_bSecondMoveDue = false;
    int16_t m_nSubIndex = 0;
    double m_dSlitMoveDelta = 0.0, m_dSlitTarget = 0.0;
    std::string m_strSecondMove, m_strSlitSteps;
    std::map<int32_t, std::u16string> m_GainNames;
    std::map<int32_t, std::u16string>::iterator m_GainCursor;
    std::array<int32_t, 2> m_lOffsets{};
    CQVChannelDataCursor m_Scan;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVSCDReqd> m_pDetector;
    std::unique_ptr<CQVAshgroveConfig> m_pConfig;
    // Normal-mode data reply (value, over-range, gain).
    double m_dReply[3] = {0, 0, 0};
};
