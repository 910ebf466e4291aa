// CXYStageDatabase: the stylesheet transform of "xydb.xml" into the stage
// and plate names, and the records read from the file.

#include "hardware/QVDeviceConfig/xy_stage_database.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

constexpr int kParseOptions =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct StylesheetFree {
    void operator()(xsltStylesheetPtr sheet) const { xsltFreeStylesheet(sheet); }
};

struct ContextFree {
    void operator()(xsltTransformContextPtr context) const { xsltFreeTransformContext(context); }
};

namespace fs = std::filesystem;

// The folders the stylesheet being loaded on this thread may read from: the
// database's own (that of the file and that of the stylesheet). Null while
// no database loads here.
thread_local const std::vector<fs::path>* t_readableFolders = nullptr;

class ReadableFolders {
public:
    explicit ReadableFolders(std::initializer_list<fs::path> files) {
        for (const fs::path& file : files) {
            std::error_code error;
            m_Folders.push_back(
                fs::weakly_canonical(fs::absolute(file, error).parent_path(), error));
        }
        t_readableFolders = &m_Folders;
    }
    ~ReadableFolders() { t_readableFolders = nullptr; }
    ReadableFolders(const ReadableFolders&) = delete;
    ReadableFolders& operator=(const ReadableFolders&) = delete;

private:
    std::vector<fs::path> m_Folders;
};

bool IsBelow(const fs::path& folder, const fs::path& file) {
    const fs::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Whether `path`, its links resolved, lies in one of the database's folders.
bool InsideDatabase(const std::vector<fs::path>& folders, const fs::path& path) {
    std::error_code error;
    const fs::path file = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) return false;
    for (const fs::path& folder : folders)
        if (IsBelow(folder, file)) return true;
    return false;
}

// libxslt's check for a local read (document(), xsl:include, xsl:import); it
// gives the path of the file's URL.
int ReadInsideDatabase(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* path) {
    const std::vector<fs::path>* folders = t_readableFolders;
    if (!folders) return 1;  // not a database load: libxslt's own default
    return path && InsideDatabase(*folders, path) ? 1 : 0;
}

// A URL libxml2 is asked to load names a file of the database's folder: a
// local file URL or a plain path, checked with its escapes undone and, when
// a file of that name exists, as written (the loader tries both).
bool UrlInsideDatabase(const std::vector<fs::path>& folders, const char* url) {
    if (!url) return false;
    xmlURIPtr uri = xmlParseURI(url);
    if (!uri) return InsideDatabase(folders, url);  // not a URL (a space in a path)
    const bool local = !uri->scheme || std::strcmp(uri->scheme, "file") == 0;
    const bool here = !uri->server || !*uri->server || std::strcmp(uri->server, "localhost") == 0;
    bool inside = local && here && uri->path && InsideDatabase(folders, uri->path);
    std::error_code error;
    if (inside && !uri->scheme && fs::exists(url, error)) inside = InsideDatabase(folders, url);
    xmlFreeURI(uri);
    return inside;
}

xmlExternalEntityLoader g_defaultEntityLoader = nullptr;

// Every file libxml2 loads while a database loads on this thread (the two
// files, the documents of document() and xsl:include, and the external
// entities and DTDs they name) must lie in the database's folder.
xmlParserInputPtr LoadInsideDatabase(const char* url, const char* id, xmlParserCtxtPtr context) {
    const std::vector<fs::path>* folders = t_readableFolders;
    if (folders && !UrlInsideDatabase(*folders, url)) return nullptr;
    return g_defaultEntityLoader(url, id, context);
}

// A stylesheet is a program from a file: it writes nothing, makes no folder,
// reaches no network and reads only the database's folder. The same
// preferences are libxslt's default, because xsl:include and xsl:import are
// read while the stylesheet is parsed, before a transform context exists;
// the entity loader holds the documents those read to the same folder.
xsltSecurityPrefsPtr DatabaseSecurity() {
    static const xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr made = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(made, XSLT_SECPREF_READ_FILE, ReadInsideDatabase);
        for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(made, option, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(made);
        g_defaultEntityLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(LoadInsideDatabase);
        return made;
    }();
    return prefs;
}

bool Named(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* NextElement(const xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

// The element's text content.
std::u16string TextOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::u16string text = content ? os::utf8ToUtf16(reinterpret_cast<const char*>(content)) : u"";
    xmlFree(content);
    return text;
}

const xmlNode* Child(const xmlNode* node, const char* name) {
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (Named(child, name)) return child;
    return nullptr;
}

// The children of the structured elements go through the variant
// conversion (" 7.6 " is 8, "(0.5)" is -0.5); a child that is missing or no
// number leaves 0.
int32_t IntegerChild(const xmlNode* node, const char* name) {
    const xmlNode* child = Child(node, name);
    int32_t value = 0;
    if (child) kestrola::com::Variant(TextOf(child)).toInt32(&value);
    return value;
}

double NumberChild(const xmlNode* node, const char* name) {
    const xmlNode* child = Child(node, name);
    double value = 0;
    if (child) kestrola::com::Variant(TextOf(child)).toDouble(&value);
    return value;
}

// Every element named `kind` in document order; stops when `visit` answers true.
bool VisitAll(const xmlNode* node, const char* kind,
              const std::function<bool(const xmlNode*)>& visit) {
    for (; node; node = node->next) {
        if (Named(node, kind) && visit(node)) return true;
        if (VisitAll(node->children, kind, visit)) return true;
    }
    return false;
}

// The first `kind` element whose first child is "token" with that value.
const xmlNode* FindEntry(xmlDocPtr doc, const char* kind, int32_t token) {
    const xmlNode* found = nullptr;
    if (!doc) return nullptr;
    VisitAll(xmlDocGetRootElement(doc), kind, [&](const xmlNode* node) {
        const xmlNode* first = NextElement(node->children);
        if (!Named(first, "token") || QVLeadingInteger(TextOf(first)) != token) return false;
        found = node;
        return true;
    });
    return found;
}

}  // namespace

struct CXYStageDatabase::Document {
    DocPtr xml;
};

CXYStageDatabase::CXYStageDatabase()
    : m_StageCursor(m_Stages.end()), m_PlateCursor(m_Plates.end()) {}
CXYStageDatabase::~CXYStageDatabase() = default;

std::filesystem::path CXYStageDatabase::DefaultXmlPath() {
    return QVComponentsDatabasePath(u"Accessories/xy stage/xydb.xml");
}

std::filesystem::path CXYStageDatabase::DefaultStylesheetPath() {
    return QVComponentsDatabasePath(u"Accessories/xy stage/xydb.xsl");
}

bool CXYStageDatabase::LoadFile(const std::filesystem::path& xml,
                                const std::filesystem::path& stylesheet) {
    m_Stages.clear();
    m_Plates.clear();
    m_StageCursor = m_Stages.end();
    m_PlateCursor = m_Plates.end();
    m_Document.reset();

    const xsltSecurityPrefsPtr security = DatabaseSecurity();
    const ReadableFolders readable{xml, stylesheet};
    xmlDocPtr sheetDoc = xmlReadFile(stylesheet.c_str(), nullptr, kParseOptions);
    if (!sheetDoc) return false;
    // The stylesheet owns its document from here on.
    std::unique_ptr<xsltStylesheet, StylesheetFree> sheet(xsltParseStylesheetDoc(sheetDoc));
    if (!sheet) {
        xmlFreeDoc(sheetDoc);
        return false;
    }
    DocPtr source(xmlReadFile(xml.c_str(), nullptr, kParseOptions));
    if (!source) return false;
    std::unique_ptr<xsltTransformContext, ContextFree> context(
        xsltNewTransformContext(sheet.get(), source.get()));
    if (!context || xsltSetCtxtSecurityPrefs(security, context.get()) != 0) return false;
    DocPtr result(xsltApplyStylesheetUser(sheet.get(), source.get(), nullptr, nullptr, nullptr,
                                          context.get()));
    // A refused read or write is an error of the transform: nothing is taken.
    if (!result || context->state != XSLT_STATE_OK) return false;

    VisitAll(xmlDocGetRootElement(result.get()), "p", [&](const xmlNode* p) {
        const xmlNode* heading = NextElement(p->children);
        if (!heading) return false;
        const std::u16string section = TextOf(heading);
        Names* names = section == u"stages"   ? &m_Stages
                       : section == u"plates" ? &m_Plates
                                              : nullptr;
        if (!names) return false;
        for (const xmlNode* token = NextElement(heading->next); token;) {
            const xmlNode* name = NextElement(token->next);
            if (!name) break;
            names->emplace(QVLeadingInteger(TextOf(token)), TextOf(name));  // first name kept
            token = NextElement(name->next);
        }
        return false;
    });
    m_Document = std::make_unique<Document>();
    m_Document->xml = std::move(source);
    return true;
}

int32_t CXYStageDatabase::Step(const Names& names, Names::const_iterator& cursor, bool first,
                               std::u16string* name) {
    if (first)
        cursor = names.begin();
    else if (cursor != names.end())
        ++cursor;
    if (cursor == names.end()) return -1;
    if (name) *name = cursor->second;
    return cursor->first;
}

int32_t CXYStageDatabase::GetFirstStageEntry(std::u16string* name) {
    return Step(m_Stages, m_StageCursor, true, name);
}
int32_t CXYStageDatabase::GetNextStageEntry(std::u16string* name) {
    return Step(m_Stages, m_StageCursor, false, name);
}
int32_t CXYStageDatabase::GetFirstPlateEntry(std::u16string* name) {
    return Step(m_Plates, m_PlateCursor, true, name);
}
int32_t CXYStageDatabase::GetNextPlateEntry(std::u16string* name) {
    return Step(m_Plates, m_PlateCursor, false, name);
}

std::optional<XYStageRecord> CXYStageDatabase::FindStageInfo(int32_t token) const {
    const xmlNode* stage = FindEntry(m_Document ? m_Document->xml.get() : nullptr, "stage", token);
    if (!stage) return std::nullopt;
    XYStageRecord record;
    for (const xmlNode* field = NextElement(stage->children); field;
         field = NextElement(field->next)) {
        if (Named(field, "sname")) {
            record.name = TextOf(field);
        } else if (Named(field, "calibration")) {
            record.calibrationType = QVLeadingInteger(TextOf(field));
        } else if (Named(field, "steps_per_inch")) {
            record.stepsPerInch = QVLeadingInteger(TextOf(field));
        } else if (Named(field, "speed")) {
            record.minSpeed = IntegerChild(field, "min");
            record.maxSpeed = IntegerChild(field, "max");
            record.rampTime = IntegerChild(field, "ramp_time");
        } else if (Named(field, "dev_num")) {
            record.xDeviceNumber = IntegerChild(field, "x");
            record.yDeviceNumber = IntegerChild(field, "y");
        } else if (Named(field, "home")) {
            record.homeX = NumberChild(field, "x");
            record.homeY = NumberChild(field, "y");
        }
    }
    return record;
}

std::optional<XYPlateRecord> CXYStageDatabase::FindPlateInfo(int32_t token) const {
    const xmlNode* plate = FindEntry(m_Document ? m_Document->xml.get() : nullptr, "plate", token);
    if (!plate) return std::nullopt;
    XYPlateRecord record;
    for (const xmlNode* field = NextElement(plate->children); field;
         field = NextElement(field->next)) {
        if (Named(field, "pname")) {
            record.name = TextOf(field);
        } else if (Named(field, "positions")) {
            record.columnCount = IntegerChild(field, "x");
            record.rowCount = IntegerChild(field, "y");
        } else if (Named(field, "origin")) {
            record.originX = NumberChild(field, "x");
            record.originY = NumberChild(field, "y");
        } else if (Named(field, "size")) {
            record.sizeX = NumberChild(field, "x");
            record.sizeY = NumberChild(field, "y");
        }
    }
    return record;
}
