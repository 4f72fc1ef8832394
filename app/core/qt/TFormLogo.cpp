/*
 * Draws the splash window and runs its life. The constructor builds labels and pictures, fills in
 * the texts and starts a timer at zero opacity; the timer fades the window in and, after a click,
 * out again until it closes. Closing only hides the window: the free functions at the end own the
 * single instance, and DestroySplash frees it. They also call a hook so that the main window can
 * refresh once the splash is gone.
 */
#include "app/core/qt/TFormLogo.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <memory>

#include "app/core/ColorMap.h"
#include "app/core/ProductTexts.h"
#include "app/core/ProgramClock.h"
#include "app/core/ProgramVersion.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/DesktopOpen.h"
#include "app/core/qt/FormLookHook.h"
#include "app/core/qt/LanguageTables.h"

namespace {

// Added or taken at each 40 ms tick: 15 steps reach 240 and the 16th is capped at 255, so a full
// fade takes about 640 ms.
constexpr int kBlendStep = 16;
constexpr const char* kMakerNotice = "(c) the Mivra developers";

// Red sits in the lowest byte: 0xC86F1E becomes red 0x1E, green 0x6F, blue 0xC8.
QColor ColourOfWord(unsigned word) {
    return QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}

// The parent owns the label. The name matters beyond debugging, since TranslateForm builds its
// lookup keys from it.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* kind, QRect geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    SetComponentKind(label, kind);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The pictures are drawn here: the product word, the edition badges and a
// small milling machine, each on a transparent ground.
QPixmap LogoPicture() {
    QPixmap picture(285, 75);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans", 40, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(0x1E, 0x6F, 0xC8));
    p.drawText(picture.rect().adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, "Mivra");
    p.setPen(QPen(QColor(0xE0, 0x8A, 0x1E), 4));
    p.drawLine(10, 66, 270, 66);
    return picture;
}

QPixmap BadgePicture(QSize size, const char* text, QColor colour) {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    // The half-pixel inset keeps the smoothed edge inside the picture: at 61 by 27 the shape runs
    // from 0.5 to 60.5 across.
    p.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QSizeF(size) - QSizeF(1, 1)), 6, 6);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 11, QFont::Bold));
    p.drawText(picture.rect(), Qt::AlignCenter, text);
    return picture;
}

QPixmap MachinePicture() {
    QPixmap picture(153, 170);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x48), 2));
    p.setBrush(QColor(0xB8, 0xBE, 0xC8));
    p.drawRect(10, 130, 133, 24);  // bed
    p.drawRect(18, 40, 12, 92);    // gantry sides
    p.drawRect(123, 40, 12, 92);
    p.drawRect(18, 34, 117, 14);  // bridge
    p.setBrush(QColor(0x1E, 0x6F, 0xC8));
    p.drawRect(64, 48, 26, 40);  // spindle carriage
    p.setBrush(QColor(0x60, 0x60, 0x66));
    p.drawRect(72, 88, 10, 24);  // spindle
    p.drawPolygon(QPolygon({QPoint(74, 112), QPoint(80, 112), QPoint(77, 124)}));
    p.setBrush(QColor(0x2E, 0x8B, 0x57));
    p.drawRect(40, 124, 74, 6);  // board
    return picture;
}

std::unique_ptr<TFormLogo> splash;
// Set before the form is built and cleared when it is destroyed; a hidden splash still counts as
// shown.
bool splashShown = false;
std::function<void(bool)> refreshHook;

void AskMainWindowToRefresh(bool controlPanelToo) {
    if (refreshHook) refreshHook(controlPanelToo);
}

}  // namespace

// Inverts the desktop colour for contrast: 0xC86F1E gives 0x3790E1. A black desktop would give
// pure white, which is moved to 0xFEFEFE.
unsigned LogoTextColour(unsigned desktopColour) {
    const unsigned inverted = ~desktopColour & 0xFFFFFF;
    return inverted == 0xFFFFFF ? 0xFEFEFE : inverted;
}

TFormLogo::TFormLogo(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
    setObjectName("FormLogo");
    SetComponentKind(this, "TFormLogo");
    setFixedSize(597, 203);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(QFont("Tahoma", 8));
    ImageMivra = MakeLabel(this, "ImageMivra", "TImage", QRect(8, 6, 285, 75));
    ImageMivra->setPixmap(LogoPicture());
    ImagePro = MakeLabel(this, "ImagePro", "TImage", QRect(300, 30, 61, 27));
    ImagePro->setPixmap(BadgePicture(QSize(61, 27), "Pro", QColor(0xE0, 0x8A, 0x1E)));
    ImageLiteVRKE = MakeLabel(this, "ImageLiteVRKE", "TImage", QRect(366, 30, 82, 27));
    ImageLiteVRKE->setPixmap(BadgePicture(QSize(82, 27), "VRKE", QColor(0x1E, 0x6F, 0xC8)));
    // These two share the rectangle of ImageLiteVRKE and have no picture; they are hidden below so
    // that one badge shows there.
    ImageEditionA = MakeLabel(this, "ImageEditionA", "TImage", QRect(366, 30, 82, 27));
    ImageEditionB = MakeLabel(this, "ImageEditionB", "TImage", QRect(366, 30, 82, 27));
    ImageMachine = MakeLabel(this, "ImageMachine", "TImage", QRect(436, 16, 153, 170));
    ImageMachine->setPixmap(MachinePicture());
    ImageMachine->setCursor(Qt::PointingHandCursor);
    LabelSubtitle = MakeLabel(this, "LabelSubtitle", "TTntLabel", QRect(8, 86, 420, 24));
    LabelSubtitle->setText("PCB Prototyping Software");
    LabelSubtitle->setFont(QFont("Tahoma", 12, QFont::Bold));
    LabelVersion = MakeLabel(this, "LabelVersion", "TTntLabel", QRect(8, 116, 420, 18));
    LabelRelease = MakeLabel(this, "LabelRelease", "TTntLabel", QRect(8, 136, 420, 18));
    LabelWebPage = MakeLabel(this, "LabelWebPage", "TTntLabel", QRect(8, 158, 420, 18));
    LabelWebPage->setCursor(Qt::PointingHandCursor);
    LabelDemo = MakeLabel(this, "LabelDemo", "TTntLabel", QRect(8, 180, 420, 18));
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(40);
    connect(Timer1, &QTimer::timeout, this, &TFormLogo::Timer1Timer);
    // Without the filter a press on these labels would pass on to the dialog and start the
    // fade-out.
    for (QLabel* clickable : {LabelWebPage, ImageMachine}) clickable->installEventFilter(this);

    // Translation comes before the version, release, web page and simulator texts are set, so
    // those overwrite whatever a table holds for them. The subtitle is set earlier and can be
    // translated.
    TranslateFormIfNeeded(this, false);
    ApplyInstalledFormLook(this);
    ApplyDesktopColour();
    ImagePro->show();
    ImageLiteVRKE->show();
    ImageEditionA->hide();
    ImageEditionB->hide();
    LabelWebPage->setText(QString("<a href=\"%1\" style=\"color:#0000FF\">%1</a>").arg(GetHomePageUrl()));
    // The label must not handle the link itself; eventFilter opens the page.
    LabelWebPage->setTextInteractionFlags(Qt::NoTextInteraction);
    ApplyLogoTextColour();
    // Fully transparent before the first show, so the fade starts from nothing.
    SetBlend(0);
    fadeIn_ = true;
    fadeOut_ = false;
    closed_ = false;
    createdTicks_ = GetTicks2ms();
    const char* version = GetFileVersionText();
    LabelVersion->setText(QString("Mivra %1v%2 %3")
                              .arg(QString::fromUtf8(GetEditionName()),
                                   QString::fromUtf8(version ? version : kDefaultVersionText), kMakerNotice));
    LabelRelease->setText(QString("Last Release: ") + kReleaseDateText);
    LabelDemo->setText(GetSimulatorText());
    LabelDemo->hide();
    ApplyDesktopColour();
    ApplyLogoTextColour();
    Timer1->start();
}

// Called at every tick, so an unchanged colour returns before a repaint is asked for.
void TFormLogo::ApplyDesktopColour() {
    const unsigned colour = MapColor(kColorDesktop);
    if (colour == desktopColour_) return;
    desktopColour_ = colour;
    update();
}

void TFormLogo::ApplyLogoTextColour() {
    const QString style = QString("color: %1").arg(ColourOfWord(LogoTextColour(MapColor(kColorDesktop))).name());
    for (QLabel* label : {LabelVersion, LabelSubtitle, LabelRelease}) label->setStyleSheet(style);
}

// blend runs from 0 to 255; 128 gives an opacity of about 0.5.
void TFormLogo::SetBlend(int blend) {
    blend_ = blend;
    setWindowOpacity(blend / 255.0);
}

void TFormLogo::showEvent(QShowEvent* event) {
    ApplyDesktopColour();
    ApplyLogoTextColour();
    QDialog::showEvent(event);
}

// The timer keeps running after the fade-in, both to follow the desktop colour and to notice a
// later fade-out. It stops in closeEvent.
void TFormLogo::Timer1Timer() {
    ApplyDesktopColour();
    if (fadeIn_) {
        SetBlend(std::min(blend_ + kBlendStep, 255));
        if (blend_ >= 255) fadeIn_ = false;
    } else if (fadeOut_) {
        SetBlend(std::max(blend_ - kBlendStep, 0));
        if (blend_ <= 0) {
            fadeOut_ = false;
            close();
        }
    }
}

// The fade-out starts from the present blend, so a click at 64 needs only 4 ticks.
void TFormLogo::FormMouseDown() {
    fadeIn_ = false;
    fadeOut_ = true;
}

void TFormLogo::LabelWebPageMouseDown() {
    OpenHomePage();
}

void TFormLogo::ImageMachineMouseDown() {
    OpenHomePage();
}

void TFormLogo::closeEvent(QCloseEvent* event) {
    closed_ = true;
    Timer1->stop();
    hide();
    event->ignore();  // hidden, not freed: DestroySplash frees it
}

void TFormLogo::mousePressEvent(QMouseEvent*) {
    FormMouseDown();
}

bool TFormLogo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == LabelWebPage) LabelWebPageMouseDown();
        if (watched == ImageMachine) ImageMachineMouseDown();
        // The press is consumed for both labels, so opening the page leaves the splash up.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The "Desktop" colour is the key colour: it is never drawn, so the desktop
// shows through; a window system without translucency shows it filled.
void TFormLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With the default mode a transparent fill would change nothing; Source overwrites the pixels
    // with zero alpha.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
}

// Refused until DestroySplash has run, even when the earlier splash is already hidden.
bool ShowSplash() {
    if (splash || splashShown) return false;
    splashShown = true;
    splash = std::make_unique<TFormLogo>(nullptr);
    splash->show();
    // Paints at once instead of waiting for the event loop, while the fade itself needs timer
    // events to be processed.
    splash->repaint();
    return true;
}

bool CloseSplash() {
    if (splash) {
        // closeEvent ignores its event, so close() returns false even on success; Closed() is
        // asked instead.
        if (!splash->Closed()) splash->close();
        if (splash->Closed())
            DestroySplash();
        else
            splash->FormMouseDown();
    }
    // After a destroyed splash this is the hook's second call: first true from DestroySplash, then
    // false.
    AskMainWindowToRefresh(false);
    return true;
}

bool DestroySplash() {
    if (!splashShown) return false;
    // The form is gone and the flag cleared before the hook runs, so code called from it finds
    // SplashForm null and SplashShown false.
    splash.reset();
    splashShown = false;
    AskMainWindowToRefresh(true);
    return true;
}

// Null without a splash; the pointer dies with DestroySplash, so it must not be kept.
TFormLogo* SplashForm() {
    return splash.get();
}

bool SplashShown() {
    return splashShown;
}

void SetSplashRefreshHook(std::function<void(bool)> refresh) {
    refreshHook = std::move(refresh);
}

// Unlike DestroySplash this does not call the hook, which stays installed.
void ResetSplashForTesting() {
    splash.reset();
    splashShown = false;
}
