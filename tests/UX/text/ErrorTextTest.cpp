// Errors said for the user: words first, the code only as a detail, never a
// domain or a schema name.
#include "TextTestSupport.h"

#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/text/UXErrorText.h"
#include "schema/error.pb.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(ErrorText, SaysWhatFailedInWordsAndKeepsTheCodeAsADetail)
{
    // A description carried by the error is put between the general words and the code, as the two
    // interrupted-connection cases show with and without it.
    QVariantMap tooLong{{KRLocalizedDescriptionKey, QStringLiteral("its socket path is longer than 103 bytes")}};
    // Codes without words of their own, 21 and 999 alike, get the general sentence, and the number
    // still tells them apart. In the last case 100000 is an offset: the words are those of system
    // error 2, but the number shown stays 100002.
    const QList<std::pair<KRError, QString>> cases{
        {KR::errorWithVKErrorCode(vk::EC_APP_CRASHED), "The component crashed (error 108)"},
        {KR::errorWithVKErrorCode(vk::EC_NO_MEMORY), "An unexpected error occurred (error 21)"},
        {KR::errorWithVKErrorCode(999), "An unexpected error occurred (error 999)"},
        {KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED), "Insufficient privileges (error 24)"},
        {KRError(QStringLiteral("x"), 0), "An unexpected error occurred (error 0)"},
        {KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted),
         "The privileged agent cannot be reached (error 4097)"},
        {KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted, tooLong),
         "The privileged agent cannot be reached: its socket path is longer than 103 bytes (error 4097)"},
        {KRError::posix(KRErrorInstallRightNotObtained), "The permission to install was not given (error 100013)"},
        {KRError::posix(KRErrorRightNotObtained), "The required permission was not given (error 100001)"},
        {KRError::posix(100000 + 2), "No such file or directory (error 100002)"},
    };
    for (const auto &[error, text] : cases) {
        const QString shown = UX::localizedErrorText(error);
        EXPECT_EQ(shown, text) << error.description().toStdString();
        // Guards against a fallback that prints the error's domain or a schema constant in place
        // of words.
        EXPECT_FALSE(shown.contains(QStringLiteral("Domain"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("VLK"))) << shown.toStdString();
    }

    // Comes after the English checks because it holds until the end of the test. The words and the
    // label before the number are translated; the number is the same.
    UXTextTest::LocaleScope scope({"ru"}, QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(UX::localizedErrorText(KRError::posix(KRErrorInstallRightNotObtained)),
              QStringLiteral("Разрешение на установку не получено (ошибка 100013)"));
}

// A request nobody answered names who was silent, in the user's language,
// never a system text; a refusal keeps its own words.
TEST(ErrorText, ARequestNobodyAnsweredNamesWhoWasSilent)
{
    // This error and the next have the same domain and code as "the channel reset" below. Only the
    // key in the user info tells an agent that stopped answering from one that is not there, so
    // code that rebuilds such an error must keep its user info.
    const KRError agentGone(KRIOErrorDomain, KRIOErrorConnectionReset,
                            QVariantMap{{KRAgentTokenReply::kNotAnsweringKey, true}});
    const KRError noAgent(KRIOErrorDomain, KRIOErrorConnectionReset, QVariantMap{{KRAgentUnreachableErrorKey, true}});
    const QString configuration = QStringLiteral("Velka's configuration service is not answering.");
    const QString agent = QStringLiteral("Velka's privileged agent is not answering.");
    const QString notRunning = QStringLiteral("Velka's privileged agent is not running.");
    // The two texts differ only for PeerNotAnswering, where the silent side is whoever was asked.
    // When the error itself points to the agent, both name the agent, even if the request went to
    // the configuration service. A refused connection appears with and without the POSIX offset,
    // and both forms must count as the same silence.
    const struct
    {
        const char *what;
        KRError error;
        UXSilence silence;
        QString ofConfiguration; // what a request of the configuration service says
        QString ofAgent;         // what a request of the agent says
    } cases[] = {
        {"the daemon's time limit", KRIOError(KRIOErrorTimedOut), UXSilence::PeerNotAnswering, configuration, agent},
        {"the system's time-out", KRError::posix(KRErrorPOSIXBase + ETIMEDOUT), UXSilence::PeerNotAnswering,
         configuration, agent},
        {"the channel closed", KRIOError(KRIOErrorCancelled), UXSilence::PeerNotAnswering, configuration, agent},
        {"the channel reset", KRIOError(KRIOErrorConnectionReset), UXSilence::PeerNotAnswering, configuration, agent},
        {"not connected", KRError::posix(KRErrorNotConnected), UXSilence::PeerNotAnswering, configuration, agent},
        {"the connection refused", KRError::posix(KRErrorPOSIXBase + ECONNREFUSED), UXSilence::PeerNotAnswering,
         configuration, agent},
        {"the connection refused, the system's number", KRError::posix(ECONNREFUSED), UXSilence::PeerNotAnswering,
         configuration, agent},
        {"the agent's time limit", KRAgentTokenReply::notAnsweringError(), UXSilence::AgentNotAnswering, agent, agent},
        {"the agent gone", agentGone, UXSilence::AgentNotAnswering, agent, agent},
        {"no agent", noAgent, UXSilence::AgentNotRunning, notRunning, notRunning},
        {"no agent's socket", KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted),
         UXSilence::AgentNotRunning, notRunning, notRunning},
        {"a refusal", KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED), UXSilence::None,
         QStringLiteral("Insufficient privileges"), QStringLiteral("Insufficient privileges")},
        {"a bad message", KRIOError(KRIOErrorBadMessage), UXSilence::None, QStringLiteral("Bad message"),
         QStringLiteral("Bad message")},
    };
    for (const auto &c : cases) {
        // Names the case in a failure, which the three checks below do not do themselves.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UX::silenceOf(c.error), c.silence);
        // These functions give words without the code: a refusal reads "Insufficient privileges"
        // here, where localizedErrorText adds "(error 24)".
        EXPECT_EQ(UX::localizedConfigurationErrorWords(c.error), c.ofConfiguration);
        EXPECT_EQ(UX::localizedAgentErrorWords(c.error), c.ofAgent);
    }

    // The classification does not depend on the language. One error of each kind of silence is
    // enough to show that all three sentences are translated.
    UXTextTest::LocaleScope scope({"ru"}, QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(UX::localizedConfigurationErrorWords(KRIOError(KRIOErrorTimedOut)),
              QStringLiteral("Служба настройки Velka не отвечает."));
    EXPECT_EQ(UX::localizedConfigurationErrorWords(agentGone), QStringLiteral("Привилегированный агент Velka не отвечает."));
    EXPECT_EQ(UX::localizedAgentErrorWords(noAgent), QStringLiteral("Привилегированный агент Velka не запущен."));
}

// Words put after another sentence end as a sentence, once.
TEST(ErrorText, WordsFollowingASentenceEndAsOne)
{
    // A full stop is added only where no closing mark stands; a question mark and the single
    // character U+2026 count as one. White space at the end goes first, so "privileges \n" becomes
    // "privileges." with no gap. An empty text stays empty and does not turn into a lone full
    // stop.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Velka's configuration service is not answering."),
         QStringLiteral("Velka's configuration service is not answering.")},
        {QStringLiteral("The required permission was not given"), QStringLiteral("The required permission was not given.")},
        {QStringLiteral("Is the agent there?"), QStringLiteral("Is the agent there?")},
        {QStringLiteral(u"Waiting\u2026"), QStringLiteral(u"Waiting\u2026")},
        {QStringLiteral("Insufficient privileges \n"), QStringLiteral("Insufficient privileges.")},
        {QString(), QString()},
    };
    for (const auto &[words, sentence] : cases)
        EXPECT_EQ(UX::asSentence(words), sentence) << words.toStdString();
}

} // namespace
