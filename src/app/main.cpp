#include "app/mainwindow.h"
#include "form/look.h"
#include "version/version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace {

// --help and --version answer before any window system is needed.
std::optional<int> answerCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("QH74T20光照度传感器通用工具软件: sets up and watches a QH74T20 "
                       "illuminance sensor on a serial port (Modbus RTU).\n"
                       "COMn entries stand for the system's serial ports; QH74T20_PORTS "
                       "(\"COM1=/dev/ttyUSB0,COM3=/dev/pts/4\") names them."));
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    // The window system's own options (-platform, -display ...) are Qt's to take.
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    (void)p.parse(arguments);
    if (p.isSet(help) || p.isSet(QStringLiteral("help-all"))) {
        // Without an application object Qt cannot name the program itself.
        std::fputs(qPrintable(p.helpText().replace(QStringLiteral("<executable_name>"),
                                                   QCoreApplication::applicationName())),
                   stdout);
        return 0;
    }
    if (p.isSet(version)) {
        std::puts("qh74t20-tool " QH74T20_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("qh74t20-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QH74T20_VERSION));
    if (const auto code = answerCommandLine(argc, argv))
        return *code;
    QApplication app(argc, argv);
    installChineseTranslations();
    QApplication::setFont(formFont()); // the dialogs read like the window
    MainWindow window;
    window.centre();
    window.show();
    return app.exec();
}
