// The core path of one reading, for callgrind: build the read request from the
// boxes, seal it and show its text; decode the reply, show its dump and write
// the boxes. Run as: corepath N; only corePathOnce is counted.
#include "form.h"
#include "hextext.h"
#include "readframe.h"
#include "replydecoder.h"
#include "widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>

namespace {

QByteArray replyFor(quint16 lux)
{
    QByteArray block = QByteArray::fromHex("010302");
    block.append(char(lux >> 8));
    block.append(char(lux & 0xFF));
    const Crc crc = Crc16(reinterpret_cast<const quint8*>(block.constData()), 4);
    block.append(char(crc.HiByte));
    block.append(char(crc.LoByte));
    return block;
}

} // namespace

__attribute__((noinline)) void corePathOnce(Form& f, const QByteArray& reply)
{
    Request r = readRegisters({f.txtStationID->text(), f.txtFunID->text(), f.txtStartID->text(),
                               f.txtDataLength->text()});
    sealFrame(r.frame);
    f.txtCommand->setPlainText(frameText(toBytes(r.frame)));

    f.txtState->setPlainText(dumpText(reply));
    const ReplyEffects e = decodeReply(PendingRead, reply, {r.frame[0], r.frame[1], r.frame[3]},
                                       f.txtValue[9]->text());
    for (const auto& write : e.values)
        f.txtValue[write.box]->setText(write.text);
    for (int j : e.blackened)
        setTextColour(f.txtValue[j], Qt::black);
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Form form(&window);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const QByteArray replies[2] = {replyFor(1234), replyFor(4321)};
    for (int i = 0; i < n; ++i)
        corePathOnce(form, replies[i % 2]);
    std::printf("%s\n", qPrintable(form.txtValue[0]->text()));
    return 0;
}
