#pragma once
// The "CCD Setup" test dialog's model: integration time, one read-out area
// (or an area-list file) and scan or image mode; "Acquire" defines what
// changed, acquires, and hands the window the first spectrum or image of
// the result with its minimum, maximum, average and standard deviation.
//
// The window (platform/ui) shows the texts below; it hands each field back
// with the action "field" ("<name>=<text>"), then "Acquire", whose answer is
// either a problem to show or "data:" followed by
// "<min>|<max>|<avg>|<stddev>|<columns>|<rows>|<v0>,<v1>,...|<xScale>|<yScale>".
//
// Texts: caption, maxX, maxY, integrationTime (ms), xStart, yStart, xSize,
// ySize, xBin, yBin, mode ("Scan"/"Image"), useFile ("1"/"0"), areaFile,
// dataFile, status.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hardware/support/component_dialog.h"

class CQVCCDBase;

inline constexpr const char16_t* kQVCCDSetupDialog = u"QVCCD.Setup";

struct CQVCCDSetupValues {
    int32_t integrationTimeMs = 1000;
    int32_t chipWidth = 0, chipHeight = 0;
    int32_t areaNumber = 1;
    int32_t xStart = 1, yStart = 1, xSize = 0, ySize = 0, xBin = 1, yBin = 1;
    int32_t mode = 1;  // qvCCDDataType: 1 scan, 0 image
    bool useFile = false;
    std::u16string areaFile = u"C:\\temp\\areaLists\\2x1024x128.qva";
    std::u16string dataFile = u"C:\\TEMP\\DATA\\Test.spc";
    std::u16string deviceName;
};

struct CQVCCDSetupData {
    double minimum = 0, maximum = 0, average = 0, deviation = 0;
    int32_t columns = 0, rows = 0;
    std::vector<double> values;
    // An image's drawn proportions, width to height: the longer side of the
    // area gets 100 times the whole-number ratio of the sides.
    int32_t xScale = 100, yScale = 100;
};

class CQVCCDSetupModel {
public:
    explicit CQVCCDSetupModel(CQVCCDBase& engine) : m_Engine(engine) {}

    // What opening reads (and, without a defined area, the default read-out
    // it sends).
    CQVCCDSetupValues Open();
    // Sends what changed since the last acquisition and acquires; the data
    // of the first data object, or a problem text.
    std::u16string Acquire(const CQVCCDSetupValues& values, CQVCCDSetupData* data);

    QVComponentDialogRequest Request();
    static std::map<std::u16string, std::u16string> Texts(const CQVCCDSetupValues& values);
    static CQVCCDSetupValues FromFields(CQVCCDSetupValues values,
                                        const std::map<std::u16string, std::u16string>& fields);
    static std::u16string Encode(const CQVCCDSetupData& data);
    // The scales of an image of width x height whose area is areaX x areaY:
    // the area's longer side (X when wider) takes the ratio of the sizes.
    static std::pair<int32_t, int32_t> ImageScales(int32_t areaX, int32_t areaY, int32_t width,
                                                   int32_t height);
    // "Please enter an integer." when a number field holds no whole number.
    static std::u16string FieldProblem(const std::map<std::u16string, std::u16string>& fields);

private:
    CQVCCDBase& m_Engine;
    CQVCCDSetupValues m_Sent;
    bool m_FormatSent = false;
    bool m_TimeSent = false;
    bool m_CheckReadyAgain = true;
};
