#pragma once

#include <QColor>
#include <QFont>
#include <QProxyStyle>

// The window's light grey: frames, labels, the lamp box and the counters.
inline const QColor FormGrey(224, 224, 224);

// The places and sizes of the controls were made for a 9-point Chinese face whose
// Latin letters and digits are half as wide as a Chinese character (6 and 12
// pixels at 96 DPI). Noto Sans Mono CJK SC is such a face; SimSun is the one the
// controls were first laid out with.
QFont formFont();

// Qt's own texts (the message boxes' "确定", the text boxes' context menus, the file
// dialogs) in Simplified Chinese, with a Chinese locale for what they show of dates
// and sizes. Returns false when the translation is not installed.
bool installChineseTranslations();

// Frames drawn as etched lines with the caption on the top line, over the
// window's own background instead of a shaded panel; combo boxes with a narrow
// arrow, so that "无校验" is seen whole in the small boxes.
class FormStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
};

// One instance for every frame of the window.
FormStyle* formStyle();
