#pragma once

#include <QString>

// Why a request cannot go out: a box's text is no number, or a number the frame
// cannot carry. The window says it in Chinese, the command line in English.
enum class Refusal {
    ValueNotNumeric,
    ValueOutOfRange,
    StationNotNumeric,
    StationOutOfRange,
    FunctionNotNumeric,
    FunctionOutOfRange,
    StartNotNumeric,
    StartOutOfRange,
    CountNotNumeric,
    CountOutOfRange,
    OldAddressNotNumeric,
    OldAddressOutOfRange,
    NewAddressNotNumeric,
    AddressZero,
    NewAddressOutOfRange,
};

// The window's message box text.
QString windowText(Refusal refusal);
// One line for the command line.
QString englishText(Refusal refusal);
