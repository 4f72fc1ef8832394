#pragma once
// What the job layer tests share: program-wide settings and the job's tools
// put back after each test (T1 of 8 mil alone), the small board fixture,
// and a recorder of job starts and ends.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "tests/support/TestEnvironment.h"

namespace joblayer_test {

// Clipping units to a dot of the layers' raster.
constexpr double kUnitsPerDot = 25400.0;

// Twelve pads in a grid, pairs joined by tracks (0.6 x 0.3 inch).
inline std::string SmallBoard() {
    return mivra::test::TestDataPath("joblayer/small-board.gbr").string();
}

// The job's tools T1, T2, ... of these diameters (mil) enabled, the others
// off; the layer settings as they start.
inline void UseTools(std::vector<double> diametersMil) {
    std::vector<Length> widths;
    for (double mil : diametersMil) widths.push_back(Length::FromMil(mil));
    SetJobInsulationTools(widths);
    SetJobLayerSettings(JobLayerSettings{});
}

// Loads the small board as a copper layer in a new load generation.
inline bool LoadBoard(CNCObject& object, const std::string& path = SmallBoard()) {
    LoadGeneration.fetch_add(1);
    return object.LoadGerber(path, 0, LayerKind::kCopper, 0, 0, 0, 0, 0);
}

class JobLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLimit_ = joblayer::WorkerLimit();
        savedArc_ = ArcTolerance.load();
        ComputationCancelled = 0;
        ResetToolStores();
        UseTools({8});
    }
    void TearDown() override {
        joblayer::SetJobObserver(nullptr);
        joblayer::SetWorkerLimit(savedLimit_);
        SetJobLayerSettings(JobLayerSettings{});
        ResetToolStores();
        ArcTolerance = savedArc_;
        ComputationCancelled = 0;
    }

private:
    int savedLimit_ = 1;
    double savedArc_ = 0;
};

// Every job start and end in the order they happened.
class JobRecorder {
public:
    struct Event {
        int job;
        bool started;
    };
    // install: become the job observer (else the test calls Record itself).
    explicit JobRecorder(bool install = true) : installed_(install) {
        if (install)
            joblayer::SetJobObserver([this](const void*, int job, joblayer::JobEvent event) {
                Record(job, event == joblayer::JobEvent::Started);
            });
    }
    ~JobRecorder() {
        if (installed_) joblayer::SetJobObserver(nullptr);
    }
    void Record(int job, bool started) {
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back({job, started});
    }

    std::vector<int> StartOrder() const {
        std::vector<int> order;
        for (const Event& e : events_)
            if (e.started) order.push_back(e.job);
        return order;
    }
    int MaxConcurrent() const {
        int running = 0, most = 0;
        for (const Event& e : events_) most = std::max(most, running += e.started ? 1 : -1);
        return most;
    }

private:
    bool installed_;
    std::mutex lock_;
    std::vector<Event> events_;
};

}  // namespace joblayer_test
