/*
 * Holds the decoded pages in a queue shared between threads and cuts a page's raster down to its
 * inked part. CropPageBitmap fills a SpoolPage, QueueSpoolPage thins it and appends it, and
 * TakeNextSpoolJob hands pages out in the order they came. Pages are accepted only between
 * CreateSpoolList and FreeSpoolList.
 */
#include "app/virtualprinter/SpoolPage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "app/core/ImageFiles.h"

namespace {

std::mutex listLock;
std::unique_ptr<std::deque<SpoolPage>> pageList;  // under listLock
// Changed only under listLock, but atomic so that SpoolJobCount can read it without waiting.
std::atomic<int> queuedPages{0};

bool RowHasInk(const uint8_t* row, int bytes) {
    for (int i = 0; i < bytes; ++i)
        if (row[i]) return true;
    return false;
}

bool ColumnHasInk(const uint8_t* raster, int column, int top, int bottom, int stride) {
    for (int y = top; y < bottom; ++y)
        if (raster[static_cast<size_t>(y) * stride + column]) return true;
    return false;
}

}  // namespace

void CreateSpoolList() {
    std::lock_guard<std::mutex> hold(listLock);
    if (!pageList) pageList = std::make_unique<std::deque<SpoolPage>>();
}

void FreeSpoolList() {
    std::unique_ptr<std::deque<SpoolPage>> gone;
    {
        std::lock_guard<std::mutex> hold(listLock);
        // Moved out so that the pages are freed after the lock is released.
        gone = std::move(pageList);
        queuedPages = 0;
    }
}

bool QueueSpoolPage(SpoolPage& page) {
    {
        std::lock_guard<std::mutex> hold(listLock);
        if (!pageList) return false;
    }
    // Thinned outside the lock: a large page must not hold up the taker.
    if (!page.Bits.empty()) ErodeMonoBitmap(page.Width, page.Height, page.RowBytes, page.Bits.data());
    std::lock_guard<std::mutex> hold(listLock);
    // Asked again because FreeSpoolList may have run during the thinning.
    if (!pageList) return false;
    pageList->push_back(std::move(page));
    queuedPages = static_cast<int>(pageList->size());
    return true;
}

bool TakeNextSpoolJob(SpoolPage& page) {
    std::lock_guard<std::mutex> hold(listLock);
    if (!pageList || pageList->empty()) return false;
    page = std::move(pageList->front());
    pageList->pop_front();
    queuedPages = static_cast<int>(pageList->size());
    return true;
}

int SpoolJobCount() {
    return queuedPages;
}

bool CropPageBitmap(const uint8_t* raster, int firstRow, int rows, int lastRow, int stride, SpoolPage& out) {
    // Cleared first, so that each false return leaves an empty page.
    out = SpoolPage();
    if (!raster || rows < 1 || stride < 1) return false;
    int top = std::max(firstRow - 1, 0);
    for (int y = 0; y < rows; ++y)
        if (RowHasInk(raster + static_cast<size_t>(y) * stride, stride)) {
            top = std::max(y - 1, 0);
            break;
        }
    int bottom = -1;
    // Starts at the last row but one, so the blank row kept below the ink is still inside the
    // raster.
    for (int y = rows - 2; y > top; --y)
        if (RowHasInk(raster + static_cast<size_t>(y) * stride, stride)) {
            bottom = y + 1;
            break;
        }
    // Without ink the rows the caller named are kept, so a blank page still comes out as a page.
    if (bottom < 0) bottom = std::min(rows - 1, lastRow + 1);
    bottom = std::min(bottom, rows - 1);  // copied inclusive: stay on the rows read
    int left = 0;
    for (int x = 0; x < stride; ++x)
        if (ColumnHasInk(raster, x, top, bottom, stride)) {
            left = std::max(x - 1, 0);
            break;
        }
    int right = stride;
    for (int x = stride - 1; x >= 0; --x)
        if (ColumnHasInk(raster, x, top, bottom, stride)) {
            right = std::min(x + 1, stride);
            break;
        }
    if (bottom <= top || right <= left) return false;
    // Columns are bytes of 8 dots, and rows are padded to 4 bytes: 5 columns are 40 dots and take
    // 8 bytes.
    const int rowBytes = ((std::min(right - left + 1, stride) * 8 + 31) / 32) * 4;
    // Two blank rows go above and two below the copied ones: rows 10 to 20 are 11 rows and give a
    // height of 15.
    const int height = bottom - top + 5;
    try {
        out.Bits.assign(static_cast<size_t>(rowBytes) * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int copy = std::min(rowBytes, stride - left);  // beyond the source row: blank
    for (int y = top; y <= bottom; ++y)
        std::memcpy(out.Bits.data() + static_cast<size_t>(y - top + 2) * rowBytes,
                    raster + static_cast<size_t>(y) * stride + left, static_cast<size_t>(copy));
    out.Width = rowBytes * 8;
    out.Height = height;
    out.RowBytes = rowBytes;
    return true;
}
