// Fuzz target: the INI reader behind the suite's version file, and the typed
// getters on what it read (their exceptions are the callers' to catch).
//
// Input: the file's bytes.
#include "base/KRError.h"
#include "KR/core/KRINIFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRINIFileFuzz");
    const auto file = KRINIFile::createWithData(VKFuzz::bytes(data, size), QStringLiteral("fuzz.ini"));
    if (!file)
        return 0;
    for (const auto &section : file->categories()) {
        for (const auto &line : section->lines()) {
            const auto *pair = std::get_if<KRINICategoryPair>(&line);
            if (!pair)
                continue;
            if (section->stringForKey(pair->key()) != section->arrayForKey(pair->key()).value(0))
                std::abort(); // the first pair of a key answers both
            try {
                (void)section->integerForKey(pair->key(), 0);
            } catch (const KRException &) {
            }
            try {
                (void)section->boolForKey(pair->key(), false);
            } catch (const KRException &) {
            }
            try {
                (void)section->doubleForKey(pair->key(), 0);
                (void)section->floatForKey(pair->key(), 0);
            } catch (const KRException &) {
            }
        }
    }
    // A lookup never fails: a missing section is made.
    if (!file->categoryForName(QStringLiteral("ControlCentre")))
        std::abort();
    return 0;
}
