/*
 * Builds the content of the installed-components dialog and runs the whole display sequence around
 * it. The engine loads, stages its support material, and then has the dialog object read
 * Components.xml into two sorted lists. Those lists feed both the tables on screen and the saved
 * text file. The dialog window reaches back only through the request's act callback, which saves
 * the inventory or packs the staged material.
 */
#include "hardware/QVConfigBrowserComponent/installed_components.h"

#include <algorithm>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/xml_document.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/case_compare.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace kestrola::browser {

namespace {

// upper_bound places a new row after the rows with an equal name, so duplicates are kept and stay
// in document order: with "abc" present, "ABC" lands behind it.
void insertSorted(std::vector<InstalledComponentRow>& rows, InstalledComponentRow row) {
    const auto at = std::upper_bound(rows.begin(), rows.end(), row, [](const auto& a, const auto& b) {
        return os::compareNoCase(a.name, b.name) < 0;
    });
    rows.insert(at, std::move(row));
}

// The first three attributes, by position: name, version, date.
InstalledComponentRow rowOf(xmlNode* element) {
    InstalledComponentRow row;
    std::u16string* columns[] = {&row.name, &row.version, &row.date};
    size_t column = 0;
    // Attribute names are not looked at, so the order in the XML decides the column. An element
    // with two attributes leaves the date empty, and a fourth is ignored.
    for (xmlAttr* attribute = element->properties; attribute && column < 3;
         attribute = attribute->next)
        *columns[column++] = XmlAttributeText(attribute);
    return row;
}

QVDialogTable tableOf(const std::vector<InstalledComponentRow>& rows) {
    QVDialogTable table;
    for (const InstalledComponentRow& row : rows) table.push_back({row.name, row.version, row.date});
    return table;
}

void appendRows(std::string& text, const std::vector<InstalledComponentRow>& rows) {
    for (const InstalledComponentRow& row : rows)
        text += "File Name: " + os::utf16ToCp1252(row.name) + "\r\nVersion:   " +
                os::utf16ToCp1252(row.version) + "\r\nDate:      " + os::utf16ToCp1252(row.date) +
                "\r\n\r\n";
}

}  // namespace

// Both lists are emptied first, so a repeated call does not add rows twice and a failed one leaves
// them empty.
bool CInstalledComponentsDlg::FillFromComponentsXml() {
    m_Components.clear();
    m_ThirdParty.clear();
    XmlDocument doc = ReadXmlDocument(m_ComponentsXml);
    xmlNode* top = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNode* entry = FirstXmlElement(top);
    // Covers an unreadable document, a missing root and a root without child elements alike.
    if (!entry) return false;
    insertSorted(m_Components, rowOf(entry));
    for (entry = NextXmlElement(entry); entry; entry = NextXmlElement(entry)) {
        const std::u16string name = XmlNodeName(entry);
        if (name == u"Component") insertSorted(m_Components, rowOf(entry));
        else if (name == u"Related-Component") insertSorted(m_ThirdParty, rowOf(entry));
    }
    return true;
}

bool CInstalledComponentsDlg::SaveToFile(const std::filesystem::path& file) const {
    // The whole text is put together in memory before the file is touched, so the target is
    // replaced in one step or reported as failed.
    std::string text = "Installed Pellwin Components\r\n";
    appendRows(text, m_Components);
    text += "\r\n\r\n\r\nInstalled Third Party Components\r\n";
    appendRows(text, m_ThirdParty);
    return os::replaceFileAtomically(file, text).ok();
}

std::u16string CInstalledComponentsDlg::ZipInfo(const std::u16string& folder) const {
    // A browser of its own packs what the shared staging folder holds.
    CQVBrowser packer;
    // A nonzero result means failure here, so the empty text is returned on true.
    if (packer.PackageSupportInfo(folder)) return {};
    const std::filesystem::path archive = os::mapPath(folder) / "qvsupportinfo.zip";
    return u"Support Info Zip File successfully created as:\n " + os::utf8ToUtf16(archive.string());
}

QVComponentDialogRequest CInstalledComponentsDlg::Request() const {
    QVComponentDialogRequest request;
    request.name = kInstalledComponentsDialog;
    request.tables[u"components"] = tableOf(m_Components);
    request.tables[u"thirdParty"] = tableOf(m_ThirdParty);
    request.texts[u"folder"] = os::utf8ToUtf16(os::homeFolder().string());
    // The callback captures this, so the dialog object must stay alive for as long as the request
    // can be used. The argument is a file path for SaveToFile and a folder for ZipInfo; an unknown
    // action gives an empty text.
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        if (action == u"SaveToFile") {
            // A file that cannot be written is said, not passed over in silence.
            if (!SaveToFile(std::filesystem::path(os::utf16ToUtf8(argument))))
                QVErrorPrompt().Ask({u"Unable to write to " + argument, u"QVConfigBrowserComponent",
                                     MB_OK | MB_ICONWARNING});
            return std::u16string();
        }
        if (action == u"ZipInfo") return ZipInfo(argument);
        return std::u16string();
    };
    return request;
}

void CQVBrowser::DisplayCurrentConfiguration() {
    // Loading comes first because the gathering steps work on the engine's state;
    // GatherRegistryInfo, for one, calls its WriteToFile. The gathering must be finished before
    // the dialog opens, since its ZipInfo action packs what has been staged by then.
    Load();
    GatherRegistryInfo();
    GatherCCDInfo();
    GatherDatabaseInfo();
    GatherLogInfo();
    GatherOriginInfo();
    GatherVersionInfo();
    CInstalledComponentsDlg dialog(m_ComponentsXml);
    if (dialog.FillFromComponentsXml())
        QVErrorPrompt().RunComponentDialog(dialog.Request());
    else
        QVErrorPrompt().Ask({u"Unable to read from Components.xml file", u"QVConfigBrowserComponent",
                             MB_OK | MB_ICONWARNING});
    // Reached on both branches, so the engine is unloaded even when Components.xml gave nothing to
    // show.
    Unload();
}

}  // namespace kestrola::browser
