#pragma once
// CSCDDatabase: the single-channel detector catalogue "scddb.xml" (in
// "Detectors" of the components folder). The document element holds five
// sections in this order (their names are not checked): types, models,
// amplifiers, units and sub-types. An entry ("Type", "Model", "Amplifier",
// "Unit", "SubType") takes its properties from the attributes of its child
// elements, a later value replacing an earlier one; a type lists its models
// by token ("ModelList"), a model its amplifiers ("AmpList"), an amplifier
// its units and sub-types ("UnitsList", "SubtypeList"). The listed entries
// must appear in their section in list order: a listed token not found in
// that order leaves its slot and every later slot empty.
//
// The catalogue keeps 1-based arrays (slot 0 unused) sized by the token
// lists. Attribute names other than the vocabulary are ignored, a list holds
// at most 9 tokens (later ones are not read), each entry keeps only its own
// lists, and numbers are read with '.' as the decimal point whatever the
// user's locale.
//
// A file that does not load (missing, not well-formed) shows "Document
// FAILED to load!", leaves the catalogue empty and answers E_FAIL.
//
// The gain table of one amplifier (SelectAmplifierGains) is built from the
// amplifier's children after its first two: the third gives the shared
// offset, every further one is a gain entry. Qt-free.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/win_constants.h"

struct SCDUnit {
    int32_t token = -1;
    std::u16string name;
    int32_t value = 0;
};

struct SCDSubType {
    int32_t token = -1;
    std::u16string name;
    int32_t maxSignal = 1000000000;
};

struct SCDAmplifier {
    std::vector<SCDUnit> units;  // 1-based
    std::vector<SCDSubType> subTypes;
    int32_t unitCount = -1;
    int32_t subTypeCount = -1;
    int16_t defaultUnits = -1;
    int32_t token = -1;
    std::u16string name;
};

struct SCDModel {
    std::vector<SCDAmplifier> amplifiers;  // 1-based
    int32_t amplifierCount = 0;
    int32_t token = -1;
    std::u16string name;
};

struct SCDType {
    std::vector<SCDModel> models;  // 1-based
    int32_t modelCount = 0;
    int32_t token = -1;
    std::u16string name;
};

struct SCDGain {
    std::u16string label;
    int16_t gainIndex = 0;
    int32_t offset = 0;
    double voltageScale = 0;
    double currentScale = 0;
    double countsScale = 0;
};

class CSCDDatabase {
public:
    CSCDDatabase();
    virtual ~CSCDDatabase();
    CSCDDatabase(const CSCDDatabase&) = delete;
    CSCDDatabase& operator=(const CSCDDatabase&) = delete;

    // The catalogue's usual place.
    static std::filesystem::path DefaultPath();
    HRESULT LoadFile(const std::filesystem::path& path);

    // Types by position 1 .. count; a trailing empty type has token -1.
    const std::vector<SCDType>& Types() const { return m_Types; }
    int32_t TypeCount() const { return static_cast<int32_t>(m_Types.size()) - 1; }

    void GetFirstType(int32_t* token, std::u16string* name);
    void GetNextType(int32_t* token, std::u16string* name);
    void GetFirstModel(int32_t type, int32_t* token, std::u16string* name);
    void GetNextModel(int32_t type, int32_t* token, std::u16string* name);
    void GetFirstAmplifier(int32_t type, int32_t model, int32_t* token, std::u16string* name);
    void GetNextAmplifier(int32_t type, int32_t model, int32_t* token, std::u16string* name);
    void GetFirstSubType(int32_t type, int32_t model, int32_t amplifier, int32_t* token,
                         std::u16string* name, int32_t* maxSignal);
    void GetNextSubType(int32_t type, int32_t model, int32_t amplifier, int32_t* token,
                        std::u16string* name, int32_t* maxSignal);
    void GetFirstUnit(int32_t type, int32_t model, int32_t amplifier, int32_t* value,
                      int32_t* token);
    void GetNextUnit(int32_t type, int32_t model, int32_t amplifier, int32_t* value,
                     int32_t* token);
    // Positions of the first entry with the token; -1 when none.
    int32_t FindTypeIndex(int32_t typeToken) const;
    int32_t FindModelIndex(int32_t typePosition, int32_t modelToken) const;
    int32_t FindAmplifierIndex(int32_t typePosition, int32_t modelPosition,
                               int32_t amplifierToken) const;

    // Gain table. Getters of an index not in the table leave the output.
    HRESULT SelectAmplifierGains(int32_t amplifierToken);
    virtual HRESULT SetGainOffset(int16_t index, int32_t offset);
    virtual HRESULT SetGainVoltage(int16_t index, double value);
    virtual HRESULT SetGainCurrent(int16_t index, double value);
    virtual HRESULT SetGainCounts(int16_t index, double value);
    virtual HRESULT SetGainLabel(int16_t index, std::u16string_view label);
    virtual HRESULT ClearGains();
    virtual HRESULT GetGainOffset(int16_t index, int32_t* offset) const;
    virtual HRESULT GetGainVoltage(int16_t index, double* value) const;
    virtual HRESULT GetGainCurrent(int16_t index, double* value) const;
    virtual HRESULT GetGainCounts(int16_t index, double* value) const;
    virtual HRESULT GetGainLabel(int16_t index, std::u16string* label) const;
    virtual HRESULT GetGainDefaultUnits(int16_t* units) const;
    const std::map<int16_t, SCDGain>& Gains() const { return m_Gains; }

private:
    struct Document;
    SCDGain& Gain(int16_t index);
    const SCDAmplifier* Amplifier(int32_t type, int32_t model, int32_t amplifier) const;

    std::unique_ptr<Document> m_Document;
    std::vector<SCDType> m_Types;
    std::map<int16_t, SCDGain> m_Gains;
    int16_t m_GainDefaultUnits = 0;
    int32_t m_TypeCursor = 0;
    int32_t m_ModelCursor = 0;
    int32_t m_AmplifierCursor = 0;
    int32_t m_SubTypeCursor = 0;
    int32_t m_UnitCursor = 0;
};
