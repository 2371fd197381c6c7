#pragma once

#include <QtGlobal>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

// The starts of many spans in local time with their offset, which tells apart the hour
// that comes twice when the clocks go back: to the minute for a person, whole for a
// program. Rows come station by station over the same hours, so each hour's zone and
// text are made once, not once a station: the zone is a file the C library stats on
// every question.
class StartTexts {
public:
    // For a program (JSON, CSV): whole ISO times; for a person: to the minute, the date
    // and time apart, with the offset.
    explicit StartTexts(bool forProgram) : forProgram_(forProgram) {}
    // The start at seconds since the epoch, valid until the next call.
    std::string_view of(qint64 seconds);

private:
    struct Hour {
        std::string head;
        std::string tail;
    };
    bool forProgram_;
    std::unordered_map<qint64, int> offsets_;
    std::map<std::pair<qint64, int>, Hour> hours_;
    std::string text_;
};
