#pragma once

// Ports on loopback for the servers a test starts: one nobody holds, and the wait
// until a server listens on it.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A port on loopback that nobody holds now.
inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Until something listens at port on loopback; false if nothing did in time. The bound is
// a sanitized program's start on a loaded two-core machine, with room: it is a limit,
// not a wait.
inline bool listening(int port, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            return s.waitForConnected(100);
        },
        timeoutMs);
}

// Until something holds port on loopback, found without connecting to it: for a server
// to which a connection means something (a DTU's line).
inline bool bound(int port, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [port] {
            QTcpServer probe;
            return !probe.listen(QHostAddress::LocalHost, quint16(port));
        },
        timeoutMs);
}
