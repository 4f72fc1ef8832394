#pragma once
// The dialogs and outside services of the main window's import commands.
// The program installs the CAM350 import dialog (app/ProgramDialogs.cpp);
// file and folder choices default to the toolkit's dialogs (none without a
// screen); the ODB++ import is reached through `OdbImportService`: archives
// are extracted by the ODB++ archive extraction; without a folder import
// installed the window imports the job itself.  Tests install their own.

#include <functional>
#include <string>

#include "app/importers/Cam350Export.h"
#include "app/importers/DxfConversion.h"
#include "app/importers/LayerImport.h"

class QWidget;

// The ODB++ import as the import commands use it.
struct OdbImportService {
    // Extracts a ".zip", ".tgz", ".tar", ".gz" or ".tar.gz" archive into the
    // folder; on success the folder becomes the job's root folder.  A
    // refusal's reason comes back for the operator.
    std::function<bool(const std::string& archive, std::string& folder, std::string& reason)> ExtractOdbArchive;
    // Imports the job of a folder (the top step and the steps it places); a
    // message for the operator may come back either way.  None: the main
    // window's own import.
    std::function<bool(const std::string& folder, std::string& message)> ImportOdbJob;
};

// What the Gerber and drill import dialog hands back when confirmed.
struct GerberImportChoice {
    LayerImportRequest request;
    int drillSide = 0;
    std::string profile;  // empty: "Default.mpf"
};

struct ImportDialogHooks {
    // An existing file of the filter, starting in the folder; "" when none.
    std::function<std::string(QWidget* parent, const std::string& title, const std::string& filter,
                              const std::string& folder)>
        chooseFile;
    std::function<std::string(QWidget* parent, const std::string& title, const std::string& folder)> chooseFolder;
    // The CAM350 import dialog, modally; true when "Import" closed it.
    std::function<bool(QWidget* parent, const std::string& exportPath, CamImportResult& result)> cam350Dialog;
    // The DXF import dialog, modally; true when "Import" wrote files.
    std::function<bool(QWidget* parent, const std::string& dxfPath, DxfOutputSet& outputs)> dxfDialog;
    // The Gerber and drill import dialog, modally; true when confirmed.
    std::function<bool(QWidget* parent, GerberImportChoice& choice)> gerberDialog;
    // A message box over the main window (error icon).
    std::function<void(QWidget* parent, const std::string& title, const std::string& text)> showError;
    // A message box over the main window (warning icon).
    std::function<void(QWidget* parent, const std::string& title, const std::string& text)> showWarning;
    // An information balloon for a while.
    std::function<void(QWidget* parent, const std::string& text, int milliseconds)> showInfo;
    OdbImportService odb;
};

ImportDialogHooks& ImportDialogs();
void ResetImportDialogs();

// A box or balloon of an import: shown at once, or kept by the bridge import
// until it has answered the request's sender.
struct ImportMessage {
    enum class Kind { None, Information, Warning, Error };
    Kind kind = Kind::None;
    std::string title;  // Warning and Error
    std::string text;
    int milliseconds = 0;  // Information: how long the balloon stays
};
// Shows the message through the hooks (nothing for None).
void ShowImportMessage(QWidget* parent, const ImportMessage& message);
// Keeps the message in `kept` when it is given, else shows it.
void TellImportMessage(QWidget* parent, const ImportMessage& message, ImportMessage* kept);

// The profile file copied from the program folder into the data folder;
// false when the source is missing, or when onlyIfMissing is set and the
// target exists (it is never overwritten then).
bool CopyProfileIfMissing(const std::string& name, bool onlyIfMissing);
