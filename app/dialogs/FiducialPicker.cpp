/*
 * Fills a drop-down list with the fiducial files of a folder and draws the selected one in a small
 * box. Folder and list text become a path, the path becomes a loaded TGerberView, and the box's
 * paint event draws that view. FillFiducialList has to come first, since it stores the folder that
 * paths are built from. It loads no preview itself, so ComboBoxTargetsChange must follow to show
 * the selected entry.
 */
#include "app/dialogs/FiducialPicker.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/AsciiText.h"
#include "app/core/qt/WaitCursor.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/gerberview/TGerberView.h"
#include "app/mainwindow/FiducialFiles.h"

namespace {
// Counts bytes of the UTF-8 text, not characters on screen.
constexpr int kChoiceCharacters = 227;
}  // namespace

FiducialPreviewBox::FiducialPreviewBox(QWidget* parent) : QWidget(parent) {}

void FiducialPreviewBox::paintEvent(QPaintEvent*) {
    if (paint) paint(this);
}

FiducialPicker::FiducialPicker(QWidget* form, const char* caption, int previewSize) {
    TntLabelTargetName = new QLabel(caption, form);
    TntLabelTargetName->setObjectName("TntLabelTargetName");
    ComboBoxTargets = new QComboBox(form);
    ComboBoxTargets->setObjectName("ComboBoxTargets");
    PaintBoxTargetView = new FiducialPreviewBox(form);
    PaintBoxTargetView->setObjectName("PaintBoxTargetView");
    PaintBoxTargetView->setFixedSize(previewSize, previewSize);
    // The box calls back into this picker, so the picker must live as long as the box can be
    // painted. The widgets belong to the form.
    PaintBoxTargetView->paint = [this](QWidget* box) { PaintBoxTargetViewPaint(box); };
}

// Defined here because the unique_ptr member needs the complete TGerberView type, which the header
// only declares.
FiducialPicker::~FiducialPicker() = default;

int FiducialPicker::FillFiducialList(const std::string& folder, const char* pattern, const std::string& preselected) {
    BeginWaitCursor();
    // Handlers connected to the list would otherwise run during the clearing and filling, with the
    // list half built.
    const QSignalBlocker quiet(ComboBoxTargets);
    ComboBoxTargets->clear();
    folder_ = folder;
    int examined = 0;
    for (const std::string& name : ListFiducialFiles(folder, pattern, &examined))
        ComboBoxTargets->addItem(QString::fromStdString(name));
    if (ComboBoxTargets->count() > 0) {
        int index = 0;
        // An empty base name, or one that is not in the list, leaves index 0 selected.
        const std::string wanted = FiducialBaseName(preselected);
        for (int i = 0; i < ComboBoxTargets->count() && !wanted.empty(); ++i)
            if (SameTextAscii(ComboBoxTargets->itemText(i).toStdString().c_str(), wanted.c_str())) {
                index = i;
                break;
            }
        ComboBoxTargets->setCurrentIndex(index);
    }
    EndWaitCursor();
    return examined;
}

std::string FiducialPicker::SelectedFiducialFile() const {
    const std::string text = ComboBoxTargets->currentText().toStdString().substr(0, kChoiceCharacters);
    if (text.empty()) return {};
    return FiducialFileOf(folder_, text);
}

bool FiducialPicker::LoadFiducialPreview(const std::string& path) {
    // Dropped first, so that a failed load leaves neither the earlier preview nor its path behind.
    FreeFiducialPreview();
    auto view = std::make_unique<TGerberView>();
    if (path.empty() || !view->LoadGerber(path, 0, false)) return false;
    preview_ = std::move(view);
    chosen_ = path;
    return true;
}

void FiducialPicker::FreeFiducialPreview() {
    preview_.reset();
    chosen_.clear();
}

void FiducialPicker::ComboBoxTargetsChange() {
    LoadFiducialPreview(SelectedFiducialFile());
    PaintBoxTargetView->update();
}

void FiducialPicker::PaintBoxTargetViewPaint(QWidget* box) {
    // Drawn off screen over the window colour; without a preview the box is simply blank.
    QImage image(box->size(), QImage::Format_RGB32);
    image.fill(box->palette().color(QPalette::Window));
    if (preview_) {
        QImageCanvas canvas(&image);
        preview_->Paint(&canvas, image.width(), TFormPaintView::kDrawFilled, nullptr, PreviewRole::kTop,
                        image.height());
    }
    QPainter(box).drawImage(0, 0, image);
}
