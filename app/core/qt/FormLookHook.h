#pragma once
// The common form look (flat or raised speed buttons, opaque controls)
// belongs to the main window's settings; forms of the utilities reach it
// through this hook, which the program installs at its start.  Without a
// hook a form keeps the toolkit's look.

#include <functional>

class QWidget;

void SetFormLookHook(std::function<void(QWidget*)> apply);
void ApplyInstalledFormLook(QWidget* form);
