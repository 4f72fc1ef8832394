#pragma once
// The progress window "Processing ...": a progress console with one line per
// step and per job, a progress bar, the number of active computation threads
// and a Stop button that sets ComputationCancelled.  While it is shown the
// main window is disabled.  The free functions below do nothing while the
// window (or its console) is not there, so computations need not know
// whether they run under it.  Rows and lines may be posted from any thread.

#include <QWidget>
#include <cstdint>

#include "app/core/ProgressRowState.h"

class QLabel;
class QProgressBar;
class QToolButton;
class TtyConsole;

class TFormProcess : public QWidget {
public:
    explicit TFormProcess(QWidget* owner);
    ~TFormProcess() override;

    void SetPercent(int percent);
    void TntSpeedButtonCancelClick();
    TtyConsole* Console() const { return console_; }

    QWidget* PanelTTY = nullptr;
    QWidget* PaintBoxWorking = nullptr;
    QLabel* LabelInfo = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QProgressBar* ProgressBarGlobal = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DropConsole();
    void LayOutConsole();

    TtyConsole* console_ = nullptr;
    int frame_ = 0;
    uint32_t nextFrameTicks_ = 0;
    int lastThreadCount_ = -1;
    bool updating_ = false;
};

void ShowProcessForm(QWidget* owner);
void HideProcessForm();
void DestroyProcessForm();
TFormProcess* GetProcessForm();
bool IsProcessFormVisible();
void SetProcessFormPercent(int percent);

// While the quiet depth is above 0, showing and hiding do nothing.
void RaiseProcessQuietDepth();
void LowerProcessQuietDepth();

// Any thread.  0 / false without the progress console.
int ProgressPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ProgressPercent(uint32_t idLow, uint32_t idHigh, int percent);
bool ProgressPercentTime(uint32_t idLow, uint32_t idHigh, int percent, uint32_t milliseconds);
bool ProgressText(uint32_t idLow, uint32_t idHigh, const char* text, ProgressRowState state);
