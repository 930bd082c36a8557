// Used where a file must own a copy of a descriptor; nothing in this program calls it yet.
//
// A file handle on a duplicate of a descriptor.
#pragma once

#include <QFile>
#include <memory>

namespace KR {

// An unbuffered QFile on a duplicate of fd, open in the descriptor's access
// mode, that closes the duplicate when destroyed; null when duplication
// fails. The duplicate is not inherited by programs launched later.
std::shared_ptr<QFile> dup(int fd);

} // namespace KR
