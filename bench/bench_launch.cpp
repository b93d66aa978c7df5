// Launch to first frame of the real tavella program on a virtual display:
// from starting the process with a clip on its command line to
// - the main window showing (any title: the program is up, the media loads),
// - the window title reading "<file> -- Frame 1" (the player has shown frame 1), and
// - frame 1 being on the screen: the window's pixels, read back from the X
//   server, carry frame 1's code,
// beside the whole run of
//   mpv --no-config --vo=null --frames=1 CLIP
// (start, open, decode and present one frame, quit). Median of five launches
// each, every launch with a fresh home directory; sound goes to a private
// sound server for both.
//   bench_launch <fixturesdir> <resultsdir>

#include "benchkit.h"

#include "framecode.h"
#include "playerprocess.h"
#include "soundserver.h"

#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

constexpr int Launches = 5;

// Reads the X server's windows directly, so that polling costs well under a
// millisecond and does not start a tool each time.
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

struct Launch
{
    double windowMs = NAN;
    double titleMs = NAN;
    double paintedMs = NAN;
    double grabMs = NAN; // one grab of the window and reading its frame code
};

// True when a row of the window shows the clips' mid-grey surround (noisy,
// about 128 on every channel), which a black viewer and the dark window
// frame never do.
bool showsPicture(const QImage& row)
{
    int grey = 0;
    for (int x = 0; x < row.width(); ++x) {
        const QRgb pixel = row.pixel(x, 0);
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        if (r > 90 && r < 170 && std::abs(r - g) < 20 && std::abs(r - b) < 20)
            ++grey;
    }
    return row.width() > 0 && grey * 20 > row.width(); // more than 5 % of the row
}

Launch launchOnce(const VirtualDisplay& display, WindowWatcher& watcher, const bench::Clip& clip)
{
    Launch launch;
    PlayerProcess player(display);
    const QByteArray title = (clip.name + QStringLiteral(" -- Frame 1")).toUtf8();
    QElapsedTimer timer;
    timer.start();
    if (!player.start({clip.path}))
        return launch;
    xcb_window_t window = 0;
    while (timer.elapsed() < 20000) {
        if (!std::isfinite(launch.windowMs) && watcher.findTitled(QByteArray()))
            launch.windowMs = timer.nsecsElapsed() / 1e6;
        if (!window) {
            window = watcher.findTitled(title);
            if (window)
                launch.titleMs = timer.nsecsElapsed() / 1e6;
        }
        if (window) {
            // Reading the frame code off a whole grab takes a tenth of a
            // second or more, far too coarse to time the paint with. The row
            // through the middle of the window (all picture: the timelines
            // and controls are above and below) is read instead until it
            // shows the clip's grey surround, which the black viewer never
            // has; then one whole grab confirms that the frame is frame 1.
            const double at = timer.nsecsElapsed() / 1e6;
            if (showsPicture(watcher.grab(window, watcher.windowHeight(window) / 2, 1))) {
                launch.grabMs = timer.nsecsElapsed() / 1e6 - at;
                if (readFrameNumber(watcher.grab(window)) == 1)
                    launch.paintedMs = at;
                break;
            }
        }
        // Polling takes the X server's time and ours, on the cores the
        // program is starting on; every 2 ms keeps that small and the
        // figures within 2 ms.
        QThread::usleep(2000);
    }
    player.process().terminate();
    if (!player.process().waitForFinished(10000))
        player.process().kill();
    player.process().waitForFinished();
    return launch;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_launch");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_launch"));
    PrivateSoundServer sound;
    if (!sound.start())
        figures.note(QStringLiteral("no private sound server: both run without sound"));
    VirtualDisplay display;
    // The player sizes its window to the picture (with its controls below):
    // the screen holds a 4K window whole.
    if (!display.start(QStringLiteral("4096x2400x24"))) {
        figures.note(QStringLiteral("no virtual display: ") + display.errorString());
        return 1;
    }
    WindowWatcher watcher(display.display());
    if (!watcher.ok()) {
        figures.note(QStringLiteral("cannot watch the virtual display"));
        return 1;
    }
    figures.note(QStringLiteral("launch to first frame, median of %1, ms").arg(Launches));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        if (!clip.name.contains(QLatin1String("1080p")) && !clip.name.contains(QLatin1String("4k")))
            continue;
        std::vector<double> windows, titles, painted, grabs, mpv;
        for (int i = 0; i < Launches; ++i) {
            const Launch launch = launchOnce(display, watcher, clip);
            windows.push_back(launch.windowMs);
            titles.push_back(launch.titleMs);
            painted.push_back(launch.paintedMs);
            grabs.push_back(launch.grabMs);
            if (!std::isfinite(launch.paintedMs))
                status = 1;
            mpv.push_back(1000.0 * bench::timeTool(QStringLiteral("mpv"),
                                                   {"--no-config", "--really-quiet", "--vo=null",
                                                    "--frames=1", clip.path},
                                                   60000));
        }
        figures.add(QStringLiteral("launch to window shown"), clip.name, "ms",
                    bench::median(windows), QStringLiteral("mpv --vo=null --frames=1"),
                    bench::median(mpv));
        figures.add(QStringLiteral("launch to title \"Frame 1\""), clip.name, "ms",
                    bench::median(titles), QStringLiteral("mpv --vo=null --frames=1"),
                    bench::median(mpv));
        figures.add(QStringLiteral("launch to frame 1 on screen"), clip.name, "ms",
                    bench::median(painted), QStringLiteral("mpv --vo=null --frames=1"),
                    bench::median(mpv),
                    clip.name.contains(QLatin1String("1080p")) ? QStringLiteral("target < 500 ms")
                                                               : QString());
        figures.note(QStringLiteral("%1: reading the window's middle row takes %2 ms (the "
                                    "on-screen figure errs late by up to that and the 2 ms poll)")
                         .arg(clip.name)
                         .arg(bench::median(grabs), 0, 'f', 1));
    }
    return status;
}
