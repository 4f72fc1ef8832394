// The main window's skin: the active look of the window and its board
// areas, and the skin names for a combo box.

#include <QComboBox>
#include <QFrame>
#include <QTreeWidget>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/Skins.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

// Shared cap of both functions below: store entries from index 10 on can be neither selected nor
// listed.
constexpr int kMaxSkins = 10;

void SetBackground(QWidget* widget, const QColor& color) {
    if (!widget) return;
    QPalette palette = widget->palette();
    // Qt widgets take their background from different palette roles, so one colour is set for
    // plain panels, item views and buttons alike.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Button, color);
    widget->setPalette(palette);
    // Without this a plain child widget paints no background of its own and shows its parent's.
    widget->setAutoFillBackground(true);
}

}  // namespace

int TFormCNC::SelectSkin(int index) {
    const int count = std::min(static_cast<int>(SkinStore().size()), kMaxSkins);
    if (count == 0) return -1;
    // Wraps in both directions. With 4 skins, index 5 gives 1, and -1 gives (-1 + 4) % 4 = 3. The
    // zero count has already returned, so the division is defined.
    const int used = ((index % count) + count) % count;
    SetActiveSkinIndex(used);
    ApplySkinToForm(this);
    const QColor face = SkinStore()[used].face;
    const QColor desk = QColorFromColorWord(MapColor(kColorDesktop));
    for (QWidget* control : {static_cast<QWidget*>(TreeViewObjects), static_cast<QWidget*>(ComboBoxView1),
                             static_cast<QWidget*>(ComboBoxView2)})
        SetBackground(control, face);
    for (QWidget* area :
         {static_cast<QWidget*>(PanelPaint), static_cast<QWidget*>(canvas_), static_cast<QWidget*>(PanelCorner)})
        SetBackground(area, desk);
    return used;
}

int TFormCNC::FillSkinCombo(QComboBox* combo) {
    combo->clear();
    const std::vector<Skin>& store = SkinStore();
    // Stopping at the first unnamed skin, instead of skipping it, keeps each combo row equal to
    // its store index.
    for (int i = 0; i < static_cast<int>(store.size()) && i < kMaxSkins && !store[i].name.empty(); ++i)
        combo->addItem(QString::fromStdString(store[i].name));
    combo->setCurrentIndex(ProgramMainSettings().skin % kMaxSkins);
    return 1;
}
