#pragma once

#include "form/messageboxes.h"

#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <algorithm>

// Message boxes that are recorded instead of shown. With holdMs set, each box
// "stays open" that long in a nested event loop, as a modal box would.
class RecordingBoxes : public MessageBoxes {
public:
    struct Box {
        QString text;
        QString title;
        Icon icon;
    };

    void show(const QString& text, const QString& title, Icon icon) override
    {
        boxes.append({text, title.isEmpty() ? AppTitle : title, icon});
        if (holdMs > 0) {
            ++open_;
            maxOpen = std::max(maxOpen, open_);
            QEventLoop loop;
            QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
            loop.exec();
            --open_;
        }
    }
    bool isOpen() const override { return open_ > 0; }

    QStringList texts() const
    {
        QStringList all;
        for (const Box& b : boxes)
            all << b.text;
        return all;
    }

    QList<Box> boxes;
    int holdMs = 0;
    int maxOpen = 0; // the most boxes open at once

private:
    int open_ = 0;
};
