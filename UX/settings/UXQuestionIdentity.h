// UXQuestionIdentity: which question a question notification is. A
// question is its origin and serial and what it asks: for the firewall the
// connection (the program's executable, the destination and the source
// with their ports, the URL, the direction), for the camera and microphone
// monitor the access (the device, the process's id, user, group and
// name). A suite or a component started again numbers its questions
// afresh, so an origin and serial alone may name another question: one
// that asks something else under a number held is a new question, and
// what was held under that number is no longer asked.
//
//   switch (UXQuestionIdentity::compare(held, asked)) {
//   case UXQuestionIdentity::Same:    ... // the one question, asked again
//   case UXQuestionIdentity::Reused:  ... // its number, for another one
//   case UXQuestionIdentity::Other:   ... // unrelated
//   }
#pragma once

#include <QString>

namespace vk {
class Question;
} // namespace vk

class UXQuestionIdentity
{
public:
    enum Match {
        Other,  // another origin or serial
        Same,   // the same origin and serial, asking the same
        Reused, // the same origin and serial, asking something else
    };

    static Match compare(const vk::Question &held, const vk::Question &asked);
    static bool isSame(const vk::Question &a, const vk::Question &b) { return compare(a, b) == Same; }
    // "1 (/usr/bin/curl to 10.3.3.7:443)", "2 (the camera for zoom, process 412)":
    // for the log.
    static QString describe(const vk::Question &question);
};
