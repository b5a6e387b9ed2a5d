#include "ui/IdleTime.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace Desktop {

namespace {

struct XcbConnection {
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    ~XcbConnection() {
        if (connection != nullptr)
            xcb_disconnect(connection);
    }
};

} // namespace

std::optional<uint64_t> idleTimeIfKnown() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return std::nullopt;
    XcbConnection x;
    x.connection = xcb_connect(display, &x.screen);
    if (xcb_connection_has_error(x.connection))
        return std::nullopt;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(x.connection, &xcb_screensaver_id);
    if (extension == nullptr || !extension->present)
        return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
    for (int i = 0; i < x.screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0)
        return std::nullopt;
    xcb_screensaver_query_info_cookie_t cookie =
        xcb_screensaver_query_info(x.connection, it.data->root);
    std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> reply(
        xcb_screensaver_query_info_reply(x.connection, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    return reply->ms_since_user_input;
}

uint64_t millisecondsSinceLastInput() {
    return idleTimeIfKnown().value_or(0);
}

} // namespace Desktop
