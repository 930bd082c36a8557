/*
 * Extracts from each answer envelope the values that the pending block will receive. Each take()
 * begins with the error found in the envelope and then adds the payload fields that are present.
 * The base template calls it while the envelope is still at hand and passes the result to
 * complete(), at once or on a later turn. The handlers differ in whether a payload is kept beside
 * an error.
 */
#include "KR/configd/KRConfigDSingleResponseHandlers.h"

#include "KR/configd/KRConfigDAnswer.h"

#include <limits>

using google::protobuf::Message;
using KRConfigDAnswer::adminAnswer;
using KRConfigDAnswer::publicAnswer;

KRErrorHandler::Answer KRErrorHandler::take(const Message &message) const
{
    return {{}, KRConfigDAnswer::error(message)};
}

// The path is passed on even when the answer also has an error, so a block should look at the
// error first. With neither in the envelope, the block gets no path and no error.
KRAnySocketInfoHandler::Answer KRAnySocketInfoHandler::take(const Message &message) const
{
    Answer answer{{}, KRConfigDAnswer::error(message)};
    if (const auto *envelope = publicAnswer(message); envelope && envelope->has_socket_path())
        std::get<0>(answer.payload) = QString::fromStdString(envelope->socket_path());
    return answer;
}

KRGetCertificateHandler::Answer KRGetCertificateHandler::take(const Message &message) const
{
    Answer answer{{}, KRConfigDAnswer::error(message)};
    const auto *envelope = publicAnswer(message);
    // Unlike a socket path, a certificate that arrives with an error is withheld.
    if (!answer.error && envelope && envelope->has_certificate())
        std::get<0>(answer.payload) = QByteArray::fromStdString(envelope->certificate());
    return answer;
}

KRCheckTokenHandler::Answer KRCheckTokenHandler::take(const Message &message) const
{
    Answer answer{{}, KRConfigDAnswer::error(message)};
    const auto *envelope = publicAnswer(message);
    // An error from the daemon wins over KRIOErrorBadMessage, which is set just when the answer
    // has neither token nor error. A token that comes with an error is passed on below together
    // with that error.
    if (!envelope || !envelope->has_token()) {
        // Nothing to pass on; complete rather than leave the caller waiting.
        if (!answer.error)
            answer.error = KRIOError(KRIOErrorBadMessage);
        return answer;
    }
    std::get<0>(answer.payload) = QByteArray::fromStdString(envelope->token());
    std::get<1>(answer.payload) = envelope->token_passport(); // the empty passport when absent
    return answer;
}

KRRequestTokenHandler::Answer KRRequestTokenHandler::take(const Message &message) const
{
    Answer answer{{}, KRConfigDAnswer::error(message)};
    if (const auto *envelope = adminAnswer(message); envelope && envelope->has_token())
        std::get<0>(answer.payload) = QByteArray::fromStdString(envelope->token());
    return answer;
}

KRRollbackUpdateHandler::Answer KRRollbackUpdateHandler::take(const Message &message) const
{
    Answer answer{{}, KRConfigDAnswer::error(message)};
    const auto *envelope = adminAnswer(message);
    if (!answer.error && envelope && envelope->has_timestamp()) {
        // Limits the unsigned value before the cast: 9223372036854775808 would otherwise turn into
        // a negative number and give a time far before 1970.
        const quint64 seconds = std::min<quint64>(envelope->timestamp(), std::numeric_limits<qint64>::max());
        std::get<0>(answer.payload) = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
    }
    return answer;
}
