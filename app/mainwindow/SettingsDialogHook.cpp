/*
 * Keeps one dialog function for the whole program: empty until one is set, replaced by each later
 * one.
 */
#include "app/mainwindow/SettingsDialogHook.h"

#include <utility>

namespace {

SettingsDialogRunner installedRunner;

}  // namespace

void SetSettingsDialogRunner(SettingsDialogRunner runner) {
    installedRunner = std::move(runner);
}

const SettingsDialogRunner& InstalledSettingsDialogRunner() {
    return installedRunner;
}
