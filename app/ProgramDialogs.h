#pragma once
// Hands the main window the services that live above it: the settings dialog
// behind the "Setup" button, the job's tool dialogs, the machine dialogs, the
// import dialogs, the calculator, and the machine profile files it reads and
// writes through the writers' profile functions.

void InstallProgramDialogs();
// Everything the program installs before its main window is made: the layer
// readers of the imports and the dialogs above.
void InstallProgramServices();
