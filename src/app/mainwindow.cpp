#include "mainwindow.h"

#include "appicon.h"
#include "look.h"
#include "pickcombobox.h"
#include "pollingloop.h"
#include "portcontrol.h"
#include "readrequest.h"
#include "replyhandler.h"
#include "requesthandlers.h"
#include "startup.h"
#include "widgets.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

// Clicks on the link label open the maker's page; a failure is not reported.
class LinkClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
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

MainWindow::MainWindow(std::unique_ptr<MessageBoxes> boxes)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      form_(this),
      boxes_(boxes ? std::move(boxes) : std::make_unique<QtMessageBoxes>(this)), context_{
                                                                                     form_, state_,
                                                                                     comm_, *boxes_}
{
    setObjectName("frmMain");
    setWindowTitle(AppTitle);
    setWindowIcon(appIcon());
    QPalette grey = palette();
    grey.setColor(QPalette::Window, FormGrey);
    setPalette(grey);
    setAutoFillBackground(true);
    setFont(formFont());
    resize(px(9030), px(6945));
    wire();
    load(context_);
    form_.txtFunID->setFocus();
}

void MainWindow::centre()
{
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void MainWindow::wire()
{
    Context& c = context_;
    Form& f = form_;
    connect(f.Combo1, &PickComboBox::picked, this, [&c] { Combo1Click(c); });
    connect(f.Combo1, &PickComboBox::popupAboutToShow, this, [&c] { refreshPortTooltips(c); });
    connect(f.Combo2, &PickComboBox::picked, this, [&c] { Combo2Click(c); });
    connect(f.cmdCom, &QPushButton::clicked, this, [&c] { cmdComClick(c); });
    connect(f.Command1, &QPushButton::clicked, this, [&c] { Command1Click(c); });
    for (int i = 0; i < int(f.cmdSet.size()); ++i)
        connect(f.cmdSet[i], &QPushButton::clicked, this, [&c, i] { cmdSetClick(c, i); });
    connect(f.cmdChangeID, &QPushButton::clicked, this, [&c] { cmdChangeIDClick(c); });
    connect(f.cmdReadAdd, &QPushButton::clicked, this, [&c] { cmdReadAddClick(c); });
    connect(f.comDoOnce, &QPushButton::clicked, this, [&c] { comDoOnceClick(c); });
    connect(f.cmdOneM, &QPushButton::clicked, this, [&c] { cmdOneMClick(c); });
    connect(f.cmdStopOnce, &QPushButton::clicked, this, [&c] { cmdStopOnceClick(c); });
    connect(f.Timer2, &QTimer::timeout, this, [&c] { Timer2Timer(c); });
    connect(&comm_, &SerialComm::OnComm, this, [&c](int event) { MSComm1OnComm(c, event); });
    f.lblurl->installEventFilter(new LinkClickFilter(f.lblurl));
}
