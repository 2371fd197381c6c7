/*
 * Turns a port number into an open line and buffers what the line sends until a handler takes it.
 * setPortOpen() builds the line and connects its signals; readIncoming() appends to buffer_ and
 * raises events, and Input() empties it. PortOpen() is worked out from line_, opening_, up_ and
 * lost_, so the code that opens, loses or closes the line must keep these in step.
 */
#include "serial/serialcomm.h"

#include "line/makeline.h"
#include "serial/portnames.h"

SerialComm::SerialComm(QObject* parent) : QObject(parent) {}

void SerialComm::closeLine()
{
    if (!line_)
        return;
    // Disconnected before close(), so that a loss signalled while closing cannot reach lose() and
    // raise an event.
    line_->disconnect(this);
    line_->close();
    // Possibly from inside one of its own signals.
    line_.release()->deleteLater();
    opening_ = false;
    up_ = false;
}

void SerialComm::setCommPort(int n)
{
    commPort_ = n;
}

bool SerialComm::PortOpen() const
{
    // Open until its loss is said (comEventPortLost), though the line knows it sooner.
    return line_ && !lost_ && (opening_ || up_);
}

bool SerialComm::setPortOpen(bool open)
{
    if (!open) {
        closeLine();
        lost_ = false;
        buffer_.clear();
        return true;
    }
    if (PortOpen())
        return false; // already open, as the original control reports it
    // lose() leaves line_ in place, so a lost port reads as closed while its old line still
    // exists; it goes before a new one is made.
    closeLine();      // lost, not yet closed
    lost_ = false;

    const QString device = deviceForPort(commPort_);
    if (device.isEmpty() || settings_.baud <= 0)
        return false;
    const auto parsed = parsePortName(device);
    if (!std::holds_alternative<PortName>(parsed))
        return false;
    port_ = std::get<PortName>(parsed);
    line_ = makeLine(port_);
    connect(line_.get(), &Line::received, this, &SerialComm::readIncoming);
    connect(line_.get(), &Line::lost, this, [this] { lose(); });
    connect(line_.get(), &Line::opened, this, [this] {
        // Only an opening that setPortOpen() left pending is followed by connected().
        const bool awaited = std::exchange(opening_, false);
        up_ = true;
        if (awaited)
            emit connected();
    });
    connect(line_.get(), &Line::openFailed, this, [this] {
        opening_ = false;
        lose();
    });
    // Bytes that reached the line before it was ours belong to nobody; the line clears
    // them as it opens.
    buffer_.clear();
    overflowed_ = false;
    switch (line_->open(settings_.baud)) {
    case Line::Opening::Failed:
        line_.reset();
        return false;
    case Line::Opening::Pending:
        opening_ = true;
        break;
    case Line::Opening::Open:
        up_ = true;
        break;
    }
    emit opened(port_.text());
    return true;
}

void SerialComm::setInBufferCount(int count)
{
    if (count != 0)
        return;
    buffer_.clear();
    overflowed_ = false;
    if (PortOpen())
        line_->discardInput();
}

void SerialComm::setOutBufferCount(int count)
{
    if (count == 0 && PortOpen())
        line_->discardOutput();
}

bool SerialComm::setOutput(const QByteArray& bytes)
{
    if (!PortOpen())
        return false;
    line_->write(bytes);
    return true;
}

QByteArray SerialComm::Input()
{
    QByteArray taken;
    // With inputLen_ 8 and 20 bytes waiting, 8 are taken and 12 stay; with 8 or fewer waiting, the
    // swap hands over the whole buffer.
    if (inputLen_ > 0 && inputLen_ < buffer_.size()) {
        taken = buffer_.first(inputLen_);
        buffer_.remove(0, inputLen_);
    } else {
        taken.swap(buffer_);
    }
    if (buffer_.size() < InputBufferSize)
        overflowed_ = false;
    return taken;
}

void SerialComm::readIncoming(const QByteArray& data)
{
    emit bytesArrived(data);
    // With 1000 bytes waiting and 50 arriving, room is 24: the first 24 are kept and 26 dropped.
    // overflowed_ holds back further overflow events until input is taken or discarded.
    const qsizetype room = InputBufferSize - buffer_.size();
    if (data.size() > room) {
        buffer_.append(data.first(room));
        if (!overflowed_) {
            overflowed_ = true;
            raise(comEventRxOver);
        }
    } else {
        buffer_.append(data);
    }
    // Checked at every arrival, so the event repeats while enough bytes wait. PortOpen() is asked
    // last because a handler of the signals above may have closed the port.
    if (rThreshold_ > 0 && buffer_.size() >= rThreshold_ && PortOpen())
        raise(comEvReceive);
}

void SerialComm::lose()
{
    if (lost_)
        return;
    // Set before the event goes out, so its handler already sees the port closed and a second loss
    // signal raises nothing.
    lost_ = true;
    up_ = false;
    buffer_.clear();
    raise(comEventPortLost);
}

void SerialComm::raise(Event event)
{
    emit OnComm(event);
}
