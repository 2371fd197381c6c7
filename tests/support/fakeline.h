#pragma once

// A line whose far end is the test's own: each frame written is answered by a function,
// after the event loop turns, as bytes come back from a real one. It can hand each
// request back first, split what comes back into single bytes, fail, or stay closed.

#include "line/line.h"
#include "modbus/crc.h"

#include <QHash>
#include <QTimer>
#include <functional>

class FakeLine : public Line {
    Q_OBJECT
public:
    // The bytes the far end sends back for a frame; none: silence.
    using Far = std::function<QByteArray(const QByteArray& frame)>;

    explicit FakeLine(Far far) : far_(std::move(far)) {}

    Opening open(int) override
    {
        open_ = true;
        return Opening::Open;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    void write(const QByteArray& frame) override
    {
        if (!open_)
            return;
        frames_ << frame;
        QTimer::singleShot(0, this, [this, frame] {
            emit written();
            QByteArray back = (echoes_ ? frame : QByteArray()) + far_(frame);
            if (split_)
                for (char c : back)
                    emit received(QByteArray(1, c));
            else if (!back.isEmpty())
                emit received(back);
        });
    }
    void discardInput() override {}

    // The line goes, as a device unplugged.
    void fail(const QString& reason)
    {
        open_ = false;
        errorText_ = reason;
        emit lost(reason);
    }
    void setEchoes(bool on) { echoes_ = on; }
    void setSplit(bool on) { split_ = on; }
    void setStream(bool on) { traits_.stream = on; }
    // Every frame written to it, in order.
    const QList<QByteArray>& frames() const { return frames_; }

private:
    Far far_;
    bool open_ = false;
    bool echoes_ = false;
    bool split_ = false;
    QList<QByteArray> frames_;
};

// Sensors as the far end of a FakeLine: each station of the map holds ten registers, reads
// of function 3 are answered from them, writes of function 6 change them and are answered
// with their echo; other stations are silent.
class FakeSensors {
public:
    void add(int station, quint16 illuminance)
    {
        QList<quint16> r(10, 0);
        r[0] = illuminance;
        r[8] = 65535;
        r[9] = 1;
        registers_[station] = r;
    }
    void remove(int station) { registers_.remove(station); }
    quint16 reg(int station, int reg) const { return registers_.value(station).value(reg); }
    FakeLine::Far far()
    {
        return [this](const QByteArray& frame) -> QByteArray {
            const int station = quint8(frame[0]);
            if (!registers_.contains(station) || frame.size() != 8)
                return {};
            QList<quint16>& r = registers_[station];
            const int address = quint8(frame[2]) << 8 | quint8(frame[3]);
            const int value = quint8(frame[4]) << 8 | quint8(frame[5]);
            if (frame[1] == 6) {
                if (address >= 0x0A01 && address <= 0x0A08)
                    r[address - 0x0A01 + 2] = quint16(value);
                return frame;
            }
            if (address + value > 10)
                return withCrc(QByteArray::fromHex("83 02").prepend(char(station)));
            QByteArray reply(1, char(station));
            reply.append(char(3)).append(char(2 * value));
            for (int j = 0; j < value; ++j)
                reply.append(char(r[address + j] >> 8)).append(char(r[address + j] & 0xFF));
            return withCrc(reply);
        };
    }

private:
    QHash<int, QList<quint16>> registers_;
};
