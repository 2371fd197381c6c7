#pragma once

#include "master/busscheduler.h"
#include "monitor/mqttpublisher.h"
#include "server/busserver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a watch did, as its summary on standard error says it when it ends.
struct SummaryFacts {
    struct Station {
        int station = 0;
        const StationFigures* figures = nullptr;
        QString state; // in the command line's words (stationstate.h)
    };
    QList<Station> stations;
    int timeoutMs = 0;
    qint64 logLinesLost = 0;
    struct Served {
        QList<std::pair<BusServer::Outcome, qint64>> by;
        std::optional<double> waitP99Ms;
    };
    std::optional<Served> served;
    struct Mqtt {
        qint64 published = 0, queued = 0, dropped = 0, unsent = 0;
        std::optional<double> heldP99Ms;
        std::optional<QString> loginRefused;
    };
    std::optional<Mqtt> mqtt;
    // The stations' events: how many went to off-normal, fault and normal; what still
    // holds ("station 3: high, off-normal since ..."); what the webhooks took.
    struct Events {
        qint64 offNormal = 0, fault = 0, normal = 0;
        QStringList holding;
        struct Webhooks {
            qint64 delivered = 0, failures = 0, dropped = 0, unsent = 0;
        };
        std::optional<Webhooks> webhooks;
    };
    std::optional<Events> events;
};

// The summary's lines: for each station of a list, then for all, every frame sent,
// retries included, by how it ended; the timeout, and advice when replies came after it;
// the log lines lost; what was served and published.
QStringList summaryLines(const SummaryFacts& facts);

// One line of figures, "12 requests, 12 replies, 0 no reply, 0 rejected; response ms
// mean 44.1, p95 45.0", with the kinds of rejection when there were any.
QString figuresLine(const StationFigures& f);
