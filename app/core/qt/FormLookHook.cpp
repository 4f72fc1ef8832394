/*
 * Keeps one replaceable callback, created on first use, and calls it for a form while one is set.
 */
#include "app/core/qt/FormLookHook.h"

namespace {

std::function<void(QWidget*)>& Hook() {
    static std::function<void(QWidget*)> hook;
    return hook;
}

}  // namespace

void SetFormLookHook(std::function<void(QWidget*)> apply) {
    Hook() = std::move(apply);
}

void ApplyInstalledFormLook(QWidget* form) {
    if (Hook()) Hook()(form);
}
