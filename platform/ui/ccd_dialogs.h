#pragma once
// The CCD detector component's windows: the configuration dialog ("CCD
// Simple Configuration Dialog") and the folder-browse edit it uses for the
// support files folder. GUI thread only; the component reaches them through
// the hardware prompt with its dialog's texts and an `act` that takes the
// edited fields back.

#include <functional>
#include <map>
#include <string>

#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace kestrola::ui {

// An edit field with a browse button that opens the toolkit's folder
// chooser; a chosen folder replaces the text.
class FolderBrowseEdit : public QWidget {
public:
    explicit FolderBrowseEdit(QWidget* parent = nullptr);
    void setBrowseTitle(const std::u16string& title) { m_Title = title; }
    void setText(const std::u16string& text);
    std::u16string text() const;
    QLineEdit* edit() const { return m_Edit; }
    // Opens the chooser now (the button's click).
    void browse();

private:
    QLineEdit* m_Edit;
    QToolButton* m_Button;
    std::u16string m_Title;
};

struct CcdConfigurationContent {
    std::map<std::u16string, std::u16string> texts;
    // "field" with "<name>=<text>" for every field, then "OK".
    std::function<std::u16string(const std::u16string& action, const std::u16string& argument)> act;
};

// Modal; 1 (OK) or 2 (Cancel).
int32_t RunCcdConfiguration(const CcdConfigurationContent& content);

}  // namespace kestrola::ui
