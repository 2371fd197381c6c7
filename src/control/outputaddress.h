#pragma once

#include <QString>
#include <variant>

// Where a zone's lamps or shade are switched: channels of a relay board on the sensors'
// bus, "modbus:STATION/coil/N" or "modbus:STATION/register/N" (N from 0; "N-M" switches
// several together), or "mqtt:COMMAND_TOPIC" for a switch another controller owns.
struct OutputAddress {
    enum class Kind { Coil, Register, Mqtt };

    Kind kind = Kind::Coil;
    int station = 0; // a board's bus address
    int first = 0;   // its channels, first to last
    int last = 0;
    QString topic; // mqtt: where the command goes

    bool onBus() const { return kind != Kind::Mqtt; }
    int channels() const { return last - first + 1; }
    // Whether the two share a channel (a board's coil and register are apart).
    bool overlaps(const OutputAddress& other) const;
    // As it is written in the configuration.
    QString text() const;
    bool operator==(const OutputAddress&) const = default;
};

std::variant<OutputAddress, QString> parseOutputAddress(const QString& text);
