#pragma once
// TFormGerberBrowser ("Gerber & Drill Import"): the modal dialog through
// which a board's manufacturing files are imported.  The left half lists a
// folder (TFileListWidget); a clicked file is loaded and listed in the layer
// list, where clicks in its columns, the "Layer" menu or an import profile
// ("CAD:", "Apply") give roles; the size label and the Import button tell
// whether the board fits the desk; Import copies the files into a new
// hand-over folder and closes the dialog with the result filled.
//
// The state lives in a GerberBrowserSession; this class draws it and
// forwards the operator's actions.  The large preview is the embedded layer
// preview window, which draws preview layers (TGerberView) the dialog loads
// for the files that hold roles.

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/gerberbrowser/GerberBrowserSession.h"
#include "app/gerberbrowser/qt/GerberBrowserSetup.h"

class LayerListDelegate;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class TFileListWidget;
class TFormPaintView;
class TGerberView;

// Dialogs the browser opens that other parts of the program provide.
struct GerberBrowserHooks {
    // The missing-aperture dialog: the completed file, "" without a result.
    std::function<std::string(QWidget* owner, const std::string& folder, Rs274dSettings& settings,
                              const std::string& path, const std::vector<int>& dCodes)>
        missingApertures;
    // The profile editor with derived patterns; the saved profile's name or "".
    std::function<std::string(QWidget* owner, const ImportProfilePatterns& patterns, Rs274dSettings& settings)>
        profileEditor;
    // The drill format dialog; null for the automatic import.
    std::function<std::unique_ptr<TDrill>(QWidget* owner, const std::string& path, const LayerExtents& extents,
                                          const TDrill* existing, bool profileRunning)>
        drillFormat;
    // A message for the operator (a warning box unless a test replaces it).
    std::function<void(QWidget* owner, const std::string& title, const std::string& text)> showMessage;
};
GerberBrowserHooks& BrowserHooks();

class TFormGerberBrowser : public QDialog, private BrowserLayerEvents {
    Q_OBJECT
public:
    TFormGerberBrowser(QWidget* owner, const GerberBrowserSetup& setup);
    ~TFormGerberBrowser() override;

    GerberBrowserSession& Session() { return session_; }
    TFileListWidget& FileList() { return *fileList_; }
    QListWidget& LayerList() { return *layerList_; }
    const LayerListDelegate& LayerRows() const { return *delegate_; }
    TFormPaintView& Preview() { return *paintView_; }
    // Filled by Import; the caller takes the readers.
    GerberBrowserResult& Result() { return result_; }
    bool Imported() const { return imported_; }
    // The state to remember after the dialog closed.
    const GerberBrowserSetup& Remembered() const { return setup_; }

    // Published handlers.
    void TntSpeedButtonExportClick();
    void TntSpeedButtonApplyProfileClick();
    void TntSpeedButtonSaveGerberImportProfileClick();
    void ComboBoxGerberImportProfilesChange();
    void FillProfileCombo(const std::string& name);
    void ListBoxNamesClick();
    bool ListBoxNamesMouseDown(const QPoint& position);
    void ListBoxNamesDblClick();
    void FileEntryClicked(int index, bool confirm);
    void TntCheckBoxInvertedClick();
    void ConvertGerber2Drill1Click();
    void Timer1Timer();
    void UpdateBoardSize();
    void RefreshLayerList();
    void ShowLayerInfo();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // BrowserLayerEvents
    std::unique_ptr<TDrill> ChooseDrillFormat(const std::string& path, const LayerExtents& extents,
                                              const TDrill* existing, bool profileRunning, int mirrorFlags) override;
    std::optional<std::string> CompleteMissingApertures(const std::string& folder, Rs274dSettings& settings,
                                                        const std::string& path,
                                                        const std::vector<int>& dCodes) override;
    void RowChanged(int row) override;
    void RolesChanged() override;
    void ViewRemoved(const BrowserLayer& layer) override;

    // The preview layer of a listed file, loaded on first use; null when it does not load.
    TGerberView* PreviewOf(const BrowserLayer& layer);
    // The large preview's layers again, bottom first so that later ones draw over earlier ones.
    void RefreshPreview();
    // The selected layer alone in the small preview, in its role's colour.
    void PaintSmallPreview(const BrowserLayer& layer);
    // Every layer is marked edited exactly while its preview lacks records
    // that region deletes took (and undos did not give back).
    void SyncEditedLayers();

    void BuildWindow();
    void BuildPopupMenu();
    void PopupMenuAboutToShow();
    void LoadSizes();
    void SaveSizes();

    GerberBrowserSetup setup_;
    GerberBrowserSession session_;
    GerberBrowserResult result_;
    bool imported_ = false;
    bool closing_ = false;
    bool rolesChanged_ = false;
    TFileListWidget* fileList_ = nullptr;
    QListWidget* layerList_ = nullptr;
    QWidget* layerViewport_ = nullptr;
    LayerListDelegate* delegate_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* smallPreview_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* info1_ = nullptr;
    QLabel* info2_ = nullptr;
    QLabel* boardSize_ = nullptr;
    QWidget* preview_ = nullptr;
    TFormPaintView* paintView_ = nullptr;
    std::map<std::string, std::unique_ptr<TGerberView>> previews_;
    QComboBox* profiles_ = nullptr;
    QToolButton* apply_ = nullptr;
    QToolButton* setupProfile_ = nullptr;
    QToolButton* import_ = nullptr;
    QCheckBox* mirrorX_ = nullptr;  // "Mirror X": negates Y
    QCheckBox* mirrorY_ = nullptr;  // "Mirror Y": negates X
    QCheckBox* centre_ = nullptr;
    QCheckBox* polarity_ = nullptr;
    QCheckBox* useOrigin_ = nullptr;
    QCheckBox* wizard_ = nullptr;
    QComboBox* machineProfiles_ = nullptr;
    QMenu* popup_ = nullptr;
    QTimer* timer_ = nullptr;
};
