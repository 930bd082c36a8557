// KRSystemProxy: the system's HTTP proxy configuration.
//
//   KRSystemProxy::current().readProxies(KR::whileAlive(this, [](const auto &self, const QVariantMap &proxies) {
//       if (proxies.value(KRSystemProxyHTTPEnable).toBool()) ...
//   }));
//
// The system configuration is the desktop's proxy setting when it names a
// proxy by hand (KDE's kioslaverc, GNOME's org.gnome.system.proxy), else the
// http_proxy / HTTP_PROXY environment variables. Passwords are never read
// from either: the password lives in the secret store (KRSecretService).
//
// Reading GNOME's setting runs its settings tool (gsettings), whose output
// is read up to kMaxToolOutput (a tool that prints more is stopped and
// gives nothing) and whose error output is not kept; it may take up to two
// seconds a call: copyProxies() waits for it, so the main thread
// reads through readProxies(), which waits on a worker thread and answers on
// the main thread's loop. At the program's end (the application object's
// post routines) a read under way stops the tool and its answer is dropped.
#pragma once

#include <QProcessEnvironment>
#include <QVariantMap>

#include <functional>
#include <optional>

extern const QString KRSystemProxyHTTPEnable; // "HTTPEnable", boolean
extern const QString KRSystemProxyHTTPProxy;  // "HTTPProxy", host
extern const QString KRSystemProxyHTTPPort;   // "HTTPPort", number
extern const QString KRSystemProxyHTTPUser;   // "HTTPUser", user name

class KRSystemProxy
{
public:
    virtual ~KRSystemProxy();

    // The four keys above; a key is absent when the configuration lacks it.
    // May wait for the desktop's settings tool: not on the main thread.
    virtual QVariantMap copyProxies() = 0;
    // copyProxies() on a worker thread; the completion gets the result on
    // the main thread's loop, on a later turn (bind it to its owner with
    // KR::whileAlive: an owner gone by then drops the answer). Call it on
    // the main thread. Any number of reads may be under way at once.
    virtual void readProxies(std::function<void(const QVariantMap &proxies)> completion) = 0;

    // The installed configuration, or the system's when none is installed.
    static KRSystemProxy &current();
    // Installs a configuration for the whole process (tests); null restores
    // the system's. Returns the one installed before.
    static KRSystemProxy *install(KRSystemProxy *proxy);
};

// The desktop's and the environment's proxy, read on every call. The
// desktop's tools are looked for in the absolute folders of the environment's
// PATH.
class KRDesktopSystemProxy : public KRSystemProxy
{
public:
    // How long a desktop tool may take to answer before it is stopped.
    static constexpr int kToolTimeoutMs = 2000;

    explicit KRDesktopSystemProxy(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                  int toolTimeoutMs = kToolTimeoutMs);

    QVariantMap copyProxies() override;
    void readProxies(std::function<void(const QVariantMap &proxies)> completion) override;

    // "[http://][user[:password]@]host[:port][/]"; empty unless it names an
    // HTTP proxy host. The password is dropped.
    static QVariantMap proxiesFromURL(const QString &text);
    // KDE's kioslaverc; empty unless the proxy is set by hand.
    static QVariantMap proxiesFromKDE(const QByteArray &kioslaverc);
    // GNOME's proxy mode and the lines of the http schema as gsettings
    // prints them; empty unless the mode is "manual".
    static QVariantMap proxiesFromGSettings(const QByteArray &mode, const QByteArray &httpSettings);

    // A proxy setting takes far less of a desktop tool's output than this.
    static constexpr qsizetype kMaxToolOutput = 8 * 1024;
    struct ToolRun
    {
        // What the tool printed, when it ended well within the time-out
        // having printed at most kMaxToolOutput bytes; none otherwise (it
        // is stopped as soon as it has printed more, or at the time-out).
        std::optional<QByteArray> output;
        qsizetype mostHeld = 0; // the most bytes of its output held at once
    };
    // Runs a desktop tool with the environment; waits for it.
    static ToolRun runTool(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, int timeoutMs);

private:
    QVariantMap desktopProxies() const;

    QProcessEnvironment m_Environment;
    int m_ToolTimeoutMs;
};
