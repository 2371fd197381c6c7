#include "look.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    installChineseTranslations();
    QApplication::setFont(formFont()); // the dialogs read like the window
    MainWindow window;
    window.centre();
    window.show();
    return app.exec();
}
