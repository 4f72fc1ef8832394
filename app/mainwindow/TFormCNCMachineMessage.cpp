// The machine message panel over the board canvas in CNC mode: emergency
// stop, tool change, homing and pause, with a picture of the flags; a click
// anywhere on it hides it.

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/qt/LanguageTables.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/mainwindow/MachineMessage.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

constexpr int kPictureSize = 32;
constexpr int kPictureLeft = 4;
// The close picture's side; its cross runs from 2 to 12 - 3 = 9, which leaves a margin for the pen
// of width 2.
constexpr int kCloseSize = 12;

// The pictures 0 to 3 of the message panel, drawn at (0, 0).
void DrawMessagePicture(QPainter& painter, int index) {
    static const QColor kColours[] = {QColor(200, 0, 0), QColor(0, 90, 200), QColor(230, 170, 0), QColor(200, 0, 0)};
    // The range check comes before kColours is indexed, so an unknown index draws nothing instead
    // of reading past the four entries.
    if (index < 0 || index > 3) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColours[index]);
    // One pixel is left free on each side for the smoothed edge: 30 by 30 from (1, 1), with its
    // centre at (16, 16).
    const QRectF box(1, 1, kPictureSize - 2, kPictureSize - 2);
    if (index == 2) {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        painter.drawPath(triangle);
    } else {
        painter.drawEllipse(box);
    }
    // The shape was filled without an outline; the white pen set here draws the sign on top of it.
    painter.setPen(QPen(Qt::white, 3));
    const QPointF c = box.center();
    switch (index) {
        case 0:  // stopped
        case 3:  // halted or paused
            painter.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
            break;
        case 1:  // wait: an hourglass
            painter.drawLine(QPointF(c.x() - 6, c.y() - 8), QPointF(c.x() + 6, c.y() + 8));
            painter.drawLine(QPointF(c.x() + 6, c.y() - 8), QPointF(c.x() - 6, c.y() + 8));
            break;
        // Only index 2 gets here, since the range check has dropped the rest: an upright stroke
        // from y = 10 to y = 20 inside the triangle.
        default:
            painter.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 4));
            break;
    }
}

// Keeps no picture of its own: each paint derives the index from the form's current flags, so
// whoever changes the flags must also call update().
class MessagePictureBox final : public QWidget {
public:
    MessagePictureBox(QWidget* parent, const TFormCNC& form) : QWidget(parent), form_(form) {
        setFixedSize(kPictureSize, kPictureSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!form_.IsMachineMessageShown()) return;
        QPainter painter(this);
        DrawMessagePicture(painter, MachineMessagePicture(form_.MachineMessageFlags()));
    }

private:
    const TFormCNC& form_;
};

class CloseBox final : public QWidget {
public:
    explicit CloseBox(QWidget* parent) : QWidget(parent) { setFixedSize(kCloseSize, kCloseSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(Qt::darkGray, 2));
        painter.drawLine(2, 2, kCloseSize - 3, kCloseSize - 3);
        painter.drawLine(kCloseSize - 3, 2, 2, kCloseSize - 3);
    }
};

// A press on the panel or any of its parts hides it; a resize keeps the
// close picture at the top right corner.
class MessagePanelFilter final : public QObject {
public:
    explicit MessagePanelFilter(TFormCNC& form) : QObject(&form), form_(form) {}

protected:
    // Any mouse button counts, and the press is consumed, so the part under it never handles it. A
    // resize is only observed and goes on to the panel; with a width of 200 the close picture
    // moves to x = 200 - 12 - 2 = 186.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            form_.HideMachineMessage();
            return true;
        }
        if (event->type() == QEvent::Resize && watched == form_.PanelMessage && form_.ImageMessageClose)
            form_.ImageMessageClose->move(form_.PanelMessage->width() - kCloseSize - 2, 2);
        return false;
    }

private:
    TFormCNC& form_;
};

}  // namespace

// PanelMessage must already exist. It owns the three parts created here, while the filter belongs
// to the form; the filter is installed last, when all the parts it serves are there.
void TFormCNC::CreateMachineMessagePanel() {
    PanelMessage->setFrameShape(QFrame::Box);
    PanelMessage->setAutoFillBackground(true);
    PanelMessage->setPalette(QPalette(QColor(255, 255, 225)));
    PaintBoxMessage = new MessagePictureBox(PanelMessage, *this);
    PaintBoxMessage->setObjectName("PaintBoxMessage");
    PaintBoxMessage->move(kPictureLeft, 4);
    TntLabelStatusMessage = new QLabel(PanelMessage);
    TntLabelStatusMessage->setObjectName("TntLabelStatusMessage");
    QFont font = TntLabelStatusMessage->font();
    font.setBold(true);
    TntLabelStatusMessage->setFont(font);
    ImageMessageClose = new CloseBox(PanelMessage);
    ImageMessageClose->setObjectName("ImageMessageClose");
    auto* filter = new MessagePanelFilter(*this);
    for (QObject* part : {static_cast<QObject*>(PanelMessage), static_cast<QObject*>(PaintBoxMessage),
                          static_cast<QObject*>(TntLabelStatusMessage), static_cast<QObject*>(ImageMessageClose)})
        part->installEventFilter(filter);
}

// Works from the present machine state, not from events, so it can be called at any time. A panel
// that was clicked away returns at the next call if the state still yields a message.
void TFormCNC::UpdateMachineMessagePanel() {
    if (!canvas_ || !PanelMessage) return;
    MachineMessageInput in;
    in.cncMode = cncMode_;
    in.emergencyStop = MachineFlags().emergencyStop;
    in.toolChange = MachineFlags().toolChange;
    in.homing = homing_;
    in.homingZOnly = homingZOnly_;
    // The feed hold is asked for only once the machine layer is initialised.
    in.paused = MachineLayer().Initialised() && MachineLayer().FeedHoldIsOn();
    const MachineMessage message = BuildMachineMessage(in, [](const char* key, const char* english) {
        return TranslateText(QString::fromUtf8(key), QString::fromUtf8(english)).toStdString();
    });
    if (message.show) {
        ShowMachineMessage(QString::fromStdString(message.text), message.flags);
    } else if (IsMachineMessageShown()) {
        HideMachineMessage();
    }
}

void TFormCNC::ShowMachineMessage(const QString& text, int32_t flags) {
    // Repeated updates with unchanged flags end here, without a new layout or repaint; a different
    // text under the same flags is therefore not taken over while the panel is visible.
    if (flags == machineMessageFlags_ && IsMachineMessageShown()) return;
    machineMessageFlags_ = flags;
    TntLabelStatusMessage->setText(text);
    // The label must have its new size before the layout, which reads its width and height.
    TntLabelStatusMessage->adjustSize();
    LayoutMachineMessage();
    PanelMessage->raise();
    // Outside CNC mode the text and flags are stored but the panel stays hidden.
    PanelMessage->setVisible(cncMode_);
    // A panel that was already visible would otherwise keep the picture of the previous flags.
    PaintBoxMessage->update();
}

void TFormCNC::HideMachineMessage() {
    machineMessageFlags_ = 0;
    if (PanelMessage) PanelMessage->hide();
}

bool TFormCNC::IsMachineMessageShown() const {
    // Qt also reports false while a parent is hidden, so a message then counts as not shown.
    return PanelMessage && PanelMessage->isVisible();
}

void TFormCNC::LayoutMachineMessage() {
    if (!canvas_) return;
    const QRect canvas = canvas_->geometry();
    const MachineMessageGeometry g = LayoutMachineMessagePanel(
        canvas.left(), canvas.top(), canvas_->width(), canvas_->height(), kPictureLeft, kPictureSize, kPictureSize,
        TntLabelStatusMessage->width(), TntLabelStatusMessage->height());
    // A changed size sends the panel a resize event, through which the filter puts the close
    // picture back in its corner.
    PanelMessage->setGeometry(g.panelLeft, g.panelTop, g.panelWidth, g.panelHeight);
    TntLabelStatusMessage->move(g.labelLeft, g.labelTop);
}
