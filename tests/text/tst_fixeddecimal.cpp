/*
 * Checks fixeddecimal::write against std::to_chars in fixed format. A table pins both to
 * hand-written text, so the reference is itself tested; a random run then compares only the two
 * with each other.
 */
#include "text/fixeddecimal.h"

#include <QTest>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

// The quick path must write to_chars' very bytes: history's CSV is read by programs.
namespace {

std::string quick(double v, int decimals)
{
    char text[fixeddecimal::MaxLength];
    return std::string(text, fixeddecimal::write(text, v, decimals));
}

std::string reference(double v, int decimals)
{
    char text[fixeddecimal::MaxLength];
    return std::string(
        text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals).ptr);
}

} // namespace

class TestFixedDecimal : public QObject {
    Q_OBJECT
private slots:
    void asToChars_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << 3 << "0.000";
        QTest::newRow("minus zero") << -0.0 << 1 << "-0.0";
        QTest::newRow("no decimals") << 41.7 << 0 << "42";
        QTest::newRow("a mean") << 101.4 << 3 << "101.400";
        // Rounding 9.9996 to three places carries through every nine, so the text gains a digit
        // before the point.
        QTest::newRow("carry into the whole") << 9.9996 << 3 << "10.000";
        // Exact binary ties round to even; values that only print as a tie do not.
        QTest::newRow("tie to even down") << 0.5 << 0 << "0";
        QTest::newRow("tie to even up") << 1.5 << 0 << "2";
        QTest::newRow("exact tie in decimals") << 0.125 << 2 << "0.12";
        // The double nearest 0.0005 lies slightly above it, so it rounds up; the one nearest 2.675
        // lies slightly below, so it rounds down.
        QTest::newRow("a tie that is not") << 0.0005 << 3 << "0.001";
        QTest::newRow("below the tie") << 2.675 << 2 << "2.67";
        QTest::newRow("negative") << -12.3456 << 2 << "-12.35";
        // Doubles near 1e15 are 0.125 apart, so the sum is stored with .25: an exact tie at one
        // decimal, which goes to the even 2.
        QTest::newRow("large") << 1.0e15 + 0.3 << 1 << "1000000000000000.2";
        QTest::newRow("huge") << 1.0e22 << 1 << "10000000000000000000000.0";
        QTest::newRow("tiny") << std::numeric_limits<double>::denorm_min() << 9 << "0.000000000";
        QTest::newRow("most decimals") << 0.123456789 << 9 << "0.123456789";
        QTest::newRow("more than the quick path takes") << 0.1 << 12 << "0.100000000000";
    }
    void asToChars()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // The reference goes first, so a wrong expected text in the table is not blamed on the
        // quick path.
        QCOMPARE(QString::fromStdString(reference(value, decimals)), text);
        QCOMPARE(QString::fromStdString(quick(value, decimals)), text);
    }

    // Random values of every size the record holds, and those just either side of a
    // printed tie, where a quick rounding would go wrong first.
    void manyAsToChars()
    {
        // The fixed seed repeats the same values on each run, so a failure can be reproduced.
        std::mt19937_64 random(20261215);
        std::uniform_real_distribution<double> mantissa(0.0, 1.0);
        std::uniform_int_distribution<int> exponent(-8, 16);
        std::uniform_int_distribution<int> places(0, 9);
        for (int i = 0; i < 500'000; ++i) {
            const int decimals = places(random);
            double v = mantissa(random) * std::pow(10.0, exponent(random));
            if (i % 2) {
                const double unit = std::pow(10.0, -decimals);
                // With 2 decimals, 1.2345 becomes (123 + 0.5) * 0.01, about 1.235, midway between
                // two printable values. The next line moves it one double down or up, in turn.
                v = (std::floor(v / unit) + 0.5) * unit;
                v = i % 4 == 1 ? std::nextafter(v, 0.0) : std::nextafter(v, 1e300);
            }
            if (i % 8 == 7)
                v = -v;
            // QFAIL leaves the test at the first mismatch. The value is printed with 17
            // significant digits, enough to identify the exact double.
            const std::string expected = reference(v, decimals);
            if (quick(v, decimals) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 to %2 decimals: %3, not %4")
                                     .arg(v, 0, 'g', 17)
                                     .arg(decimals)
                                     .arg(QString::fromStdString(quick(v, decimals)),
                                          QString::fromStdString(expected))));
        }
    }
};

QTEST_APPLESS_MAIN(TestFixedDecimal)
#include "tst_fixeddecimal.moc"
