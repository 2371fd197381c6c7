/*
 * Cuts pieces off the front of one buffer of heard bytes. next() tries the request's echo first,
 * then the heartbeat, then a frame, and removes what it returns, so a caller repeats it until it
 * gives nothing. expect() and expectNothing() change only what counts as an echo; bytes already
 * heard stay.
 */
#include "modbus/rtuframer.h"

#include "modbus/protocol.h"

void RtuFramer::expect(const QByteArray& request)
{
    request_ = request;
    echoTaken_ = false;
}

void RtuFramer::expectNothing()
{
    request_.clear();
    echoTaken_ = false;
}

QByteArray RtuFramer::takePending()
{
    return std::exchange(heard_, {});
}

void RtuFramer::clear()
{
    heard_.clear();
}

bool RtuFramer::echoAwaited() const
{
    if (request_.size() < 2 || echoTaken_)
        return false;
    // While echo_ is Unknown or No, a write's copy is not awaited as an echo and comes out as a
    // Frame, its reply.
    return !modbus::isWrite(quint8(request_[1])) || echo_ == Echo::Yes;
}

std::optional<RtuFramer::Piece> RtuFramer::next()
{
    while (!heard_.isEmpty()) {
        if (echoAwaited()) {
            if (heard_.startsWith(request_)) {
                // From here echoAwaited() is false, so a second identical copy of a write is read
                // as the reply.
                echoTaken_ = true;
                if (!modbus::isWrite(quint8(request_[1])))
                    echo_ = Echo::Yes;
                heard_.remove(0, request_.size());
                return Piece{Piece::Echo, request_};
            }
            if (request_.startsWith(heard_))
                return std::nullopt; // the echo, still coming
        }
        if (!heartbeat_.isEmpty() && heard_.startsWith(heartbeat_)) {
            heard_.remove(0, heartbeat_.size());
            return Piece{Piece::Heartbeat, heartbeat_};
        }
        if (!heartbeat_.isEmpty() && heartbeat_.startsWith(heard_))
            return std::nullopt; // it may be one, still coming
        const std::optional<qsizetype> length = modbus::announcedLength(heard_);
        const bool whole = length && *length > 0 && heard_.size() >= *length;
        if (stream_ && (!length || (whole && !modbus::crcHolds(heard_.first(*length))))) {
            // Only one byte goes at a time, so a frame that starts at the very next byte is still
            // found.
            const QByteArray noise = heard_.first(1);
            heard_.remove(0, 1);
            return Piece{Piece::Noise, noise};
        }
        if (!whole || !modbus::crcHolds(heard_.first(*length)))
            return std::nullopt; // more to come, or garbled: the timeout tells
        const QByteArray frame = heard_.first(*length);
        heard_.remove(0, *length);
        // The request's own station and function answered with no copy before it.
        if (echo_ == Echo::Unknown && request_.size() >= 2 && !echoTaken_ &&
            !modbus::isWrite(quint8(request_[1])) && frame[0] == request_[0] &&
            (quint8(frame[1]) & ~modbus::ExceptionBit) == quint8(request_[1]))
            echo_ = Echo::No;
        return Piece{Piece::Frame, frame};
    }
    return std::nullopt;
}
