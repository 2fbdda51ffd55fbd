/*
 * Looks at an X server through XCB for the tests: it finds windows by title, reads their
 * properties, grabs the screen's pixels and sends close requests. An XDisplay starts its own
 * server, then keeps one connection and the root window where searches begin, while grab_screen
 * opens a connection of its own and needs only a display name. Queries block for their reply at
 * once, and the lookups turn a null reply into 0, an empty string or no window.
 */
#include "support/x_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace marrowick::test {

namespace {

// XCB replies come from malloc and belong to the caller, hence free as the deleter; it is not
// called for a null reply.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

}  // namespace

XDisplay::XDisplay() : server_(std::make_unique<XServer>()), name_(server_->display()) {
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot reach " + name_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XDisplay::~XDisplay() {
    // Runs before the members are destroyed, so the server is still there when the connection
    // closes.
    if (connection_) xcb_disconnect(connection_);
}

std::uint32_t XDisplay::atom(const char* name) {
    auto r = reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : 0;
}

std::string XDisplay::title_of(std::uint32_t window) {
    for (const std::uint32_t property : {atom("_NET_WM_NAME"), std::uint32_t(XCB_ATOM_WM_NAME)}) {
        // The length counts 4-byte units, so 256 reads at most 1024 bytes of the title.
        auto r = reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        if (r && r->format == 8 && xcb_get_property_value_length(r.get()) > 0)
            return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                               static_cast<size_t>(xcb_get_property_value_length(r.get())));
    }
    return {};
}

std::optional<XDisplay::Window> XDisplay::find(const std::string& title) {
    auto tree =
        reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The server lists children from bottom to top, so of several windows with the same title the
    // lowest one wins.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        auto attributes = reply(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, w), nullptr));
        // A window can vanish after the tree was read; its reply is then null and the search goes
        // on.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (title_of(w) != title) continue;
        auto g =
            reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
        if (!g) continue;
        return Window{w, g->x, g->y, g->width, g->height};
    }
    return std::nullopt;
}

std::uint32_t XDisplay::transient_for(std::uint32_t window) {
    auto r = reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!r || xcb_get_property_value_length(r.get()) < 4) return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}

QImage XDisplay::grab() {
    return grab_screen(name_);
}

QImage grab_screen(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // Owns the connection before the error check, so the throws below close it too.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closing(connection,
                                                                               &xcb_disconnect);
    if (xcb_connection_has_error(connection)) throw std::runtime_error("cannot reach " + display);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const int w = screen->width_in_pixels;
    const int h = screen->height_in_pixels;
    auto r = reply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
        nullptr));
    if (!r) throw std::runtime_error("cannot read the screen of " + display);
    const int length = xcb_get_image_data_length(r.get());
    // A 1280 x 800 screen must give 4,096,000 bytes. This also proves that rows have no padding,
    // as the w * 4 stride needs. The copy is needed because QImage only borrows the reply's
    // memory.
    if (length != w * h * 4) throw std::runtime_error("the screen is not 32 bits a pixel");
    // 24-bit depth in 32-bit pixels, blue first: what QImage calls RGB32.
    return QImage(xcb_get_image_data(r.get()), w, h, w * 4, QImage::Format_RGB32).copy();
}

void XDisplay::close(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, the event goes to the client that created the window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without a flush the request could stay in the buffer.
    xcb_flush(connection_);
}

}  // namespace marrowick::test
