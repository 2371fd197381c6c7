/*
 * Puts the form, the window state, the port, the message boxes and the flow tap into one context,
 * and connects the controls' signals to free handler functions that work on it. The field tools
 * share the same tap and port, and borrow the line through a lender made from that context. They
 * are created before the menus and the status bar, which refer to them. The stored state is loaded
 * last, once the signals are connected.
 */
#include "app/mainwindow.h"

#include "app/porttooltips.h"
#include "fieldtools/statusfigures.h"
#include "form/appicon.h"
#include "form/look.h"
#include "form/pickcombobox.h"
#include "form/widgets.h"
#include "handlers/commands.h"
#include "handlers/pollingloop.h"
#include "handlers/portcontrol.h"
#include "handlers/readrequest.h"
#include "handlers/replyhandler.h"
#include "handlers/startup.h"
#include "handlers/usefoundsensor.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

// Clicks on the link label open the maker's page; a failure is not reported.
class LinkClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Acts on the release of the left button and swallows that event, so the label does not see
    // it; other events go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            QDesktopServices::openUrl(QUrl(MakerUrl));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Members are initialised in the order the header declares them, and this code depends on it:
// form_ needs client_, and context_ dereferences boxes_, which must already hold the caller's
// boxes or the modal default. Moving context_ above boxes_ in the class would dereference an empty
// pointer.
MainWindow::MainWindow(std::unique_ptr<MessageBoxes> boxes)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      client_(new QWidget(this)), form_(client_),
      boxes_(boxes ? std::move(boxes) : std::make_unique<QtMessageBoxes>(this)), context_{
                                                                                     form_, state_,
                                                                                     comm_, *boxes_,
                                                                                     tap_}
{
    setObjectName("mainWindow");
    client_->setObjectName("frmMain");
    setCentralWidget(client_);
    setWindowTitle(AppTitle);
    setWindowIcon(appIcon());
    QPalette grey = palette();
    grey.setColor(QPalette::Window, FormGrey);
    setPalette(grey);
    setAutoFillBackground(true);
    setFont(formFont());

    // As a child of the window it would be deleted by the base class destructor, after the members
    // it uses are gone; the destructor of this class therefore deletes it by hand.
    tools_ = new FieldTools(tap_, comm_, *boxes_, lenderOf(context_), this);
    buildMenus();
    statusBar()->addWidget(tools_->figures());
    // The sensor a hand covers while the bus is watched, for the technician on the site.
    identified_ = new QLabel(this);
    identified_->setObjectName("identifiedStation");
    statusBar()->addPermanentWidget(identified_);
    connect(tools_, &FieldTools::identified, this, [this](int station) {
        identified_->setText(QStringLiteral("识别：地址 %1").arg(station));
    });
    // Where the baud rate would be set on a serial server's line, it cannot be: said
    // for as long as such a port is open.
    lineNote_ = new QLabel(this);
    lineNote_->setObjectName("lineNote");
    statusBar()->addPermanentWidget(lineNote_);
    // Picks the note from the port's present state: empty for a local port, the baud rate note for
    // a connected network line, and one of two waiting texts until then.
    auto showLine = [this](const QString& device) {
        lineNote_->setText(!comm_.isNetwork() ? QString()
                           : !comm_.isWaiting() ? QStringLiteral("网络串口：波特率由串口服务器设定")
                           : comm_.waitsForADtu() ? QStringLiteral("等待 DTU 拨入…")
                                                  : QStringLiteral("正在连接网络串口…"));
        lineNote_->setToolTip(
            comm_.isNetwork()
                ? QStringLiteral("%1 是串口服务器的线路：它的波特率是服务器上设定的，这里选的 %2 "
                                 "只用于计时。")
                      .arg(device)
                      .arg(comm_.Settings().baud)
                : QString());
    };
    // A network line can be open while it still waits, so the note is set on opening and again on
    // connecting. The second signal brings no device name here, so the name kept from opening is
    // used; on opening, showLine gets it directly and does not depend on which slot runs first.
    connect(&comm_, &SerialComm::opened, this, showLine);
    connect(&comm_, &SerialComm::connected, this, [this, showLine] { showLine(lineDevice_); });
    connect(&comm_, &SerialComm::opened, this,
            [this](const QString& device) { lineDevice_ = device; });
    // The menus and the status bar stand outside the client area, which keeps its size.
    resize(px(9030), px(6945) + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());

    wire();
    // Comes after wire(), so that a signal raised while loading finds its handler connected.
    load(context_);
    form_.txtFunID->setFocus();
}

MainWindow::~MainWindow()
{
    // The field tools go first, while the port and the controls a loan of the line
    // gives back to are still there.
    delete tools_;
}

void MainWindow::centre()
{
    // The middle of the window is laid on the middle of the free screen area: with 1920 pixels
    // from 0 and a width of 602, x is 959 - 300 = 659. Without a screen the window stays where it
    // is.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

// Needs tools_ to be set, since most actions call it directly and the log's state is read here.
void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    startLogAction = file->addAction(QStringLiteral("开始记录…"), tools_, &FieldTools::startLog);
    stopLogAction = file->addAction(QStringLiteral("停止记录"), tools_, &FieldTools::stopLog);
    file->addSeparator();
    // Leaves through close(), the same way as the title bar's button.
    exitAction = file->addAction(QStringLiteral("退出"), this, &QWidget::close);
    QMenu* toolsMenu = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    findSensorAction =
        toolsMenu->addAction(QStringLiteral("查找传感器…"), tools_, &FieldTools::findSensor);
    busAction =
        toolsMenu->addAction(QStringLiteral("总线监视…"), tools_, &FieldTools::showBusMonitor);
    trendAction = toolsMenu->addAction(QStringLiteral("趋势图…"), tools_, &FieldTools::showTrend);
    toolsMenu->addSeparator();
    networkPortsAction =
        toolsMenu->addAction(QStringLiteral("网络串口…"), tools_, &FieldTools::networkPorts);
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    aboutAction = help->addAction(QStringLiteral("关于…"), tools_, &FieldTools::about);

    // One of the two actions is enabled at a time, depending on whether the log runs. It is called
    // once by hand below, as the signal only tells of later changes.
    auto logState = [this] {
        startLogAction->setEnabled(!tools_->log().isRunning());
        stopLogAction->setEnabled(tools_->log().isRunning());
    };
    connect(&tools_->log(), &ReadingLog::changed, this, logState);
    logState();
}

void MainWindow::wire()
{
    // The lambdas below capture c by reference, which binds them to context_ itself and not to
    // this local name, so they stay valid after wire() returns.
    Context& c = context_;
    Form& f = form_;
    connect(f.Combo1, &PickComboBox::picked, this, [&c] { Combo1Click(c); });
    portTooltips_ = new PortTooltips(f.Combo1);
    // Each opening of the list asks for a new listing; the list does not wait for it.
    connect(f.Combo1, &PickComboBox::popupAboutToShow, portTooltips_, &PortTooltips::refresh);
    connect(f.Combo2, &PickComboBox::picked, this, [&c] { Combo2Click(c); });
    connect(f.cmdCom, &QPushButton::clicked, this, [&c] { cmdComClick(c); });
    connect(f.Command1, &QPushButton::clicked, this, [&c] { Command1Click(c); });
    // i is captured by value, so each button keeps its own index: cmdSet[3] calls cmdSetClick(c,
    // 3). By reference, the index would be gone once the loop ends.
    for (int i = 0; i < int(f.cmdSet.size()); ++i)
        connect(f.cmdSet[i], &QPushButton::clicked, this, [&c, i] { cmdSetClick(c, i); });
    connect(f.cmdChangeID, &QPushButton::clicked, this, [&c] { cmdChangeIDClick(c); });
    connect(f.cmdReadAdd, &QPushButton::clicked, this, [&c] { cmdReadAddClick(c); });
    connect(f.comDoOnce, &QPushButton::clicked, this, [&c] { comDoOnceClick(c); });
    connect(f.cmdOneM, &QPushButton::clicked, this, [&c] { cmdOneMClick(c); });
    connect(f.cmdStopOnce, &QPushButton::clicked, this, [&c] { cmdStopOnceClick(c); });
    connect(f.Timer2, &QTimer::timeout, this, [&c] { Timer2Timer(c); });
    connect(&comm_, &SerialComm::OnComm, this,
            [&c](SerialComm::Event event) { MSComm1OnComm(c, event); });
    connect(tools_, &FieldTools::sensorChosen, this,
            [&c](int station, int baud) { useFoundSensor(c, station, baud); });
    // The label is also the filter's parent, so the filter lives exactly as long as the label it
    // watches.
    f.lblurl->installEventFilter(new LinkClickFilter(f.lblurl));
}
