#pragma once
// File-name completion in the dialogs Qt makes itself (the print dialog's
// output file).

class QWidget;

namespace kestrola::ui {

// The completers of a dialog's file fields list names without icons: their
// file system model looks up a themed icon for every file of each folder the
// typed path passes, on the GUI thread, which for a large folder (/tmp) holds
// the dialog for seconds while the user types.
void completeFileNamesWithoutIcons(QWidget& dialog);

}  // namespace kestrola::ui
