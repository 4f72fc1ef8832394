#pragma once
// Hands the main window the dialogs that live above it: the settings dialog
// behind the "Setup" button, the job's tool dialogs, and the machine profile files it reads and
// writes through the writers' profile functions.

void InstallProgramDialogs();
