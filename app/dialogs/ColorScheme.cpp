/*
 * Colours the widgets inside a dialog with the skin's face colour, and provides the button that
 * shows and picks one colour. ApplyColorScheme sorts each descendant widget by its class and sets
 * a background, sets the flat style or just repaints. In ColorBox, a click and a call from the
 * program both end in SetColor, which repaints the swatch and signals the change.
 */
#include "app/dialogs/ColorScheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/Skins.h"

namespace {

// Qt lets a child widget show its parent's background unless auto-fill is on, so setting the
// palette colour alone would not be enough for plain widgets.
void SetBackground(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

bool ApplyColorScheme(QWidget* component) {
    const QColor face = GetSkinColor(SkinColour::kFace);
    const bool flat = ProgramMainSettings().modernLook;
    // findChildren descends through all levels but leaves out the component itself, whose own
    // background stays as it is.
    for (QWidget* widget : component->findChildren<QWidget*>()) {
        const QByteArray className = widget->metaObject()->className();
        // Text editors paint their text area with the Base role, the other widgets their
        // background with Window.
        if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget)) {
            SetBackground(widget, QPalette::Base, face);
        } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
                   qobject_cast<QGroupBox*>(widget) || qobject_cast<QLabel*>(widget) ||
                   qobject_cast<QToolBar*>(widget) || qobject_cast<QScrollArea*>(widget) || className == "QFrame") {
            SetBackground(widget, QPalette::Window, face);
        } else if (auto* button = qobject_cast<QToolButton*>(widget)) {
            ApplyFlatStyle(button, flat);
            button->update();
        } else if (qobject_cast<QAbstractButton*>(widget)) {
            widget->update();
        }
    }
    return true;
}

ColorBox::ColorBox(QWidget* parent) : QPushButton(parent) {
    setMinimumWidth(56);
    connect(this, &QPushButton::clicked, this, &ColorBox::ChooseColor);
    // Needed here because SetColor returns early for the initial colour 0, which would leave the
    // button without a swatch.
    PaintSwatch();
}

// The equality test keeps a listener that sets the same colour again from starting an endless
// round of signals.
void ColorBox::SetColor(ColorWord color) {
    if (color == color_) return;
    color_ = color;
    PaintSwatch();
    Q_EMIT ColorChanged(color);
}

void ColorBox::PaintSwatch() {
    QPixmap swatch(40, 12);
    swatch.fill(QColorFromColorWord(color_));
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

void ColorBox::ChooseColor() {
    QColor chosen = QColorDialog::getColor(QColorFromColorWord(color_), this);
    // Cancelling the dialog returns an invalid colour, and the old one is kept.
    if (!chosen.isValid()) return;
    // Red goes into the lowest byte: red 255, green 128, blue 0 becomes 0x0080FF.
    SetColor(static_cast<ColorWord>(chosen.red()) | static_cast<ColorWord>(chosen.green()) << 8 |
             static_cast<ColorWord>(chosen.blue()) << 16);
}
