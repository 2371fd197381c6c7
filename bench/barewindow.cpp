// The floor for any Qt 6 Widgets tool: one empty window of the same size.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare Qt window");
    window.resize(602, 463);
    window.show();
    return app.exec();
}
