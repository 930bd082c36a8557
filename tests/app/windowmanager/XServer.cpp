/*
 * Brings up a private X server, optionally with a window manager, and asks it what became of the
 * program's windows. start() spawns the processes, learns the display, exports it to the
 * environment and opens a separate xcb connection; stop() takes all this down again. The functions
 * share the one Session behind session(), so the queries need a start() that succeeded. barrier()
 * repeats barrierRound() until both the stacking order and the program are quiet, each round
 * passing through the X server, the window manager and the program's event loop in turn.
 */
#include "tests/app/windowmanager/XServer.h"

#include "UX/toolkit/UXX11.h"
#include "tests/support/TestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace XServer {

namespace {

// How long the server and the window manager may take to come up, and
// the window manager to answer.
constexpr int kStartMs = 30000;
constexpr int kAnswerMs = 30000;

struct Session
{
    // Zero means no such process: end() returns at once for it and writes it back after reaping,
    // so stop() can run after a start() that got only halfway.
    pid_t server = 0;
    pid_t windowManager = 0;
    QString skipReason;
    xcb_connection_t *connection = nullptr; // the tests' own
    xcb_window_t root = XCB_WINDOW_NONE;
    std::unique_ptr<QTemporaryDir> home; // openbox's settings (the system's defaults), no session bus
};

Session &session()
{
    static Session s;
    return s;
}

// Starts the program with its output dropped; the child ends with this
// process. keepOpen stays open in it (Xvfb's -displayfd).
pid_t spawn(const QString &program, const QList<QByteArray> &arguments, int keepOpen = -1,
            const QList<std::pair<QByteArray, QByteArray>> &environment = {})
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.constData()));
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A test process that crashes never reaches stop(); the kernel then kills the child on its
    // behalf.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl, and the signal is not sent for a death
    // already past. A changed parent pid reveals that case.
    if (getppid() != parent)
        _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // start() makes the pipe close-on-exec, so the flag has to be cleared here, in the child
    // alone, for the descriptor to survive execv.
    if (keepOpen >= 0)
        fcntl(keepOpen, F_SETFD, 0);
    for (const auto &[name, value] : environment)
        setenv(name.constData(), value.constData(), 1);
    execv(path.constData(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which must not run or be flushed twice.
    _exit(127);
}

// Stops and reaps one child, then zeroes the caller's pid so that a second call cannot signal a
// reused number. 300 steps of 10 ms give SIGTERM about 3 seconds before SIGKILL.
void end(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // A bounded wait, then the hard way.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        const timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// Reads the display's number that Xvfb writes when it is ready.
std::optional<QByteArray> readDisplay(int fd, QDeadlineTimer deadline)
{
    // One read may bring just part of the line, so the pieces are gathered up to the newline: "1"
    // and then "05\n" give "105".
    QByteArray text;
    while (!text.contains('\n')) {
        pollfd ready{fd, POLLIN, 0};
        // Taken anew on each pass, so that many small reads together still keep to the one
        // deadline.
        const int left = int(deadline.remainingTime());
        if (left <= 0 || poll(&ready, 1, left) <= 0)
            return std::nullopt;
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero is the end of the pipe: the server exited without writing a full line, and waiting
        // longer would be pointless.
        if (got <= 0)
            return std::nullopt;
        text.append(buffer, got);
    }
    return text.trimmed();
}

xcb_atom_t atom(const char *name)
{
    return UX::X11::internAtom(session().connection, QByteArray(name));
}

// Reads a property as 32-bit values over the tests' connection. A property that is absent or of
// another type or format gives an empty list, the same as one with no values.
QList<std::uint32_t> propertyValues(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    QList<std::uint32_t> values;
    xcb_connection_t *c = session().connection;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, false, window, property, type, 0, 65536), nullptr);
    if (reply && reply->type == type && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        // xcb gives the length in bytes here, so 12 bytes are 3 values.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            values.append(data[i]);
    }
    free(reply);
    return values;
}

// Waits for an event the predicate takes on the tests' connection.
bool waitForEvent(const std::function<bool(const xcb_generic_event_t *)> &wanted, QDeadlineTimer deadline)
{
    xcb_connection_t *c = session().connection;
    for (;;) {
        // The queue is emptied before polling: xcb may have read events from the socket while it
        // waited for some reply, and poll() would not report those. Events the predicate refuses
        // are dropped, so a later wait cannot find them.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const bool found = wanted(event);
            free(event);
            if (found)
                return true;
        }
        pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
        const int left = int(deadline.remainingTime());
        if (left <= 0 || poll(&ready, 1, left) < 0 || xcb_connection_has_error(c))
            return false;
    }
}

// The mask takes off the top bit, which marks an event as sent by a client, so the type matches
// either way.
bool isPropertyNotify(const xcb_generic_event_t *event, xcb_window_t window, xcb_atom_t property)
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    return notify->window == window && notify->atom == property;
}

bool startWindowManager(const QString &program)
{
    Session &s = session();
    // Selected before the window manager is spawned and before the first read of the property. A
    // change that falls between a read and the wait is then already queued, and the wait cannot
    // miss it.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(s.connection, s.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(s.connection);
    const QByteArray home = QFile::encodeName(s.home->path());
    s.windowManager = spawn(program, {QByteArrayLiteral("--sm-disable")}, -1,
                            {{QByteArrayLiteral("XDG_CONFIG_HOME"), home},
                             {QByteArrayLiteral("XDG_CACHE_HOME"), home},
                             {QByteArrayLiteral("XDG_DATA_HOME"), home}});
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const QDeadlineTimer deadline(kStartMs);
    // The event only prompts another read; the loop ends once the property really holds a window.
    while (propertyValues(s.root, check, XCB_ATOM_WINDOW).isEmpty()) {
        if (!waitForEvent([&](const xcb_generic_event_t *event) { return isPropertyNotify(event, s.root, check); },
                          deadline))
            return false;
    }
    return true;
}

} // namespace

bool start(bool withWindowManager)
{
    Session &s = session();
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString windowManager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (server.isEmpty() || (withWindowManager && windowManager.isEmpty())) {
        s.skipReason = QStringLiteral("Xvfb and openbox are not installed (packages xvfb, openbox)");
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        s.skipReason = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    s.server = spawn(server,
                     {QByteArrayLiteral("-displayfd"), QByteArray::number(fds[1]), QByteArrayLiteral("-screen"),
                      QByteArrayLiteral("0"), QByteArrayLiteral("1280x1024x24"), QByteArrayLiteral("-nolisten"),
                      QByteArrayLiteral("tcp")},
                     fds[1]);
    // The child must hold the last write end. With this copy open, readDisplay() would see no end
    // of file if Xvfb died, and would sit out the whole deadline.
    close(fds[1]);
    const std::optional<QByteArray> number = readDisplay(fds[0], QDeadlineTimer(kStartMs));
    close(fds[0]);
    if (!number || number->isEmpty()) {
        s.skipReason = QStringLiteral("Xvfb did not start");
        stop();
        return false;
    }
    // The number "105" becomes the display name ":105".
    const QByteArray display = ':' + *number;
    qputenv("DISPLAY", display);
    // With a display and no session bus, the D-Bus library would try to
    // start one for the display: a bus nobody listens on instead.
    s.home = std::make_unique<QTemporaryDir>();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(s.home->filePath(QStringLiteral("no-bus"))));
    s.connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns a connection object even on failure, so the error is asked for
    // separately. The failed object still has to be released, which stop() does.
    if (xcb_connection_has_error(s.connection)) {
        s.skipReason = QStringLiteral("Xvfb does not take connections");
        stop();
        return false;
    }
    // The first screen is the one used; its root serves all later queries and events.
    s.root = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data->root;
    if (withWindowManager && !startWindowManager(windowManager)) {
        s.skipReason = QStringLiteral("openbox did not start");
        stop();
        return false;
    }
    return true;
}

// The window manager goes before the server it is a client of, and the home folder last, since
// openbox may use it until it has ended.
void stop()
{
    Session &s = session();
    if (s.connection) {
        xcb_disconnect(s.connection);
        s.connection = nullptr;
    }
    end(s.windowManager);
    end(s.server);
    s.home.reset();
}

QString skipReason()
{
    return session().skipReason;
}

bool hasWindowManager()
{
    return session().windowManager > 0;
}

QList<WId> stackingOrder()
{
    Session &s = session();
    QList<WId> order;
    if (!s.connection)
        return order;
    if (hasWindowManager()) {
        for (const std::uint32_t window : propertyValues(s.root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW))
            order.append(window);
        return order;
    }
    // The children of the root come bottom to top, the same order as the window manager's list, so
    // isAbove() can treat both alike.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(s.connection, xcb_query_tree(s.connection, s.root), nullptr);
    if (!tree)
        return order;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            s.connection, xcb_get_window_attributes(s.connection, children[i]), nullptr);
        // Unmapped children are left out. The reply is null when a window was destroyed after the
        // tree was read, and that window is skipped.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            order.append(children[i]);
        free(attributes);
    }
    free(tree);
    return order;
}

// A higher index is nearer the top: in the order {A, B, C}, C at 2 is above A at 0. A missing
// window has index -1 and makes the answer false. Both widgets need a native window already, as
// windowHandle() is null without one.
bool isAbove(const QWidget *upper, const QWidget *lower)
{
    const QList<WId> order = stackingOrder();
    const qsizetype up = order.indexOf(upper->windowHandle()->winId());
    const qsizetype down = order.indexOf(lower->windowHandle()->winId());
    return up >= 0 && down >= 0 && up > down;
}

bool isKeptAbove(const QWidget *window)
{
    return propertyValues(window->windowHandle()->winId(), atom("_NET_WM_STATE"), XCB_ATOM_ATOM)
        .contains(atom("_NET_WM_STATE_ABOVE"));
}

void withdrawLate(const QWidget *window)
{
    Session &s = session();
    // xcb_send_event reads a full 32 bytes, more than the unmap struct holds; the union supplies
    // the rest as zeros.
    union {
        xcb_unmap_notify_event_t unmap;
        char bytes[32]; // the size of every event sent
    } event = {};
    event.unmap.response_type = XCB_UNMAP_NOTIFY;
    event.unmap.event = s.root;
    event.unmap.window = window->windowHandle()->winId();
    event.unmap.from_configure = false;
    // This mask delivers the event to clients that selected substructure events on the root, as a
    // window manager does.
    xcb_send_event(s.connection, false, s.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   event.bytes);
    xcb_flush(s.connection);
}

namespace {

// Sees, in the program, the marker the tests write on the root window.
class MarkerWatch final : public QAbstractNativeEventFilter
{
public:
    xcb_atom_t marker = XCB_ATOM_NONE;
    std::uint32_t seen = 0;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t") || marker == XCB_ATOM_NONE)
            return false;
        if (!UX::X11::propertyChangedRoot(message, marker, {session().root}))
            return false;
        // The value is read back from the root, not taken from the event, so one late event may
        // already show a newer number.
        if (const QList<std::uint32_t> values = propertyValues(session().root, marker, XCB_ATOM_CARDINAL); !values.isEmpty())
            seen = values.constFirst();
        // False lets Qt go on handling the event; the watch merely looks on.
        return false;
    }
};

// The program has taken in every event the X server sent it so far: a
// value written on the root after them has reached its event filter.
bool programTookIn(xcb_connection_t *program)
{
    // Static because the installed filter stays in use across calls. A marker atom that is set
    // also tells that selection and installation are done.
    static MarkerWatch watch;
    static std::uint32_t written = 0;
    Session &s = session();
    if (watch.marker == XCB_ATOM_NONE) {
        watch.marker = atom("_VK_TEST_BARRIER");
        UX::X11::selectOnRoots(program, XCB_EVENT_MASK_PROPERTY_CHANGE);
        QCoreApplication::instance()->installNativeEventFilter(&watch);
    }
    const std::uint32_t value = ++written;
    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, s.root, watch.marker, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(s.connection);
    // X delivers events to a client in the order they arose, so once this value is seen, those
    // sent earlier were taken in too. The comparison is >= since a newer value proves as much.
    return KRTest::waitFor([&] { return watch.seen >= value; }, kAnswerMs);
}

// One round: the program's requests reach the X server (a round trip on
// its connection), then the window manager has handled them (it answers a
// request made after them), then the program takes in what came back.
// Whether the program asked anything more of the X server in doing so.
bool barrierRound(bool &programAsked)
{
    programAsked = false;
    KRTest::drainEvents();
    xcb_connection_t *program = UX::X11::connection();
    // The server handles one connection's requests in order, so the reply, whose content is
    // dropped, proves the earlier ones were handled.
    if (program)
        free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
    if (hasWindowManager()) {
        Session &s = session();
        // A fresh, never mapped window per round, so an answer to an earlier round cannot be
        // mistaken for this one. Its property events are selected at creation, before the request
        // can be answered.
        const xcb_window_t probe = xcb_generate_id(s.connection);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(s.connection, XCB_COPY_FROM_PARENT, probe, s.root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
        xcb_client_message_event_t request = {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = probe;
        request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(s.connection, false, s.root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&request));
        xcb_flush(s.connection);
        const bool answered = waitForEvent(
            [&](const xcb_generic_event_t *event) { return isPropertyNotify(event, probe, extents); },
            QDeadlineTimer(kAnswerMs));
        xcb_destroy_window(s.connection, probe);
        xcb_flush(s.connection);
        if (!answered)
            return false;
    }
    if (!program)
        return true;
    // Each request takes the next sequence number on the connection. If this one is 100 and the
    // one below 101, the program sent nothing between them; 102 means one request of its own, and
    // barrier() goes another round.
    const unsigned int before = xcb_no_operation(program).sequence;
    if (!programTookIn(program))
        return false;
    // Work the events left queued runs before the second count, so requests it makes are counted
    // too.
    KRTest::drainEvents();
    programAsked = xcb_no_operation(program).sequence != before + 1;
    return true;
}

} // namespace

bool barrier()
{
    // Until a round changes the order no more and the program answers
    // nothing more: it may answer what the window manager did with another
    // request (a window taken in anew is kept above).
    QList<WId> before = stackingOrder();
    bool programAsked = false;
    for (int round = 0; round < 20; ++round) {
        if (!barrierRound(programAsked))
            return false;
        const QList<WId> after = stackingOrder();
        if (after == before && !programAsked)
            return true;
        before = after;
    }
    // Twenty rounds without rest count as failure, so windows that keep restacking each other
    // cannot hang the test.
    return false;
}

} // namespace XServer
