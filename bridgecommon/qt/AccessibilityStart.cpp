/*
 * Brings up the toolkit's accessibility bridge at a chosen moment, after the application object
 * exists, and hides its allocations from the leak check.
 */
#include "bridgecommon/qt/AccessibilityStart.h"

#include <QAccessible>
#include <QGuiApplication>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVRA_ACCESSIBILITY_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MIVRA_ACCESSIBILITY_WITH_ASAN)
#include <sanitizer/lsan_interface.h>
#define MIVRA_ACCESSIBILITY_LEAK_SCOPE 1
#endif

namespace bridge_ui {

void StartAccessibility() {
    if (!QGuiApplication::instance()) return;
#if defined(MIVRA_ACCESSIBILITY_LEAK_SCOPE)
    // Works until the function returns, so it must stand before the isActive call.
    __lsan::ScopedDisabler toolkitOwned;
#endif
    // Asking whether accessibility is active makes the platform's bridge.
    QAccessible::isActive();
}

}  // namespace bridge_ui
