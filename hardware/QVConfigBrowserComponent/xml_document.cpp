#include "hardware/QVConfigBrowserComponent/xml_document.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include "platform/os/files.h"
#include "platform/os/text.h"

namespace kestrola::browser {

namespace {

const xmlChar* utf8(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::u16string wide(const xmlChar* text) {
    return text ? os::utf8ToUtf16(reinterpret_cast<const char*>(text)) : std::u16string();
}

}  // namespace

XmlDocument NewXmlDocument() {
    return XmlDocument(xmlNewDoc(BAD_CAST "1.0"));
}

XmlDocument ReadXmlDocument(const std::filesystem::path& file) {
    return XmlDocument(
        xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

xmlNode* AppendXmlElement(xmlDoc* doc, xmlNode* parent, const std::u16string& name) {
    const std::string text = os::utf16ToUtf8(name);
    if (xmlValidateName(utf8(text), 0) != 0) return nullptr;
    xmlNode* element = xmlNewDocNode(doc, nullptr, utf8(text), nullptr);
    if (!element) return nullptr;
    if (parent) return xmlAddChild(parent, element);
    xmlDocSetRootElement(doc, element);
    return element;
}

bool SetXmlAttribute(xmlNode* element, const std::u16string& name, const std::u16string& value) {
    const std::string key = os::utf16ToUtf8(name);
    if (xmlValidateName(utf8(key), 0) != 0) return false;
    return xmlSetProp(element, utf8(key), utf8(os::utf16ToUtf8(value))) != nullptr;
}

bool XmlCanCarry(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
        if (c == 0xFFFE || c == 0xFFFF || (c >= 0xDC00 && c <= 0xDFFF)) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

std::u16string XmlNodeName(const xmlNode* node) {
    return wide(node->name);
}

std::u16string XmlAttributeText(const xmlAttr* attribute) {
    xmlChar* text = xmlNodeListGetString(attribute->doc, attribute->children, 1);
    std::u16string value = wide(text);
    xmlFree(text);
    return value;
}

xmlNode* FirstXmlElement(xmlNode* node) {
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
}

xmlNode* NextXmlElement(xmlNode* node) {
    for (xmlNode* sibling = node->next; sibling; sibling = sibling->next)
        if (sibling->type == XML_ELEMENT_NODE) return sibling;
    return nullptr;
}

// The document's elements as they stand, in UTF-8: no XML declaration is
// put in front of them and no layout text between them.
bool SaveXmlDocument(xmlDoc* doc, const std::filesystem::path& file) {
    xmlBuffer* buffer = xmlBufferCreate();
    if (!buffer) return false;
    xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
    bool saved = save && xmlSaveDoc(save, doc) >= 0;
    if (save) saved = xmlSaveClose(save) >= 0 && saved;
    const std::string text = saved ? std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                                 static_cast<size_t>(xmlBufferLength(buffer)))
                                   : std::string();
    xmlBufferFree(buffer);
    return saved && os::replaceFileAtomically(file, text).ok();
}

}  // namespace kestrola::browser
