/*
 * Keeps one process-wide set of tool dialog functions; installing a new set replaces the old one
 * whole.
 */
#include "app/mainwindow/JobToolDialogHooks.h"

#include <utility>

namespace {

JobToolDialogHooks installedHooks;

}  // namespace

void SetJobToolDialogHooks(JobToolDialogHooks hooks) {
    installedHooks = std::move(hooks);
}

const JobToolDialogHooks& InstalledJobToolDialogHooks() {
    return installedHooks;
}
