#pragma once
// The splash: a frameless window shown while the main window is built.  Its
// background is the colour map's "Desktop" colour made transparent, so only
// the pictures and texts show; its blend value (0..255) is the window's
// opacity.  It fades in by 16 a 40 ms tick, fades out after a click, and is
// closed (hidden) at 0; the main window frees it later (CloseSplash,
// DestroySplash).  Without a compositor it shows opaque; the fade still
// runs.  GUI thread only.

#include <QDialog>
#include <QTimer>

class QLabel;

class TFormLogo : public QDialog {
public:
    explicit TFormLogo(QWidget* owner);

    int Blend() const { return blend_; }
    bool FadingIn() const { return fadeIn_; }
    bool FadingOut() const { return fadeOut_; }
    bool Closed() const { return closed_; }

    void Timer1Timer();
    void FormMouseDown();
    void LabelWebPageMouseDown();
    void ImageMachineMouseDown();

    QLabel* ImageMivra;
    QLabel* ImagePro;
    QLabel* ImageLiteVRKE;
    QLabel* ImageEditionA;
    QLabel* ImageEditionB;
    QLabel* ImageMachine;
    QLabel* LabelSubtitle;
    QLabel* LabelVersion;
    QLabel* LabelRelease;
    QLabel* LabelWebPage;
    QLabel* LabelDemo;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyDesktopColour();
    void ApplyLogoTextColour();
    void SetBlend(int blend);

    int blend_ = 0;
    bool fadeIn_ = true;
    bool fadeOut_ = false;
    bool closed_ = false;
    qint64 createdTicks_ = 0;
    unsigned desktopColour_ = 0xFFFFFFFF;
};

// The text colour over a "Desktop" colour word: each of red, green and blue
// inverted; white becomes 0xFEFEFE.
unsigned LogoTextColour(unsigned desktopColour);

// Shows the splash once per process; false when one exists or was shown.
bool ShowSplash();
// Frees a closed splash, else starts its fade-out; asks the main window to
// refresh its machine texts.  True.
bool CloseSplash();
// Frees the splash; false unless one was shown.  Asks the main window to
// refresh its machine texts and its control panel.
bool DestroySplash();
TFormLogo* SplashForm();
bool SplashShown();

// What the main window does on its next tick after the calls above.
void SetSplashRefreshHook(std::function<void(bool controlPanelToo)> refresh);
// Tests: a later ShowSplash may show one again.
void ResetSplashForTesting();
