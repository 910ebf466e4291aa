// The configuration tree as XML: one element per node (its escaped name),
// one attribute per value, below the document element "TarvekUlmen".

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/xml_document.h"
#include "hardware/QVConfigBrowserComponent/xml_names.h"
#include "platform/os/text.h"

namespace kestrola::browser {

namespace {

// Saves the node tree below m_Root to an XML file and rebuilds it from such a file. The root node
// is the only child written below the document element, so loading accepts whatever the document
// element is called and takes its first child element as the root. Both directions go depth first,
// a node's values before its children, and names are escaped on the way out and unescaped on the
// way in.
constexpr char16_t kDocumentElement[] = u"TarvekUlmen";

void appendNodeElement(xmlDoc* doc, xmlNode* parent, CQVBrowserNode* node, CQVLogger& log) {
    if (!node) return;
    const std::u16string name = EscapeXmlName(node->Name());
    if (name != node->Name() && node->Name().find(u' ') != std::u16string::npos)
        log.Log(3400, "XML node converted WHITESPACE\n");
    if (node->Name().find(u'+') != std::u16string::npos) log.Log(3400, "XML node converted + sign\n");
    xmlNode* element = AppendXmlElement(doc, parent, name);
    if (!element) {
        log.Log(3400, "Could not create node:  %s\n", os::utf16ToUtf8(name).c_str());
        return;
    }
    com::Variant value;
    // A value XML cannot carry is left out like any attribute that cannot be set.
    for (std::u16string valueName = node->GetFirstValue(&value); !valueName.empty();
         valueName = node->GetNextValue(&value)) {
        const std::u16string text = VariantText(value);
        if (XmlCanCarry(text)) SetXmlAttribute(element, EscapeXmlName(valueName), text);
    }
    // The next calls are given no position, so the node itself keeps it. The recursion works on
    // the child, which leaves this node's own walk where it stood.
    for (CQVBrowserNode* child = node->GetFirstChild(); child; child = node->GetNextChild())
        appendNodeElement(doc, element, child, log);
}

void readElementAttributes(xmlNode* element, CQVBrowserNode* node) {
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
        node->AddValue(UnescapeXmlName(os::utf8ToUtf16(reinterpret_cast<const char*>(attribute->name))),
                       com::Variant(XmlAttributeText(attribute)));
}

}  // namespace

// Element children only: text and comments between them carry nothing. The
// parser limits the depth, so the recursion is bounded.
void CQVBrowser::readElementChildren(xmlNode* element, CQVBrowserNode* parent) {
    for (xmlNode* child = FirstXmlElement(element); child; child = NextXmlElement(child)) {
        // The file holds no node kind, so the kind is worked out from the parent, which must
        // already be in the tree.
        CQVBrowserNode* node =
            parent->AddChild(newNode(UnescapeXmlName(XmlNodeName(child)), childKindOf(parent)));
        readElementAttributes(child, node);
        readElementChildren(child, node);
    }
}

bool CQVBrowser::WriteToFile(const std::filesystem::path& file) {
    XmlDocument doc = NewXmlDocument();
    if (!doc) return false;
    xmlNode* top = AppendXmlElement(doc.get(), nullptr, kDocumentElement);
    appendNodeElement(doc.get(), top, m_Root.get(), m_Log);
    if (SaveXmlDocument(doc.get(), file)) return true;
    m_Log.Log(3400, "Could not save XML file!\n");
    return false;
}

bool CQVBrowser::LoadFromFile(const std::filesystem::path& file) {
    XmlDocument doc = ReadXmlDocument(file);
    xmlNode* top = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!top) {
        m_Log.Log(3400, "Load xml file failed\n");
        return false;
    }
    // The old tree goes only now, when the file has been parsed and has a document element, so the
    // failure above leaves it in place.
    Unload();
    clearLists();
    m_Root = std::make_unique<CQVBrowserNode>(u"QVConfigBrowser", NodeKind::plain);
    xmlNode* rootElement = FirstXmlElement(top);
    // An empty document element still counts as loaded: the new root stays without values or
    // children.
    if (!rootElement) return true;
    readElementAttributes(rootElement, m_Root.get());
    readElementChildren(rootElement, m_Root.get());
    return true;
}

}  // namespace kestrola::browser
