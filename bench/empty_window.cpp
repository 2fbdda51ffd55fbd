// The floor for the launch benchmark: a Qt program that shows one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("empty");
    window.setFixedSize(800, 500);
    window.show();
    return QApplication::exec();
}
