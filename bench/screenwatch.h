#pragma once

// Reading what the X server shows, for the benchmarks that time a picture
// until it is on the screen: windows found by title and grabbed straight from
// the server over a connection of our own, so that polling costs well under a
// millisecond and no tool starts each time.

#include "framecode.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace bench {

class WindowWatcher
{
public:
    explicit WindowWatcher(const QString& display)
        : connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        root = screen->root;
        screenWidth = screen->width_in_pixels;
        screenHeight = screen->height_in_pixels;
        netWmName = atom("_NET_WM_NAME");
        utf8String = atom("UTF8_STRING");
    }
    ~WindowWatcher() { xcb_disconnect(connection); }
    bool ok() const { return root != 0; }

    // The top-level window whose title is `title` (any title when `title` is
    // empty), 0 when there is none.
    xcb_window_t findTitled(const QByteArray& title)
    {
        xcb_window_t found = 0;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_property_reply_t* name = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, children[i], netWmName, utf8String, 0, 1024),
                nullptr);
            if (name) {
                const QByteArray value(static_cast<const char*>(xcb_get_property_value(name)),
                                       xcb_get_property_value_length(name));
                if (title.isEmpty() ? !value.isEmpty() : value == title)
                    found = children[i];
                std::free(name);
            }
        }
        std::free(tree);
        return found;
    }

    // The window's pixels as they are on the screen (null on failure), all of
    // them or only the rows `firstRow` to `firstRow + rows` (window
    // coordinates). Read from the root window: reading a window that reaches
    // past the screen's edge fails.
    QImage grab(xcb_window_t window, int firstRow = 0, int rows = -1)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (!geometry)
            return QImage();
        QRect rect = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
        if (rows > 0)
            rect = QRect(rect.x(), rect.y() + firstRow, rect.width(), rows).intersected(rect);
        rect = rect.intersected(QRect(0, 0, screenWidth, screenHeight));
        if (rect.isEmpty())
            return QImage();
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            nullptr);
        if (!image)
            return QImage();
        QImage result;
        if (image->depth == 24 &&
            xcb_get_image_data_length(image) >= rect.width() * rect.height() * 4)
            result = QImage(xcb_get_image_data(image), rect.width(), rect.height(),
                            rect.width() * 4, QImage::Format_RGB32)
                         .copy();
        std::free(image);
        return result;
    }

    // The frame code of the clip's picture that fills `picture` (window
    // coordinates), read from one row through each row of blocks, sampled at
    // the blocks' centres: about a hundredth of a whole grab. -1 when a block
    // is neither black nor white (no picture there yet, or a blend).
    int readCode(xcb_window_t window, const QRect& picture)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (!geometry)
            return -1;
        const QPoint origin(geometry->x, geometry->y);
        std::free(geometry);
        xcb_get_image_cookie_t rows[4];
        for (int row = 0; row < 4; ++row) {
            const int y =
                origin.y() + picture.top() + int(picture.height() * (0.1 + (row + 0.5) * 0.15));
            rows[row] = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                      int16_t(origin.x() + picture.left()), int16_t(y),
                                      uint16_t(picture.width()), 1, ~0u);
        }
        int number = 0;
        bool clean = true;
        for (int row = 0; row < 4; ++row) {
            xcb_get_image_reply_t* image = xcb_get_image_reply(connection, rows[row], nullptr);
            if (!image) {
                clean = false;
                continue;
            }
            const uint8_t* pixels = xcb_get_image_data(image);
            const int length = xcb_get_image_data_length(image);
            for (int column = 0; column < 4 && clean; ++column) {
                const int x = int(picture.width() * (0.1 + (column + 0.5) * 0.2));
                if (image->depth != 24 || (x + 1) * 4 > length) {
                    clean = false;
                    break;
                }
                const uint8_t* p = pixels + x * 4;
                const int level = std::max(p[0], std::max(p[1], p[2]));
                if (level > 170)
                    number |= 1 << (column + 4 * row);
                else if (level > 60)
                    clean = false;
            }
            std::free(image);
        }
        return clean ? number : -1;
    }

    int windowHeight(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        const int height = geometry ? geometry->height : 0;
        std::free(geometry);
        return height;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    xcb_connection_t* connection;
    xcb_window_t root = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    xcb_atom_t netWmName = 0;
    xcb_atom_t utf8String = 0;
};

} // namespace bench
