// Helpers shared by the tests.
#pragma once

#include <QString>

#include <functional>

namespace KRTest {

// Runs the event loop until predicate holds or timeoutMs passes; returns
// whether it held. Wait for a specific condition, never for a fixed time.
// The default leaves room for the sanitizers on a busy machine; it ends as
// soon as the predicate holds.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 30000);

// Runs the event loop until everything already queued has run (a few turns).
void drainEvents();

// The repository's top folder, for tests that read files beside their sources.
QString sourceDir();

// Points the module loader at the build's modules: a test program is not
// where the program is, so the program's own folder has none. The mains
// call it.
void useBuiltModules();

} // namespace KRTest
