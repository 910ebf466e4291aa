#pragma once
// The CCD detector component's windows: the configuration dialog ("CCD
// Simple Configuration Dialog") and the folder-browse edit it uses for the
// support files folder. GUI thread only; the component reaches them through
// the hardware prompt with its dialog's texts and an `act` that takes the
// edited fields back.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace kestrola::ui {

// An edit field with a browse button that opens the toolkit's folder
// chooser (at the installation's data folder while the field is empty); a
// chosen folder replaces the text unless it is longer than a stored path
// may be.
class FolderBrowseEdit : public QWidget {
public:
    explicit FolderBrowseEdit(QWidget* parent = nullptr);
    void setBrowseTitle(const std::u16string& title) { m_Title = title; }
    void setText(const std::u16string& text);
    std::u16string text() const;
    QLineEdit* edit() const { return m_Edit; }
    // Opens the chooser now (the button's click).
    void browse();
    // True while the chooser that browse() opened is shown.
    bool isBrowsing() const { return m_Browsing; }
    // Told after a chosen folder replaced the text (not on Cancel, nor for
    // a folder too long to keep): the owner's click notice.
    void setOnChosen(std::function<void()> onChosen) { m_OnChosen = std::move(onChosen); }

private:
    QLineEdit* m_Edit;
    QToolButton* m_Button;
    std::u16string m_Title = u"Please select a destination folder";
    bool m_Browsing = false;
    std::function<void()> m_OnChosen;
    static constexpr size_t kPathLimit = 260;
};

struct CcdConfigurationContent {
    std::map<std::u16string, std::u16string> texts;
    // "field" with "<name>=<text>" for every field, then "OK": a non-empty
    // answer names a field that does not read back, and the window stays open.
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
};

// Modal; 1 (OK) or 2 (Cancel). "&Set Address" asks `act` for "SetAddress";
// an answer "1" (the address was changed) disables the button.
int32_t RunCcdConfiguration(const CcdConfigurationContent& content);

struct HardwareAddressContent {
    std::u16string current, next;
    // Shown in a box when the hardware cannot take an address; the fields
    // stay empty.
    std::u16string problem;
    // "OK" with the new address: empty when it was taken, else the text to
    // show, and the dialog stays open.
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
};

// The "Set Hardware Address" dialog; modal, 1 (OK) or 2 (Cancel).
int32_t RunHardwareAddress(const HardwareAddressContent& content);

// What the setup dialog draws: a spectrum (one row) as a line, an image
// (several rows) as grey levels, on the platform canvas. An image keeps the
// proportions of its scales (width to height), centred in the view.
class CcdDataView : public QWidget {
public:
    explicit CcdDataView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setData(int32_t columns, int32_t rows, std::vector<double> values, int32_t xScale = 100,
                 int32_t yScale = 100);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t m_Columns = 0, m_Rows = 0;
    int32_t m_XScale = 100, m_YScale = 100;
    std::vector<double> m_Values;
};

struct CcdSetupContent {
    std::map<std::u16string, std::u16string> texts;
    // "field" with "<name>=<text>" for every field, then "Acquire": a problem
    // to show, or "data:<min>|<max>|<avg>|<stddev>|<columns>|<rows>|<values>"
    // and the image's proportions "|<xScale>|<yScale>" after the values.
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
};

// The "CCD Setup" test window; modal, 1 (OK) or 2 (Cancel).
int32_t RunCcdSetup(const CcdSetupContent& content);

}  // namespace kestrola::ui
