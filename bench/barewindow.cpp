// The floor for any Qt 6 Widgets tool: one empty window of the same size.
// With --label it also shows one line of Chinese text, the floor for any tool
// whose window says something in Chinese.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare Qt window");
    window.resize(602, 463);
    if (app.arguments().contains("--label"))
        (new QLabel(QStringLiteral("光照度传感器"), &window))->move(20, 20);
    window.show();
    return app.exec();
}
