/*
 * Answers the command line before any application object exists, and opens the window only if
 * nothing was answered. The window system's options are taken out first, because the parser would
 * report them as unknown. Help and version go to stdout with exit code 0, a mistake goes to stderr
 * with 2. QApplication still gets the untouched argc and argv, so it finds its own options there.
 */
#include "app/mainwindow.h"
#include "form/look.h"
#include "version/version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace {

// The window system's own options, which QApplication takes for itself: those that
// take a value, and those that do not.
const QStringList QtValueOptions = {"platform",
                                    "platformpluginpath",
                                    "platformtheme",
                                    "plugin",
                                    "qwindowgeometry",
                                    "qwindowicon",
                                    "qwindowtitle",
                                    "session",
                                    "display",
                                    "geometry",
                                    "style",
                                    "stylesheet",
                                    "name",
                                    "title",
                                    "visual",
                                    "ncols",
                                    "cmap",
                                    "im",
                                    "inputstyle",
                                    "fn",
                                    "font",
                                    "bg",
                                    "background",
                                    "fg",
                                    "foreground",
                                    "btn",
                                    "button"};
const QStringList QtFlagOptions = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The arguments without the window system's own options.
QStringList withoutQtOptions(const QStringList& arguments)
{
    // The program name is kept because the parser skips the first entry of the list it is given.
    QStringList rest = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString name = a;
        // Qt takes its options with one dash or two, so "-style" and "--style" must compare alike.
        while (name.startsWith(u'-'))
            name.remove(0, 1);
        // Only the part before "=" is looked up, so "platform=offscreen" is found as "platform".
        const bool valued = QtValueOptions.contains(name.section(u'=', 0, 0));
        // The dash is tested on the argument itself: a bare word such as "style" stays in the list
        // and is reported later as unexpected.
        if (a.startsWith(u'-') && (QtFlagOptions.contains(name) || valued ||
                                   name.startsWith(QLatin1String("qmljsdebugger")))) {
            // "-platform offscreen" drops two arguments, "-platform=offscreen" just one. With the
            // value missing at the end, i passes the size and the loop ends.
            if (valued && !name.contains(u'='))
                ++i; // its value
            continue;
        }
        rest << a;
    }
    return rest;
}

// --help, --version and anything the tool does not know answer before any window
// system is needed; nothing answered means the window may open.
std::optional<int> answerCommandLine(int argc, char* argv[])
{
    // QCoreApplication::arguments() needs an application object, so the list is built from argv by
    // hand.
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
    // parse() only reports its result, whereas process() would print and exit by itself and needs
    // an application object.
    const bool parsed = p.parse(withoutQtOptions(arguments));
    if (parsed && (p.isSet(help) || p.isSet(QStringLiteral("help-all")))) {
        // Without an application object Qt cannot name the program itself.
        std::fputs(qPrintable(p.helpText().replace(QStringLiteral("<executable_name>"),
                                                   QCoreApplication::applicationName())),
                   stdout);
        return 0;
    }
    if (parsed && p.isSet(version)) {
        std::puts("qh74t20-tool " QH74T20_VERSION);
        return 0;
    }
    QString wrong = parsed ? QString() : p.errorText();
    // The parser accepts positional arguments without an error, so they are turned down here; the
    // first one is named.
    if (parsed && !p.positionalArguments().isEmpty())
        wrong = QStringLiteral("Unexpected argument '%1'.").arg(p.positionalArguments().first());
    if (!wrong.isEmpty()) {
        // Fits the sentence between the program name and the hint: "Unexpected argument 'x'."
        // becomes "unexpected argument 'x'".
        wrong[0] = wrong[0].toLower();
        wrong.chop(wrong.endsWith(u'.') ? 1 : 0);
        std::fprintf(stderr, "qh74t20-tool: %s (see qh74t20-tool --help)\n", qPrintable(wrong));
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    // Set before the command line is answered, because the help text takes the program's name from
    // here.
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
