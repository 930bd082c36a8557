/*
 * The two channels' envelopes are separate types that share the error and app fields, so error()
 * and application() try a cast to each type in turn and read the field from the one that fits. A
 * message of neither type trips the debug assertion; with assertions off, it counts as having no
 * error and as belonging to vk::APP_CONFIGD.
 */
#include "KR/configd/KRConfigDAnswer.h"

#include "KR/vk/NSError+KRComponent.h"

namespace KRConfigDAnswer {

const vk::Configd2PublicMessage *publicAnswer(const google::protobuf::Message &message)
{
    // Casting the pointer gives null on a mismatch, where casting the reference would throw.
    return dynamic_cast<const vk::Configd2PublicMessage *>(&message);
}

const vk::Configd2AdminMessage *adminAnswer(const google::protobuf::Message &message)
{
    return dynamic_cast<const vk::Configd2AdminMessage *>(&message);
}

KRErrorOpt error(const google::protobuf::Message &message)
{
    if (const auto *answer = publicAnswer(message))
        return answer->has_error() ? KRErrorOpt(KR::errorWithVKError(answer->error())) : std::nullopt;
    if (const auto *answer = adminAnswer(message))
        return answer->has_error() ? KRErrorOpt(KR::errorWithVKError(answer->error())) : std::nullopt;
    Q_ASSERT_X(false, "KRConfigDAnswer::error", "not an answer of a configuration-daemon channel");
    return std::nullopt;
}

int application(const google::protobuf::Message &message)
{
    if (const auto *answer = publicAnswer(message))
        return answer->app();
    if (const auto *answer = adminAnswer(message))
        return answer->app();
    Q_ASSERT_X(false, "KRConfigDAnswer::application", "not an answer of a configuration-daemon channel");
    return vk::APP_CONFIGD;
}

} // namespace KRConfigDAnswer
