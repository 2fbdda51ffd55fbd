// The floor for the launch benchmark: a Qt program that shows one empty window.
// With "text", the same window shows one line in the toolkit's default font: what
// showing any text at all adds (fontconfig's start and one font).
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("empty");
    window.setFixedSize(800, 500);
    if (argc > 1 && std::strcmp(argv[1], "text") == 0)
        (new QLabel("Marrowick", &window))->move(20, 20);
    window.show();
    return QApplication::exec();
}
