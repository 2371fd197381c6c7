#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QStringList>

class QComboBox;

// The port list's tooltips: the device each entry stands for. Listing the
// system's ports takes longer than opening a list may, so it runs away from the
// GUI thread: the list opens with the last listing, and takes the new one as
// soon as it is done, long before a tooltip shows.
class PortTooltips : public QObject {
    Q_OBJECT
public:
    explicit PortTooltips(QComboBox* list);
    // Starts a listing, unless one is under way.
    void refresh();

signals:
    void refreshed();

private:
    void apply(const QStringList& devices);

    QComboBox* list_;
    QFutureWatcher<QStringList> listing_;
};
