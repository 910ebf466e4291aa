/*
 * Declares the factories that give a window its Qt-backed control. Each takes the window the
 * control acts for and a Qt widget as parent, and hands sole ownership of the Control to the
 * caller. Several controls keep the window by reference and send their notifications through it,
 * so the window must outlive the control made for it.
 */
#pragma once
// Makers of the standard controls, one per control family. Internal.

#include <memory>

#include <QString>

#include "platform/ui/window_object.h"

namespace kestrola::ui {

std::unique_ptr<Control> createButton(WindowObject& window, const QString& text, QWidget* parent);
std::unique_ptr<Control> createStatic(WindowObject& window, const QString& text, QWidget* parent);
std::unique_ptr<Control> createEdit(WindowObject& window, const QString& text, QWidget* parent);
std::unique_ptr<Control> createComboBox(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createListBox(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createTrackBar(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createProgressBar(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createUpDown(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createTabControl(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createHtmlView(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createTooltip(WindowObject& window, QWidget* parent);
std::unique_ptr<Control> createAnimation(WindowObject& window, QWidget* parent);

}  // namespace kestrola::ui
