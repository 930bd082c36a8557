// KRSimScenario: what the simulated suite shows, read from a scenario file
// (the protocol buffers text format of scenario.proto) and checked.
//
//   QString error;
//   auto scenario = KRSimScenario::load(path, &error);  // "line 12, column 5: ..." when it fails
//   auto typical = KRSimScenario::defaultScenario();
//   vk::FileThreat record = KRSimScenario::threatRecord(scenario->source().threat(0), now);
//
// Beyond the syntax a scenario is checked for what would make the simulated
// daemons contradict themselves: a component listed twice; a component's
// configuration, information or statistics naming another component or
// carrying another component's extension; a threat or quarantine entry
// without a file or record; two threats or entries with one id; an outcome
// for a request of the wrong kind; two scans or events of one name, or two
// default scans; an event that sends nothing, a question without its origin
// or subject, an incident without its origin, a message without text, a
// configuration, information or statistics without its component, a value
// of the version file that is not one line, or a kernel extension whose name
// is not one word.
//
// Threats without an id get one: the id of an earlier threat of the same
// file, else the smallest number no threat uses, in order of appearance.
// Quarantine entries without an id are named "quarantine-<n>" likewise.
//
// The record builders turn the relative times of the scenario ("_ago", "_in")
// into dates, given the simulator's start in seconds since 1970.
#pragma once

#include "tools/simulator/scenario.pb.h"

#include "schema/application.pb.h"
#include "schema/quarantine.pb.h"
#include "schema/threat.pb.h"
#include "schema/update.pb.h"

#include <QString>
#include <optional>

namespace google::protobuf {
class EnumDescriptor;
class EnumValueDescriptor;
class Message;
}

class KRSimScenario
{
public:
    static std::optional<KRSimScenario> parse(const QString &text, QString *error);
    // A scenario file, read through the bounded reader (a FIFO or a device
    // is refused at once, and so is a file over kMaxFileSize: room for a
    // record larger than a packet may be); errors begin with the path. In
    // the simulator's library (KRSimScenarioFile.cpp).
    static std::optional<KRSimScenario> load(const QString &path, QString *error);
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;
    // The typical installation, compiled in.
    static QString defaultText();
    static KRSimScenario defaultScenario();

    const vksim::Scenario &source() const { return m_Source; }
    QString title() const;
    // The component of the application, or null.
    const vksim::Component *component(int application) const;
    const vksim::Scan *scan(const QString &name) const;
    // The scan a start runs when none is queued, or null.
    const vksim::Scan *defaultScan() const;
    const vksim::Event *event(const QString &name) const;

    // Records, with the relative times resolved against `now`.
    static vk::AppConfig componentConfig(const vksim::Component &component);
    static vk::AppInfo componentInfo(const vksim::Component &component, quint64 now);
    static vk::AppStat componentStat(const vksim::Component &component);
    static vk::FileThreat threatRecord(const vksim::Threat &threat, quint64 now);
    static vk::QEntry entryRecord(const vksim::QuarantineEntry &entry, quint64 now);
    // The updater's state at rest (no run in progress).
    static vk::UpdateInfo updateInfo(const vksim::Update &update, quint64 now);
    // The pid a component reports unless the scenario gives one.
    static int defaultPid(int application);

    // Text without line breaks or other control characters.
    static bool isOneLine(const QString &text);
    // A kernel extension's or module's name: letters, digits, '.', '_', '-'.
    static bool isModuleName(const QString &name);

    // A tag of a channel's messages (tags: its enum) by its name (with or
    // without "_REQUEST", any case) or number; null when there is none.
    static const google::protobuf::EnumValueDescriptor *tagNamed(const google::protobuf::EnumDescriptor *tags,
                                                                 const QString &name);
    // The tag's name, or its number when the enum has none.
    static QString tagName(const google::protobuf::EnumDescriptor *tags, int number);

    // Reads text-format fields into a message (partial messages allowed);
    // false with "line L, column C: ..." in *error when the text is not valid.
    static bool parseText(const QString &text, google::protobuf::Message *message, QString *error);

private:
    explicit KRSimScenario(vksim::Scenario source) : m_Source(std::move(source)) {}

    vksim::Scenario m_Source;
};
