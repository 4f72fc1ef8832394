#pragma once
// "Project Tools": one row per tool key the job uses, each drawn with its
// picture, label, summary and the five job values (speed, feed, plunge,
// peck, depth); the values of the selected row are edited in place by five
// edit boxes laid over the row, and stored into the tool (SetToolByKey) when
// another row is chosen, Enter is pressed or the form closes.  A typed text
// that does not start with a number stores 0: the operation's default.  The
// final cut tool edits speed, feed and plunge only.  Continue and Cancel set
// the caller's flag; without a flag both are hidden.

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/mainwindow/ProjectToolsJob.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPainter;
class QToolButton;

// "Auto tool depth update": one flag for the process, initially on.
bool& AutoToolDepthUpdate();

// The keys of the rows, in list order.
std::vector<int32_t> ProjectToolKeys(const ProjectToolsJob& job);
void FillProjectToolList(QListWidget* list, const ProjectToolsJob& job);
// Counted tools with a holder and without one; true when none lacks one.
bool CountProjectTools(const ProjectToolsJob& job, int32_t* held, int32_t* unheld);
// The key of a row (-2: the selected row); 0 for no row.
int32_t GetListBoxToolKey(const QListWidget* list, int row);

// Widths of the six value boxes by column: peck, plunge, feed, speed, tool
// number, depth (0 leaves a column out).
struct ProjectToolColumns {
    int peck = 0, plunge = 0, feed = 0, speed = 0, toolNumber = 0, depth = 0;
    int height = 24;
};
// Called as a row is drawn: when the list's top row differs from the one
// remembered, `place` runs once the paint is over (the editors follow).
void FollowListScroll(const QListWidget* list, QObject* context, int& rememberedTop, std::function<void()> place);
// One row of a project tool list.
void DrawProjectToolItem(QPainter& painter, const QListWidget* list, int row, const ProjectToolColumns& columns,
                         bool selected, const QRect& rect, bool metric);

// Shows the form modally; the outcome reaches the caller through cancel.
void ShowProjectToolsDialog(QWidget* owner, uint8_t* cancel, const ProjectToolsJob& job);

class TFormToolsATC : public QDialog {
public:
    TFormToolsATC(QWidget* owner, uint8_t* cancel, const ProjectToolsJob& job);

    // Stores the edited row when asked or when the selection moved, then
    // fills and places the edit boxes for the selected row.
    void SyncToolEditors(bool store);
    void PlaceEditors();
    void TntSpeedButtonToolSetupClick();
    int32_t EditedKey() const { return editKey_; }
    QListWidget* List() const { return ListBoxProjectTools; }

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ProjectToolDelegate;
    void RowDrawn();
    std::array<QComboBox*, 5> Editors() const {
        return {ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate, ComboBoxPeckStep, ComboBoxPenetrationDepth};
    }

    uint8_t* cancel_;
    ProjectToolsJob job_;
    int32_t editKey_ = 0;
    int rememberedTop_ = -1;
    bool closing_ = false;

    QListWidget* ListBoxProjectTools = nullptr;
    // In this order from left to right.
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxPeckStep = nullptr;
    QComboBox* ComboBoxPenetrationDepth = nullptr;
    QToolButton* TntSpeedButtonContinue = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QToolButton* TntSpeedButtonToolSetup = nullptr;
    QCheckBox* TntCheckBoxAutoSetupPenetrationDepth = nullptr;
    QCheckBox* TntCheckBoxManualDepthControl = nullptr;
    QLabel* TntLabelProjectTools = nullptr;
    QLabel* TntLabelSpeedRPM = nullptr;
    QLabel* TntLabelFeedRate = nullptr;
    QLabel* TntLabelPlungeRate = nullptr;
    QLabel* TntLabelPeckStep = nullptr;
    QLabel* TntLabelPenetrationDepth = nullptr;
};
