/*
 * Builds the whole About box in its constructor: an icon beside a column of labels, with a row of
 * buttons underneath. Nothing is updated afterwards, and the widgets belong to the dialog through
 * Qt's parent chain.
 */
#include "fieldtools/aboutdialog.h"

#include "form/appicon.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "version/version.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("aboutDialog");
    setWindowTitle(QStringLiteral("关于"));
    auto* icon = new QLabel(this);
    icon->setObjectName("aboutIcon");
    icon->setPixmap(appIcon().pixmap(64, 64));
    icon->setAccessibleName(QStringLiteral("图标"));
    // The bold tag makes QLabel detect rich text by itself, so no text format has to be set here
    // as it is for the link.
    auto* name = new QLabel(
        QStringLiteral("<b>%1</b> %2").arg(AppTitle, QStringLiteral(QH74T20_VERSION)), this);
    name->setObjectName("aboutName");
    auto* what = new QLabel(QStringLiteral("设置与监视 QH74T20 光照度传感器（Modbus RTU）。\n"
                                           "查找传感器、链路统计、读数记录与趋势图。"),
                            this);
    auto* copyright = new QLabel(QStringLiteral("© 2026 The QH74T20 tool authors"), this);
    copyright->setObjectName("aboutCopyright");
    // Shown with its closing slash, opened without it, as the window's own link.
    auto* link =
        new QLabel(QStringLiteral("<a href=\"%1\">%1/</a>").arg(MakerUrl.toHtmlEscaped()), this);
    link->setObjectName("aboutLink");
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true); // through QDesktopServices
    // Makes the link reachable by keyboard as well as by mouse, and lets its text be selected.
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);

    auto* aboutQt = new QPushButton(QStringLiteral("关于 Qt"), this);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    // Without an explicit default, QDialog would pick the first auto-default button, here aboutQt,
    // to answer Enter.
    ok->setDefault(true);
    connect(aboutQt, &QPushButton::clicked, this, [this] { QApplication::aboutQt(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    for (QLabel* l : {name, what, copyright, link})
        text->addWidget(l);
    auto* top = new QHBoxLayout;
    // Top alignment keeps the icon level with the name, since the text column is several lines
    // taller.
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(aboutQt);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}
