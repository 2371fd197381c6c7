#pragma once

#include <QTimer>
#include <QWidget>

class LinkHealth;
class QLabel;
class ReadingLog;

// The status bar's figures: the link's health and the log, each with a tooltip
// that says what it counts. Redrawn at most four times a second.
class StatusFigures : public QWidget {
    Q_OBJECT
public:
    StatusFigures(const LinkHealth& health, const ReadingLog& log, QWidget* parent = nullptr);

    QLabel* sent;
    QLabel* decoded;
    QLabel* rejected;
    QLabel* noReply;
    QLabel* responseTime;
    QLabel* logging;

    // Shows the figures now, as the next redraw would.
    void redraw();

private:
    const LinkHealth& health_;
    const ReadingLog& log_;
    QTimer pace_;
};
