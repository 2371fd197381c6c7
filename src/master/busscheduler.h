#pragma once

#include "master/linekeeper.h"
#include "master/modbusmaster.h"
#include "master/responsetimes.h"
#include "master/servedqueue.h"
#include "master/stationstate.h"
#include "sensor/illuminance.h"
#include "sensor/reading.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <optional>

// What a watch of a bus reads, and how often.
struct BusSettings {
    QList<int> stations;
    // Registers from 0 on: 10 for all of them; 1 for the illuminance alone, its decimal
    // point (with the display maximum before it) then read apart, when the watch starts,
    // when a station answers again after a silence, and every pointRefreshMs.
    int registers = 10;
    int periodMs = 0;  // from the start of one round to the start of the next; 0: at once
    int gapMs = 0;     // silence after each reply beyond the 3.5 characters the line keeps
    int timeoutMs = 0; // 0: the line's default (linetime::defaultTimeoutMs)
    int retries = 0;   // requests sent again after a timeout, beyond the first
    // With the illuminance alone: how long a station's decimal point is trusted.
    int pointRefreshMs = 60'000;
    // A line that fails is opened again after 1, 2, 4 ... up to 30 s, and the watch goes
    // on; otherwise the watch ends with it.
    bool reopen = false;
    // Turns of each station, then the watch ends; 0: until stopped. A station's turn is a
    // round it was due in: a reading, a request missed, or a round it sat out.
    qint64 turns = 0;

    bool operator==(const BusSettings&) const = default;
};

// How a station of the bus has fared since the watch began: its frames sent, retries
// included, by how each ended.
struct StationFigures : ReplyCounts {
    // A station is answering from its first reply until it misses this many requests in
    // a row: one miss is noise on a line, three are a sensor away.
    static constexpr int MissedBeforeAway = 3;

    qint64 requests = 0;
    qint64 late = 0; // replies that came after their request had timed out
    ResponseTimes times;
    // A station that is silent, or answers with garbage, while others wait behind it is
    // asked only every 2nd, 4th, then 8th round, and every round again from its first
    // answer: the rounds it sits out after each miss.
    static constexpr int MostRoundsApart = 8;
    Backoff roundsApart{2, MostRoundsApart};
    int waitRounds = 0; // rounds it sits out before it is asked again
    bool everAnswered = false;
    int missedInRow = 0;
    qint64 lastReadingMs = 0;          // since the epoch; 0 before the first
    std::optional<ReplyClass> lastHow; // how its last request ended; nothing before the first
    qint64 turns = 0;

    bool answering() const { return everAnswered && missedInRow < MissedBeforeAway; }
    StationState state() const
    {
        return answering()    ? StationState::Answering
               : everAnswered ? StationState::Away
                              : StationState::Never;
    }
};

// The registers a request of the watch's own asks for.
struct BusRead {
    int start = 0;
    int count = 0;
    bool pointOnly = false; // the display maximum and decimal point, for the illuminance alone
    bool operator==(const BusRead&) const = default;
};

// What a station's next request asks for: registers 0 to registers - 1, the illuminance
// first; or, where its decimal point is due and not among them, the display maximum and
// the point alone. Where replies to earlier requests are overdue (overdueLengths, their
// byte counts), a count whose reply's length tells it apart from theirs.
BusRead readFor(int registers, bool pointDue, const QList<qsizetype>& overdueLengths);

// One watch of many stations on one line, shared by the window and the command line:
// round-robin over the stations in the order listed, one request at a time, the
// line's silence after each reply (or more). A station that gives no reply costs one
// timeout, then is asked less often (StationFigures::roundsApart), and every round again from
// its first reply, so that one dead sensor does not slow the others; a station
// watched alone is asked every round. The line is kept open by a LineKeeper: while it
// is away or being opened, the rounds wait and every station is away; a line that
// fails ends the watch unless it is to be reopened. Other masters' requests (a Modbus TCP
// server's) go between the watch's own, as a ServedQueue lets them.
class BusScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstReopenMs = LineKeeper::FirstReopenMs;
    static constexpr int LastReopenMs = LineKeeper::LastReopenMs;
    static constexpr std::size_t ServedQueueBound = ServedQueue::Bound;

    explicit BusScheduler(ModbusMaster& master, QObject* parent = nullptr);

    // Starts on the master's line, open or being opened (a connection under way, a DTU
    // not yet dialled in): the rounds begin once it is open.
    void start(const BusSettings& settings);
    // The watch ends once the request on the line has ended; stopped follows. An opening
    // under way is given up: nothing is sent after it.
    void stop();
    bool isRunning() const { return phase_ != Phase::Stopped; }
    // New settings for a running watch, from its next round: the stations that stay keep
    // their figures, new ones start from nothing.
    void change(const BusSettings& settings);
    // The port to use from the next request on: opened there, or as a failed line is.
    void moveTo(const QString& name, int baud);

    // A request of another master, sent between two of the watch's own, one transaction
    // on the line at a time, the gap kept; done is called with how it ended (Failed while
    // the line is away or when the watch ends). False, and nothing done, when
    // ServedQueueBound requests already wait.
    bool serve(const Frame& frame, ModbusMaster::Done done);
    qsizetype servedWaiting() const { return qsizetype(served_.size()); }
    // A request of the watch's own outputs (a relay board's write or read back), sent
    // next: after the request on the line and its gap, before any served one, in the
    // order asked. done is called with how it ended (Failed while the line is away or
    // when the watch ends).
    void command(const Frame& frame, ModbusMaster::Done done);
    // Whether the line is open for requests.
    bool lineIsOpen() const { return keeper_.isUp(); }
    LineKeeper::State lineState() const { return keeper_.state(); }
    // Rounds since a station last gave a reading; nothing before the first.
    std::optional<qint64> roundsSinceAnswer() const;

    const BusSettings& settings() const { return settings_; }
    const StationFigures& figures(int station) const { return figures_.at(station); }
    // The station's display maximum (register 8) as last read: with every reading of all
    // ten registers, else with its decimal point. Nothing before it was read.
    std::optional<quint16> displayMaxOf(int station) const;
    // The response timeout in use.
    int timeoutMs() const { return master_.timeout(); }
    qint64 rounds() const { return rounds_; }

signals:
    // A reading, its illuminance in lux when its decimal point is known.
    void reading(const Reading& reading, double ms);
    // A request of station that brought no reading, and how it ended.
    void missed(int station, ReplyClass how);
    // Every request as it ended, whatever it brought: the line's own traffic.
    void exchanged(const ModbusMaster::Outcome& outcome);
    // A served request waited so long for the line.
    void servedWaited(double ms);
    void roundEnded(qint64 round);
    // The port failed and was closed; stopped follows, unless the line is to be opened
    // again (BusSettings::reopen): then lineAway, and lineBack once it is open.
    void failed(const QString& text);
    void lineAway(const QString& reason);
    void lineBack();
    // A line that was being opened when the watch started (a DTU that had not dialled in)
    // is open now.
    void lineOpened();
    // An attempt to open the line again failed, with what the system said; the next
    // comes after delayMs.
    void reopenFailed(PortError error, const QString& detail, int delayMs);
    void stopped();

private:
    using Read = BusRead;

    // Where the watch is, each phase with what it waits for. enter() alone changes it.
    enum class Phase {
        Stopped,  // not started, or ended
        Opening,  // started on a line not yet open (a connection, a DTU not dialled in)
        Round,    // the round's stations asked one by one, other masters' requests between
        Pause,    // between rounds: the line idle, or lent to another master's request
        RoundDue, // the next round's time came while another master's request had the line
        Away,     // the line failed and is being opened again
        Stopping, // the request on the line ends, then the watch
    };
    void enter(Phase phase);

    void beginRound();
    void next();
    bool allTurnsTaken() const;
    Read readFor(int station) const;
    void ask(int station);
    // How a request of the watch's own ended: a reading, or a miss.
    void ended(int station, const ModbusMaster::Outcome& o, const Read& read);
    void end();
    void applyTimeout();
    void afterExchange(bool own);
    void proceed();
    void sendServed();
    void sendCommand();
    // A request not of the rounds (served, or an output's) on the line, the rounds going
    // on after it.
    void sendBetween(const Frame& frame, ModbusMaster::Done done);
    // Every request waiting, served and the outputs' own, for a line that is gone.
    void failWaiting();
    // The line failed under a request: away, or the watch's end.
    void lineFailed(const QString& reason);
    void awayNow(const QString& reason);
    void lineUp();

    ModbusMaster& master_;
    LineKeeper keeper_;
    BusSettings settings_;
    std::map<int, StationFigures> figures_;
    LuxScale scale_;
    std::map<int, QElapsedTimer> pointReadAt_;
    std::map<int, quint16> displayMax_;
    QList<int> due_; // the stations left in this round
    qint64 rounds_ = 0;
    QElapsedTimer roundClock_;
    QTimer pause_; // until the next round
    QTimer gap_;   // the silence kept after a reply
    ServedQueue served_;
    struct Command {
        Frame frame;
        ModbusMaster::Done done;
    };
    std::deque<Command> commands_;
    Phase phase_ = Phase::Stopped;
    std::optional<qint64> answeredInRound_;
};
