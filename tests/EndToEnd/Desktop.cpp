/*
 * Runs a private X display with openbox on it, and drives and reads its windows by starting
 * xdotool, xprop and a grabber as child processes. Each call hands the tool an environment that
 * names the display, waits for its end and parses what it printed. The ids that windows() finds
 * are what activating, clicking and picturing take. The constructor keeps a failed start in error_
 * instead of throwing, so error() has to be read first. States reached by other processes are
 * polled through waitUntil, and the free functions at the end measure the pictures.
 */
#include "EndToEnd/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "Support/EndsWithTest.h"
#include "Support/SessionBus.h"

namespace brevant::e2e {

void ensureApplication()
{
    // Static because QCoreApplication keeps a reference to argc and the argv pointer for as long
    // as it lives.
    static int argc = 1;
    static char name[] = "test_end_to_end";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the limit, so it runs at least once. A slow check is not
    // interrupted and can carry the wait past limitMs.
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        // Polling for a state another process reaches, not timing anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

QString runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not start, so both cases return an empty string. The exit
    // code is not looked at: a tool that fails still returns what it printed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

Desktop::Desktop(const char* screen) : x_(screen)
{
    if (x_.display().isEmpty()) {
        error_ = x_.error();
        return;
    }
    // A window manager: focus, stacking and closing work as on a user's desktop.
    windowManager_.setProcessEnvironment(environment());
    // Puts openbox's error output into what readAll() returns for the message below.
    windowManager_.setProcessChannelMode(QProcess::MergedChannels);
    test::endWithTest(windowManager_);
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager_.waitForStarted(60000)) {
        error_ = QStringLiteral("openbox did not start (scripts/install-deps installs it)");
        return;
    }
    // Up once it has announced itself on the root window.
    const bool managing = waitUntil([this] {
        return windowManager_.state() != QProcess::Running
               || runTool(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, environment())
                      .contains("window id");
    });
    // The wait also ends true when openbox is no longer running, so its state is asked again here.
    if (!managing || windowManager_.state() != QProcess::Running)
        error_ =
            QStringLiteral("openbox did not take the display: ") + QString::fromLocal8Bit(windowManager_.readAll());
}

Desktop::~Desktop()
{
    // Runs before the members are destroyed, so openbox ends while its display is still there. It
    // gets 30 seconds to leave by itself before it is killed.
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(30000)) {
            windowManager_.kill();
            windowManager_.waitForFinished();
        }
    }
}

QString Desktop::error() const
{
    return error_;
}

QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x_.display());
    // Left in place, it could lead a program to open its windows on the Wayland session around the
    // tests.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    testing_support::withoutBusLaunch(env);
    return env;
}

std::vector<Window> Desktop::windows() const
{
    const auto env = environment();
    std::vector<Window> found;
    const QStringList ids = runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "^brevant$"}, env)
                                .split('\n', Qt::SkipEmptyParts);
    // Multiline lets ^ and $ match at each line of the output. The sign is allowed because a
    // window partly off the screen has a negative X or Y.
    static const QRegularExpression field(QStringLiteral("^(X|Y|WIDTH|HEIGHT)=(-?\\d+)$"),
                                          QRegularExpression::MultilineOption);
    for (const QString& id : ids) {
        Window window{id.trimmed(), {}, {}};
        window.title =
            runTool(QStringLiteral("xdotool"), {"getwindowname", window.id}, env).section(QLatin1Char('\n'), 0, 0);
        auto fields =
            field.globalMatch(runTool(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window.id}, env));
        // Moving keeps the size and resizing keeps the corner, so the fields may come in any
        // order. A window that closed since the search prints none, stays at width 0 and is
        // dropped by the size check.
        QRect geometry;
        while (fields.hasNext()) {
            const auto match = fields.next();
            const int value = match.captured(2).toInt();
            const QString name = match.captured(1);
            if (name == QLatin1String("X"))
                geometry.moveLeft(value);
            else if (name == QLatin1String("Y"))
                geometry.moveTop(value);
            else if (name == QLatin1String("WIDTH"))
                geometry.setWidth(value);
            else
                geometry.setHeight(value);
        }
        window.geometry = geometry;
        // Qt's own helper windows are tiny.
        if (geometry.width() > 16 && geometry.height() > 16)
            found.push_back(window);
    }
    return found;
}

Window Desktop::waitForWindow(const QString& title, int limitMs) const
{
    Window shown;
    waitUntil(
        [&] {
            for (const auto& window : windows())
                if (window.title == title) {
                    shown = window;
                    return true;
                }
            return false;
        },
        limitMs);
    return shown;
}

// Also true at once for a title that was never shown, so wait for the window first if its closing
// is what matters.
bool Desktop::waitUntilGone(const QString& title) const
{
    return waitUntil([&] {
        for (const auto& window : windows())
            if (window.title == title)
                return false;
        return true;
    });
}

bool Desktop::activate(const Window& window) const
{
    const auto env = environment();
    // The request is repeated each round until the active window's id, printed in decimal, equals
    // the one asked for.
    return waitUntil([&] {
        runTool(QStringLiteral("xdotool"), {"windowactivate", "--sync", window.id}, env);
        return runTool(QStringLiteral("xdotool"), {"getactivewindow"}, env).trimmed() == window.id;
    });
}

QString Desktop::activeTitle() const
{
    // One chained call: getwindowname takes the window that getactivewindow has just found.
    return runTool(QStringLiteral("xdotool"), {"getactivewindow", "getwindowname"}, environment()).trimmed();
}

void Desktop::key(const QString& keys) const
{
    runTool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", keys}, environment());
}

void Desktop::type(const QString& text) const
{
    runTool(QStringLiteral("xdotool"), {"type", "--clearmodifiers", "--delay", "20", text}, environment());
}

void Desktop::click(const Window& window, QPoint at) const
{
    // The point counts from the window's top left corner. The sync option holds the click back
    // until the pointer has moved.
    runTool(
        QStringLiteral("xdotool"),
        {"mousemove", "--sync", "--window", window.id, QString::number(at.x()), QString::number(at.y()), "click", "1"},
        environment());
}

void Desktop::close(const Window& window) const
{
    // The window manager's own chord for its close button: the window is asked, not destroyed.
    if (activate(window))
        key(QStringLiteral("alt+F4"));
}

QImage Desktop::picture(const Window& window) const
{
    // Deleted with its contents on return; the image has been read into memory by then.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("window.png"));
    auto env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The grabber's own font and bus buffers are no concern of these tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral(BREVANT_WINDOW_GRAB), {window.id, file});
    if (!grab.waitForFinished(60000) || grab.exitCode() != 0)
        return {};
    // One opaque format, so that comparing pixels compares colours alone.
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

int coloursIn(const QImage& picture, const QRect& area)
{
    QSet<QRgb> colours;
    // Clipping keeps pixel() within the picture; a null picture leaves nothing to visit and gives
    // 0.
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}

int differingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    // Pictures of different sizes count as wholly different: an area of 100 by 50 gives 5000,
    // without clipping.
    if (a.size() != b.size())
        return area.width() * area.height();
    int count = 0;
    const QRect inside = area.intersected(a.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

std::vector<std::pair<int, int>> spansAcross(const QImage& picture, int fixed, bool vertical, QRgb background,
                                             int minimum)
{
    std::vector<std::pair<int, int>> spans;
    const int length = vertical ? picture.height() : picture.width();
    int start = -1;
    // Goes one step past the end so that a span touching the edge is closed too. With minimum 2
    // and six pixels of which 1, 2, 3 and 5 are filled, the result is (1, 4), its end exclusive;
    // the span from 5 closes at 6 and is too short. The background must carry full alpha to match
    // an opaque picture.
    for (int i = 0; i <= length; ++i) {
        const bool filled = i < length && (vertical ? picture.pixel(fixed, i) : picture.pixel(i, fixed)) != background;
        if (filled && start < 0)
            start = i;
        if (!filled && start >= 0) {
            if (i - start >= minimum)
                spans.emplace_back(start, i);
            start = -1;
        }
    }
    return spans;
}

void keepPicture(const QImage& picture, const QString& name)
{
    // Needs the application object to exist. A program in /build/bin saves under /build/artifacts.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                           + QStringLiteral("/../artifacts/screenshots/end-to-end"));
    // Made first because save() does not create folders.
    QDir().mkpath(folder);
    picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace brevant::e2e
