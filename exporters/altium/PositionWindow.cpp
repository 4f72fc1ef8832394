// "--position-window": centres a window of the Altium-side script in the work
// area, through the X server.  The work area is the desktop's
// (_NET_WORKAREA, else the whole screen); the window keeps its size and
// stacking and is not activated.

#include <xcb/xcb.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "exporters/altium/AltiumExport.h"
#include "platform/Environment.h"

namespace altium_export {

namespace {

// Zero stands for every rejection, so callers need only one test. The whole word must be decimal
// digits: "4194310" gives that number, while "0x400006" stops at the x and gives 0, as do an empty
// word and a signed one.
uint32_t WindowNumber(const std::string& word) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // 4294967296 still fits the 64-bit value, so it is this range test that turns it away before
    // the cast could wrap it to 0 or to another window's number.
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || value > UINT32_MAX) return 0;
    return static_cast<uint32_t>(value);
}

// The window's rectangle in root coordinates; false when it is no window.
bool WindowRect(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, Rect& rect) {
    if (window == 0) return false;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &free);
    // An id the server does not know is answered with an error, which arrives here as a null
    // reply.
    if (!geometry) return false;
    // The geometry request accepts any drawable, a pixmap too; the translation accepts only
    // windows, so a null reply here also rejects ids that are no window.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
        &free);
    if (!origin) return false;
    rect.left = origin->dst_x;
    rect.top = origin->dst_y;
    // X reports the size without the border, so the border is added for both sides: 800 pixels
    // with a border of 2 span 804.
    rect.right = rect.left + geometry->width + 2 * geometry->border_width;
    rect.bottom = rect.top + geometry->height + 2 * geometry->border_width;
    return true;
}

// The lookup does not create the atom (the argument 1), so XCB_ATOM_NONE means either that no
// client has ever used the name or that the request failed.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)), name),
                              nullptr),
        &free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The CARDINAL values of a root property (at most `count`).
std::vector<uint32_t> RootCardinals(xcb_connection_t* connection, xcb_window_t root, const char* name, uint32_t count) {
    std::vector<uint32_t> values;
    xcb_atom_t atom = Atom(connection, name);
    if (atom == XCB_ATOM_NONE) return values;
    // Offset and length count 32-bit units, so `count` is the number of values. The type is left
    // open, and only the format is checked below.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_ANY, 0, count),
                               nullptr),
        &free);
    // A property that is not set has format 0. Formats 8 and 16 must not get past this either,
    // since the cast and the division by four hold for 32-bit items only.
    if (!reply || reply->format != 32) return values;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes give 4 values. They are copied out before the reply that
    // owns them is freed.
    int length = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + length);
    return values;
}

}  // namespace

// In a work area from 30 to 1080 a window 600 high gets y = 30 + (1050 - 600) / 2 = 255. A window
// as large as the area or larger starts at the left or top edge, so its upper left corner never
// lands outside the area.
void CenterInWorkArea(const Rect& workArea, const Rect& window, int64_t& x, int64_t& y) {
    x = workArea.width() > window.width() ? workArea.left + (workArea.width() - window.width()) / 2 : workArea.left;
    y = workArea.height() > window.height() ? workArea.top + (workArea.height() - window.height()) / 2 : workArea.top;
}

// Returns 0 when moved, 2 when the word names no window, 3 when the display or its screen cannot
// be reached and 4 when the server refuses the move.
int PositionWindow(const std::string& windowWord, const std::string& referenceWord) {
    const uint32_t window = WindowNumber(windowWord);
    const uint32_t reference = WindowNumber(referenceWord);
    if (window == 0) return 2;
    const char* display = mivra::platform::EnvironmentValue("DISPLAY");
    if (!display || !*display) return 3;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when connecting fails, and that one needs xcb_disconnect
    // too, so the owner is set up before the error test.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection)) return 3;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from DISPLAY; a number past the last screen runs the iterator out,
    // and `rem` is then 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return 3;
    const xcb_screen_t* screen = screens.data;

    Rect rect;
    if (!WindowRect(connection, screen->root, window, rect)) return 2;
    Rect workArea{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    std::vector<uint32_t> area = RootCardinals(connection, screen->root, "_NET_WORKAREA", 4);
    // The property holds x, y, width and height, while Rect wants edges: 0, 30, 1920, 1050 becomes
    // {0, 30, 1920, 1080}. The sums are made in 64 bits so that they cannot wrap.
    if (area.size() == 4 && area[2] > 0 && area[3] > 0)
        workArea = {area[0], area[1], static_cast<int64_t>(area[0]) + area[2], static_cast<int64_t>(area[1]) + area[3]};
    (void)reference;  // one work area for the whole desktop: any reference gives it

    int64_t x = 0, y = 0;
    CenterInWorkArea(workArea, rect, x, y);
    // The server reads the values in the order of the mask bits, so x has to stand before y.
    const int32_t values[] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    xcb_void_cookie_t cookie =
        xcb_configure_window_checked(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    // Waiting for the check also sees to it that the request has been sent and handled before the
    // connection is closed on return.
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(xcb_request_check(connection, cookie), &free);
    return error ? 4 : 0;
}

}  // namespace altium_export
