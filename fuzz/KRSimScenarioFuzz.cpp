// Fuzz target: velka-sim's scenario text (what `velka-sim --check` reads):
// the protocol buffers text format and the checks after it. A scenario that
// passes prints again and reads back as one that passes.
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

    QString error;
    const std::optional<KRSimScenario> scenario = KRSimScenario::parse(QString::fromUtf8(VKFuzz::bytes(data, size)), &error);
    if (!scenario) {
        if (error.isEmpty())
            std::abort(); // a refused scenario says why
        return 0;
    }
    std::string text;
    if (!google::protobuf::TextFormat::PrintToString(scenario->source(), &text))
        std::abort();
    QString again;
    if (!KRSimScenario::parse(QString::fromStdString(text), &again))
        std::abort();
    return 0;
}
