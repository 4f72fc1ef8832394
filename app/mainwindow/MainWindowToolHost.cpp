/*
 * Answers the project code's requests for tool data from three places: the program-wide tool
 * stores, the main settings, and a drill tool list that the object itself owns. The constructor
 * lends that list to the stores as a plain pointer and the destructor withdraws it, so whoever
 * reaches the list through the stores depends on this object being alive. The job settings and the
 * drill layer are handed out as references, so a write through them changes the stored value at
 * once.
 */
#include "app/mainwindow/MainWindowToolHost.h"

#include "app/mainwindow/JobToolState.h"

#include <cstring>

#include "app/core/DataFolders.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"

namespace {

constexpr int kDrillListGrowStep = 10;

}  // namespace

MainWindowToolHost::MainWindowToolHost()
    : drillTools_(std::make_unique<Tarray>(kDrillToolEntrySize, 1, kDrillListGrowStep)) {
    GetToolStores().drillTools = drillTools_.get();
}

MainWindowToolHost::~MainWindowToolHost() {
    // Withdraws the pointer only while it is still this object's list; a list that another owner
    // has put there since stays in place.
    if (GetToolStores().drillTools == drillTools_.get()) GetToolStores().drillTools = nullptr;
}

JobToolSettings& MainWindowToolHost::JobSettings() {
    return GetToolStores().job;
}

bool MainWindowToolHost::FinalCutToolEnabled() {
    return ProgramMainSettings().finalCutTool;
}

Tarray* MainWindowToolHost::DrillToolList() {
    return drillTools_.get();
}

int32_t& MainWindowToolHost::DrillLayerChoice() {
    return ProgramMainSettings().defDrillLayer;
}

std::string MainWindowToolHost::RuboutToolTablePath() {
    char path[kDataPathSize] = {};
    if (!GetDataPath(path, sizeof path, "RuboutToolTable.tbl")) return {};
    return path;
}

// The machine tool numbers follow the list's order of hole sizes.
void MainWindowToolHost::RenumberProjectTools() {
    Tarray& list = *drillTools_;
    list.Lock();
    char entry[kDrillToolEntrySize];
    for (int i = 0; i < list.Count(); ++i) {
        // An entry that cannot be read is skipped but still uses up its number: if index 1 fails,
        // index 2 still becomes tool 3.
        if (!list.GetAt(i, entry)) continue;
        ToolRecord tool;
        // The record lies inside a raw byte buffer at an offset, so it is copied out and back
        // instead of being accessed through a cast pointer; the entry's other bytes return to the
        // list unchanged.
        std::memcpy(&tool, entry + kDrillEntryToolOffset, sizeof tool);
        tool.ToolID = i + 1;
        std::memcpy(entry + kDrillEntryToolOffset, &tool, sizeof tool);
        list.SetAt(i, entry);
    }
    list.Unlock();
}

void MainWindowToolHost::StencilOffsetRestored() {
    ProgramMainSettings().stencilOffsetMil = GetToolStores().job.stencil.offsetMil;
}

void MainWindowToolHost::InitToolSlotTable() {
    InitJobToolSlotTable();
}

void MainWindowToolHost::ClearProjectToolList() {
    drillTools_->Lock();
    drillTools_->Clear();
    drillTools_->Unlock();
}
