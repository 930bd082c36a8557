// Fuzz target: velka-sim's scenario text (what `velka-sim --check` reads):
// the protocol buffers text format and the checks after it. Reading is
// deterministic: the same text gives the same scenario (ids given included)
// or the same error.
//
// Input: the scenario's text (UTF-8).
#include "fuzz/FuzzSupport.h"
#include "tools/simulator/KRSimScenario.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRSimScenarioFuzz");
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    (void)quiet;

    const QString text = QString::fromUtf8(VKFuzz::bytes(data, size));
    QString error;
    const std::optional<KRSimScenario> scenario = KRSimScenario::parse(text, &error);
    QString againError;
    const std::optional<KRSimScenario> again = KRSimScenario::parse(text, &againError);
    if (!scenario) {
        if (error.isEmpty() || again || againError != error)
            std::abort(); // a refused scenario says why, every time
        return 0;
    }
    std::string first, second;
    if (!again || !google::protobuf::TextFormat::PrintToString(scenario->source(), &first)
        || !google::protobuf::TextFormat::PrintToString(again->source(), &second) || first != second)
        std::abort();
    return 0;
}
