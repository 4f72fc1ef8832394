/*
 * Receives files handed to the running main window by message. The message carries a number that
 * names a small file in the work folder; its handler reads that file, deletes it and keeps the
 * contents as the pending request. Installation registers the handlers, then starts the server
 * that passes incoming messages on to the main window.
 */
#include "app/mainwindow/InstanceHandOver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/SingleInstance.h"
#include "app/core/TrackedHeap.h"
#include "app/core/qt/WindowMessageServer.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/TFormCNC.h"

const char* HandOverFileName(char* out, int size, unsigned tickNumber) {
    // Number 0x1A2B gives "~1A2B.opn"; the sender has to form the name the same way.
    std::snprintf(out, static_cast<size_t>(size), "~%X.opn", tickNumber);
    return out;
}

bool TakeHandOverFile(unsigned tickNumber) {
    char name[32];
    char path[kDataPathSize];
    if (!GetWorkPath(path, sizeof path, HandOverFileName(name, sizeof name, tickNumber))) return false;
    char* block = nullptr;
    int size = 0;
    // A path longer than the pending file holds is no request of ours.
    bool read = GetFileSize32(path) <= kPendingFileSize && ReadWholeFile(path, &block, &size);
    // Removed whether it was read or not, so a refused file does not stay behind either.
    RemoveFile(path);
    if (!read) {
        DebugPrintf("Hand-over file '%s' not read\r\n", path);
        return false;
    }
    // The block need not end in a zero; the text stops at the first one or at the size read.
    std::string handedOver(block, strnlen(block, static_cast<size_t>(size)));
    TrackedFree(&block);
    KeepHandedOverFile(handedOver);
    DebugPrintf("Hand-over file '%s': '%s'\r\n", path, handedOver.c_str());
    return true;
}

bool InstallInstanceHandOver(TFormCNC* window) {
    window->RegisterMessageHandler(UM_BRING_TO_FRONT, [window](uintptr_t wParam, intptr_t) -> intptr_t {
        DebugPrintf("Message %u: to the front\r\n", UM_BRING_TO_FRONT);
        return window->OnBringToFront(wParam);
    });
    window->RegisterMessageHandler(UM_OPEN_HANDOFF_FILE, [](uintptr_t, intptr_t lParam) -> intptr_t {
        DebugPrintf("Message %u: hand-over %X\r\n", UM_OPEN_HANDOFF_FILE, static_cast<unsigned>(lParam));
        return TakeHandOverFile(static_cast<unsigned>(lParam)) ? 1 : 0;
    });
    auto* server = new WindowMessageServer(
        kMainWindowClassName, [window] { return window->windowTitle(); },
        [](uint32_t message, int64_t wParam, int64_t lParam) {
            PostToMainWindow(message, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam));
        },
        window);
    // Both handlers are in place by now, so the first message to arrive finds them.
    return server->Listen();
}
