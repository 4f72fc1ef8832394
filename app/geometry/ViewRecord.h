#pragma once
// The view parameters of one drawing pass, kept by the main window and copied
// by every job layer and vector layer.  Only the fields that the job layer
// reads or writes are here; the drawing adds its own.  Lengths in dots unless
// the name says otherwise.

#include <cstdint>

struct ViewRecord {
    uint32_t ViewFlags = 0;  // display option bits
    double ViewScaleX = 1;   // pixels per dot
    double ViewScaleY = 1;
    double ViewItemX = 0;  // the drawn item's drawing origin
    double ViewItemY = 0;
    int32_t ViewScreenOriginX = 0;  // pixels
    int32_t ViewScreenOriginY = 0;
    double ViewScrollX = 0;  // pixels
    double ViewScrollY = 0;
    double ViewBoardHeight = 0;
    double ViewResolution = 1000;  // dots per inch
    double ViewRouteWidth = 0;     // the routing tool width
    double ViewRouteWidthMil = 0;
    // The stencil values a stencil layer was last computed with (mil): the
    // routing width, the job's second stencil setting and the offset.
    double StencilValue1 = 0;
    double StencilValue2 = 0;
    double StencilValue3 = 0;
    double OutlineWidthMil = 0;      // the outline width an outline layer was computed with
    double PreviewReference = 1000;  // the preview size at which a preview is one pixel per dot
};
