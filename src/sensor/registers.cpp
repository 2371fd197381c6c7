/*
 * Ties register numbers to their names and gives raw values their sign. One table, indexed by
 * register number, serves the lookups both ways, and CSV columns follow its order as well.
 */
#include "sensor/registers.h"

const char* registerKey(int reg)
{
    static const char* const names[RegisterCount] = {
        "illuminance_raw", "output_current", "range_coefficient", "offset",      "unused",
        "da_min",          "da_max",         "display_min",       "display_max", "decimal_point"};
    return reg >= 0 && reg < RegisterCount ? names[reg] : nullptr;
}

QString registerName(int reg)
{
    // registerKey gives null beyond the table, which fromLatin1 turns into an empty string.
    return QString::fromLatin1(registerKey(reg));
}

std::optional<int> registerOf(QStringView name)
{
    // The match is exact, including case.
    for (int reg = 0; reg < RegisterCount; ++reg)
        if (name == QLatin1String(registerKey(reg)))
            return reg;
    return std::nullopt;
}

QStringList writableRegisterNames()
{
    QStringList names;
    for (int reg = FirstWritableRegister; reg < RegisterCount; ++reg)
        names << registerName(reg);
    return names;
}

bool isSignedRegister(int reg)
{
    return reg == 3;
}

int registerValue(int reg, quint16 raw)
{
    // Going through qint16 makes 65535 come out as -1.
    return isSignedRegister(reg) ? int(qint16(raw)) : int(raw);
}
