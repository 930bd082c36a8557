// Fuzz target: what later starts of the program hand to the running one
// (links of the program's scheme, file URLs, or whatever a local program
// writes on the single-instance socket), on the program's own road: the
// open intake splits files from links, the URL handler passes on only
// valid links of the scheme, the popover's queue hands them over in order
// and the router names the place each opens. Every link that reaches the
// router is a valid one of the scheme, none is lost or reordered, the same
// link always leads to the same place, and every file is a clean absolute
// path.
//
// Input: the texts of one hand-over, one a line.
#include "app/AppOpenIntake.h"
#include "fuzz/FuzzSupport.h"
#include "UX/application/UXURLHandler.h"
#include "UX/popover/UXPopoverURLHandler.h"
#include "platform/KRFakeURLIntake.h"
#include "platform/KRLocalURLIntake.h"

#include <QDir>
#include <QUrl>

#include <cstdlib>

namespace {

class RecordingRouter final : public UXPopoverURLHandlerDelegate
{
public:
    void popoverURLHandler(UXPopoverURLHandler &, const QUrl &url) override
    {
        const UXPopoverURLDestination place = UXPopoverURLHandler::destinationOfURL(url);
        if (UXPopoverURLHandler::destinationOfURL(url) != place)
            std::abort();
        links.append(url);
    }
    QList<QUrl> links;
};

// What the handler passes on: a valid URL of the program's scheme.
bool isProgramLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(KRURLScheme, Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("UXLinkRouterFuzz");
    const QStringList texts = QString::fromUtf8(VKFuzz::bytes(data, size)).split(QLatin1Char('\n'));

    auto intake = std::make_shared<KRFakeURLIntake>();
    QStringList files;
    int reopened = 0;
    auto open = std::make_shared<AppOpenIntake>(
        intake, [&files](const QStringList &paths) { files += paths; }, [&reopened] { ++reopened; });
    const std::shared_ptr<UXURLHandler> handler = UXURLHandler::create(open);
    if (!handler)
        std::abort();
    const std::shared_ptr<UXPopoverURLHandler> queue = UXPopoverURLHandler::create(handler);
    auto router = std::make_shared<RecordingRouter>();
    queue->setDelegate(router);
    queue->setEnabled(true);

    QStringList expected;
    int empty = 0;
    for (const QString &text : texts) {
        intake->receive(text);
        if (text.isEmpty())
            ++empty;
        else if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) && isProgramLink(text))
            expected.append(text);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    if (router->links.size() != expected.size() || reopened != empty)
        std::abort();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (router->links.at(i) != QUrl(expected.at(i), QUrl::StrictMode))
            std::abort();
    }
    for (const QString &path : files) {
        if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path)
            std::abort();
    }
    queue->terminate();
    open->stop();
    return 0;
}
