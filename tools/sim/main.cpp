// qh74t20-sim: a simulated QH74T20 sensor on a pseudo-terminal.
//
// Prints "ready <path>" once the device can be opened, then answers Modbus RTU
// until SIGINT or SIGTERM. Commands on standard input, one a line:
//   fault none|silent|badcrc|short|garbage|exception|flood   how replies go wrong
//   random <percent>     a random fault in that share of replies
//   vanish / return      the device goes away / comes back (same path with --link)
//   lux <n>              fix the illuminance; "lux live" lets it drift again
//   get <register>       prints "reg <register> <value>"
//   address              prints "address <n>"
//   stats                prints "stats requests <n> replies <n> faults <n>"
//   line                 prints "line <baud>,<parity>,<bits>,<stops>" as the tool set the device
//   timing [reset]       prints "timing requests <n> span_s <s> median_ms <ms> p99_ms <ms>" of
//                        the requests since the last reset
//   ping                 prints "pong", once every command before it has taken effect

#include "sensor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>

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

struct Options {
    std::string link;
    bool pace = false;
    int fixedLux = -1;
    Fault fault = Fault::None;
    int randomPercent = 0;
};

void usage()
{
    std::fprintf(stderr, "usage: qh74t20-sim [--link PATH] [--pace] [--lux N] [--fault MODE]"
                         " [--random PERCENT]\n");
    std::exit(2);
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
        if (arg == "--link")
            o.link = value();
        else if (arg == "--pace")
            o.pace = true;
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
    return o;
}

class Simulator {
public:
    explicit Simulator(Options options) : o_(std::move(options)), rng_(std::random_device{}()) {}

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
        outbox_.clear();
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
            const int n = poll(fds, 2, timeoutMs());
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
    int timeoutMs() const
    {
        if (o_.fault == Fault::Flood && controller_ >= 0)
            return 1;
        return 5;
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
            if (arrivals_.size() < 1'000'000)
                arrivals_.push_back(Clock::now());
            updateIlluminance();
            if (auto reply = sensor_.answer(frame))
                queue(*reply, frame[1]);
        }
    }

    void queue(Bytes reply, uint8_t function)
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
            reply = {sensor_.address(), uint8_t(function | 0x80), 4};
            Sensor::appendCrc(reply);
            break;
        case Fault::None:
            break;
        }
        ++replies_;
        outbox_ = reply;
        due_ = Clock::now() + lineTime(reply.size());
    }

    std::string lineSettings() const
    {
        termios t{};
        if (device_ < 0 || tcgetattr(device_, &t) != 0)
            return "none";
        const speed_t speed = cfgetospeed(&t);
        const int baud = speed == B2400    ? 2400
                         : speed == B4800  ? 4800
                         : speed == B9600  ? 9600
                         : speed == B19200 ? 19200
                                           : 0;
        const char parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
        const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : 7;
        return std::to_string(baud) + "," + parity + "," + std::to_string(bits) + "," +
               ((t.c_cflag & CSTOPB) ? "2" : "1");
    }

    // A reply leaves after the request's silence and takes 10 bits a byte at the line's rate.
    Clock::duration lineTime(size_t bytes) const
    {
        if (!o_.pace)
            return {};
        termios t{};
        speed_t speed = B9600;
        if (tcgetattr(device_, &t) == 0)
            speed = cfgetospeed(&t);
        const double baud = speed == B2400    ? 2400
                            : speed == B4800  ? 4800
                            : speed == B19200 ? 19200
                                              : 9600;
        const double seconds = (bytes + 3.5) * 10 / baud + 0.002;
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    void tick()
    {
        if (controller_ < 0)
            return;
        if (!outbox_.empty() && Clock::now() >= due_) {
            (void)!write(controller_, outbox_.data(), outbox_.size());
            outbox_.clear();
        }
        if (o_.fault == Fault::Flood) {
            uint8_t noise[256];
            for (auto& b : noise)
                b = uint8_t(rng_());
            (void)!write(controller_, noise, sizeof noise);
        }
        // A partial request followed by silence is noise.
        if (!inbox_.empty() && Clock::now() - lastByte_ > std::chrono::milliseconds(50))
            inbox_.clear();
    }

    // Request rate and the spread of the gaps between requests, as the sensor saw them.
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

    void updateIlluminance()
    {
        if (o_.fixedLux >= 0) {
            sensor_.setReg(0, uint16_t(o_.fixedLux));
        } else {
            // A slow daylight swing with a little noise.
            const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            const double lux = 30000 + 20000 * std::sin(t / 600 * 2 * M_PI) +
                               std::normal_distribution<double>(0, 150)(rng_);
            sensor_.setReg(0, uint16_t(std::clamp(lux, 0.0, 65535.0)));
        }
        sensor_.setReg(1, uint16_t(400 + 1600.0 * sensor_.reg(0) / 65535));
    }

    void handleCommand(const std::string& line)
    {
        char word[32] = {};
        char arg[64] = {};
        std::sscanf(line.c_str(), "%31s %63s", word, arg);
        const std::string w = word;
        if (w == "fault") {
            Fault f;
            if (parseFault(arg, f))
                o_.fault = f;
        } else if (w == "random") {
            o_.randomPercent = std::atoi(arg);
        } else if (w == "vanish") {
            vanish();
        } else if (w == "return") {
            if (controller_ < 0)
                appear();
            std::printf("ready %s\n", path().c_str());
        } else if (w == "lux") {
            o_.fixedLux = std::string(arg) == "live" ? -1 : std::atoi(arg);
        } else if (w == "get") {
            const int r = std::atoi(arg);
            if (r >= 0 && r < 10)
                std::printf("reg %d %u\n", r, unsigned(sensor_.reg(r)));
        } else if (w == "address") {
            std::printf("address %u\n", unsigned(sensor_.address()));
        } else if (w == "line") {
            std::printf("line %s\n", lineSettings().c_str());
        } else if (w == "timing") {
            if (std::string(arg) == "reset")
                arrivals_.clear();
            else
                printTiming();
        } else if (w == "ping") {
            std::printf("pong\n");
        } else if (w == "stats") {
            std::printf("stats requests %ld replies %ld faults %ld\n", requests_, replies_,
                        faults_);
        }
        std::fflush(stdout);
    }

    Options o_;
    Sensor sensor_;
    std::mt19937 rng_;
    int controller_ = -1;
    int device_ = -1;
    std::string path_;
    Bytes inbox_;
    Bytes outbox_;
    Clock::time_point due_{};
    Clock::time_point lastByte_{};
    std::vector<Clock::time_point> arrivals_;
    bool stdinOpen_ = true;
    long requests_ = 0;
    long replies_ = 0;
    long faults_ = 0;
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
    if (!sim.appear()) {
        std::perror("qh74t20-sim: cannot create the device");
        return 1;
    }
    const int rc = sim.run();
    sim.cleanUp();
    return rc;
}
