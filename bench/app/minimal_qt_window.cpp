// The reference of the start-up benchmark: the least a Qt 6 widget program
// does before its first window is on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Minimal");
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
