#pragma once
// The form look shared by every form: the skin's face colour on panels,
// memos, check boxes, group boxes, labels, radio buttons, tool bars and
// scroll boxes, and the flat ("modern") look of the speed buttons (tool
// buttons here).  Without a skin pack the face colour is the palette's
// button colour.  ColorBox is the colour picker box of the colour map.

#include <QColor>
#include <QPushButton>

#include "app/core/ColorMap.h"

class QWidget;

// The colour of a skin colour kind (1 the button face, 2 the shadow, 3 the
// highlight).
QColor GetSkinColor(int kind);

// Walks every widget of the component (frames, whose class names begin
// with "TFrame", included); true.
bool ApplyColorScheme(QWidget* component);
// Gives every tool button of the component the setting "ModernLook" as its
// flat (auto-raise) style; true.
bool ApplyModernLook(QWidget* component);
// The look every form applies when it is made.
void ApplyFormLook(QWidget* form);

// A button showing one colour of the colour map; a click offers the colour
// dialog.  Colours are Windows colour words; the conversion to Qt happens
// here.
class ColorBox : public QPushButton {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);
    ColorWord Color() const { return color_; }
    void SetColor(ColorWord color);  // emits ColorChanged when it differs

signals:
    void ColorChanged(ColorWord color);

private:
    void ChooseColor();
    void PaintSwatch();
    ColorWord color_ = 0;
};
