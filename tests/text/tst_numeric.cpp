/*
 * Checks how text turns into numbers and bytes, and how numbers turn back into text. Each row of
 * the conversions table goes through every conversion at once, so the columns show where rounding
 * down and rounding to nearest part ways. A separate table covers decimalText.
 */
#include "text/numeric.h"

#include <QTest>
#include <cmath>

using namespace numeric;

// -1 in a byte column: the conversion fails.
class TestNumeric : public QObject {
    Q_OBJECT
private slots:
    void conversions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numericText");
        QTest::addColumn<double>("whole");
        QTest::addColumn<int>("byte");
        QTest::addColumn<double>("rounded");
        QTest::addColumn<int>("rounded_byte");
        // Fills the number columns of rows whose text is not numeric; conversions() does not
        // compare them there.
        const double nan = std::nan("");
        QTest::newRow("empty") << "" << false << nan << -1 << nan << -1;
        QTest::newRow("blanks") << "  " << false << nan << -1 << nan << -1;
        QTest::newRow("letters") << "abc" << false << nan << -1 << nan << -1;
        QTest::newRow("trailing letter") << "12a" << false << nan << -1 << nan << -1;
        QTest::newRow("0x") << "0x10" << false << nan << -1 << nan << -1;
        QTest::newRow("&H") << "&H10" << false << nan << -1 << nan << -1;
        QTest::newRow("grouping") << "1,000" << false << nan << -1 << nan << -1;
        QTest::newRow("nan") << "nan" << false << nan << -1 << nan << -1;
        QTest::newRow("inf") << "inf" << false << nan << -1 << nan << -1;
        // These are digits to Unicode, yet the conversion must accept ASCII digits only.
        QTest::newRow("full-width") << "１２" << false << nan << -1 << nan << -1;
        QTest::newRow("lone sign") << "-" << false << nan << -1 << nan << -1;
        QTest::newRow("lone point") << "." << false << nan << -1 << nan << -1;
        QTest::newRow("bare exponent") << "1e" << false << nan << -1 << nan << -1;
        QTest::newRow("inner blank") << "1 2" << false << nan << -1 << nan << -1;
        QTest::newRow("blanks around") << " 7 " << true << 7.0 << 7 << 7.0 << 7;
        QTest::newRow("plus") << "+5" << true << 5.0 << 5 << 5.0 << 5;
        QTest::newRow("minus zero") << "-0" << true << 0.0 << 0 << 0.0 << 0;
        QTest::newRow("leading point") << ".5" << true << 0.0 << 0 << 0.0 << 0;
        QTest::newRow("trailing point") << "5." << true << 5.0 << 5 << 5.0 << 5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0 << -1 << 1000.0 << -1;
        // Ties go to the even neighbour in the rounded columns: 2.5 gives 2 and 3.5 gives 4, while
        // the whole column rounds both down.
        QTest::newRow("2.5 to even") << "2.5" << true << 2.0 << 2 << 2.0 << 2;
        QTest::newRow("3.5 to even") << "3.5" << true << 3.0 << 3 << 4.0 << 4;
        QTest::newRow("3.7") << "3.7" << true << 3.0 << 3 << 4.0 << 4;
        // Whole numbers round towards minus infinity, so -0.5 becomes -1 and has no byte. Rounded
        // to nearest even it is 0, which does fit.
        QTest::newRow("-0.5") << "-0.5" << true << -1.0 << -1 << 0.0 << 0;
        QTest::newRow("-1") << "-1" << true << -1.0 << -1 << -1.0 << -1;
        // The byte range applies after rounding: 255 fits, but 255.5 rounded to 256 does not.
        QTest::newRow("255.5") << "255.5" << true << 255.0 << 255 << 256.0 << -1;
        QTest::newRow("256") << "256" << true << 256.0 << -1 << 256.0 << -1;
        QTest::newRow("huge") << "99999999999999999999" << true << 1e20 << -1 << 1e20 << -1;
        // A value too small for a double counts as zero, not as a failure. The next row reaches
        // the same result through 400 zeros instead of an exponent.
        QTest::newRow("tiny") << "1e-400" << true << 0.0 << 0 << 0.0 << 0;
        QTest::newRow("tiny without exponent")
            << "0." + QString(400, u'0') + "1" << true << 0.0 << 0 << 0.0 << 0;
        // Too large a value is still numeric and becomes infinity, though the word "inf" is
        // refused above. No byte can hold it.
        QTest::newRow("overflow") << "1e309" << true << HUGE_VAL << -1 << HUGE_VAL << -1;
        QTest::newRow("negative overflow") << "-1e309" << true << -HUGE_VAL << -1 << -HUGE_VAL << -1;
    }

    void conversions()
    {
        QFETCH(QString, text);
        QFETCH(bool, numericText);
        QFETCH(double, whole);
        QFETCH(int, byte);
        QFETCH(double, rounded);
        QFETCH(int, rounded_byte);
        QCOMPARE(isNumeric(text), numericText);
        QCOMPARE(number(text).has_value(), numericText);
        // The optionals are dereferenced only for numeric text, as they hold nothing to compare
        // otherwise.
        if (numericText) {
            QCOMPARE(*wholeNumber(text), whole);
            QCOMPARE(*roundedNumber(text), rounded);
        }
        // Widened to int so that -1 stays distinct from every byte, 255 included.
        QCOMPARE(byteOf(text) ? int(*byteOf(text)) : -1, byte);
        QCOMPARE(roundedByte(text) ? int(*roundedByte(text)) : -1, rounded_byte);
    }

    void longTextIsRefusedQuickly()
    {
        // Far beyond the range of a double, yet still numeric; one letter at the very end must
        // still refuse the whole text.
        const QString digits(10000, u'9');
        QVERIFY(isNumeric(digits));
        QVERIFY(!byteOf(digits));
        QVERIFY(!isNumeric(digits + u'x'));
    }

    void decimalTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 123.0 << "123";
        QTest::newRow("negative") << -4.0 << "-4";
        // The sign of a negative zero is dropped.
        QTest::newRow("minus zero") << -0.0 << "0";
        // The quotient is the double nearest 12.3, so the text must show no stray digits from its
        // binary form.
        QTest::newRow("tenths") << 123.0 / 10 << "12.3";
        QTest::newRow("no trailing zeros") << 500.0 / 100 << "5";
        QTest::newRow("zero before point") << 5.0 / 10 << "0.5";
        QTest::newRow("ten-thousandths") << 65535.0 / 10000 << "6.5535";
        QTest::newRow("no exponent") << 1e20 << "100000000000000000000";
        QTest::newRow("small") << 1.0 / 10000 << "0.0001";
    }

    void decimalTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(decimalText(value), text);
    }
};

QTEST_APPLESS_MAIN(TestNumeric)
#include "tst_numeric.moc"
