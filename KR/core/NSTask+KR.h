// Used to run a helper program and read its output; nothing in this program calls it yet.
//
// Launching programs and signalling their process groups.
#pragma once

#include "KR/core/KRTask.h"

#include <optional>

namespace KR {

// A launched task (null when it cannot start); output, when not -1, receives
// both its standard output and its standard error.
std::shared_ptr<KRTask> launchedTaskWithLaunchPath(const QString &path, const QStringList &arguments, int output = -1);
// Launches the program with a new pipe as its output and reads the pipe until
// every writer has closed it; what was read, decoded as UTF-8, or nothing when
// it is not valid UTF-8 or the program cannot start. Blocks until the output
// closes; does not wait for the program to end.
std::optional<QString> getTaskOutputWithLaunchPath(const QString &path, const QStringList &arguments);

// While the task runs: the hang-up (1) or kill (9) signal to its whole
// process group. An ended task is sent nothing.
void hup(KRTask &task);
void kill(KRTask &task);

} // namespace KR
