#pragma once
// The skin's face colour on panels, memos, check boxes, group boxes,
// labels, radio buttons, tool bars and scroll boxes; the form look itself,
// with the flat ("modern") look of the speed buttons, is FormLook.h.
// Without a skin pack the face colour is the palette's button colour.  ColorBox is the colour picker box of the colour
// map.

#include <QColor>
#include <QPushButton>

#include "app/core/ColorMap.h"
#include "app/mainwindow/FormLook.h"  // ApplyFormLook, ApplyModernLook, ApplyFlatStyle
#include "app/mainwindow/Skins.h"     // GetSkinColor

class QWidget;

// Walks every widget of the component (frames, whose class names begin
// with "TFrame", included); true.
bool ApplyColorScheme(QWidget* component);

// A button showing one colour of the colour map; a click offers the colour
// dialog.  Colours are Windows colour words; the conversion to Qt happens
// here.
class ColorBox : public QPushButton {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);
    ColorWord Color() const { return color_; }
    void SetColor(ColorWord color);  // emits ColorChanged when it differs

Q_SIGNALS:
    void ColorChanged(ColorWord color);

private:
    void ChooseColor();
    void PaintSwatch();
    ColorWord color_ = 0;
};
