/*
 * Supplies the window's font, its Chinese texts and its own look for group boxes and combo boxes.
 * The style steps in at two points, painting a group box and placing the parts of a combo box, and
 * hands the rest to the base proxy style. The translator and the shared style both belong to the
 * application object, which must therefore exist before either is asked for.
 */
#include "form/look.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QTranslator>

QFont formFont()
{
    QFont font;
    font.setFamilies({"Noto Sans Mono CJK SC", "NSimSun", "SimSun"});
    font.setPointSize(9);
    return font;
}

bool installChineseTranslations()
{
    // Dates, sizes and numbers in Qt's own dialogs, as a Chinese desktop writes them.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Installing a translator does not take ownership, so the parent keeps it alive. If loading
    // fails, the Chinese default locale set above stays in force.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qt_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void FormStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    const QFontMetrics& fm = option->fontMetrics;
    // The top edge runs through the middle of the caption: at a text height of 12 it lies at y =
    // 6. The right and bottom edges stop one pixel short to leave room for the white line, which
    // is drawn one pixel further down and right.
    const QRect frame = option->rect.adjusted(0, fm.height() / 2, -1, -1);
    painter->setPen(QColor(160, 160, 160));
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    painter->setPen(Qt::white);
    painter->drawRect(frame.adjusted(1, 1, 0, 0));
    if (!box->text.isEmpty()) {
        // The caption interrupts the top line, a blank's width in from the left.
        const int indent = fm.horizontalAdvance(u' ') + 2;
        // Filled after both lines are drawn, since the fill is what opens the gap for the text.
        const QRect caption(indent, 0, fm.horizontalAdvance(box->text) + 2, fm.height());
        painter->fillRect(caption, option->palette.color(QPalette::Window));
        painter->setPen(option->palette.color(QPalette::WindowText));
        painter->drawText(caption.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          box->text);
    }
    painter->restore();
}

QRect FormStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                SubControl sub, const QWidget* widget) const
{
    if (control == CC_ComboBox && (sub == SC_ComboBoxArrow || sub == SC_ComboBoxEditField)) {
        constexpr int arrow = 16;
        const QRect r = option->rect;
        // In a box 60 pixels wide the arrow takes x 44 to 59 and the edit field 1 to 43.
        // visualRect swaps the sides for right-to-left layouts.
        const QRect place =
            sub == SC_ComboBoxArrow
                ? QRect(r.right() - arrow + 1, r.top(), arrow, r.height())
                : QRect(r.left() + 1, r.top() + 2, r.width() - arrow - 1, r.height() - 4);
        return visualRect(option->direction, r, place);
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

FormStyle* formStyle()
{
    static FormStyle* style = [] {
        auto* s = new FormStyle;
        s->setParent(QCoreApplication::instance()); // gone with the application
        return s;
    }();
    return style;
}
