#pragma once
// The main window's side of a project's tool tables: the job's tool slots
// and single tools (the program-wide tool stores), the project drill tool
// list, which this host owns and lends to the tool stores for its life, the
// drill-layer choice ("DefDrillLayer"), the rub-out tool table file of the
// data folder, and the steps that follow a restore.  Saves hand it to the
// project writer, loads to the reader, so a project carries its tools.

#include <memory>

#include "app/core/ProjectToolHost.h"

class MainWindowToolHost : public ProjectToolHost {
public:
    // Creates the project drill tool list and hands it to the tool stores.
    MainWindowToolHost();
    // Takes the list back from the tool stores.
    ~MainWindowToolHost() override;
    MainWindowToolHost(const MainWindowToolHost&) = delete;
    MainWindowToolHost& operator=(const MainWindowToolHost&) = delete;

    JobToolSettings& JobSettings() override;
    bool FinalCutToolEnabled() override;
    Tarray* DrillToolList() override;
    int32_t& DrillLayerChoice() override;
    std::string RuboutToolTablePath() override;
    void RenumberProjectTools() override;
    void StencilOffsetRestored() override;
    void InitToolSlotTable() override;

    // Empties the project drill tool list (a new project).
    void ClearProjectToolList();

private:
    std::unique_ptr<Tarray> drillTools_;
};
