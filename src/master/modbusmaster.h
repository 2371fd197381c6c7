#pragma once

#include "line/line.h"
#include "line/porterror.h"
#include "line/portname.h"
#include "modbus/readreply.h"
#include "modbus/requests.h"
#include "modbus/rtuframer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

// The Modbus RTU master of the field tools, the bus and the command line: one
// conversation at a time over one Line, whatever kind of line it is. Requests are
// the core's frames, so they are byte for byte the window's.
//
// A reply is found by its function code, byte count and CRC, never by silence, and
// matched to the request it answers: a frame from the station and function asked,
// of the length asked, that could have crossed the line since the request went out.
// RTU frames carry no transaction number, so a reply that comes after its request
// timed out would pass for the answer to the next one: a request that ended without
// a reply stays overdue for a while, and a frame that answers it, rather than the
// request under way, is counted late and never taken as the newer one's. The
// silence of 3.5 characters is kept before each frame; retries are sent by the
// master itself, so that every frame that goes out is seen; and the bytes that come
// back are reported as they came over the line.
//
// On a line that hands each request back (RtuFramer), a write is answered only by the
// copy that follows its echo. While it is not yet known whether the line echoes, a
// write's one copy is taken as its reply, but the next request waits until the copy a
// line that echoes would send next could have come: no request goes out while a reply
// may still be due. A gateway's "nobody answered" (exceptions 0x0A and 0x0B) is no
// reply, in the gateway's words.
class ModbusMaster : public QObject {
    Q_OBJECT
public:
    using PortError = ::PortError;

    // How a request ended.
    struct Outcome {
        enum Kind {
            Reply,     // a whole reply with a right CRC from the station asked
            Exception, // the station answered with a Modbus exception
            NoReply,   // nothing came back within the timeout, not even garbage
            Garbled,   // bytes came, but never a whole reply that checked out
            Failed,    // the line failed, and has been closed
            Broadcast, // sent to station 0: every sensor hears it, none answers
        };
        Kind kind = NoReply;
        QByteArray frame; // the reply's bytes as they came over the line, station to CRC
        // The exception's code; with NoReply, the gateway's that said nobody answered.
        quint8 exceptionCode = 0;
        // From the last frame handed to the line to its reply; NaN for a reply read only
        // after its timeout was due, which the loop, held meanwhile, never saw come: it
        // answered, but when is not known, and no response time is made of the hold.
        double ms = 0;
        QList<ReplyClass> sent; // how each frame sent ended, retries included, in order
        bool wentOut = false;   // a frame was handed to the line: the station may have it
    };
    using Done = std::function<void(const Outcome&)>;

    // The least response timeout worth setting.
    static constexpr int LeastTimeoutMs = 10;
    // Sensors need this long after a broadcast before they hear the next request.
    static constexpr int BroadcastTurnaroundMs = 100;

    explicit ModbusMaster(QObject* parent = nullptr);
    ~ModbusMaster() override;

    using Opening = Line::Opening;
    // Opens the port a name stands for (a device path or a network port, port.h), a
    // serial one at baud, no parity, 8 data bits, 1 stop bit. A network port is Pending
    // while it connects or waits for its DTU: opened() or openFailed() says how it went.
    // The same network port opened again while it is up is kept as it is.
    Opening open(const QString& name, int baud);
    // The same over a line made elsewhere, for the port name: a test's own far end.
    Opening open(std::unique_ptr<Line> line, const QString& name, int baud);
    void close();
    bool isOpen() const;
    // The port as every message and page shows it, a DTU's registration masked.
    QString device() const { return port_.text(); }
    // The port's whole name, to open it again.
    QString portName() const { return port_.fullName(); }
    bool isNetwork() const { return port_.isNetwork(); }
    int baud() const { return baud_; }
    // Why the last opening failed, and what the system said of it or of the line's loss;
    // the line's own word, which it has before its lost() reaches us.
    PortError error() const { return line_ ? line_->error() : PortError::Other; }
    QString errorText() const { return line_ ? line_->errorText() : nameError_; }
    // Whether the line waits for its far end to come to it (a DTU), which may take long.
    bool waitsForPeer() const { return line_ && line_->waitsForPeer(); }

    // Response timeout, from a frame handed to the line to the end of its reply; at
    // least LeastTimeoutMs.
    void setTimeout(int ms);
    // What the line's network adds to an exchange, for a timeout's margin.
    int lineLatencyMs() const { return line_ ? line_->latencyMs() : 0; }
    // Whether the baud rate is set here, or is the far line's (a network port).
    bool setsBaud() const { return !line_ || line_->setsBaud(); }
    int timeout() const { return timeoutMs_; }
    // Frames sent again after a timeout, beyond the first.
    void setRetries(int retries) { retries_ = retries; }

    // Sends the request in bytes 0..5 of frame (the CRC is added on the line) and
    // calls done once, when it ends. One request at a time.
    void send(const Frame& frame, Done done);
    bool isBusy() const { return phase_ != Phase::Idle; }

    // The reply lengths of requests of function to station that ended without a reply
    // and may yet be answered: a request whose reply has one of these lengths could not
    // be told from theirs.
    QList<qsizetype> overdueLengths(int station, quint8 function) const;

signals:
    // Every frame as it goes out, retries included.
    void frameSent(const QByteArray& frame);
    // Bytes as they came over the line: accepted when they made the reply to the
    // request under way, else rejected (garbage, a bad CRC, another station's answer,
    // a late reply, bytes after the request ended).
    void bytesReceived(const QByteArray& bytes, bool accepted);
    // A reply of station came after its request had ended without one.
    void lateReply(int station);
    // A pending opening is done, or failed (error() says why); a line that waits for its
    // far end says opened() each time one comes to it after the last went.
    void opened();
    void openFailed();
    // What the line says its user should know (Line::notice).
    void notice(const QString& text);

private:
    // Where the request under way is, each phase with the timer it waits on. enter()
    // alone changes it, and stops the timer of the phase it leaves.
    enum class Phase {
        Idle,     // no request
        Quiet,    // held until the line has been quiet long enough (silence_)
        Handing,  // handed to the line, which has not yet said it has the bytes
        Awaiting, // gone out; its reply is awaited until the timeout (timeout_)
    };
    void enter(Phase phase);
    // The frame under way has been handed on: a reply to it may come.
    bool onLine() const { return phase_ == Phase::Handing || phase_ == Phase::Awaiting; }

    // A request that ended without a reply, whose reply may yet come.
    struct Overdue {
        quint8 station = 0;
        quint8 function = 0;
        qsizetype length = 0; // of its reply
        QElapsedTimer sentAt;
    };

    void connectLine(std::unique_ptr<Line> line);
    void abandon();
    void attempt();
    void transmit();
    void onReceived(const QByteArray& bytes);
    void onLost();
    // Takes the pieces the bytes heard make: echoes, late replies, then the reply.
    void takePieces();
    // A whole frame: the reply to the request under way, a late one, or another's; false
    // once the request has ended.
    bool takeFrame(const QByteArray& frame);
    // The length of the reply the request under way expects (not an exception).
    qsizetype expectedLength() const;
    bool answersOverdue(const QByteArray& frame, std::deque<Overdue>::iterator* which);
    void timedOut();
    // The request under way brought no reply, as how: sent again while retries are left.
    void unanswered(ReplyClass how, const Outcome& outcome);
    void end(Outcome outcome);
    // Bytes heard since the request went out that made no reply, for its classification.
    QByteArray unclaimed() const { return stray_ + framer_.pending(); }

    std::unique_ptr<Line> line_;
    PortName port_;
    QString nameError_;
    int baud_ = 0;
    int timeoutMs_ = 1000;
    int retries_ = 0;

    Frame frame_{};
    QByteArray sealed_; // the frame under way, with its CRC
    Done done_;
    QList<ReplyClass> attempts_;
    Phase phase_ = Phase::Idle;
    bool wentOut_ = false; // a frame of the request under way was handed to the line
    RtuFramer framer_;
    QByteArray stray_; // whole frames since the frame under way went out, none its reply
    // A write answered by one copy while the echo is not known: a second copy, if the
    // line echoes, is due until echoCheckMs_ after it went out.
    QByteArray echoCheck_;
    QElapsedTimer echoCheckSince_;
    int echoCheckMs_ = 0;
    QElapsedTimer sentAt_;
    QTimer timeout_;
    QTimer silence_;      // until the line has been quiet long enough for the next frame
    QElapsedTimer quiet_; // since the line was last busy
    int quietNeededMs_ = 0;
    std::deque<Overdue> overdue_;
    bool lineKeepsTime_ = true; // no reply has come sooner than the line allows
};
