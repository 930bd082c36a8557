/*
 * Decides whether two question messages stand for one question, and words a question for the log.
 * compare() looks at origin and serial first; only when both agree does asksTheSame() go into the
 * content, picking the comparison by the kind of info set. The functions hold no state and change
 * neither message.
 */
#include "UX/settings/UXQuestionIdentity.h"

#include "schema/question.pb.h"

namespace {

bool sameSocket(bool hasA, const vk::IPSocket &a, bool hasB, const vk::IPSocket &b)
{
    if (hasA != hasB)
        return false;
    // Two absent sockets are equal without a look at their fields; a socket present on one side
    // alone has already been ruled out.
    return !hasA || (a.has_address() == b.has_address() && a.address() == b.address() &&
                     a.has_port() == b.has_port() && a.port() == b.port());
}

bool sameConnection(const vk::ConnectionInfo &a, const vk::ConnectionInfo &b)
{
    // Presence is compared along with the value, since the getter of an unset field returns its
    // default: an unset field and one explicitly set to that default would otherwise look alike.
    return a.has_exe_path() == b.has_exe_path() && a.exe_path() == b.exe_path() &&
           sameSocket(a.has_dst_address(), a.dst_address(), b.has_dst_address(), b.dst_address()) &&
           sameSocket(a.has_src_address(), a.src_address(), b.has_src_address(), b.src_address()) &&
           a.has_url() == b.has_url() && a.url() == b.url() && a.has_divert() == b.has_divert() &&
           a.divert() == b.divert();
}

bool sameAccess(const vk::MediaDeviceInfo &a, const vk::MediaDeviceInfo &b)
{
    return a.has_mediatype() == b.has_mediatype() && a.mediatype() == b.mediatype() && a.has_pid() == b.has_pid() &&
           a.pid() == b.pid() && a.has_uid() == b.has_uid() && a.uid() == b.uid() && a.has_gid() == b.has_gid() &&
           a.gid() == b.gid() && a.has_name() == b.has_name() && a.name() == b.name();
}

bool asksTheSame(const vk::Question &a, const vk::Question &b)
{
    if (a.info_case() != b.info_case())
        return false;
    switch (a.info_case()) {
    case vk::Question::kConnection:
        return sameConnection(a.connection(), b.connection());
    case vk::Question::kMediaDevice:
        return sameAccess(a.mediadevice(), b.mediadevice());
    case vk::Question::INFO_NOT_SET:
        return true;
    }
    // Reached for a kind of info not listed above: it counts as asking something else, so
    // compare() gives Reused and the question is taken as new rather than merged with the one
    // held.
    return false;
}

} // namespace

UXQuestionIdentity::Match UXQuestionIdentity::compare(const vk::Question &held, const vk::Question &asked)
{
    if (held.has_origin() != asked.has_origin() || held.origin() != asked.origin() ||
        held.has_serial() != asked.has_serial() || held.serial() != asked.serial())
        return Other;
    return asksTheSame(held, asked) ? Same : Reused;
}

QString UXQuestionIdentity::describe(const vk::Question &question)
{
    QString what;
    switch (question.info_case()) {
    case vk::Question::kConnection: {
        const vk::ConnectionInfo &connection = question.connection();
        what = QStringLiteral("%1 to %2:%3")
                   .arg(QString::fromStdString(connection.exe_path()),
                        QString::fromStdString(connection.dst_address().address()))
                   .arg(connection.dst_address().port());
        break;
    }
    case vk::Question::kMediaDevice: {
        const vk::MediaDeviceInfo &device = question.mediadevice();
        // A media type other than AUDIO reads as the camera.
        what = QStringLiteral("the %1 for %2, process %3")
                   .arg(device.mediatype() == vk::MediaDeviceInfo::AUDIO ? QStringLiteral("microphone")
                                                                         : QStringLiteral("camera"),
                        QString::fromStdString(device.name()))
                   .arg(device.pid());
        break;
    }
    case vk::Question::INFO_NOT_SET:
        return QString::number(question.serial());
    }
    return QStringLiteral("%1 (%2)").arg(question.serial()).arg(what);
}
