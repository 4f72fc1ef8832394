#pragma once
// The main window's side of the virtual printer's page list (the list itself
// is SpoolPage.h): the suspension flag keeps the spool check away while a
// bitmap import or a spool check runs, and pages written as Gerber get
// their file names here.

#include <string>

void SuspendSpoolCheck();
void ResumeSpoolCheck();
bool SpoolCheckSuspended();

// The file name of a page written as Gerber: "Obj%02i%s.gbr" with the
// number and "(+)" (positive, mode 1) or "(-)" (negative, mode 2).
std::string SpoolGerberFileName(int number, bool positive);
