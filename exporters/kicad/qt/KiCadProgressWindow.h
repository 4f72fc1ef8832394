#pragma once
// The small window KiCadOdbExport shows while it works: the caption "KiCad
// Lonvex", the line "Please wait..." over one status line, and the shared
// bridge panel's sliding bar.  It stays on top, is centred on the primary
// screen, shows the waiting cursor and cannot be closed by the user; the
// program removes it when the export is over.  Only the GUI thread touches
// it: the worker posts its status texts and its result (PostStatus,
// PostDone), which arrive in the order they were posted.

#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "bridgecommon/qt/ProgressWindow.h"
#include "exporters/kicad/KiCadExportFlow.h"

namespace kicad_export {

class KiCadProgressWindow : public bridge_progress::ProgressPanel {
public:
    KiCadProgressWindow();

    // Shows the window, centred on the primary screen; false when it could
    // not be shown.
    bool Create();
    void SetStatus(const QString& text);
    QString Status() const { return status_; }

    // Runs the event loop until the worker's result arrives; nothing when
    // the loop ended without one.
    std::optional<ExportResult> RunUntilDone();

    // From any thread: queue a status text, or the result that ends the
    // loop (statuses queued after it are dropped).
    static void PostStatus(KiCadProgressWindow* window, const std::string& text);
    static void PostDone(KiCadProgressWindow* window, const ExportResult& result);

private:
    QString status_;
    QTimer frames_;  // the bar slides every frame
    std::optional<ExportResult> result_;
};

inline constexpr int kProgressWindowWidth = 380;
inline constexpr int kProgressWindowHeight = 145;

}  // namespace kicad_export
