/*
 * Builds the controls of the main window at fixed places, without layouts, and keeps pointers to
 * them for the code that works the form. The constructor fills the window frame by frame, then
 * puts the labels behind the other controls and chains the focus order, two steps that need every
 * control to exist. The controls belong to the window through their parents, so the pointers are
 * good only while the window lives. Apart from building, the only thing done here is to bring one
 * of three stacked lamps to the front.
 */
#include "form/form.h"

#include "form/lamp.h"
#include "form/look.h"
#include "form/pickcombobox.h"
#include "form/widgets.h"
#include "sensor/serialbus.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QColor Red(255, 0, 0);
const QColor Black(0, 0, 0);

QGroupBox* makeFrame(QWidget* parent, const QString& name, const QRect& place,
                     const QString& caption)
{
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    frame->setStyle(formStyle());
    frame->setGeometry(place);
    return frame;
}

PickComboBox* makeCombo(QWidget* parent, const QString& name, const QRect& place,
                        const QStringList& entries, const QString& text)
{
    auto* combo = new PickComboBox(parent);
    combo->setObjectName(name);
    combo->setStyle(formStyle());
    combo->setGeometry(place);
    combo->addItems(entries);
    combo->setCurrentIndex(int(entries.indexOf(text)));
    return combo;
}

QPlainTextEdit* makeTextArea(QWidget* parent, const QString& name, const QRect& place)
{
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(name);
    area->setGeometry(place);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The Tab key moves the focus on instead of typing a tab into the text; these areas are part
    // of the focus order and would otherwise hold the focus.
    area->setTabChangesFocus(true);
    area->setUndoRedoEnabled(false); // the program rewrites it on every frame
    // A thin frame and margin, so that a frame's eight groups stand on one line.
    area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    area->setLineWidth(1);
    area->document()->setDocumentMargin(0.5);

    return area;
}

QFont arial105()
{
    // Installed stand-ins come next, so that a missing face costs no fontconfig search.
    QFont font;
    font.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
    font.setPointSizeF(10.5);
    return font;
}

LampImage* makeLamp(QWidget* parent, const QString& name, const QRect& place, const QColor& colour)
{
    auto* lamp = new LampImage(parent, colour);
    lamp->setObjectName(name);
    lamp->setGeometry(place);
    lamp->setToolTip(QStringLiteral("数据采集通讯状态指示"));
    return lamp;
}

// One parameter row: the row label, the value box, and where there is one the
// "设置" button and the red range hint.
struct Row {
    // The index into txtValue. The numbers of label and hint serve only to form object names and
    // follow no order of their own: box 7 goes with label 11 and hint 5. A button of -1 leaves out
    // the hint as well, since both are made under the same test.
    int box;
    int label;
    QString labelText;
    QString value;
    int top;
    int left = 240; // of the row label; the rest follow at the shown rows' spacing
    int button = -1;
    int hint = -1;
    QString hintText;
};

} // namespace

// The build order within a frame decides what lies on top, until the loop below sends the labels
// to the back. That loop finds only labels that exist already, in the frames too, so it must
// follow the building. Labels inside Picture2 are passed over because their stacking order decides
// which lamp is seen.
Form::Form(QWidget* window) : window(window)
{
    buildModbusFrame();
    buildAddressFrame();
    buildPortFrame();
    buildParameterFrame();
    buildBottom();
    // Text boxes and buttons sit over labels, as in a form where labels are drawn on the frame.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->parentWidget() != Picture2)
            label->lower();
    setFocusOrder();
}

void Form::buildModbusFrame()
{
    Frame10 = makeFrame(window, "Frame10", twips(2640, 120, 6375, 735), "MODBUS设置");
    // The label is wider than the room before its box: it runs from 120 to 975 while the box
    // starts at 840. The box stays whole because the constructor lowers the labels afterwards.
    makeLabel(Frame10, "Label8(0)", twips(120, 360, 855, 255), "设备地址");
    txtStationID = makeBox(Frame10, "txtStationID", twips(840, 360, 495, 270), "1");
    makeLabel(Frame10, "Label8(3)", twips(1560, 360, 855, 255), "功 能 码");
    txtFunID = makeBox(Frame10, "txtFunID", twips(2280, 360, 495, 270), "3");
    makeLabel(Frame10, "Label8(1)", twips(2880, 360, 855, 255), "超始地址");
    txtStartID = makeBox(Frame10, "txtStartID", twips(3600, 360, 495, 270), "0");
    makeLabel(Frame10, "Label8(2)", twips(4320, 360, 735, 255), "数据长度");
    txtDataLength = makeBox(Frame10, "txtDataLength", twips(5040, 360, 495, 270), "1");
}

void Form::buildAddressFrame()
{
    Frame12 = makeFrame(window, "Frame12", twips(2640, 960, 6375, 1215), "设备地址修改操作");
    // The two boxes cover the runs of blanks, so the row reads: change address [old] to [new].
    makeLabel(Frame12, "Label2(7)", twips(240, 630, 1815, 255), "将地址      修改为  ");
    txtSetID[0] = makeBox(Frame12, "txtSetID(0)", twips(840, 600, 435, 270), "1", false);
    txtSetID[1] = makeBox(Frame12, "txtSetID(1)", twips(1920, 600, 555, 270), "1", false);
    cmdChangeID = makeButton(Frame12, "cmdChangeID", twips(2880, 600, 1215, 375), "执行");
    cmdReadAdd = makeButton(Frame12, "cmdReadAdd", twips(4560, 600, 1215, 375), "读地址");
}

void Form::buildPortFrame()
{
    Frame5 = makeFrame(window, "Frame5", twips(120, 120, 2415, 6375), "串口设置");
    // The names are numbered from 1 without asking which ports exist, so an entry's index is one
    // less than its port number.
    QStringList ports;
    for (int n = 1; n <= PortEntries; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    makeLabel(Frame5, "Label3", twips(360, 240, 1092, 252), "串口号");
    Combo1 = makeCombo(Frame5, "Combo1", twips(1080, 240, 855, 300), ports, "COM1");
    makeLabel(Frame5, "Label5(2)", twips(360, 600, 612, 252), "波特率");
    Combo2 = makeCombo(Frame5, "Combo2", twips(1080, 600, 855, 300), {"9600", "19200"}, "9600");
    makeLabel(Frame5, "Label5(0)", twips(360, 960, 612, 252), "校验位");
    // Parity, data bits and stop bits list a single entry each: none, 8 and 1. Only the port and
    // the speed have more to pick from.
    Combo3 = makeCombo(Frame5, "Combo3", twips(1080, 960, 855, 300), {"无校验"}, "无校验");
    makeLabel(Frame5, "Label5(1)", twips(360, 1320, 612, 252), "数据位");
    Combo4 = makeCombo(Frame5, "Combo4", twips(1080, 1320, 855, 300), {"8"}, "8");
    makeLabel(Frame5, "Label5(3)", twips(360, 1680, 612, 252), "停止位");
    Combo5 = makeCombo(Frame5, "Combo5", twips(1080, 1680, 855, 300), {"1"}, "1");

    Picture2 = new QWidget(Frame5);
    Picture2->setObjectName("Picture2");
    Picture2->setGeometry(twips(600, 2160, 900, 255));
    // A plain widget takes no focus by default; without this its place in setFocusOrder() would be
    // skipped.
    Picture2->setFocusPolicy(Qt::TabFocus);
    // Opaque, so that a lamp change repaints only the lamp and not the frame beneath.
    Picture2->setAutoFillBackground(true);
    // Created back to front: green ends up in front.
    imgNotConnected = makeLamp(Picture2, "imgNotConnected", twips(360, 0, 225, 240), Qt::red);
    ImgYellow = makeLamp(Picture2, "ImgYellow", twips(360, 0, 240, 240), Qt::yellow);
    imgConnected = makeLamp(Picture2, "imgConnected", twips(360, 0, 240, 240), Qt::green);

    cmdCom = makeButton(Frame5, "cmdCom", twips(120, 2520, 975, 375), "打开串口");
    Command1 = makeButton(Frame5, "Command1", twips(1320, 2520, 975, 375), "关闭串口");
    makeLabel(Frame5, "Label7", twips(120, 3000, 1335, 255), "串口发送数据");
    txtCommand = makeTextArea(Frame5, "txtCommand", twips(120, 3360, 2175, 315));
    makeLabel(Frame5, "Label1(0)", twips(120, 3720, 1335, 255), "串口接收数据");
    txtState = makeTextArea(Frame5, "txtState", twips(120, 3960, 2175, 1215));
    makeLabel(Frame5, "Label1(1)", twips(240, 5400, 1935, 255), "成功接收/循环 计数");
    // Whatever its name says, this counter stands left of the slash, under the caption's word for
    // successful receptions; lblCounter stands to the right, under the word for cycles.
    lblErrCounter = makeLabel(Frame5, "lblErrCounter", twips(120, 5880, 975, 255), "0");
    lblErrCounter->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    new LineWidget(Frame5, "Line1(0)", QPoint(px(1200), px(5880)), QPoint(px(1080), px(6120)));
    lblCounter = makeLabel(Frame5, "lblCounter", twips(1320, 5880, 975, 255), "0");
    lblCounter->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The counters change with every request and reply; opaque, they repaint alone.
    for (QLabel* counter : {lblErrCounter, lblCounter})
        counter->setAutoFillBackground(true);
}

// Makes the rows from one table, then hides some of them by object name. Hidden rows still have
// their controls, so txtValue and cmdSet can be indexed for them as well. The names formed in the
// loop must match the list of hidden names exactly: the lookup gives null for an unknown name, and
// its result is used at once.
void Form::buildParameterFrame()
{
    Frame3 = makeFrame(window, "Frame3", twips(2640, 2280, 6375, 4215), "数据及参数查询");
    // Rows 1 and 3 to 6 are hidden and lie beyond the frame's width; row 9 is
    // visible but also beyond it, so only the keyboard can reach it.
    const Row rows[] = {
        {0, 2, "光照度", "0", 360, 240, -1, -1, {}},
        {1, 1, "电流值", "0", 360, 6600, -1, -1, {}},
        {2, 6, "量程系数", "10000", 1080, 240, 0, 4, "值范围为：2000到60000，默认10000"},
        {3, 5, "偏移量", "0", 720, 6600, 1, 1, "值范围为：0-20000，默认为0"},
        {4, 7, "未使用", "0", 1080, 6600, 2, 0, "值范围为：0-20000，默认为20000"},
        {5, 12, "DA输出最小值", "0", 1440, 6600, 3, 2, "值范围为：700-900，默认为813"},
        {6, 9, "DA输出最大值", "0", 1800, 6600, 4, 3, "值范围为：4000-4095，默认为4065"},
        {7, 11, "显示最小值", "0", 1800, 240, 5, 5, "值范围为：0-65534，默认为0"},
        {8, 4, "显示最大值", "65535", 2520, 240, 6, 6, "值范围为：1-65535，默认为65535"},
        {9, 8, "小数点", "0", 2880, 7080, 7, 8, "值范围为： 0-4"},
    };
    for (const Row& row : rows) {
        const int x = row.left;
        auto* label = makeLabel(Frame3, QStringLiteral("lblDanWei(%1)").arg(row.label),
                                twips(x, row.top, 1395, 300), row.labelText);
        setTextColour(label, Black);
        // Box 0 has no button beside it and can be wider: it ends at 240 + 1320 + 1000 = 2560,
        // just before the LUX label at 2640. The other boxes of the left column end at 2205,
        // before their buttons at 2280.
        const int width = row.box == 0 ? 1000 : 645;
        txtValue[row.box] = makeBox(Frame3, QStringLiteral("txtValue(%1)").arg(row.box),
                                    twips(x + 1320, row.top, width, 270), row.value);
        // In the table a button's index is its box's less 2: cmdSet[0] belongs to txtValue[2] and
        // cmdSet[7] to txtValue[9].
        if (row.button >= 0) {
            cmdSet[row.button] = makeButton(Frame3, QStringLiteral("cmdSet(%1)").arg(row.button),
                                            twips(x + 2040, row.top, 855, 275), "设置");
            auto* hint = makeLabel(Frame3, QStringLiteral("Label2(%1)").arg(row.hint),
                                   row.box == 9 ? twips(10200, row.top, 2775, 255)
                                                : twips(x + 3000, row.top, 3015, 255),
                                   row.hintText);
            setTextColour(hint, Red);
        }
    }
    auto* lux = makeLabel(Frame3, "lblDanWei(0)", twips(2640, 360, 3255, 255), "LUX");
    auto* current =
        makeLabel(Frame3, "lblDanWei(3)", twips(8640, 360, 3255, 255), "软件计算参考输出电流值");
    for (QLabel* red : {lux, current}) {
        red->setFont(arial105());
        setTextColour(red, Red);
    }

    // One row of the form a line.
    // clang-format off
    const QStringList hidden = {"lblDanWei(1)", "lblDanWei(3)", "txtValue(1)",
                                "lblDanWei(5)", "txtValue(3)", "cmdSet(1)", "Label2(1)",
                                "lblDanWei(7)", "txtValue(4)", "cmdSet(2)", "Label2(0)",
                                "lblDanWei(12)", "txtValue(5)", "cmdSet(3)", "Label2(2)",
                                "lblDanWei(9)", "txtValue(6)", "cmdSet(4)", "Label2(3)"};
    // clang-format on
    for (const QString& name : hidden)
        Frame3->findChild<QWidget*>(name)->setHidden(true);
    // The buttons of rows 4 to 6. They are disabled besides being hidden, so showing such a row
    // again would not by itself make its button work.
    for (int i : {2, 3, 4})
        cmdSet[i]->setEnabled(false);

    new LineWidget(Frame3, "Line2", QPoint(px(120), px(3240)), QPoint(px(6120), px(3240)));
    makeLabel(Frame3, "Label8(4)", twips(240, 3600, 1215, 255), "定时时长(ms)");
    txtTimerSet = makeBox(Frame3, "txtTimerSet", twips(1560, 3600, 615, 270), "1000", false);
    comDoOnce = makeButton(Frame3, "comDoOnce", twips(2640, 3600, 975, 375), "单次");
    cmdOneM = makeButton(Frame3, "cmdOneM", twips(3720, 3600, 975, 375), "循环");
    cmdStopOnce = makeButton(Frame3, "cmdStopOnce", twips(4920, 3600, 855, 375), "停止");

    // Made here without an interval and not started. Qt's default coarse timer may be off by 5 %,
    // which is 50 ms at the 1000 ms shown in txtTimerSet; the precise type keeps to about a
    // millisecond.
    Timer2 = new QTimer(window);
    Timer2->setObjectName("Timer2");
    Timer2->setTimerType(Qt::PreciseTimer);
}

void Form::buildBottom()
{
    auto* intro = makeLabel(window, "Label1(2)", twips(120, 6600, 5295, 255),
                            "ORVENTA   手册及资料下载(请点击链接)：");
    QFont song;
    song.setFamilies({"宋体", "SimSun", "Noto Sans CJK SC"});
    song.setPointSize(12);
    intro->setFont(song);
    setTextColour(intro, Black);

    lblurl = makeLabel(window, "lblurl", twips(5280, 6600, 2160, 300), MakerUrl + u'/');
    QFont link;
    link.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans"});
    link.setPointSize(12);
    link.setUnderline(true);
    lblurl->setFont(link);
    setTextColour(lblurl, QColor(64, 64, 64));
    // Must follow the text and the font, from which the size is worked out. It replaces the width
    // and height given above, so that the hand cursor appears over the text and not over blank
    // space beside it.
    lblurl->adjustSize();
    lblurl->setCursor(Qt::PointingHandCursor);
}

// Each call puts one control directly behind the one before it, so the pairs must be joined from
// front to back. The order differs from the layout: it starts at the function code, not at the
// station address to its left. The controls of the hidden rows are left out, while txtValue[9]
// comes last and so can be reached with Tab although it lies outside the frame. A new control
// needs a place in this list.
void Form::setFocusOrder()
{
    const QList<QWidget*> order = {
        txtFunID,    txtDataLength, txtStartID, txtStationID, cmdReadAdd,  txtSetID[0], txtSetID[1],
        cmdChangeID, Combo5,        Combo4,     Combo3,       txtState,    txtCommand,  Picture2,
        Combo2,      cmdCom,        Combo1,     cmdSet[5],    cmdSet[0],   txtValue[7], txtValue[2],
        txtValue[0], txtTimerSet,   comDoOnce,  cmdOneM,      cmdStopOnce, Command1,    txtValue[8],
        cmdSet[6],   cmdSet[7],     txtValue[9]};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The lamps share one corner of Picture2 and none is ever hidden here, so raising one above the
// others is what changes the colour seen. front_ records the choice, as the widgets' stacking is
// awkward to ask for; a lamp raised elsewhere would leave it out of step.
void Form::showLamp(Lamp lamp)
{
    front_ = lamp;
    switch (lamp) {
    case Lamp::Green:
        imgConnected->raise();
        break;
    case Lamp::Yellow:
        ImgYellow->raise();
        break;
    case Lamp::Red:
        imgNotConnected->raise();
        break;
    }
}
