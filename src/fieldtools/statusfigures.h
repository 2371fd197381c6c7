#pragma once

#include <QTimer>
#include <QWidget>

class LinkHealth;
class QLabel;
class ReadingLog;

// The status bar's figures: the link's health and the log, each with a tooltip
// that says what it counts, and "清零" in its context menu. Redrawn at most four
// times a second.
class StatusFigures : public QWidget {
    Q_OBJECT
public:
    StatusFigures(LinkHealth& health, const ReadingLog& log, QWidget* parent = nullptr);

    // Shows the figures now, as the next redraw would.
    void redraw();

private:
    QLabel* sent_;
    QLabel* decoded_;
    QLabel* rejected_;
    QLabel* noReply_;
    QLabel* responseTime_;
    QLabel* logging_;
    LinkHealth& health_;
    const ReadingLog& log_;
    QTimer pace_;
};
