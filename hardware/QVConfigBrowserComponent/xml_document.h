#pragma once
// The small part of libxml2 the browser uses: documents that free
// themselves, element and attribute helpers in UTF-16, and a save that
// replaces the file atomically.

#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kestrola::browser {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDocument NewXmlDocument();
// Parsed without network access or entity expansion; null when unreadable.
XmlDocument ReadXmlDocument(const std::filesystem::path& file);
// A new element `name` appended to `parent` (the document element when
// `parent` is null); null when `name` is not a valid XML name.
xmlNode* AppendXmlElement(xmlDoc* doc, xmlNode* parent, const std::u16string& name);
bool SetXmlAttribute(xmlNode* element, const std::u16string& name, const std::u16string& value);
// Whether XML 1.0 can carry `text`: no control character but tab and the line
// ends, no lone surrogate, no U+FFFE or U+FFFF. libxml2 writes such text as it
// is, and then no reader takes the file.
bool XmlCanCarry(const std::u16string& text);
std::u16string XmlNodeName(const xmlNode* node);
std::u16string XmlAttributeText(const xmlAttr* attribute);
// The first element child of `node` (a document or an element), or null.
xmlNode* FirstXmlElement(xmlNode* node);
xmlNode* NextXmlElement(xmlNode* node);
// UTF-8 without a declaration or layout text, written to a temporary file
// and renamed.
bool SaveXmlDocument(xmlDoc* doc, const std::filesystem::path& file);

}  // namespace kestrola::browser
