/*
 * Reads a source's text as an exact name from one table, else as a number; the list of accepted
 * names comes from the same table.
 */
#include "record/lightsource.h"

const QList<LightSource>& knownLightSources()
{
    static const QList<LightSource> sources = {
        Sunlight,
        {QStringLiteral("fluorescent"), 0.0135}, // cool white
        {QStringLiteral("hps"), 0.0122},         // high-pressure sodium
        {QStringLiteral("metal-halide"), 0.0141},
        {QStringLiteral("cmh-4200"), 0.0154}, // ceramic metal halide, 4200 K
        {QStringLiteral("cmh-3100"), 0.0170}, // and 3100 K
    };
    return sources;
}

std::optional<LightSource> lightSource(const QString& text)
{
    for (const LightSource& s : knownLightSources())
        if (s.name == text)
            return s;
    bool ok = false;
    const double factor = text.toDouble(&ok);
    // NaN fails both comparisons and is refused. The text is kept as the name, so 0.016 and 0.0160
    // have equal factors but compare as different sources.
    if (ok && factor > 0 && factor < 1)
        return LightSource{text, factor};
    return std::nullopt;
}

QString lightSourceNames()
{
    QStringList names;
    for (const LightSource& s : knownLightSources())
        names << s.name;
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or a factor such as 0.0160");
}
