/*
 * Builds a one-row read-out for a drive axis and maps an axis letter to its index. The constructor
 * creates the labels and the pop-up menu; SetAxisName can then be called repeatedly to change the
 * axis.
 */
#include "app/dialogs/TFrameAxomot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <cstring>

#include "app/core/qt/ComponentKinds.h"

TFrameAxomot::TFrameAxomot(QWidget* parent) : QFrame(parent) {
    setObjectName("FrameAxomot");
    SetComponentKind(this, "TFrameAxomot");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    const char* labels[][2] = {{"LabelName1", "X"}, {"LabelPos1", "0"}, {"LabelS", "S"},    {"LabelPos2", "0"},
                               {"LabelR", "R"},     {"LabelPos4", "0"}, {"LabelStatus", ""}};
    // Runs parallel to the table above: entry i receives the label built from row i, so both must
    // keep the same order and length.
    QLabel** fields[] = {&LabelName1, &LabelPos1, &LabelS, &LabelPos2, &LabelR, &LabelPos4, &LabelStatus};
    for (int i = 0; i < 7; ++i) {
        *fields[i] = new QLabel(labels[i][1], this);
        (*fields[i])->setObjectName(labels[i][0]);
        SetComponentKind(*fields[i], "TTntLabel");
        layout->addWidget(*fields[i]);
    }
    LabelName1->setStyleSheet("QLabel { font-weight: bold; }");
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->addAction("Set to 0")->setObjectName("Setto01");
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });
}

void TFrameAxomot::SetAxisName(char letter) {
    static constexpr char kAxes[] = "XYZABC";
    const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
    // The zero test is needed because strchr also finds the terminator, which would give index 6.
    // For 'b' the index becomes 4.
    if (const char* at = upper ? std::strchr(kAxes, upper) : nullptr) axisIndex_ = int(at - kAxes);
    LabelName1->setText(QString("%1:").arg(QLatin1Char(letter)));
}
