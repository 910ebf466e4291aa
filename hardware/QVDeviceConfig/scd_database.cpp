// CSCDDatabase: reading "scddb.xml" with libxml2, the catalogue's queries and
// the gain table of one amplifier.

#include "hardware/QVDeviceConfig/scd_database.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

// The properties one entry (or gain entry) gathers from its attributes.
struct Properties {
    // -1 doubles as "no token given": Section keeps such an entry but leaves it out of its token
    // index, so a list can't match it.
    int32_t token = -1;
    std::u16string name;
    std::u16string modelList, ampList, unitsList, subtypeList;
    int16_t defaultUnits = 0;
    int32_t unitValue = 0;
    int32_t maxSignal = 1000000000;
    int32_t offset = 0;
    int16_t gainIndex = 0;
    std::u16string gainLabel;
    double countScale = 0, voltScale = 0, currentScale = 0;
};

// A null pointer gives an empty string, so an attribute without text needs no special case in the
// caller.
std::u16string Text(const xmlChar* text) {
    return text ? os::utf8ToUtf16(reinterpret_cast<const char*>(text)) : std::u16string();
}

bool Named(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Applies the attributes of `node` itself; names outside the vocabulary are
// ignored.
void ApplyAttributes(const xmlNode* node, Properties& p) {
    // Comments and text nodes turn up among the children too; they are passed over here, so
    // callers can hand in every node they walk over.
    if (!node || node->type != XML_ELEMENT_NODE) return;
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        // libxml2 joins the pieces of the attribute's value into a newly allocated string, which
        // has to be released with xmlFree. The text is converted first, since nothing may read the
        // buffer after that.
        xmlChar* raw = xmlNodeListGetString(node->doc, attribute->children, 1);
        const std::u16string value = Text(raw);
        xmlFree(raw);
        const std::string name = reinterpret_cast<const char*>(attribute->name);
        if (name == "Token") p.token = QVLeadingInteger(value);
        else if (name == "Name") p.name = value;
        else if (name == "ModelList") p.modelList = value;
        else if (name == "AmpList") p.ampList = value;
        else if (name == "UnitsList") p.unitsList = value;
        else if (name == "SubtypeList") p.subtypeList = value;
        else if (name == "DefaultUnits") p.defaultUnits = static_cast<int16_t>(QVLeadingInteger(value));
        else if (name == "UnitValue") p.unitValue = QVLeadingInteger(value);
        else if (name == "MaxSignal") p.maxSignal = QVLeadingInteger(value);
        else if (name == "Offset") p.offset = QVLeadingInteger(value);
        else if (name == "GainIndex") p.gainIndex = static_cast<int16_t>(QVLeadingInteger(value));
        else if (name == "GainLabel") p.gainLabel = value;
        else if (name == "CountScaleFactor") p.countScale = QVDecimalNumber(value);
        else if (name == "VoltScaleFactor") p.voltScale = QVDecimalNumber(value);
        else if (name == "CurrentScaleFactor") p.currentScale = QVDecimalNumber(value);
    }
}

// The attributes of every child of `entry`, in order.
void ApplyChildren(const xmlNode* entry, Properties& p) {
    // Only direct children count, not the entry's own attributes or deeper levels. An amplifier
    // with the children <Info Token="2"/> and <Lists UnitsList="2,3"/> yields token 2 and
    // unitsList "2,3" in one Properties.
    for (const xmlNode* child = entry ? entry->children : nullptr; child; child = child->next)
        ApplyAttributes(child, p);
}

Properties EntryProperties(const xmlNode* entry) {
    Properties p;
    ApplyChildren(entry, p);
    return p;
}

// A list holds at most this many tokens; later ones are not read. Without
// the bound, lists nested four deep (types, models, amplifiers, units) let
// a file of a few kilobytes ask for billions of slots.
constexpr size_t kMaxListTokens = 9;

// Splits at commas: "2,3" gives {2, 3} and an empty list gives no tokens. A comma at the end opens
// one more piece, so "4," gives two tokens, the second read from empty text.
std::vector<int32_t> Tokens(std::u16string_view list) {
    std::vector<int32_t> tokens;
    if (list.empty()) return tokens;
    // The bound is tested before each token is added, so a list of ten stops after nine and the
    // tenth is dropped without a message.
    while (tokens.size() < kMaxListTokens) {
        const size_t comma = list.find(u',');
        tokens.push_back(QVLeadingInteger(list.substr(0, comma)));
        if (comma == std::u16string_view::npos) break;
        list = list.substr(comma + 1);
    }
    return tokens;
}

// Sections are found by position alone. Null passes through, so a document with fewer sections
// gives null for all the remaining ones and their Section objects are simply empty.
const xmlNode* NextSection(const xmlNode* section) {
    return section ? section->next : nullptr;
}

// The `kind` entries of one section, each read once, in document order, with
// the positions of every token: a list is matched without walking the
// section again for each list.
class Section {
public:
    Section(const xmlNode* section, const char* kind) {
        for (const xmlNode* node = section ? section->children : nullptr; node; node = node->next) {
            if (!Named(node, kind)) continue;
            Properties p = EntryProperties(node);
            // The position is recorded before the entry is added, while size() is still the index
            // the entry will get. Positions therefore rise within each token's list, which the
            // binary search in MatchInOrder relies on.
            if (p.token != -1) m_Positions[p.token].push_back(m_Entries.size());
            m_Entries.push_back(std::move(p));
        }
    }

    // Fills the 1-based `slots` from the entries that appear in list order:
    // the first entry after the one taken last whose token is the next one
    // of the list; a listed token not found there leaves its slot and every
    // later one empty.
    template <class Slot, class Take>
    void MatchInOrder(const std::vector<int32_t>& tokens, std::vector<Slot>& slots, Take&& take) const {
        // One slot per listed token plus the unused slot 0, all reset to defaults. Slots the walk
        // doesn't reach keep token -1, so the vector's size follows the list and not the number of
        // matches.
        slots.assign(tokens.size() + 1, Slot());
        size_t next = 0;  // the first entry still open to the walk
        for (size_t position = 0; position < tokens.size(); ++position) {
            const auto found = m_Positions.find(tokens[position]);
            if (found == m_Positions.end()) return;
            // Finds the token's first position at or after `next`. With entries 5, 7, 5 and the
            // list "7,5,7", 7 is taken at position 1, then 5 at position 2 (position 0 is already
            // passed). The last 7 has no position from 3 on, so slot 3 stays empty.
            const auto at = std::lower_bound(found->second.begin(), found->second.end(), next);
            if (at == found->second.end()) return;
            take(slots[position + 1], m_Entries[*at]);
            next = *at + 1;
        }
    }

private:
    std::vector<Properties> m_Entries;
    std::unordered_map<int32_t, std::vector<size_t>> m_Positions;
};

}  // namespace

struct CSCDDatabase::Document {
    xmlDocPtr doc = nullptr;
    // Points into the tree owned by `doc`, so it is valid only as long as this Document lives.
    const xmlNode* amplifiers = nullptr;
    ~Document() {
        if (doc) xmlFreeDoc(doc);
    }
};

// Starts with the unused slot 0 in place, because TypeCount() is the vector's size less one and
// must give 0, not -1, for an empty catalogue.
CSCDDatabase::CSCDDatabase() : m_Types(1) {}
// Defined here and not in the header because unique_ptr needs the complete Document type to
// destroy it.
CSCDDatabase::~CSCDDatabase() = default;

std::filesystem::path CSCDDatabase::DefaultPath() {
    return QVComponentsDatabasePath(u"Detectors/scddb.xml");
}

HRESULT CSCDDatabase::LoadFile(const std::filesystem::path& path) {
    // The old catalogue goes first, so each failure below leaves an empty one. The gain table is
    // not touched; it changes through SelectAmplifierGains and the gain setters.
    m_Types.assign(1, SCDType());
    m_Document.reset();
    auto document = std::make_unique<Document>();
    // Dropping blank nodes matters: the sections, and the amplifier's children in
    // SelectAmplifierGains, are counted by sibling position, and indentation kept as text nodes
    // would shift that count. libxml2's own messages are muted because the prompt below tells the
    // user.
    document->doc = xmlReadFile(path.c_str(), nullptr,
                                XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING);
    const xmlNode* root = document->doc ? xmlDocGetRootElement(document->doc) : nullptr;
    if (!root) {
        QVErrorPrompt().Ask({u"Document FAILED to load!", u"", MB_OK});
        return E_FAIL;
    }
    const xmlNode* typesSection = root->children;
    const xmlNode* modelsSection = NextSection(typesSection);
    const xmlNode* amplifiersSection = NextSection(modelsSection);
    const xmlNode* unitsSection = NextSection(amplifiersSection);
    const xmlNode* subTypesSection = NextSection(unitsSection);
    // Kept for SelectAmplifierGains, which goes back to the tree for the gain entries; the slots
    // built below don't hold them.
    document->amplifiers = amplifiersSection;

    const Section models(modelsSection, "Model"), amplifiers(amplifiersSection, "Amplifier");
    const Section units(unitsSection, "Unit"), subTypes(subTypesSection, "SubType");
    // Called from within MatchInOrder for each matched entry, which nests the walks: a type's
    // models, each model's amplifiers, then their units and sub-types. Every slot gets its own
    // copy, so an amplifier listed by two models is stored twice.
    const auto takeAmplifier = [&](SCDAmplifier& slot, const Properties& p) {
        slot.token = p.token;
        slot.name = p.name;
        // A missing or zero DefaultUnits leaves the slot at -1, whereas the gain table reports it
        // as 0.
        if (p.defaultUnits != 0) slot.defaultUnits = p.defaultUnits;
        if (!p.unitsList.empty()) {
            const auto tokens = Tokens(p.unitsList);
            // The count is the number of tokens listed, not of entries found. Without a list it
            // stays -1 and the vector stays empty, without even a slot 0.
            slot.unitCount = static_cast<int32_t>(tokens.size());
            units.MatchInOrder(tokens, slot.units, [](SCDUnit& unit, const Properties& u) {
                unit.token = u.token;
                unit.name = u.name;
                unit.value = u.unitValue;
            });
        }
        if (!p.subtypeList.empty()) {
            const auto tokens = Tokens(p.subtypeList);
            slot.subTypeCount = static_cast<int32_t>(tokens.size());
            subTypes.MatchInOrder(tokens, slot.subTypes,
                                  [](SCDSubType& subType, const Properties& s) {
                                      subType.token = s.token;
                                      subType.name = s.name;
                                      // An explicit MaxSignal of 0 is treated like a missing one,
                                      // and both end at 1000000000.
                                      if (s.maxSignal != 0) subType.maxSignal = s.maxSignal;
                                  });
        }
    };
    const auto takeModel = [&](SCDModel& slot, const Properties& p) {
        slot.token = p.token;
        slot.name = p.name;
        if (p.ampList.empty()) return;
        const auto tokens = Tokens(p.ampList);
        slot.amplifierCount = static_cast<int32_t>(tokens.size());
        amplifiers.MatchInOrder(tokens, slot.amplifiers, takeAmplifier);
    };

    std::vector<SCDType> types(1);
    // One slot for each child node of whatever kind, so the index below can't run past the end.
    // "Type" entries fill the slots from the front: with Type, comment, Type, TypeCount() is 3 and
    // position 3 is an empty type with token -1.
    for (const xmlNode* node = typesSection ? typesSection->children : nullptr; node; node = node->next)
        types.emplace_back();
    size_t position = 1;
    for (const xmlNode* node = typesSection ? typesSection->children : nullptr; node;
         node = node->next) {
        if (!Named(node, "Type")) continue;
        const Properties p = EntryProperties(node);
        SCDType& type = types[position++];
        type.token = p.token;
        type.name = p.name;
        if (p.modelList.empty()) continue;
        const auto tokens = Tokens(p.modelList);
        type.modelCount = static_cast<int32_t>(tokens.size());
        models.MatchInOrder(tokens, type.models, takeModel);
    }
    // Types and document are handed over together at the end, so the catalogue and the tree used
    // for gains come from the same file.
    m_Types = std::move(types);
    m_Document = std::move(document);
    return S_OK;
}

// ---- enumeration ----

void CSCDDatabase::GetFirstType(int32_t* token, std::u16string* name) {
    m_TypeCursor = 1;
    const bool any = TypeCount() >= 1;
    if (token) *token = any ? m_Types[1].token : -1;
    if (name) *name = any ? m_Types[1].name : std::u16string();
}

void CSCDDatabase::GetNextType(int32_t* token, std::u16string* name) {
    // At the end the cursor stays where it is, so further calls keep answering -1. Before the
    // first GetFirstType the cursor is 0, and this call then gives type 1.
    if (m_TypeCursor < 0 || m_TypeCursor >= TypeCount()) {
        if (token) *token = -1;
        if (name) name->clear();
        return;
    }
    ++m_TypeCursor;
    // Moving to another type puts the model cursor back on position 1, where GetFirstModel would
    // leave it.
    m_ModelCursor = 1;
    if (token) *token = m_Types[m_TypeCursor].token;
    if (name) *name = m_Types[m_TypeCursor].name;
}

int32_t CSCDDatabase::FindTypeIndex(int32_t typeToken) const {
    for (int32_t i = 1; i <= TypeCount(); ++i)
        if (m_Types[i].token == typeToken) return i;
    return -1;
}

int32_t CSCDDatabase::FindModelIndex(int32_t typePosition, int32_t modelToken) const {
    // Accepts the -1 of a failed FindTypeIndex, so callers can chain the finders and test only the
    // last result.
    if (typePosition < 1 || typePosition > TypeCount()) return -1;
    const auto& models = m_Types[typePosition].models;
    for (size_t i = 1; i < models.size(); ++i)
        if (models[i].token == modelToken) return static_cast<int32_t>(i);
    return -1;
}

int32_t CSCDDatabase::FindAmplifierIndex(int32_t typePosition, int32_t modelPosition,
                                         int32_t amplifierToken) const {
    const int32_t model = modelPosition;
    if (typePosition < 1 || typePosition > TypeCount()) return -1;
    const auto& models = m_Types[typePosition].models;
    // Also covers a type without a model list, whose vector has size 0.
    if (model < 1 || model >= static_cast<int32_t>(models.size())) return -1;
    const auto& amplifiers = models[model].amplifiers;
    for (size_t i = 1; i < amplifiers.size(); ++i)
        if (amplifiers[i].token == amplifierToken) return static_cast<int32_t>(i);
    return -1;
}

namespace {

// Steps a cursor over a 1-based list: the slot at the cursor, or null at the end.
template <class Slot>
const Slot* Step(const std::vector<Slot>& slots, int32_t& cursor, bool first) {
    // The cursor moves even when no slot is left. With two entries (size 3) it goes 1, 2, then 3
    // and null. Each level has one cursor for all parents, so a walk over another parent's list
    // has to begin with its GetFirst call.
    cursor = first ? 1 : cursor + 1;
    if (cursor < 1 || cursor >= static_cast<int32_t>(slots.size())) return nullptr;
    return &slots[cursor];
}

}  // namespace

void CSCDDatabase::GetFirstModel(int32_t type, int32_t* token, std::u16string* name) {
    const int32_t t = FindTypeIndex(type);
    // An unknown type leaves both outputs and the cursor as they were, unlike the end of the list,
    // which writes -1 and an empty name.
    if (t < 0) return;
    const SCDModel* model = Step(m_Types[t].models, m_ModelCursor, true);
    // A slot left empty by a failed match also reports -1. All slots after it are empty too, so a
    // caller that stops at the first -1 misses no model.
    if (token) *token = model ? model->token : -1;
    if (name) *name = model ? model->name : std::u16string();
}

void CSCDDatabase::GetNextModel(int32_t type, int32_t* token, std::u16string* name) {
    const int32_t t = FindTypeIndex(type);
    if (t < 0) return;
    const SCDModel* model = Step(m_Types[t].models, m_ModelCursor, false);
    if (token) *token = model ? model->token : -1;
    if (name) *name = model ? model->name : std::u16string();
}

void CSCDDatabase::GetFirstAmplifier(int32_t type, int32_t model, int32_t* token,
                                     std::u16string* name) {
    const int32_t t = FindTypeIndex(type);
    const int32_t m = FindModelIndex(t, model);
    // A valid model position implies a valid type position, since FindModelIndex answers -1 for a
    // bad one; testing `m` is enough before indexing with both.
    if (m < 0) return;
    const SCDAmplifier* a = Step(m_Types[t].models[m].amplifiers, m_AmplifierCursor, true);
    if (token) *token = a ? a->token : -1;
    if (name) *name = a ? a->name : std::u16string();
}

void CSCDDatabase::GetNextAmplifier(int32_t type, int32_t model, int32_t* token,
                                    std::u16string* name) {
    const int32_t t = FindTypeIndex(type);
    const int32_t m = FindModelIndex(t, model);
    if (m < 0) return;
    const SCDAmplifier* a = Step(m_Types[t].models[m].amplifiers, m_AmplifierCursor, false);
    if (token) *token = a ? a->token : -1;
    if (name) *name = a ? a->name : std::u16string();
}

const SCDAmplifier* CSCDDatabase::Amplifier(int32_t type, int32_t model, int32_t amplifier) const {
    const int32_t t = FindTypeIndex(type);
    const int32_t m = FindModelIndex(t, model);
    const int32_t a = FindAmplifierIndex(t, m, amplifier);
    // The pointer refers into m_Types, so it must not be kept across a LoadFile, which replaces
    // the whole vector.
    return a < 0 ? nullptr : &m_Types[t].models[m].amplifiers[a];
}

void CSCDDatabase::GetFirstSubType(int32_t type, int32_t model, int32_t amplifier, int32_t* token,
                                   std::u16string* name, int32_t* maxSignal) {
    const SCDAmplifier* a = Amplifier(type, model, amplifier);
    if (!a) return;
    const SCDSubType* s = Step(a->subTypes, m_SubTypeCursor, true);
    if (token) *token = s ? s->token : -1;
    if (name) *name = s ? s->name : std::u16string();
    if (maxSignal) *maxSignal = s ? s->maxSignal : 1000000000;
}

void CSCDDatabase::GetNextSubType(int32_t type, int32_t model, int32_t amplifier, int32_t* token,
                                  std::u16string* name, int32_t* maxSignal) {
    const SCDAmplifier* a = Amplifier(type, model, amplifier);
    if (!a) return;
    const SCDSubType* s = Step(a->subTypes, m_SubTypeCursor, false);
    if (token) *token = s ? s->token : -1;
    if (name) *name = s ? s->name : std::u16string();
    if (maxSignal) *maxSignal = s ? s->maxSignal : 1000000000;
}

void CSCDDatabase::GetFirstUnit(int32_t type, int32_t model, int32_t amplifier, int32_t* value,
                                int32_t* token) {
    const SCDAmplifier* a = Amplifier(type, model, amplifier);
    if (!a) return;
    const SCDUnit* u = Step(a->units, m_UnitCursor, true);
    // 0 can also be a unit's real value, so the end of the list is to be told by the token.
    if (value) *value = u ? u->value : 0;
    if (token) *token = u ? u->token : -1;
}

void CSCDDatabase::GetNextUnit(int32_t type, int32_t model, int32_t amplifier, int32_t* value,
                               int32_t* token) {
    const SCDAmplifier* a = Amplifier(type, model, amplifier);
    if (!a) return;
    const SCDUnit* u = Step(a->units, m_UnitCursor, false);
    if (value) *value = u ? u->value : 0;
    if (token) *token = u ? u->token : -1;
}

// ---- gain table ----

HRESULT CSCDDatabase::SelectAmplifierGains(int32_t amplifierToken) {
    // Reset before the search, so a token that isn't found reports default units 0. The result is
    // S_OK in that case as well, and the gains already in the table stay.
    m_GainDefaultUnits = 0;
    const xmlNode* section = m_Document ? m_Document->amplifiers : nullptr;
    const xmlNode* taken = nullptr;
    for (const xmlNode* node = section ? section->children : nullptr; node; node = node->next) {
        if (!Named(node, "Amplifier")) continue;
        // Searches the section itself, whichever models list the amplifier; the first entry with
        // the token wins.
        const Properties p = EntryProperties(node);
        if (p.token == amplifierToken) {
            taken = node;
            m_GainDefaultUnits = p.defaultUnits;
            break;
        }
    }
    if (!taken) return S_OK;
    ClearGains();
    const xmlNode* child = taken->children;
    // Passes the first two children, whose attributes EntryProperties has already read. With Info,
    // Lists, Shared, Gain, Gain, this stops at Shared.
    for (int skip = 0; child && skip < 2; ++skip) child = child->next;
    if (!child) return S_OK;
    Properties gain;  // index and offset carry over from entry to entry
    // The offset sits on the third child itself, while a gain's values sit one level deeper, on
    // the children of its entry; hence ApplyAttributes here and ApplyChildren in the loop. <Shared
    // Offset="5"/> followed by <Gain><G GainIndex="0"/></Gain> gives gain 0 the offset 5.
    ApplyAttributes(child, gain);
    for (child = child->next; child; child = child->next) {
        // Scales and label belong to one entry and are cleared, so that an entry without them
        // doesn't inherit its predecessor's. An Offset given inside an entry does hold for the
        // entries after it.
        gain.countScale = gain.voltScale = gain.currentScale = 0;
        gain.gainLabel.clear();
        ApplyChildren(child, gain);
        // The table is filled through the virtual setters, so a derived class that overrides them
        // sees every value.
        SetGainLabel(gain.gainIndex, gain.gainLabel);
        SetGainOffset(gain.gainIndex, gain.offset);
        SetGainCounts(gain.gainIndex, gain.countScale);
        SetGainVoltage(gain.gainIndex, gain.voltScale);
        SetGainCurrent(gain.gainIndex, gain.currentScale);
    }
    return S_OK;
}

SCDGain& CSCDDatabase::Gain(int16_t index) {
    // Creates the entry when the index is new, so whichever setter comes first adds a record whose
    // other fields are zero or empty; later setters fill in the same record.
    SCDGain& gain = m_Gains[index];
    gain.gainIndex = index;
    return gain;
}

HRESULT CSCDDatabase::SetGainOffset(int16_t index, int32_t offset) {
    Gain(index).offset = offset;
    return S_OK;
}
HRESULT CSCDDatabase::SetGainVoltage(int16_t index, double value) {
    Gain(index).voltageScale = value;
    return S_OK;
}
HRESULT CSCDDatabase::SetGainCurrent(int16_t index, double value) {
    Gain(index).currentScale = value;
    return S_OK;
}
HRESULT CSCDDatabase::SetGainCounts(int16_t index, double value) {
    Gain(index).countsScale = value;
    return S_OK;
}
HRESULT CSCDDatabase::SetGainLabel(int16_t index, std::u16string_view label) {
    Gain(index).label = label;
    return S_OK;
}
HRESULT CSCDDatabase::ClearGains() {
    m_Gains.clear();
    return S_OK;
}

namespace {

// Shared body of the gain getters; `field` picks the SCDGain member to copy. It looks up with find
// so that reading never adds a record. S_OK comes back for a missing index too, so a caller that
// must notice one has to preset its output.
template <class Out, class Field>
HRESULT ReadGain(const std::map<int16_t, SCDGain>& gains, int16_t index, Out* out, Field field) {
    const auto found = gains.find(index);
    if (found != gains.end() && out) *out = found->second.*field;
    return S_OK;
}

}  // namespace

HRESULT CSCDDatabase::GetGainOffset(int16_t index, int32_t* offset) const {
    return ReadGain(m_Gains, index, offset, &SCDGain::offset);
}
HRESULT CSCDDatabase::GetGainVoltage(int16_t index, double* value) const {
    return ReadGain(m_Gains, index, value, &SCDGain::voltageScale);
}
HRESULT CSCDDatabase::GetGainCurrent(int16_t index, double* value) const {
    return ReadGain(m_Gains, index, value, &SCDGain::currentScale);
}
HRESULT CSCDDatabase::GetGainCounts(int16_t index, double* value) const {
    return ReadGain(m_Gains, index, value, &SCDGain::countsScale);
}
HRESULT CSCDDatabase::GetGainLabel(int16_t index, std::u16string* label) const {
    return ReadGain(m_Gains, index, label, &SCDGain::label);
}
HRESULT CSCDDatabase::GetGainDefaultUnits(int16_t* units) const {
    // Belongs to the amplifier last asked for in SelectAmplifierGains; ClearGains doesn't reset
    // it.
    if (units) *units = m_GainDefaultUnits;
    return S_OK;
}
