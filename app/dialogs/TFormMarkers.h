#pragma once
// "Registration pins & Thumbtacks": the markers of the machine desk listed
// with their visibility, added or updated at a typed X and Y (a pin's Y
// defaults to the desk's central line), deleted, and the drill program of
// the visible registration pins written ("DrillRegPins.GNC", CNC mode
// only).  The marker file is saved when the dialog closes after a change.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

class TFormMarkers : public QDialog {
public:
    explicit TFormMarkers(QWidget* owner);

    void ListMarkers();
    void UpdateButtons();
    void TntSpeedButtonAddClick();
    void TntSpeedButtonDelClick();
    void TntSpeedButtonGCodeProgramClick();
    void ComboBoxTypeClick();
    void CheckListBoxMarkersClick();
    void CheckListBoxMarkersClickCheck(QListWidgetItem* item);
    // The colour box's Windows colour value, and its selection by value.
    int32_t SelectedColor() const;
    void SelectColor(int32_t color);

    int changes = 0;           // the form's own count
    std::string savedProgram;  // the path of the drill program written last

    QLabel* TntLabelX;
    QLineEdit* EditX;
    QLabel* TntLabelY;
    QLineEdit* EditY;
    QComboBox* ComboBoxType;
    QComboBox* ColorBoxColor;
    QListWidget* CheckListBoxMarkers;
    QToolButton* TntSpeedButtonAdd;
    QToolButton* TntSpeedButtonDel;
    QToolButton* TntSpeedButtonGCodeProgram;

protected:
    void done(int result) override;

private:
    void WriteItem(int index);
    double DefaultPinY() const;
    bool mm_;
};

// Modal between EnterModal and LeaveModal; true.
bool ShowMarkersDialog(QWidget* owner);
