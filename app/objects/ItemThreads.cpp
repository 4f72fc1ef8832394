#include "app/objects/ItemThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/DebugLog.h"
#include "app/core/JobToolWidths.h"
#include "app/joblayer/JobCounters.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "platform/Thread.h"

namespace {

std::atomic<int32_t> threadSetting{16};
std::atomic<int32_t> memoryThreadLimit{1};

int32_t ProcessorCount() {
    return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

// The body of an item thread: runs the request on the item's layer, with the
// layer's computing and finished bytes mirroring busy and finished.
void RunItemJob(CNCObj& item) {
    CNCObject* layer = item.Layer();
    CNCObj::JobRecord& job = item.job;
    if (!layer) {
        DebugPrintf("FATAL ERROR - 404\r\n");
        job.busy.store(0, std::memory_order_release);
        job.finished.store(1, std::memory_order_release);
        job.started.store(1, std::memory_order_release);
        return;
    }
    layer->FinishedNotReported.store(0, std::memory_order_release);
    layer->Computing.store(1, std::memory_order_release);
    job.busy.store(1, std::memory_order_release);
    job.finished.store(0, std::memory_order_release);
    job.started.store(1, std::memory_order_release);
    uint8_t result = 0;
    switch (job.code) {
        case CNCObj::JobCode::kNone:
            break;
        case CNCObj::JobCode::kRecalculate: {
            // The layer's jobs compute; this thread only waits for them.
            joblayer::ItemSlotLoan loan;
            result = layer->Recalculate(job.tools, false) ? 1 : 0;
            break;
        }
        case CNCObj::JobCode::kRubOut: {
            // The rub-out computation counts itself as a running load and
            // runs its passes as the layer's jobs; this thread only waits for
            // them and gives its place to them, so that a limit of 1 can run
            // them.
            joblayer::ItemSlotLoan loan;
            result = static_cast<uint8_t>(layer->ComputeRubOut(job.request, job.siblings));
            break;
        }
    }
    job.result.store(result, std::memory_order_release);
    layer->Computing.store(0, std::memory_order_release);
    layer->SetProgressSlot(nullptr);
    job.busy.store(0, std::memory_order_release);
    layer->FinishedNotReported.store(1, std::memory_order_release);
    job.finished.store(1, std::memory_order_release);
}

}  // namespace

void SetThreadSetting(int32_t value) {
    threadSetting = value;
}
void SetMemoryThreadLimit(int32_t value) {
    memoryThreadLimit = value;
}
int32_t MemoryThreadLimit() {
    return memoryThreadLimit;
}

int32_t WorkerThreadLimitOf(int32_t setting, int32_t processors, int32_t memoryLimit) {
    return std::max(1, std::min({setting, processors, memoryLimit}));
}

int32_t InitWorkerThreadLimit() {
    const int32_t limit = WorkerThreadLimitOf(threadSetting, ProcessorCount(), memoryThreadLimit);
    joblayer::SetWorkerLimit(limit);
    DebugPrintf("MaxThreadsMT = %i\n", limit);
    return limit;
}

int GetRunningJobCount() {
    return joblayer::LayerJobThreads();
}

int GetJobCounts() {
    return joblayer::JobCounts();
}

int StartItemWorker(CNCObj& item) {
    DebugPrintf("cncObj_MultiThread_Proc Begin1\r\n");
    // The previous worker of this item has ended (busy was 0); collect it.
    item.JoinWorker();
    // Counted before the thread starts, so that requests made together never
    // pass the limit.
    joblayer::AdmitItemThread();
    DebugPrintf("cncObj_MultiThread_Proc Begin2\r\n");
    CNCObj::JobRecord& job = item.job;
    job.thread = -1;
    job.started.store(0, std::memory_order_relaxed);
    job.finished.store(0, std::memory_order_relaxed);
    const bool running = item.worker_.Start([&item] {
        RunItemJob(item);
        mivra::platform::MarkThreadEnding();
        joblayer::ReleaseItemThread();
    });
    if (running) {
        job.thread = 1;
        while (!job.started.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        joblayer::ReleaseItemThread();
    }
    DebugPrintf("cncObj_MultiThread_Proc End\r\n");
    return job.started.load(std::memory_order_acquire);
}

// ---- the item's requests ----------------------------------------------------------

int CNCObj::StartRequest(JobCode code, int32_t request, const RubOutSiblings& siblings) {
    if (!layer_) return 0;
    if (job.busy.load(std::memory_order_acquire) || layer_->Computing.load(std::memory_order_acquire)) return 1;
    job.owner = this;
    job.code = code;
    job.request = request;
    job.siblings = siblings;
    job.tools = CurrentJobToolWidths();
    job.result.store(0, std::memory_order_relaxed);
    return StartItemWorker(*this);
}

int CNCObj::Calculate() {
    const int started = StartRequest(JobCode::kRecalculate, 0);
    if (layer_) DebugPrintf("Calculate MIS.Busy=%i\r\n", job.busy.load());
    return started;
}

int CNCObj::ProcessRubout(int32_t request) {
    // The group's layers are looked up here, on the thread that edits the
    // groups, not by the worker.
    RubOutSiblings siblings;
    if (layer_) {
        siblings.mechanicalLayer = FindGroupOutlineLayer(layer_);
        siblings.regionsLayer = FindGroupLayerOfKind(
            layer_, layer_->LayerGroup == 1 ? LayerKind::kBottomRubOutRegions : LayerKind::kTopRubOutRegions);
    }
    return StartRequest(JobCode::kRubOut, request, siblings);
}

void CNCObj::JoinWorker() {
    if (worker_.Joinable()) worker_.Join();
}
