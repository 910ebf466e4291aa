#pragma once
// The QWidget of a window of a registered class: turns Qt's events into the
// window messages its procedure expects and shows its backing image.

#include <QWidget>

#include "platform/ui/window_object.h"

namespace kestrola::ui {

class SurfaceWidget : public QWidget {
public:
    SurfaceWidget(HWND window, QWidget* parent);
    HWND window() const { return window_; }
    // Paints now through WM_ERASEBKGND / WM_PAINT into the backing image.
    void paintBacking();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam);
    void mouseButton(QMouseEvent* event, bool press, bool doubleClick);
    HWND window_;
};

uint32_t virtualKeyFromQt(int key);
uint32_t mouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
// The WM_?BUTTON* message of a press, release or double click; WM_NULL for
// other buttons.
UINT mouseButtonMessage(Qt::MouseButton button, bool press, bool doubleClick);

}  // namespace kestrola::ui
