// An error said for the user: what failed in words, in the user's language,
// and its code only as a detail, never a domain or a schema name.
//
//   label->setTitle(UX::localizedString("Velka could not be installed.\n%@", {UX::localizedErrorText(error)}));
//   // "The permission to install was not given (error 100013)"
//
// Known failures get words of their own; an error whose description is in
// words keeps it; one without (or with only an internal name) reads "An
// unexpected error occurred".
//
// A request that nobody answered says who was silent, never a system text
// ("Connection timed out"): silenceOf() reads it from the error, in one
// place for every control.
//
//   row->setNote(UX::localizedConfigurationErrorWords(error));
//   // "Velka's configuration service is not answering."
//
// Main thread (the string tables).
#pragma once

#include "base/KRError.h"

#include <QString>

// Who left a request unanswered. The privileged agent: its errors say so
// (KRAgentTokenReply::isAgentSilence), whoever asked it; not running when
// no agent could be reached. The peer asked: the request's time limit
// passed (KRIOErrorTimedOut, or the system's ETIMEDOUT), or the connection
// to it closed, was not there or was refused while the request waited (a
// connection loss, 100057, ECONNREFUSED). None: the peer answered (a
// refusal), or something else failed.
enum class UXSilence { None, AgentNotAnswering, AgentNotRunning, PeerNotAnswering };

namespace UX {

QString localizedErrorText(const KRError &error);
// The words alone, without the code.
QString localizedErrorWords(const KRError &error);

// Who left a request unanswered (see UXSilence).
UXSilence silenceOf(const KRError &error);
// "Velka's privileged agent is not answering." or "... is not running.";
// empty for another silence.
QString agentSilenceWords(UXSilence silence);
// Why a request of the configuration service failed: who did not answer
// (the agent, or the configuration service), else the error's words.
QString localizedConfigurationErrorWords(const KRError &error);
// Why a request of the privileged agent failed: its silence, else the
// error's words.
QString localizedAgentErrorWords(const KRError &error);

// The words as a sentence of their own, to follow another one: ended with
// a full stop unless they end with a mark of their own. (A sentence put
// after a colon would start with a capital, which Russian and Portuguese
// do not write.)
//
//   UX::localizedString("The change was not kept. %@", UX::asSentence(UX::localizedConfigurationErrorWords(error)));
QString asSentence(const QString &words);

} // namespace UX
