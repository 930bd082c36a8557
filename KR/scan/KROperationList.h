// KROperationList: the threat and quarantine-entry operations of one
// file-checker connection that wait for their replies, by serial. Serials
// start at 1, so a reply whose serial is missing (read as 0) completes
// nothing.
//
//   const quint32 serial = m_Operations.addOperation(completion);
//   request.set_serial(serial);
//   ... m_Operations.operationCompleted(reply.serial(), error);
//
// The list keeps no time of its own: an operation waits for its reply, for
// the end of the connection (allOperationsCompleted), or for its connection
// to give it up (operationCompleted with a time-out). Main thread only.
#pragma once

#include "base/KRError.h"

#include <QMap>
#include <QString>

class KROperationList
{
public:
    KROperationList();
    ~KROperationList();
    KROperationList(const KROperationList &) = delete;
    KROperationList &operator=(const KROperationList &) = delete;

    // Keeps the completion under the next serial and returns the serial.
    quint32 addOperation(KRCompletion completion);
    // Completes and forgets the operation of the serial; nothing for a
    // serial that waits for nothing.
    void operationCompleted(quint32 serial, const KRErrorOpt &error);
    // Completes every waiting operation with the error, in serial order.
    void allOperationsCompleted(const KRErrorOpt &error);

    int count() const { return int(m_List.size()); }
    // Whether the operation of the serial waits.
    bool contains(quint32 serial) const { return m_List.contains(serial); }
    QString logUUID() const;

private:
    QMap<quint32, KRCompletion> m_List;
    quint32 m_NextOID = 1;
};
