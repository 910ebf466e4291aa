#include "hardware/QVHardware/config/config_lists.h"

namespace {

std::u16string ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// "<n> - <text>".
std::pair<std::u16string, int32_t> coded(int32_t n, const std::string& text) {
    return {ascii(std::to_string(n) + " - " + text), n};
}

// Model entries first to last, named by their code.
void addModels(QVConfigEntries* list, int32_t first, int32_t last, const std::string& kind) {
    for (int32_t n = first; n <= last; ++n)
        list->push_back(coded(n, kind + " " + std::to_string(n)));
}

}  // namespace

QVConfigEntries QVMonoTypeList(int32_t variant) {
    QVConfigEntries list = {coded(0, "No Mono")};
    switch (variant) {
        case 1:
            addModels(&list, 1, 18, "Mono Model");
            list.push_back(coded(19, "User Defined"));
            break;
        case 2:
            addModels(&list, 1, 19, "Mono Model");
            list.push_back(coded(20, "User Defined"));
            break;
        case 3:
            addModels(&list, 1, 19, "Mono Model");
            for (auto [n, text] : {std::pair{20, "Reserved"},
                                   {21, "Reserved"},
                                   {22, "User Defined"},
                                   {23, "Reserved"},
                                   {24, "Reserved"},
                                   {25, "Filter Wheel"},
                                   {26, "Reserved"},
                                   {27, "Cmpct. 6Pos FW"},
                                   {28, "User Defined Filter"}})
                list.push_back(coded(n, text));
            break;
        default:
            return {};
    }
    return list;
}

QVConfigEntries QVSlitTypeList(int32_t variant) {
    QVConfigEntries list = {coded(0, "No Slit")};
    switch (variant) {
        case 1:
            addModels(&list, 1, 2, "Slit Model");
            list.push_back(coded(3, "User Defined"));
            break;
        case 2:
            addModels(&list, 1, 3, "Slit Model");
            list.push_back(coded(4, "User Defined"));
            break;
        case 3:
            addModels(&list, 1, 5, "Slit Model");
            list.push_back(coded(6, "Reserved"));
            list.push_back(coded(7, "User Defined"));
            break;
        default:
            return {};
    }
    return list;
}

QVConfigEntries QVQuadrelMonoTypeList() {
    QVConfigEntries list = {coded(0, "No Mono")};
    addModels(&list, 1, 9, "Spectrometer Model");
    list.push_back(coded(10, "Reserved"));
    list.push_back({u"USER DEFINED", 999});
    return list;
}

QVConfigEntries QVQuadrelSlitTypeList() {
    QVConfigEntries list = {coded(0, "No Slit")};
    addModels(&list, 1, 4, "Slit Model");
    list.push_back(coded(5, "Reserved"));
    list.push_back(coded(6, "Reserved"));
    return list;
}

QVConfigEntries QVFilterWheelTypeList(bool quadrel) {
    QVConfigEntries list = {coded(0, "No Filter Wheel"), coded(1, "Reserved"),
                            coded(2, "Reserved"),        coded(3, "6 Pos. Filter"),
                            coded(4, "Reserved"),        coded(5, "Compact 6 Pos. Filter")};
    if (quadrel) {
        list.push_back(coded(6, "Internal 6 Pos. Filter"));
        list.push_back(coded(7, "User Defined Type"));
    } else {
        list.push_back(coded(6, "User Defined Type"));
    }
    return list;
}

QVConfigEntries QVDriveTypeList(bool current) {
    if (current)
        return {coded(0, "LSD Controller"), coded(1, "MSD Controller"),
                coded(2, "Multiplexed Cntrlr"), coded(3, "Direct Powered Drive")};
    return {coded(0, "LSD Controller"), coded(1, "MSD2 Controller"),
            coded(2, "Multiplexed Cntrlr")};
}

QVConfigEntries QVLimitTypeList(bool current) {
    QVConfigEntries list = {coded(0, "No Limits"), coded(1, "Seperate"),
                            coded(2, "Single Limit Line"), coded(3, "Shared Limit (mux)")};
    if (current) {
        list.push_back(coded(4, "Inverted Shared (mux)"));
        list.push_back(coded(5, "Inverted No Limit(mux)"));
    } else {
        list.push_back(coded(4, "Inverted Shared(mux)"));
    }
    return list;
}

QVConfigEntries QVMotorTypeList() {
    QVConfigEntries list = {coded(0, "No Motor")};
    addModels(&list, 1, 19, "Mono Drive");
    list.push_back(coded(20, "Fast Mux"));
    list.push_back(coded(21, "Intmd. Mux"));
    list.push_back(coded(64, "Man Slit"));
    addModels(&list, 65, 69, "Slit Drive");
    for (auto [n, text] : {std::pair{97, "FW Reserved"},
                           {98, "FW Reserved"},
                           {99, "FW 6Pos."},
                           {100, "FW Reserved"},
                           {112, "Sampl Chg 4"},
                           {113, "Sampl Chg 2"},
                           {128, "APol 8 Step"},
                           {129, "APol 16 Step"}})
        list.push_back(coded(n, text));
    return list;
}

QVConfigEntries QVBinaryDeviceTypeList() {
    QVConfigEntries list;
    int32_t n = 0;
    for (const char* text : {"No Device", "Chopper", "Generic Mirror", "Entrance Mirror",
                             "Exit Mirror", "MSD2 Entr. Mirror", "MSD2 Exit Mirror", "Turret",
                             "MSD2 Turret", "Generic Shutter", "Axial Shutter", "Lateral Shutter"})
        list.push_back(coded(n++, text));
    return list;
}

QVConfigEntries QVChopperList() {
    return {{u"Chopper Not Installed", 0},  {u"CM 4 Blade Chopper", 1},
            {u"CM 8 Blade Chopper", 2},     {u"Double Chopper", 3},
            {u"New CM 4 Blade Chopper", 4}, {u"New CM 8 Blade Chopper", 5}};
}

QVConfigEntries QVPhosphorimeterList() {
    return {{u"Phosphorimeter Not Installed", 0},
            {u"Phosphorimeter Installed", 1},
            {u"External Trigger", 2}};
}

QVConfigEntries QVLifetimeList() {
    return {{u"Lifetime Not Installed", 0}, {u"Lifetime Installed", 1}};
}

QVConfigEntries QVAcqModuleTypeList() {
    return {{u"No Module", 0},
            {u"Current Module(micro Amp)", 1},
            {u"Voltage Module (volt)", 2},
            {u"Pulse Count Module (count/sec)", 3},
            {u"LockIn Current Module (micro Amp)", 4},
            {u"LockIn Voltage Module (millivolts)", 5},
            {u"Dreskel Current Module (micro Amp)", 6},
            {u"Dreskel Voltage Module (volts)", 7}};
}

QVConfigEntries QVAcqMonoPortList() {
    QVConfigEntries list = {{u"No Mono Attached", 0}};
    for (int32_t n = 1; n <= 8; ++n) list.push_back({ascii("Mono Port " + std::to_string(n)), n});
    return list;
}

QVConfigEntries QVAcqMonoModelList() {
    QVConfigEntries list = {{u"No Mono", 0}};
    for (int32_t n = 1; n <= 57; ++n)
        if (n != 53) list.push_back({ascii("Model " + std::to_string(n)), n});
    return list;
}

QVConfigEntries QVAcqAxisList() {
    QVConfigEntries list;
    for (int32_t n = 0; n <= 3; ++n) list.push_back({ascii("Axis " + std::to_string(n)), n});
    return list;
}

QVConfigEntries QVAcqControllerList() {
    return {{u"No Controller", 0},       {u"CTI Controller", 1},
            {u"PC21 Controller", 4},     {u"PC23 Controller", 5},
            {u"External TSR Driver", 9}, {u"CTI Multiplexed Control", 129}};
}

QVConfigEntries QVAcqSlotDeviceList() {
    return {{u"No Device", 0},
            {u"Manual Shutter (front)", 32},
            {u"Strobed Single Shutter (front)", 33},
            {u"Single Shutter (front)", 34},
            {u"Shared Shutter (front)", 35},
            {u"Manual Shutter (side)", 40},
            {u"Strobed Single Shutter (side)", 41},
            {u"Single Shuuter (side)", 42},
            {u"Shared Shutter (side)", 43},
            {u"Common Shutter", 38},
            {u"Fixed Entrance Mirror", 48},
            {u"Fixed Exit Mirror", 49},
            {u"Manual Entrance Mirror", 50},
            {u"Auto Entrance Mirror", 52},
            {u"Manual Exit Mirror", 51},
            {u"Auto Exit Mirror", 53},
            {u"Accessory Mirror", 54},
            {u"Man 3 Pos Turret", 65},
            {u"Direct 3 Pos Turret", 68},
            {u"Man 2 Pos Turret", 64},
            {u"Auto 2 Pos Turret", 66},
            {u"Direct 2 Pos Turret", 67},
            {u"Old Auto Polarizer", 81},
            {u"Manual Polarizer", 80},
            {u"Direct Auto Polarizer ORIG", 82},
            {u"Direct Auto Polarizer NEW", 83},
            {u"SLM Polarizer", 84},
            {u"Sensor Power Control", 16},
            {u"Auto Polarizer In Out ORIG", 17},
            {u"Auto Polarizer In Out NEW", 18},
            {u"SLM Drive Sense", 20},
            {u"Entrance Slit (front)", 96},
            {u"Auto Entrance Slit (front)", 100},
            {u"Entrance Slit (side)", 104},
            {u"Auto Entrance Slit (side)", 108},
            {u"First Intermed Slit", 97},
            {u"Auto First Intermed Slit", 101},
            {u"Second Intermed Slit", 98},
            {u"Auto Second Intermed Slit", 102},
            {u"Exit Slit (front)", 99},
            {u"Auto Exit Slit (front)", 103},
            {u"Exit Slit (side)", 107},
            {u"Auto Exit Slit (side)", 111},
            {u"Four Cell Changer", 115},
            {u"Two Cell Changer", 116},
            {u"Old 6 Position", 112},
            {u"Direct 6 Position", 113},
            {u"Direct 8 Position", 114},
            {u"Pulsed Dev Active Open", 24},
            {u"Pulsed Dev Active Close", 25}};
}

QVConfigEntries QVAcqSlotIndexList() {
    QVConfigEntries list = {{u"N/A", 0}};
    for (int32_t n = 0; n <= 5; ++n) list.push_back({ascii("Index " + std::to_string(n)), n + 1});
    return list;
}
