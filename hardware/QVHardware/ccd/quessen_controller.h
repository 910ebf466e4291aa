#pragma once
// The Quessen-series CCD electronics: the Tricen-series protocol with a
// command set of its own ("Z300" to "Z804", quessen_commands.cpp), replies
// and initialisation (quessen_replies.cpp), twelve-kind table sets uploaded
// with "Z440" (quessen_tables.cpp), whole series read as one block of
// big-endian points (quessen_readout.cpp), and boards, trigger lines and a
// catalogue read from the electronics (this file).

#include <string>
#include <vector>

#include "hardware/QVHardware/ccd/tricen_controller.h"

struct CQVCatalogueEntry {
    int32_t group = 0;
    int32_t value = 0;
    std::u16string text;
};

class CQVCCDQuessenCtrlr : public CQVCCDTricenCtrlr {
public:
    explicit CQVCCDQuessenCtrlr(const qvstream& stream);
    ~CQVCCDQuessenCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    // Reads the boards and tests with "Z800" to "Z803" once, directly.
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    // The first test checks the table directory; 0x8000010B when it fails.
    HRESULT StartTest(int32_t board, int32_t test) override;
    // An abort request at the head of the queue, acknowledged by the worker
    // within the abort limit.
    HRESULT Abort() override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;
    HRESULT SetVariable(int32_t token, const kestrola::com::VARIANT& value) override;
    int32_t BuildInputTriggerList() override { return 0; }
    int32_t BuildOutputTriggerList() override { return 0; }
    HRESULT LoadTables() override;
    HRESULT SendChipGeometry() override;
    HRESULT ReadAndFillData(IQVParameterList*, IQVParameterList*) override { return S_OK; }
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;
    // The single-value reply of a sub-timer channel (reference, over-range,
    // gain) into the first data object of the input's results object, if
    // one is given, and into the three outs.
    HRESULT ReadandFillResultsObject(IQVParameterList* in, double* reference, int32_t* gain,
                                     int16_t* overRange);
    HRESULT ReadTableDirectory() override;
    int32_t ReorderRawDataBasedOnChipType(uint8_t* data, int32_t byteCount, int32_t location,
                                          int32_t acquisitions) override;

    // Checks the table directory's sets and lists their files.
    bool CheckTableFiles();
    // The most catalogue groups read; with a controller reporting more
    // none are read and the init ends with an error.
    static constexpr int32_t kMaxCatalogueGroups = 256;
    // Entries one catalogue group is read for at most.
    static constexpr size_t kMaxCatalogueEntries = 256;
    // qv_std_mcd_read_chip_info through this controller's own steps and
    // lists: the reply rule stores the chip values and the head type.
    void RefreshChipInfo();
    HRESULT ReadCatalogueGroupCount();
    HRESULT ReadControllerCatalogue();
    HRESULT ReadInputTriggerCatalogue();
    HRESULT ReadOutputTriggerCatalogue();
    void SetTemperatureSetPoint(IQVParameterList* in);
    int32_t RunOperatorInputStep(int32_t* verdict);

    // A read block of big-endian points into the areas of `taken`
    // acquisitions (reordered by the read-out register location, divided).
    HRESULT UnpackRawBlock(std::vector<uint8_t>* raw, int32_t taken);

    int32_t HeadType() const { return m_headType; }
    const std::vector<CQVCatalogueEntry>& Catalogue() const { return m_controllerCatalogue; }
    int32_t ConfigPathToken() const { return m_configPathToken; }
    // How long Abort waits for the worker (milliseconds).
    void SetAbortLimit(int32_t ms) { m_abortLimitMs = ms; }
    // How long a stop waits for a running series to end.
    void SetStopLimit(int32_t ms) { m_stopLimitMs = ms; }

protected:
    // A command run on this controller with the internal lists.
    CQVParameterList* RunOwnCommand(
        qvStdCmdSet cmd,
        std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> inputs);
    // The reply line cut at its commas: (token, ..., text).
    std::vector<std::u16string> ReadTokenList();
    void ReportTestResultLine(IQVParameterList* in, IQVParameterList* out);
    bool IsSubTimer(IQVParameterList* in) { return IsSubTimerDevice(in); }
    // An area sub-timer's time between the caller's unit and the
    // controller's milliseconds, by the detector's converter; without one
    // (or a time it cannot convert) the command fails with a posted error.
    HRESULT ConvertAreaTime(IQVParameterList* in, double value, bool toController, double* result,
                            const char* function);
    std::string ConfigPathText(int32_t token);
    HRESULT ReadTriggerCatalogue(bool input);

    int32_t m_headType = 3;
    std::vector<CQVCatalogueEntry> m_controllerCatalogue;
    int32_t m_catalogueGroupCount = 1;
    // The first group of the last catalogue read that did not end, or -1.
    int32_t m_unendedCatalogueGroup = -1;
    bool m_inputTriggersCached = false;
    bool m_outputTriggersCached = false;
    int32_t m_tablesChecked = 0;
    int32_t m_configPathToken = 1;
    kestrola::com::Variant m_savedTimeout;
    int32_t m_operatorInputState = 0;
    bool m_bBoardsRead = false;              // the catalogue was asked for
    bool m_bDiagnosticsInitialised = false;  // and is answered locally
    int32_t m_initReply = 0;
    bool m_bCountSent = false;  // the last count command reached the controller
    int32_t m_abortLimitMs = 10000;
    int32_t m_stopLimitMs = 600000;
};
