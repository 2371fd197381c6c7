// The framer against the streams lines really give: split at every byte, merged, echoed,
// interleaved with another station's frame, a heartbeat or garbage between frames.

#include "modbus/crc.h"
#include "modbus/rtuframer.h"

#include "support/hexbytes.h"

#include <QTest>

namespace {

using Echo = RtuFramer::Echo;

// Complete frames with their CRCs. A write's reply repeats its request byte for byte, so WriteOne
// serves as both, and only the framer's knowledge of the line can tell an echo from an answer.
const QByteArray ReadOne = withCrc(hex("01 03 00 00 00 01"));
const QByteArray ReplyOne = withCrc(hex("01 03 02 04 D2"));
const QByteArray ReplyTwo = withCrc(hex("02 03 02 00 07"));
const QByteArray WriteOne = withCrc(hex("01 06 0A 01 27 10"));
const QByteArray Refused = withCrc(hex("01 83 02"));

// Each piece as "frame 010302...", "echo ...", "noise FF", "heartbeat ...".
QStringList piecesOf(RtuFramer& framer, const QList<QByteArray>& chunks)
{
    // Takes out all the pieces that are ready after each chunk, before the next is added, as a
    // reader on a live line would. Bytes that make no piece yet stay in the framer for the next
    // chunk.
    QStringList pieces;
    for (const QByteArray& chunk : chunks) {
        framer.add(chunk);
        while (const auto piece = framer.next()) {
            // Indexed by the piece's kind, so the names must stand in the order of the enum's
            // values.
            const char* kinds[] = {"frame", "echo", "heartbeat", "noise"};
            pieces << QStringLiteral("%1 %2").arg(kinds[piece->kind], piece->bytes.toHex().toUpper());
        }
    }
    return pieces;
}

QList<QByteArray> byteByByte(const QByteArray& bytes)
{
    // The hardest split: the framer sees each possible partial front of a frame before the whole.
    QList<QByteArray> chunks;
    for (char c : bytes)
        chunks << QByteArray(1, c);
    return chunks;
}

QString frame(const QByteArray& bytes)
{
    // Must write the bytes just as piecesOf does, upper case without spaces, or equal pieces would
    // not match.
    return "frame " + bytes.toHex().toUpper();
}

QString echo(const QByteArray& bytes)
{
    return "echo " + bytes.toHex().toUpper();
}

} // namespace

Q_DECLARE_METATYPE(RtuFramer::Echo)

class TestRtuFramer : public QObject {
    Q_OBJECT
private slots:
    void streams_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<Echo>("echo");      // known before
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<Echo>("learned"); // known after
        // The bytes still held when the chunks are used up, given out neither as a frame nor as
        // noise.
        QTest::addColumn<QByteArray>("left");

        // An answer to a read with no copy of the request before it shows that the line does not
        // echo, so Unknown turns into No.
        QTest::newRow("a reply whole") << false << Echo::Unknown << ReadOne << QList<QByteArray>{ReplyOne}
                                       << QStringList{frame(ReplyOne)} << Echo::No << QByteArray();
        // The same result as for the whole reply: no partial front may be given out, as noise or
        // otherwise, while more bytes can complete it.
        QTest::newRow("split at every byte") << true << Echo::Unknown << ReadOne << byteByByte(ReplyOne)
                                             << QStringList{frame(ReplyOne)} << Echo::No << QByteArray();
        // With no request set, frames are still told apart by their own lengths, but nothing can
        // be learned about an echo.
        QTest::newRow("two replies merged") << true << Echo::Unknown << QByteArray()
                                            << QList<QByteArray>{ReplyTwo + ReplyOne}
                                            << QStringList{frame(ReplyTwo), frame(ReplyOne)} << Echo::Unknown
                                            << QByteArray();
        // An exception answers the read as well as data would, so it too settles that there is no
        // echo.
        QTest::newRow("an exception") << false << Echo::Unknown << ReadOne << QList<QByteArray>{Refused}
                                      << QStringList{frame(Refused)} << Echo::No << QByteArray();
        // A read's copy is never its reply, and says that the line echoes.
        QTest::newRow("a read echoed") << true << Echo::Unknown << ReadOne << QList<QByteArray>{ReadOne + ReplyOne}
                                       << QStringList{echo(ReadOne), frame(ReplyOne)} << Echo::Yes << QByteArray();
        // Eight chunks of echo and seven of reply. The partial copy has to be held until its last
        // byte shows that it is the request.
        QTest::newRow("its echo split") << true << Echo::Unknown << ReadOne
                                        << byteByByte(ReadOne) + byteByByte(ReplyOne)
                                        << QStringList{echo(ReadOne), frame(ReplyOne)} << Echo::Yes << QByteArray();
        // On a line that echoes a write's reply is the copy after its echo; one copy alone
        // is no reply.
        QTest::newRow("a write on a line that echoes") << true << Echo::Yes << WriteOne
                                                       << QList<QByteArray>{WriteOne, WriteOne}
                                                       << QStringList{echo(WriteOne), frame(WriteOne)} << Echo::Yes
                                                       << QByteArray();
        QTest::newRow("its echo alone") << true << Echo::Yes << WriteOne << QList<QByteArray>{WriteOne}
                                        << QStringList{echo(WriteOne)} << Echo::Yes << QByteArray();
        // The single copy could be an echo or the answer. It is passed on as a frame and the
        // question stays open, since these bytes prove neither.
        QTest::newRow("a write where no echo is known") << false << Echo::Unknown << WriteOne
                                                        << QList<QByteArray>{WriteOne} << QStringList{frame(WriteOne)}
                                                        << Echo::Unknown << QByteArray();
        QTest::newRow("a write on a line without echo") << false << Echo::No << WriteOne << QList<QByteArray>{WriteOne}
                                                        << QStringList{frame(WriteOne)} << Echo::No << QByteArray();
        // Another station's late frame before the reply: both whole, in order.
        QTest::newRow("interleaved") << true << Echo::Unknown << ReadOne
                                     << QList<QByteArray>{ReplyTwo.first(3), ReplyTwo.sliced(3) + ReplyOne.first(4),
                                                          ReplyOne.sliced(4)}
                                     << QStringList{frame(ReplyTwo), frame(ReplyOne)} << Echo::No << QByteArray();
        // On a stream, bytes that cannot start a frame are dropped one at a time, which is why FF
        // and 00 come out as two pieces. The reply behind them is still found and still counts as
        // one without echo.
        QTest::newRow("garbage on a stream") << true << Echo::Unknown << ReadOne << QList<QByteArray>{hex("FF 00") + ReplyOne}
                                             << QStringList{"noise FF", "noise 00", frame(ReplyOne)} << Echo::No
                                             << QByteArray();
        // On a serial line a frame that does not check out waits for the timeout.
        QTest::newRow("garbage on a serial line") << false << Echo::Unknown << ReadOne
                                                  << QList<QByteArray>{hex("FF 00") + ReplyOne} << QStringList{}
                                                  << Echo::Unknown << hex("FF 00") + ReplyOne;
        // Five of the seven bytes have come. They are kept rather than called noise, and nothing
        // is learned from a reply that is not whole.
        QTest::newRow("a reply cut short") << true << Echo::Unknown << ReadOne << QList<QByteArray>{ReplyOne.chopped(2)}
                                           << QStringList{} << Echo::Unknown << ReplyOne.chopped(2);
    }

    void streams()
    {
        QFETCH(bool, stream);
        // This local hides the echo() helper above for the rest of the function.
        QFETCH(Echo, echo);
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, pieces);
        QFETCH(Echo, learned);
        QFETCH(QByteArray, left);
        RtuFramer framer;
        // The kind of line and what is known of its echo are set before the request, so that the
        // framer starts each row in the state the row describes.
        framer.setStream(stream);
        framer.setEcho(echo);
        // An empty request stands for a line on which nothing was asked, so expect is not called
        // at all.
        if (!request.isEmpty())
            framer.expect(request);
        // Has to come before the two checks below: it feeds the chunks, and they read the state
        // that feeding leaves behind.
        QCOMPARE(piecesOf(framer, chunks), pieces);
        QCOMPARE(framer.echo(), learned);
        QCOMPARE(framer.pending(), left);
    }

    // A DTU's heartbeat between frames, whole or in pieces, is no frame.
    void heartbeats()
    {
        RtuFramer framer;
        framer.setStream(true);
        framer.setHeartbeat("beat");
        framer.expect(ReadOne);
        // The first heartbeat is split after "be", with its end in the same chunk as the reply's
        // first two bytes; the second follows directly on the reply's end. 62656174 is "beat" in
        // hex.
        QCOMPARE(piecesOf(framer, {"be", "at" + ReplyOne.first(2), ReplyOne.sliced(2) + "beat"}),
                 QStringList({"heartbeat 62656174", frame(ReplyOne), "heartbeat 62656174"}));
    }

    // A copy of a request that is no longer on the line is a frame like any other: the
    // master judges it.
    void noEchoWithoutARequest()
    {
        RtuFramer framer;
        framer.setEcho(Echo::Yes);
        framer.expect(WriteOne);
        // Without this call the copy would come out as an echo, as in the row "its echo alone",
        // because the line is known to echo and the write would still be expected.
        framer.expectNothing();
        QCOMPARE(piecesOf(framer, {WriteOne}), QStringList{frame(WriteOne)});
    }
};

// Runs without an application object, so no event loop turns here; the framer is driven by direct
// calls alone.
QTEST_APPLESS_MAIN(TestRtuFramer)
#include "tst_rtuframer.moc"
