#pragma once
// The dialogs of the generated items of the main window: the bitmap import,
// the vector text, the DataMatrix / QR code form and the registration-pin
// diameter.  The program installs them (app/ProgramDialogs.cpp); tests
// install their own.  A dialog nobody installed is a logged stand-in that
// confirms nothing.

#include <functional>
#include <string>

#include "app/geometry/PncProgram.h"
#include "app/importers/BitmapImportSizes.h"
#include "app/mainwindow/CodeInsertion.h"

class QWidget;

struct InsertionDialogHooks {
    // "Bitmap Import" for the picture; true when "Import" closed it, a
    // refused picture's message in `error`.
    std::function<bool(QWidget* owner, const std::string& source, std::string& resultFile, BitmapImportResult& result,
                       std::string& error)>
        bitmapImport;
    // "Vector Text" writing the file; settings and text may be null.
    std::function<bool(QWidget* owner, const std::string& file, const VectorTextSettings* settings,
                       const char16_t* text)>
        vectorText;
    // The DataMatrix & QR code dialog: true when OK wrote the files named in
    // the request.
    std::function<bool(QWidget* owner, DataMatrixQrRequest& request)> code;
    // Closes the code dialog when one is open (the main window's close).
    std::function<bool()> closeCode;
    // The registration-pin hole: its diameter in inches.
    std::function<bool(QWidget* owner, double& diameterIn)> pinHole;
    // The insert-fiducial dialog ("Target ...") at a screen point, kept
    // inside the corner; it sets "TargetMVF" to the file chosen.
    std::function<bool(QWidget* owner, int x, int y, int right, int bottom)> fiducial;
    // The fiducial hole dialog at a screen point, kept inside the corner; it
    // sets "TargetMVF" and "FiducialHole[in]".
    std::function<bool(QWidget* owner, int x, int y, int right, int bottom)> fiducialHole;
    // "Text": formatted text queued as a page of the virtual printer; the
    // initial text may be null.
    std::function<bool(QWidget* owner, const char* initialText)> text;
    // "Registration pins & Thumbtacks" over the marker list.
    std::function<bool(QWidget* owner)> markers;
};

InsertionDialogHooks& InsertionDialogs();
void ResetInsertionDialogs();
