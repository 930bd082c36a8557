// KRProcessExecutables: which program a running process executes.
//
//   const std::optional<QString> path = services.processes->executablePathForPid(pid);
//
// The system's (KRProcProcessExecutables) reads the link /proc/<pid>/exe;
// a program replaced or removed since it started reads as its former path
// (the kernel's " (deleted)" mark is taken off). A process that is gone, or
// whose link this user may not read, has none. Tests use
// KRFakeProcessExecutables. Any thread.
#pragma once

#include <QString>
#include <optional>

class KRProcessExecutables
{
public:
    virtual ~KRProcessExecutables();
    // The executable's path; none for a pid of 0 or less, a process that is
    // gone or one that cannot be read.
    virtual std::optional<QString> executablePathForPid(qint64 pid) const = 0;

    // The system's.
    static KRProcessExecutables &systemProcesses();
};

class KRProcProcessExecutables : public KRProcessExecutables
{
public:
    // The proc file system's mount point; another folder for tests.
    explicit KRProcProcessExecutables(QString root = QStringLiteral("/proc"));
    std::optional<QString> executablePathForPid(qint64 pid) const override;

    // A link's text without the kernel's " (deleted)" mark; empty stays empty.
    static QString withoutDeletedMark(const QString &target);

private:
    QString m_Root;
};
