// The machine profile files of the settings dialog read and written by the
// writers' profile functions, in the steps per inch of the settings in force.

#include "app/dialogs/TFormSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/OperationSettings.h"

namespace {

bool LoadProfileFile(const char* path) {
    LoadOperationSettingsFrom(path, ProgramMainSettings().machineResolutionDpi);
    return true;
}

bool SaveProfileFileAs(const std::string& typedName) {
    return SaveMachineProfileAs(typedName, ProgramMainSettings().machineResolutionDpi);
}

}  // namespace

void InstallWriterProfileFiles() {
    SetMachineProfileFiles({&LoadProfileFile, &SaveProfileFileAs});
}
