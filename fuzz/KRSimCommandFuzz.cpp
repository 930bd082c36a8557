// Fuzz target: a line on velka-sim's control socket or standard input, as
// the simulator reads it: split into words (quotes, blocks in braces) and
// made into a command, whose protocol buffers fields are text format.
// Reading is deterministic: the same line gives the same command or the
// same reason; a refused line always says why.
//
// Input: the line (UTF-8); line breaks are part of it, as a client could
// send them only between lines.
#include "fuzz/FuzzSupport.h"
#include "tools/simulator/KRSimCommand.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdlib>

namespace {

std::string fieldsOf(const KRSimCommand &command)
{
    return command.config.SerializePartialAsString() + '|' + command.info.SerializePartialAsString() + '|'
           + command.stat.SerializePartialAsString() + '|' + command.question.SerializePartialAsString() + '|'
           + command.incident.SerializePartialAsString() + '|' + command.scan.SerializePartialAsString();
}

bool same(const KRSimCommand &a, const KRSimCommand &b)
{
    return a.kind == b.kind && a.application == b.application && a.request == b.request && a.daemon == b.daemon
           && a.code == b.code && a.hqError == b.hqError && a.hasCode == b.hasCode && a.count == b.count
           && (a.interval == b.interval || (a.interval != a.interval && b.interval != b.interval))
           && a.text == b.text && a.name == b.name && a.link == b.link && a.hasScan == b.hasScan
           && fieldsOf(a) == fieldsOf(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRSimCommandFuzz");
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    (void)quiet;

    const QString line = QString::fromUtf8(VKFuzz::bytes(data, size));
    QString error;
    const std::optional<KRSimCommand> command = KRSimCommand::parse(line, &error);
    QString againError;
    const std::optional<KRSimCommand> again = KRSimCommand::parse(line, &againError);
    if (!command) {
        if (error.isEmpty() || again || againError != error)
            std::abort(); // a refused line says why, every time
        return 0;
    }
    if (!again || !same(*command, *again))
        std::abort();
    // What a burst repeats is a command of its own, checked when it was read.
    if (command->kind == KRSimCommand::Burst) {
        if (command->count < 1 || command->count > KRSimCommand::kMaxBurst || !(command->interval >= 0))
            std::abort();
        QString inner = command->text;
        inner.replace(QStringLiteral("%n"), QStringLiteral("1"));
        QString innerError;
        if (!KRSimCommand::parse(inner, &innerError))
            std::abort();
    }
    return 0;
}
