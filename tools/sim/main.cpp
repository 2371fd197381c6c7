// qh74t20-sim: a bus of simulated QH74T20 sensors on one pseudo-terminal.
//
// Prints "ready <path>" once the device can be opened, then answers Modbus RTU
// until SIGINT or SIGTERM. Each device has its address and, if given, its baud
// rate: it hears only requests sent while the line is set to that rate. Without
// --device the bus holds one sensor at address 1 that answers at any rate.
//
// Options:
//   --device ADDR[@BAUD][:LUX][~MS]  a sensor on the bus (repeatable); ~MS: its own
//                        turnaround, instead of --turnaround
//   --board ADDR[@BAUD]:coil|register:N  a relay board of N channels (repeatable)
//   --lamp ADDR/CH:LUX@LIST[~S]  a lamp on a board's channel: on for S seconds (its
//                        warm-up, default 0), it adds LUX at the sensors of LIST (1,2,5)
//   --link PATH          a fixed path to the device
//   --pace               replies come when a real line would carry them: after the
//                        request's and the reply's time on the line and the silence between
//   --turnaround MS      the sensor's own time to answer (default 2 with --pace, else 0)
//   --standard-echo      the address change is answered with the standard write echo
//   --lux N              a fixed illuminance for every sensor
//   --fault MODE, --random PERCENT   how replies go wrong (below)
//
// Commands on standard input, one a line:
//   fault none|silent|badcrc|short|garbage|exception|flood   how replies go wrong
//   random <percent>     a random fault in that share of replies
//   vanish / return      the device goes away, its link with it / comes back (same
//                        link, to a new pseudo-terminal)
//   lux <n>              fix every sensor's illuminance; "lux live" lets it drift again
//   lux <addr> <n>       fix one sensor's illuminance (or "live"), as a hand over it would
//   unplug <addr> / plug <addr>   one sensor or board leaves the bus / comes back
//   unplug <addr> after <n>       it answers n more requests, then leaves the bus
//   get <register> [addr]  prints "reg <register> <value>"
//   set <register> <value> [addr]  the register holds value, as if written
//   address              prints "address <n>" of the first sensor
//   stats                prints "stats requests <n> replies <n> faults <n>"
//   clashes              prints "clashes overlapped <n> early <n> least_silence_ms <ms>":
//                        requests that came while a reply was still on its way, or sooner
//                        after one than the 3.5 characters of silence the line needs, and
//                        the shortest silence after a reply (-1 before any)
//   line                 prints "line <baud>,<parity>,<bits>,<stops>" as the tool set the device
//   timing [reset]       prints "timing requests <n> span_s <s> median_ms <ms> p99_ms <ms>" of
//                        the requests since the last reset
//   writes ignore|keep   acknowledge writes but keep the registers and address as they are
//   board <addr>         prints "board <addr> <a 0 or 1 a channel>"
//   relay <addr> <ch> on|off   a hand on a board's button
//   stuck <addr> <ch> [off]    the relay acknowledges writes and stays as it is
//   functions            prints "functions 1 <n> 3 <n> 5 <n> 6 <n>": requests by function
//   requests <addr>      prints "requests <addr> <function>,<function>...": that station's
//                        requests in the order they came (the last 1000)
//   ping                 prints "pong", once every command before it has taken effect

#include "relayboard.h"
#include "sensor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = Sensor::Bytes;

volatile std::sig_atomic_t stopping = 0;

void onSignal(int)
{
    stopping = 1;
}

enum class Fault { None, Silent, BadCrc, Short, Garbage, Exception, Flood };

bool parseFault(const std::string& name, Fault& fault)
{
    static const std::pair<const char*, Fault> names[] = {
        {"none", Fault::None},   {"silent", Fault::Silent},   {"badcrc", Fault::BadCrc},
        {"short", Fault::Short}, {"garbage", Fault::Garbage}, {"exception", Fault::Exception},
        {"flood", Fault::Flood}};
    for (const auto& [n, f] : names)
        if (name == n) {
            fault = f;
            return true;
        }
    return false;
}

struct DeviceSpec {
    int address = 1;
    int baud = 0;             // 0: any
    int lux = -1;             // -1: drifting
    double turnaroundMs = -1; // -1: the bus's
};

struct BoardSpec {
    int address = 0;
    int baud = 0; // 0: any
    RelayBoard::Kind kind = RelayBoard::Kind::Coil;
    int channels = 8;
};

struct LampSpec {
    int board = 0;
    int channel = 0;
    int lux = 0;
    std::vector<int> sensors;
    double warmUpS = 0;
};

struct Options {
    std::string link;
    bool pace = false;
    double turnaroundMs = -1; // -1: the default for the pace
    bool standardEcho = false;
    int fixedLux = -1;
    Fault fault = Fault::None;
    int randomPercent = 0;
    std::vector<DeviceSpec> devices;
    std::vector<BoardSpec> boards;
    std::vector<LampSpec> lamps;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: qh74t20-sim [--device ADDR[@BAUD][:LUX][~MS]]... [--link PATH] [--pace]"
                 " [--turnaround MS] [--standard-echo] [--lux N] [--fault MODE]"
                 " [--random PERCENT] [--board ADDR[@BAUD]:coil|register:N]..."
                 " [--lamp ADDR/CH:LUX@LIST[~S]]...\n");
    std::exit(2);
}

DeviceSpec parseDevice(const std::string& text)
{
    DeviceSpec d;
    char rest[64] = {};
    if (std::sscanf(text.c_str(), "%d%63s", &d.address, rest) < 1 || d.address < 1 ||
        d.address > 255)
        usage();
    const char* p = rest;
    if (*p == '@')
        d.baud = static_cast<int>(std::strtol(p + 1, const_cast<char**>(&p), 10));
    if (*p == ':')
        d.lux = static_cast<int>(std::strtol(p + 1, const_cast<char**>(&p), 10));
    if (*p == '~')
        d.turnaroundMs = std::strtod(p + 1, const_cast<char**>(&p));
    if (*p != '\0')
        usage();
    return d;
}

BoardSpec parseBoard(const std::string& text)
{
    BoardSpec b;
    char kind[16] = {};
    const int n =
        text.find('@') != std::string::npos
            ? std::sscanf(text.c_str(), "%d@%d:%15[a-z]:%d", &b.address, &b.baud, kind, &b.channels)
            : std::sscanf(text.c_str(), "%d:%15[a-z]:%d", &b.address, kind, &b.channels) + 1;
    const std::string k = kind;
    if (n != 4 || b.address < 1 || b.address > 247 || (k != "coil" && k != "register") ||
        b.channels < 1 || b.channels > 64)
        usage();
    b.kind = k == "coil" ? RelayBoard::Kind::Coil : RelayBoard::Kind::Register;
    return b;
}

LampSpec parseLamp(const std::string& text)
{
    LampSpec l;
    char list[128] = {};
    if (std::sscanf(text.c_str(), "%d/%d:%d@%127[0-9,]", &l.board, &l.channel, &l.lux, list) != 4)
        usage();
    for (const char* p = list; *p;) {
        l.sensors.push_back(static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10)));
        if (*p == ',')
            ++p;
    }
    if (const size_t tilde = text.find('~'); tilde != std::string::npos)
        l.warmUpS = std::atof(text.c_str() + tilde + 1);
    return l;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--device")
            o.devices.push_back(parseDevice(value()));
        else if (arg == "--board")
            o.boards.push_back(parseBoard(value()));
        else if (arg == "--lamp")
            o.lamps.push_back(parseLamp(value()));
        else if (arg == "--link")
            o.link = value();
        else if (arg == "--pace")
            o.pace = true;
        else if (arg == "--turnaround")
            o.turnaroundMs = std::atof(value().c_str());
        else if (arg == "--standard-echo")
            o.standardEcho = true;
        else if (arg == "--lux")
            o.fixedLux = std::atoi(value().c_str());
        else if (arg == "--fault") {
            if (!parseFault(value(), o.fault))
                usage();
        } else if (arg == "--random")
            o.randomPercent = std::atoi(value().c_str());
        else
            usage();
    }
    if (o.devices.empty())
        o.devices.push_back({});
    if (o.turnaroundMs < 0)
        o.turnaroundMs = o.pace ? 2 : 0;
    return o;
}

int baudOf(speed_t speed)
{
    switch (speed) {
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    default:
        return 0;
    }
}

struct Device {
    Sensor sensor;
    int baud;
    int fixedLux;
    double turnaroundMs;
    bool unplugged = false;
    int answersLeft = -1; // before it leaves the bus; -1: it stays
};

struct Board {
    RelayBoard board;
    int baud;
    bool unplugged = false;
    std::vector<Clock::time_point> onSince; // a channel's, while it is on
};

// A reply on its way: written once the line would have carried it.
struct Outgoing {
    Clock::time_point due;
    Bytes bytes;
};

class Simulator {
public:
    explicit Simulator(Options options) : o_(std::move(options)), rng_(std::random_device{}())
    {
        for (const DeviceSpec& d : o_.devices) {
            devices_.push_back({Sensor(uint8_t(d.address)), d.baud, d.lux,
                                d.turnaroundMs >= 0 ? d.turnaroundMs : o_.turnaroundMs, false, -1});
            devices_.back().sensor.setStandardEcho(o_.standardEcho);
        }
        for (const BoardSpec& b : o_.boards)
            boards_.push_back({RelayBoard(uint8_t(b.address), b.kind, b.channels), b.baud, false,
                               std::vector<Clock::time_point>(size_t(b.channels))});
    }

    bool appear()
    {
        char name[256] = {};
        if (openpty(&controller_, &device_, name, nullptr, nullptr) != 0)
            return false;
        termios raw{};
        tcgetattr(device_, &raw);
        cfmakeraw(&raw);
        tcsetattr(device_, TCSANOW, &raw);
        fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
        path_ = name;
        if (!o_.link.empty()) {
            unlink(o_.link.c_str());
            if (symlink(name, o_.link.c_str()) != 0)
                return false;
        }
        return true;
    }

    void vanish()
    {
        if (controller_ < 0)
            return;
        close(controller_);
        close(device_);
        controller_ = device_ = -1;
        inbox_.clear();
        outgoing_.clear();
    }

    void cleanUp()
    {
        vanish();
        if (!o_.link.empty())
            unlink(o_.link.c_str());
    }

    std::string path() const { return o_.link.empty() ? path_ : o_.link; }

    int run()
    {
        std::printf("ready %s\n", path().c_str());
        std::fflush(stdout);
        std::string command;
        while (!stopping) {
            // A negative descriptor is left out by poll.
            pollfd fds[2] = {{stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0}, {controller_, POLLIN, 0}};
            const timespec wait = timeout();
            const int n = ppoll(fds, 2, &wait, nullptr);
            if (n < 0 && errno != EINTR)
                return 1;
            if (stdinOpen_ && (fds[0].revents & (POLLIN | POLLHUP))) {
                char chunk[256];
                const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
                if (got <= 0)
                    stdinOpen_ = false; // keep running until signalled
                for (ssize_t i = 0; i < got; ++i) {
                    if (chunk[i] != '\n') {
                        command += chunk[i];
                        continue;
                    }
                    handleCommand(command);
                    command.clear();
                }
            }
            if (controller_ >= 0 && (fds[1].revents & POLLIN))
                receive();
            tick();
        }
        return 0;
    }

private:
    // Until the next reply is due, so that paced replies leave on time; at most 5 ms.
    timespec timeout() const
    {
        auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(5));
        if (o_.fault == Fault::Flood && controller_ >= 0)
            wait = std::chrono::milliseconds(1);
        for (const Outgoing& out : outgoing_)
            wait = std::min(wait, std::max(std::chrono::nanoseconds(0),
                                           std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               out.due - Clock::now())));
        return {time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
    }

    int lineBaud() const
    {
        termios t{};
        if (device_ < 0 || tcgetattr(device_, &t) != 0)
            return 0;
        return baudOf(cfgetospeed(&t));
    }

    void receive()
    {
        uint8_t buffer[512];
        const ssize_t n = read(controller_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        inbox_.insert(inbox_.end(), buffer, buffer + n);
        lastByte_ = Clock::now();
        // Requests are eight bytes; a frame that does not check out is shifted a byte at a time.
        while (inbox_.size() >= 8) {
            Bytes frame(inbox_.begin(), inbox_.begin() + 8);
            if (Sensor::crc(frame.data(), 6) != (frame[6] | frame[7] << 8)) {
                inbox_.erase(inbox_.begin());
                continue;
            }
            inbox_.erase(inbox_.begin(), inbox_.begin() + 8);
            ++requests_;
            // One master: no request while a reply is on its way, nor right after it. A
            // reply this simulator was too slow to send, or the master gave up on, is not
            // the master's clash.
            const auto now = Clock::now();
            if (std::any_of(outgoing_.begin(), outgoing_.end(),
                            [&](const Outgoing& out) { return out.due > now; }))
                ++overlapped_;
            else if (lastReplyAt_ != Clock::time_point{}) {
                const double silence =
                    std::chrono::duration<double, std::milli>(now - lastReplyAt_).count();
                leastSilenceMs_ = std::min(leastSilenceMs_, silence);
                if (silence < 0.9 * 3.5 * 10 * 1000.0 / (lineBaud() > 0 ? lineBaud() : 9600))
                    ++early_;
            }
            if (arrivals_.size() < 1'000'000)
                arrivals_.push_back(Clock::now());
            ++byFunction_[frame[1]];
            auto& asked = byStation_[frame[0]];
            asked.push_back(frame[1]);
            if (asked.size() > 1000)
                asked.erase(asked.begin());
            const int baud = lineBaud();
            for (Board& b : boards_) {
                if (b.unplugged || (b.baud != 0 && b.baud != baud))
                    continue;
                auto reply = b.board.answer(frame);
                noteSwitches(b);
                if (reply)
                    queue(b.board.address(), *reply, frame[1], o_.turnaroundMs);
            }
            for (Device& d : devices_) {
                // A device set to another rate hears only noise.
                if (d.unplugged || (d.baud != 0 && d.baud != baud))
                    continue;
                updateIlluminance(d);
                if (auto reply = d.sensor.answer(frame)) {
                    if (d.answersLeft == 0) {
                        d.unplugged = true;
                        d.answersLeft = -1;
                        continue;
                    }
                    if (d.answersLeft > 0)
                        --d.answersLeft;
                    queue(d.sensor.address(), *reply, frame[1], d.turnaroundMs);
                }
            }
        }
    }

    void queue(uint8_t address, Bytes reply, uint8_t function, double turnaroundMs)
    {
        Fault fault = o_.fault;
        if (fault == Fault::None && o_.randomPercent > 0 &&
            std::uniform_int_distribution<int>(0, 99)(rng_) < o_.randomPercent)
            fault = Fault(std::uniform_int_distribution<int>(1, 5)(rng_));
        if (fault != Fault::None)
            ++faults_;
        switch (fault) {
        case Fault::Silent:
        case Fault::Flood:
            return;
        case Fault::BadCrc:
            reply.back() ^= 0x5A;
            break;
        case Fault::Short:
            reply.resize(reply.size() - 2);
            break;
        case Fault::Garbage:
            reply.insert(reply.begin(), {0xFF, 0x00, 0x55});
            break;
        case Fault::Exception:
            reply = {address, uint8_t(function | 0x80), 4};
            Sensor::appendCrc(reply);
            break;
        case Fault::None:
            break;
        }
        ++replies_;
        outgoing_.push_back({Clock::now() + delay(reply.size(), turnaroundMs), reply});
    }

    // The request's and the reply's time on the line at 10 bits a byte, the silence of
    // 3.5 characters between them, and the sensor's turnaround.
    Clock::duration delay(size_t replyBytes, double turnaroundMs) const
    {
        double seconds = turnaroundMs / 1000;
        if (o_.pace) {
            const int baud = lineBaud();
            seconds += (8 + 3.5 + double(replyBytes)) * 10 / (baud > 0 ? baud : 9600);
        }
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    std::string lineSettings() const
    {
        termios t{};
        if (device_ < 0 || tcgetattr(device_, &t) != 0)
            return "none";
        const char parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
        const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : 7;
        return std::to_string(baudOf(cfgetospeed(&t))) + "," + parity + "," + std::to_string(bits) +
               "," + ((t.c_cflag & CSTOPB) ? "2" : "1");
    }

    void tick()
    {
        if (controller_ < 0)
            return;
        const auto now = Clock::now();
        for (auto it = outgoing_.begin(); it != outgoing_.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            // Taken before the write: this process may lose the processor after it, and the
            // master's next request must not look early for that.
            lastReplyAt_ = Clock::now();
            (void)!write(controller_, it->bytes.data(), it->bytes.size());
            it = outgoing_.erase(it);
        }
        if (o_.fault == Fault::Flood) {
            uint8_t noise[256];
            for (auto& b : noise)
                b = uint8_t(rng_());
            (void)!write(controller_, noise, sizeof noise);
        }
        // A partial request followed by silence is noise.
        if (!inbox_.empty() && now - lastByte_ > std::chrono::milliseconds(50))
            inbox_.clear();
    }

    // Request rate and the spread of the gaps between requests, as the bus saw them.
    void printTiming() const
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < arrivals_.size(); ++i)
            gaps.push_back(
                std::chrono::duration<double, std::milli>(arrivals_[i] - arrivals_[i - 1]).count());
        std::sort(gaps.begin(), gaps.end());
        auto at = [&](double q) {
            return gaps.empty() ? 0.0 : gaps[size_t(q * double(gaps.size() - 1))];
        };
        const double span =
            arrivals_.size() < 2
                ? 0.0
                : std::chrono::duration<double>(arrivals_.back() - arrivals_.front()).count();
        std::printf("timing requests %zu span_s %.3f median_ms %.3f p99_ms %.3f\n",
                    arrivals_.size(), span, at(0.5), at(0.99));
    }

    // When each channel went on, for its lamp's warm-up.
    void noteSwitches(Board& b)
    {
        for (int ch = 0; ch < b.board.channels(); ++ch) {
            auto& since = b.onSince[size_t(ch)];
            if (!b.board.on(ch))
                since = {};
            else if (since == Clock::time_point{})
                since = Clock::now();
        }
    }

    // What the lamps that are on and warm add at a sensor.
    int lampLux(int sensor) const
    {
        int lux = 0;
        for (const LampSpec& l : o_.lamps)
            for (const Board& b : boards_)
                if (b.board.address() == l.board && l.channel < b.board.channels() &&
                    b.board.on(l.channel) &&
                    std::find(l.sensors.begin(), l.sensors.end(), sensor) != l.sensors.end() &&
                    Clock::now() - b.onSince[size_t(l.channel)] >=
                        std::chrono::duration<double>(l.warmUpS))
                    lux += l.lux;
        return lux;
    }

    Board* board(const char* address)
    {
        for (Board& b : boards_)
            if (b.board.address() == std::atoi(address))
                return &b;
        return nullptr;
    }

    void updateIlluminance(Device& d)
    {
        const int fixed = d.fixedLux >= 0 ? d.fixedLux : o_.fixedLux;
        const int lamps = lampLux(d.sensor.address());
        if (fixed >= 0) {
            d.sensor.setReg(0, uint16_t(std::min(65535, fixed + lamps)));
        } else {
            // A slow daylight swing with a little noise.
            const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            const double lux = 30000 + 20000 * std::sin(t / 600 * 2 * M_PI) +
                               std::normal_distribution<double>(0, 150)(rng_) + lamps;
            d.sensor.setReg(0, uint16_t(std::clamp(lux, 0.0, 65535.0)));
        }
        d.sensor.setReg(1, uint16_t(400 + 1600.0 * d.sensor.reg(0) / 65535));
    }

    // The device at that address, or the first one when none is named.
    Device* device(const char* address)
    {
        if (*address == '\0')
            return &devices_.front();
        for (Device& d : devices_)
            if (d.sensor.address() == std::atoi(address))
                return &d;
        return nullptr;
    }

    void handleCommand(const std::string& line)
    {
        char word[32] = {};
        char arg[64] = {};
        char addr[16] = {};
        std::sscanf(line.c_str(), "%31s %63s %15s", word, arg, addr);
        const std::string w = word;
        if (w == "fault") {
            Fault f;
            if (parseFault(arg, f))
                o_.fault = f;
        } else if (w == "random") {
            o_.randomPercent = std::atoi(arg);
        } else if (w == "vanish") {
            // As udev takes an adapter's by-id link away: a name left behind would lead to
            // whatever pseudo-terminal takes the number next.
            vanish();
            if (!o_.link.empty())
                unlink(o_.link.c_str());
        } else if (w == "return") {
            if (controller_ < 0)
                appear();
            std::printf("ready %s\n", path().c_str());
        } else if (w == "lux") {
            // "lux N" for every sensor, "lux ADDR N" for one.
            const char* value = *addr == '\0' ? arg : addr;
            const int lux = std::string(value) == "live" ? -1 : std::atoi(value);
            if (*addr == '\0')
                o_.fixedLux = lux;
            else if (Device* d = device(arg))
                d->fixedLux = lux;
        } else if (w == "unplug" || w == "plug") {
            // Of several sensors at one address, the first that is not as asked yet.
            const bool unplug = w == "unplug";
            const bool later = std::string(addr) == "after";
            if (Board* b = board(arg))
                b->unplugged = unplug;
            for (Device& d : devices_)
                if (d.sensor.address() == std::atoi(arg) && d.unplugged != unplug) {
                    if (later)
                        std::sscanf(line.c_str(), "%*s %*s %*s %d", &d.answersLeft);
                    else
                        d.unplugged = unplug;
                    break;
                }
        } else if (w == "get") {
            const int r = std::atoi(arg);
            Device* d = device(addr);
            if (d && r >= 0 && r < 10)
                std::printf("reg %d %u\n", r, unsigned(d->sensor.reg(r)));
        } else if (w == "set") {
            char reg[16] = {}, value[16] = {}, at[16] = {};
            std::sscanf(line.c_str(), "%*s %15s %15s %15s", reg, value, at);
            Device* d = device(at);
            const int r = std::atoi(reg);
            if (d && r >= 0 && r < 10)
                d->sensor.setReg(r, uint16_t(std::atoi(value)));
        } else if (w == "address") {
            std::printf("address %u\n", unsigned(devices_.front().sensor.address()));
        } else if (w == "line") {
            std::printf("line %s\n", lineSettings().c_str());
        } else if (w == "timing") {
            if (std::string(arg) == "reset")
                arrivals_.clear();
            else
                printTiming();
        } else if (w == "writes") {
            for (Device& d : devices_)
                d.sensor.setIgnoreWrites(std::string(arg) == "ignore");
        } else if (w == "clashes") {
            std::printf("clashes overlapped %ld early %ld least_silence_ms %.1f\n", overlapped_,
                        early_, std::isfinite(leastSilenceMs_) ? leastSilenceMs_ : -1.0);
        } else if (w == "board") {
            if (const Board* b = board(arg)) {
                std::string bits;
                for (int ch = 0; ch < b->board.channels(); ++ch)
                    bits += b->board.on(ch) ? '1' : '0';
                std::printf("board %d %s\n", int(b->board.address()), bits.c_str());
            }
        } else if (w == "relay" || w == "stuck") {
            char how[8] = {};
            std::sscanf(line.c_str(), "%*s %*s %*s %7s", how);
            const int ch = std::atoi(addr);
            if (Board* b = board(arg); b && ch >= 0 && ch < b->board.channels()) {
                if (w == "relay")
                    b->board.set(ch, std::string(how) == "on");
                else
                    b->board.setStuck(ch, std::string(how) != "off");
                noteSwitches(*b);
            }
        } else if (w == "functions") {
            std::printf("functions 1 %ld 3 %ld 5 %ld 6 %ld\n", byFunction_[1], byFunction_[3],
                        byFunction_[5], byFunction_[6]);
        } else if (w == "requests") {
            std::string functions;
            for (uint8_t f : byStation_[uint8_t(std::atoi(arg))])
                functions += (functions.empty() ? "" : ",") + std::to_string(f);
            std::printf("requests %d %s\n", std::atoi(arg),
                        functions.empty() ? "-" : functions.c_str());
        } else if (w == "ping") {
            std::printf("pong\n");
        } else if (w == "stats") {
            std::printf("stats requests %ld replies %ld faults %ld\n", requests_, replies_,
                        faults_);
        }
        std::fflush(stdout);
    }

    Options o_;
    std::vector<Device> devices_;
    std::vector<Board> boards_;
    long byFunction_[256] = {};
    std::vector<uint8_t> byStation_[256];
    std::mt19937 rng_;
    int controller_ = -1;
    int device_ = -1;
    std::string path_;
    Bytes inbox_;
    std::vector<Outgoing> outgoing_;
    Clock::time_point lastByte_{};
    std::vector<Clock::time_point> arrivals_;
    bool stdinOpen_ = true;
    long requests_ = 0;
    long replies_ = 0;
    long faults_ = 0;
    long overlapped_ = 0;
    long early_ = 0;
    double leastSilenceMs_ =
        std::numeric_limits<double>::infinity(); // after a reply, before a request
    Clock::time_point lastReplyAt_{};
};

} // namespace

int main(int argc, char** argv)
{
    Simulator sim(parseOptions(argc, argv));
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A test that is killed must not leave its sensors behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!sim.appear()) {
        std::perror("qh74t20-sim: cannot create the device");
        return 1;
    }
    const int rc = sim.run();
    sim.cleanUp();
    return rc;
}
