#pragma once

#include <QByteArray>
#include <optional>

// Finds the RTU frames in the bytes a line gives back, however they come: a reply in
// many pieces, two replies in one, the request handed back first by a half-duplex
// converter, a DTU's heartbeat between frames, garbage before a frame. It knows only
// bytes; which request a frame answers, and when to give up waiting, is the master's.
//
// A frame is found by its function code, byte count and CRC (modbus::announcedLength),
// never by silence, which a network does not keep. On a serial line a frame whose CRC
// does not hold is left where it is, for the master's timeout to judge; on a stream
// (TCP), where nothing else tells where a frame begins, a byte that begins none is
// passed over as noise.
//
// The echo. Many converters and serial servers hand each request back before its reply.
// A read's copy is never its reply, so it is passed over, and says that the line
// echoes. A write's reply is the write itself, so on a line that echoes the first copy
// is the echo and only the second is the reply; on a line that does not, the one copy
// is the reply. A read's reply that comes with no copy before it says that the line
// does not echo; until then it is not known.
class RtuFramer {
public:
    enum class Echo { Unknown, Yes, No };

    struct Piece {
        enum Kind {
            Frame,     // a whole frame whose CRC holds
            Echo,      // the request under way, handed back
            Heartbeat, // a DTU's packet to say it is alive
            Noise,     // a byte that begins no frame, on a stream
        };
        Kind kind = Frame;
        QByteArray bytes;
    };

    void setStream(bool stream) { stream_ = stream; }
    void setHeartbeat(const QByteArray& heartbeat) { heartbeat_ = heartbeat; }
    Echo echo() const { return echo_; }
    // What the line is known or declared to do; a read's echo says Yes whatever was set.
    void setEcho(Echo echo) { echo_ = echo; }

    // The request now on the line, whole with its CRC; its echo is looked for.
    void expect(const QByteArray& request);
    // No request is on the line: a copy of one is no echo.
    void expectNothing();

    void add(const QByteArray& bytes) { heard_ += bytes; }
    // The next piece the bytes heard make; nothing while more must come to tell, or
    // while a frame that does not check out waits on a serial line.
    std::optional<Piece> next();
    // What was heard and is no piece yet.
    const QByteArray& pending() const { return heard_; }
    QByteArray takePending();
    void clear();

private:
    bool echoAwaited() const;

    bool stream_ = false;
    QByteArray heartbeat_;
    Echo echo_ = Echo::Unknown;
    QByteArray request_;
    bool echoTaken_ = false; // the request's copy has come
    QByteArray heard_;
};
