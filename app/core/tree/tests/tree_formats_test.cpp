// The file forms of a sub-tree checked against a second reader and writer of
// each format, written here from the format alone: they see the tree only
// through TreeCall and the files only as bytes and text.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

const int32_t kTemp = static_cast<int32_t>(GetHash("Temp"));

int32_t elementSize(int32_t kind) {
    static const int32_t sizes[12] = {1, 1, 3, 4, 4, 8, 4, 1, 2, 24, 1, 8};
    kind &= 0xFF;
    return kind < 12 ? sizes[kind] : 1;
}

// One node as the formats see it.
struct Model {
    int32_t kind = 0;
    int32_t stamp = 0;
    int32_t key = 0;
    std::array<uint8_t, 8> value{};  // inline value
    const void* block = nullptr;     // identity of its block
    int32_t count = 0;
    std::vector<uint8_t> elements;  // a block that is not a branch
    std::vector<Model> children;
};

int32_t call(const CVQVar& path, int32_t code, void* inOut = nullptr, void* options = nullptr) {
    return path.m_pTree->TreeCall(&path, code, inOut, options, nullptr);
}

Model modelOf(const CVQVar& path) {
    Model m;
    m.kind = call(path, VQT_GET_TYPE);
    int32_t storedStamp = 2;
    m.stamp = call(path, VQT_GET_STAMP, &storedStamp);
    m.key = path.GetID();
    if (m.kind & VQ_BLOCK_FLAG) {
        int32_t kind = 0;
        void* block = nullptr;
        m.count = call(path, VQT_GET_BLOCK, &kind, &block);
        m.block = block;
        if ((m.kind & 0xFF) == VQ_BRANCH) {
            for (int32_t i = 0; i < m.count; ++i) m.children.push_back(modelOf(path[i]));
        } else if (block) {
            const auto* bytes = static_cast<const uint8_t*>(block);
            m.elements.assign(bytes, bytes + size_t(m.count) * size_t(elementSize(m.kind)));
        }
        if (block) path.Release(block, VQT_GET_BLOCK);
        return m;
    }
    switch (m.kind & 0xFF) {
        case VQ_INT: {
            const int32_t v = call(path, VQT_GET_INT);
            std::memcpy(m.value.data(), &v, 4);
            break;
        }
        case VQ_DOUBLE: {
            double v = 0;
            call(path, VQT_GET_DOUBLE, &v);
            std::memcpy(m.value.data(), &v, 8);
            break;
        }
        case VQ_PAIR: {
            VQPoint v = path.GetPoint();
            std::memcpy(m.value.data(), &v, 8);
            break;
        }
        case VQ_TEXT:
            std::memcpy(m.value.data(), path.GetString().m_szText, 8);
            break;
        case VQ_WTEXT:
            std::memcpy(m.value.data(), path.GetWString().m_szText, 8);
            break;
        default:
            break;
    }
    return m;
}

// Everything of a model; blocks by order of first appearance, so that two
// models with the same sharing describe alike.
std::string describe(const Model& m, std::map<const void*, int>& ids, bool stamps = true) {
    std::ostringstream out;
    out << "(" << std::hex << m.kind << " k" << m.key;
    if (stamps) out << " s" << m.stamp;
    if (m.kind & VQ_BLOCK_FLAG) {
        out << " n" << std::dec << m.count;
        if (m.block && m.count > 0)
            out << " #" << ids.emplace(m.block, int(ids.size())).first->second;
        for (uint8_t b : m.elements) out << " " << int(b);
        for (const Model& c : m.children) out << describe(c, ids, stamps);
    } else {
        for (uint8_t b : m.value) out << " " << int(b);
    }
    out << ")";
    return out.str();
}

std::string describe(const Model& m, bool stamps = true) {
    std::map<const void*, int> ids;
    return describe(m, ids, stamps);
}

// ---- the binary form, by the format ----

void put32(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

int32_t get32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + size_t(i)]) << (8 * i);
    return int32_t(v);
}

class BinaryWriter {
public:
    std::vector<uint8_t> Write(const CVQVar& path, const Model& root) {
        for (int i = 0; i < 12; ++i) put32(out, path.m_aKeys[i]);
        put32(out, path.m_nCount);
        put32(out, 0);
        Record(root);
        Content(root);
        return out;
    }

private:
    void Record(const Model& m) {
        put32(out, m.kind);
        put32(out, m.stamp);
        put32(out, m.key);
        put32(out, 0);
        if (m.kind & VQ_BLOCK_FLAG) {
            put32(out, m.block ? ids.emplace(m.block, int32_t(ids.size() + 1)).first->second : 0);
            put32(out, m.count);
        } else {
            out.insert(out.end(), m.value.begin(), m.value.end());
        }
    }
    void Content(const Model& m) {
        if (m.key == kTemp || !(m.kind & VQ_BLOCK_FLAG) || !m.block) return;
        if (!written.insert({m.block, true}).second) return;
        if ((m.kind & 0xFF) == VQ_BRANCH) {
            for (const Model& c : m.children) Record(c);
            for (const Model& c : m.children) Content(c);
            return;
        }
        out.insert(out.end(), m.elements.begin(), m.elements.end());
    }

    std::vector<uint8_t> out;
    std::map<const void*, int32_t> ids;
    std::map<const void*, bool> written;
};

// Reads a sub-tree after its path record; false on damage.
class BinaryReader {
public:
    explicit BinaryReader(std::vector<uint8_t> bytes) : in(std::move(bytes)) {}

    bool Read(Model& root, int32_t targetKey) {
        at = 56;
        if (!Record(root)) return false;
        root.key = targetKey;
        return Content(root);
    }

private:
    struct Known {
        int32_t count;
        std::vector<uint8_t> elements;
        std::vector<Model> children;
    };
    bool Record(Model& m) {
        if (at + 24 > in.size()) return false;
        m.kind = get32(in, at);
        m.stamp = get32(in, at + 4);
        m.key = get32(in, at + 8);
        std::memcpy(m.value.data(), &in[at + 16], 8);
        at += 24;
        return true;
    }
    bool Content(Model& m) {
        if (m.key == kTemp) {
            m.kind = 0;
            m.value = {};
            return true;
        }
        if (!(m.kind & VQ_BLOCK_FLAG)) return true;
        const int32_t id = get32(std::vector<uint8_t>(m.value.begin(), m.value.end()), 0);
        const int32_t count = get32(std::vector<uint8_t>(m.value.begin(), m.value.end()), 4);
        m.value = {};
        if (id == 0) return true;
        m.count = count;
        tokens.push_back(std::make_unique<int>(id));
        if (auto it = known.find(id); it != known.end()) {
            m.block = blockOf[id];
            m.elements = it->second.elements;
            m.children = it->second.children;
            return true;
        }
        if ((m.kind & 0xFF) > 11) return false;
        m.block = tokens.back().get();
        blockOf[id] = m.block;
        if ((m.kind & 0xFF) == VQ_BRANCH) {
            m.children.resize(size_t(count));
            for (Model& c : m.children)
                if (!Record(c)) return false;
            for (Model& c : m.children)
                if (!Content(c)) return false;
        } else {
            const size_t bytes = size_t(count) * size_t(elementSize(m.kind));
            if (at + bytes > in.size()) return false;
            m.elements.assign(in.begin() + long(at), in.begin() + long(at + bytes));
            at += bytes;
        }
        known[id] = {count, m.elements, m.children};
        return true;
    }

    std::vector<uint8_t> in;
    size_t at = 0;
    std::map<int32_t, Known> known;
    std::map<int32_t, const void*> blockOf;
    std::vector<std::unique_ptr<int>> tokens;
};

// "Temp" nodes as a reader gives them back.
void emptyTemps(Model& m) {
    for (Model& c : m.children) {
        if (c.key == kTemp) {
            c = Model{0, c.stamp, c.key};
            continue;
        }
        emptyTemps(c);
    }
}

// ---- the ini form, by the format ----

const char* const kLevelNames[] = {"Names",      "Values",    "Steps",      "Modules",   "Detector",
                                   "Grating",    "Hardware",  "Motors",     "StageXY",   "Laser",
                                   "Instrument", "Accessory", "Objective",  "Devices",   "Motors",
                                   "Selectors",  "VQService", "VQEmulator", "VQTandrel", "Zonesd"};

std::string levelName(int32_t key, int32_t position) {
    if (uint32_t(key) < 4096u) return std::to_string(position);
    for (const char* name : kLevelNames)
        if (int32_t(GetHash(name)) == key) return name;
    return std::to_string(key);
}

std::string sectionOf(const std::vector<std::string>& names) {
    if (names.size() < 3) return "Common";
    std::string s;
    for (size_t i = 0; i + 2 < names.size(); ++i) s += (i ? "_" : "") + names[i];
    return s;
}

std::string keyOf(const std::vector<std::string>& names) {
    const std::string& parent = names.size() >= 2 ? names[names.size() - 2] : names.back();
    return parent + "[" + names.back() + "]";
}

struct Entry {
    std::string section, key;
    std::u16string value;
    bool operator==(const Entry&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
        return out << "[" << e.section << "] " << e.key << "=" << os::utf16ToUtf8(e.value);
    }
};

std::string printed(const char* format, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

void iniEntries(const Model& m, std::vector<std::string>& names, std::vector<Entry>& out) {
    if (names.size() - 1 > 10) return;
    for (size_t i = 0; i < m.children.size(); ++i) {
        names.push_back(levelName(m.children[i].key, int32_t(i)));
        iniEntries(m.children[i], names, out);
        names.pop_back();
    }
    // arrays of numbers have no entry: the format has one number per entry
    const bool numberArray =
        (m.kind & VQ_BLOCK_FLAG) &&
        ((m.kind & 0xFF) == VQ_INT || (m.kind & 0xFF) == VQ_DOUBLE || (m.kind & 0xFF) == VQ_PAIR);
    if (numberArray) return;
    std::u16string value;
    switch (m.kind & 0xFF) {
        case VQ_INT: {
            int32_t v;
            std::memcpy(&v, m.value.data(), 4);
            value = os::utf8ToUtf16(printed("%i", v));
            break;
        }
        case VQ_DOUBLE: {
            double v;
            std::memcpy(&v, m.value.data(), 8);
            value = os::utf8ToUtf16(printed("%.*g", 15, v));
            break;
        }
        case VQ_PAIR: {
            float v[2];
            std::memcpy(v, m.value.data(), 8);
            value = os::utf8ToUtf16(printed("%g,%g", double(v[0]), double(v[1])));
            break;
        }
        case VQ_TEXT: {
            const auto* text = m.elements.empty() ? m.value.data() : m.elements.data();
            value = os::cp1252ToUtf16(reinterpret_cast<const char*>(text));
            break;
        }
        case VQ_WTEXT: {
            std::vector<uint8_t> bytes = m.elements.empty()
                                             ? std::vector<uint8_t>(m.value.begin(), m.value.end())
                                             : m.elements;
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
                if (!c) break;
                value += c;
            }
            break;
        }
        case VQ_BRANCH: {
            std::string line = std::to_string(m.children.size());
            for (const Model& c : m.children) {
                if (line.size() > 8065) break;
                line += printed(" %i %i", c.key, c.kind & 0xFF);
            }
            value = os::utf8ToUtf16(line);
            break;
        }
        default:
            return;
    }
    out.push_back({sectionOf(names), keyOf(names), value});
}

std::vector<Entry> iniEntries(const Model& root) {
    std::vector<std::string> names{levelName(root.key, root.key)};
    std::vector<Entry> out;
    iniEntries(root, names, out);
    return out;
}

std::string fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A plain ini file: "[section]" lines and "key=value" lines, first match wins.
class IniText {
public:
    static IniText Parse(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string text;
        if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
            for (size_t i = 2; i + 1 < bytes.size(); i += 2)
                text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            text = os::utf8ToUtf16(bytes.substr(3));
        } else {
            text = os::cp1252ToUtf16(bytes);
        }
        IniText ini;
        std::string section;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos) end = text.size();
            std::u16string line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == u'\r') line.pop_back();
            if (line.size() > 1 && line[0] == u'[' && line.back() == u']') {
                section = os::utf16ToUtf8(line.substr(1, line.size() - 2));
                continue;
            }
            const size_t eq = line.find(u'=');
            if (eq == std::u16string::npos) continue;
            const std::string key = os::utf16ToUtf8(line.substr(0, eq));
            ini.entries.emplace(fold(section) + "\n" + fold(key), line.substr(eq + 1));
            ini.order.push_back({section, key, line.substr(eq + 1)});
        }
        return ini;
    }
    void Write(const std::string& file) const {
        std::string text;
        std::string section = "\x01";
        for (const Entry& e : order) {
            if (e.section != section) text += "[" + (section = e.section) + "]\r\n";
            text += e.key + "=" + os::utf16ToCp1252(e.value) + "\r\n";
        }
        std::ofstream(file, std::ios::binary) << text;
    }
    const std::u16string* Find(const std::string& section, const std::string& key) const {
        auto it = entries.find(fold(section) + "\n" + fold(key));
        return it == entries.end() ? nullptr : &it->second;
    }

    std::multimap<std::string, std::u16string> entries;
    std::vector<Entry> order;
};

// Reads the entries back as the format says, into a model.
class IniReader {
public:
    explicit IniReader(const IniText& ini) : m_ini(ini) {}

    void Read(Model& root) {
        std::vector<std::string> names{levelName(root.key, root.key)};
        Node(root, VQ_BRANCH, names);
    }

private:
    void Node(Model& m, int32_t kind, std::vector<std::string>& names) {
        if (names.size() - 1 > 10) return;
        const std::u16string* found = m_ini.Find(sectionOf(names), keyOf(names));
        if (!found || found->empty()) return;
        const std::string text = os::utf16ToCp1252(*found);
        m.value = {};
        switch (kind) {
            case VQ_INT: {
                int32_t v = 0;
                std::sscanf(text.c_str(), "%i", &v);
                m.kind = VQ_INT;
                std::memcpy(m.value.data(), &v, 4);
                return;
            }
            case VQ_DOUBLE: {
                double v = 0;
                std::sscanf(text.c_str(), "%lf", &v);
                m.kind = VQ_DOUBLE;
                std::memcpy(m.value.data(), &v, 8);
                return;
            }
            case VQ_PAIR: {
                float v[2] = {};
                std::sscanf(text.c_str(), "%f,%f", &v[0], &v[1]);
                m.kind = VQ_PAIR;
                std::memcpy(m.value.data(), v, 8);
                return;
            }
            case VQ_TEXT:
                m.kind = VQ_TEXT;
                if (text.size() + 1 <= 8) {
                    std::memcpy(m.value.data(), text.data(), text.size());
                } else {
                    m.kind |= VQ_BLOCK_FLAG;
                    m.count = int32_t(text.size() + 1);
                    m.elements.assign(text.begin(), text.end());
                    m.elements.push_back(0);
                    m.block = &m;
                }
                return;
            case VQ_WTEXT:
                m.kind = VQ_WTEXT;
                if (found->size() + 1 <= 4) {
                    std::memcpy(m.value.data(), found->data(), 2 * found->size());
                } else {
                    m.kind |= VQ_BLOCK_FLAG;
                    m.count = int32_t(found->size() + 1);
                    for (char16_t c : *found) {
                        m.elements.push_back(uint8_t(c));
                        m.elements.push_back(uint8_t(c >> 8));
                    }
                    m.elements.push_back(0);
                    m.elements.push_back(0);
                    m.block = &m;
                }
                return;
            case VQ_BRANCH: {
                std::istringstream line(text);
                int32_t count = 0;
                line >> count;
                m.kind = VQ_BRANCH | VQ_BLOCK_FLAG;
                m.count = count;
                m.block = &m;
                m.children.assign(size_t(count), Model{});
                for (Model& c : m.children) {
                    int32_t kindByte = 0;
                    line >> c.key >> kindByte;
                    c.kind = kindByte;
                }
                for (size_t i = 0; i < m.children.size(); ++i) {
                    names.push_back(levelName(m.children[i].key, int32_t(i)));
                    Node(m.children[i], m.children[i].kind, names);
                    names.pop_back();
                }
                return;
            }
            default:
                return;
        }
    }

    const IniText& m_ini;
};

class TreeFormats : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        file = ScratchFile("kestrola-formats");
        iniFile = file + ".ini";
        os::clearIniCacheForTests();
    }
    void TearDown() override {
        std::remove(file.c_str());
        std::remove(iniFile.c_str());
        TreeTest::TearDown();
    }

    std::vector<uint8_t> WrittenBytes(const CVQVar& path) {
        FILE* f = std::fopen(file.c_str(), "wb");
        path.Call(0, nullptr, 0, VQT_WRITE_FILE, f);
        std::fclose(f);
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }

    void ReadBytes(const CVQVar& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        FILE* f = std::fopen(file.c_str(), "rb");
        std::fseek(f, 56, SEEK_SET);
        path.Call(0, nullptr, 0, VQT_READ_FILE, f);
        std::fclose(f);
    }

    void WriteIni(const CVQVar& path, const CVQVar* only = nullptr) {
        const std::u16string name = os::utf8ToUtf16(iniFile);
        path.m_pTree->TreeCall(&path, VQT_WRITE_INI, const_cast<char16_t*>(name.c_str()), nullptr,
                               const_cast<CVQVar*>(only));
    }

    void ReadIni(const CVQVar& path) {
        os::clearIniCacheForTests();
        const std::u16string name = os::utf8ToUtf16(iniFile);
        path.Call(0, nullptr, 0, VQT_READ_INI, const_cast<char16_t*>(name.c_str()));
    }

    std::string file, iniFile;
};

TEST_F(TreeFormats, BinaryWriterWritesWhatTheFormatSays) {
    BuildSampleTree(root["Params"]["sample"]);
    const CVQVar path = root["Params"]["sample"];
    EXPECT_EQ(WrittenBytes(path), BinaryWriter().Write(path, modelOf(path)));
}

TEST_F(TreeFormats, BinaryFilesReadBackAsTheFormatSays) {
    BuildSampleTree(root["s"]);
    Model expected = modelOf(root["s"]);
    emptyTemps(expected);
    const int32_t target = Key("t");
    expected.key = target;
    expected.stamp = 0;  // the target's stamp is renewed by the read
    // the second reader takes back what the tree wrote
    Model second;
    ASSERT_TRUE(BinaryReader(WrittenBytes(root["s"])).Read(second, target));
    second.stamp = 0;
    EXPECT_EQ(describe(second), describe(expected));
    // the tree takes back what the second writer wrote
    ReadBytes(root["t"], BinaryWriter().Write(root["s"], modelOf(root["s"])));
    Model back = modelOf(root["t"]);
    back.stamp = 0;
    EXPECT_EQ(describe(back), describe(expected));
    EXPECT_EQ(Corruptions(), 0);
}

// What one side writes the other must read: nesting the reader refuses is never written.
TEST_F(TreeFormats, WriterAndReaderTakeTheSameNesting) {
    for (int32_t levels : {64, 65}) {
        SCOPED_TRACE(levels);
        // each level a copy of the one below, so the chain grows beyond the path length
        const CVQVar chain = root["chain"];
        chain[4096] = 1;
        for (int32_t i = 1; i <= levels; ++i) chain[4096 + i]["c"].CopyFrom(chain[4096 + i - 1]);
        const int32_t errors = TreeCounters().nWriteErrors;
        const std::vector<uint8_t> bytes = WrittenBytes(chain[4096 + levels]);
        root["back"].Remove(0);
        ReadBytes(root["back"], bytes);
        if (levels == 64) {
            EXPECT_EQ(Corruptions(), 0);
            CVQVar leaf = root["back"];
            for (int i = 0; i < 11; ++i) leaf = leaf["c"];
            EXPECT_TRUE(leaf.Exists());
        } else {
            EXPECT_TRUE(bytes.empty());  // not even the path record
            EXPECT_EQ(TreeCounters().nWriteErrors, errors + 1);
        }
        root["chain"].Remove(0);
    }
}

TEST_F(TreeFormats, TempRootIsWrittenAndReadAsItsRecord) {
    root["x"]["Temp"]["y"] = 1;
    ReadBytes(root["t"], WrittenBytes(root["x"]["Temp"]));
    EXPECT_EQ(Corruptions(), 0);
    EXPECT_TRUE(root["t"].Exists());
    EXPECT_EQ(root["t"].GetKind(), 0);
}

TEST_F(TreeFormats, IniWriterWritesWhatTheFormatSays) {
    BuildSampleTree(root["Setup"]);
    root["Setup"]["Names"][4097] = 0.1;
    const CVQVar setup = root["Setup"];
    const std::vector<Entry> expected = iniEntries(modelOf(setup));
    VQIniEntries collected;
    setup.m_pTree->TreeCall(&setup, VQT_WRITE_INI, nullptr, &collected, nullptr);
    std::vector<Entry> entries;
    for (const VQIniEntry& e : collected)
        entries.push_back({os::utf16ToUtf8(e.section), os::utf16ToUtf8(e.key), e.value});
    EXPECT_EQ(entries, expected);
    // and in the file, entry for entry
    WriteIni(setup);
    const IniText text = IniText::Parse(iniFile);
    for (const Entry& e : expected) {
        const std::u16string* value = text.Find(e.section, e.key);
        ASSERT_TRUE(value) << e.section << " " << e.key;
        EXPECT_EQ(*value, e.value) << e.section << " " << e.key;
    }
}

TEST_F(TreeFormats, IniFilesReadBackAsTheFormatSays) {
    BuildSampleTree(root["Setup"]);
    WriteIni(root["Setup"]);
    Model expected{VQ_BRANCH | VQ_BLOCK_FLAG, 0, Key("Setup")};
    IniReader(IniText::Parse(iniFile)).Read(expected);
    root["Setup"].Remove(0);
    ReadIni(root["Setup"]);
    EXPECT_EQ(describe(modelOf(root["Setup"]), false), describe(expected, false));
}

// Children listed in a branch line keep their kind even without an entry of their own.
TEST_F(TreeFormats, IniChildrenWithoutEntriesKeepTheirKinds) {
    const std::string setup = std::to_string(Key("Setup"));
    const std::string f = std::to_string(Key("f")), i = std::to_string(Key("i"));
    IniText text;
    const std::string line = "3 " + f + " 6 " + i + " 4 " + std::to_string(Key("t")) + " 7";
    text.order = {{"Common", setup + "[" + setup + "]", os::utf8ToUtf16(line)}};
    text.Write(iniFile);
    Model expected{VQ_BRANCH | VQ_BLOCK_FLAG, 0, Key("Setup")};
    IniReader(IniText::Parse(iniFile)).Read(expected);
    ReadIni(root["Setup"]);
    EXPECT_EQ(describe(modelOf(root["Setup"]), false), describe(expected, false));
    EXPECT_EQ(root["Setup"]["f"].GetKind(), VQ_FLOAT);
    EXPECT_EQ(root["Setup"]["i"].GetKind(), VQ_INT);
    EXPECT_EQ(root["Setup"]["i"].Get(-1), 0);
    EXPECT_EQ(root["Setup"]["f"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 0);
    // a kind byte beyond the kinds would give a record no binary reader takes: empty instead
    text.order = {{"Common", setup + "[" + setup + "]", os::utf8ToUtf16("1 " + f + " 12")}};
    text.Write(iniFile);
    ReadIni(root["Setup"]);
    EXPECT_EQ(root["Setup"]["f"].GetKind(), VQ_EMPTY);
    ReadBytes(root["back"], WrittenBytes(root["Setup"]));
    EXPECT_EQ(Corruptions(), 0);
}

// Integers read as "%i" reads them.
TEST_F(TreeFormats, IniIntegersReadAsPercentI) {
    const std::string setup = std::to_string(Key("Setup"));
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"-12", -12},   {"0x1F", 31},       {"017", 15}, {"  42 rest", 42},
                 {"-0x10", -16}, {"4294967295", -1}, {"text", 0}};
    std::string line = std::to_string(std::size(cases));
    IniText text;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const std::string key = std::to_string(5000 + n);
        line += " " + key + " 4";
        text.order.push_back({"Common", setup + "[" + key + "]", os::utf8ToUtf16(cases[n].text)});
    }
    text.order.push_back({"Common", setup + "[" + setup + "]", os::utf8ToUtf16(line)});
    text.Write(iniFile);
    ReadIni(root["Setup"]);
    for (size_t n = 0; n < std::size(cases); ++n) {
        int32_t expected = 0;
        std::sscanf(cases[n].text, "%i", &expected);
        if (std::string(cases[n].text) == "4294967295") expected = -1;  // beyond 32 bits: low bits
        EXPECT_EQ(expected, cases[n].value) << cases[n].text;
        EXPECT_EQ(root["Setup"][int32_t(5000 + n)].Get(7), cases[n].value) << cases[n].text;
    }
}

// The second path of operation 31 names the one node to write.
TEST_F(TreeFormats, IniWritesOnlyTheNamedNode) {
    root["m"]["a"] = 1;
    root["m"]["b"] = 2;
    root["elsewhere"] = 3;
    CVQTree other;
    other.Root()["m"]["a"] = 4;
    auto written = [&](const CVQVar* only) {
        VQIniEntries entries;
        const CVQVar m = root["m"];
        m.m_pTree->TreeCall(&m, VQT_WRITE_INI, nullptr, &entries, const_cast<CVQVar*>(only));
        return entries.size();
    };
    const CVQVar inside = root["m"]["b"], nothing = root["m"]["zzz"];
    const CVQVar outside = root["elsewhere"], otherTree = other.Root()["m"]["a"];
    EXPECT_EQ(written(&inside), 1u);
    EXPECT_EQ(written(&nothing), 3u);  // names no node: every entry
    EXPECT_EQ(written(&outside), 0u);
    EXPECT_EQ(written(&otherTree), 0u);
}

}  // namespace
