// Helpers shared by the tests.
#pragma once

#include <QString>

#include <functional>

namespace KRTest {

// Runs the event loop until predicate holds or timeoutMs passes; returns
// whether it held. Wait for a specific condition, never for a fixed time.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 10000);

// Runs the event loop until everything already queued has run (a few turns).
void drainEvents();

// The absolute path of a source file as __FILE__ names it. The compiler may
// be given paths relative to the build folder (the test command's cache
// works that way); the test executables sit one folder below it.
QString sourceFilePath(const char *file);

} // namespace KRTest
