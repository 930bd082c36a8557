// KRDescriptor: an open file descriptor owned alone, closed when its owner
// goes (or hands it on with release()). Movable, not copyable; -1 stands
// for none. Any thread.
//
//   KRDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!file.isValid()) ...
//   ::read(file.get(), buffer, size);
#pragma once

#include <unistd.h>
#include <utility>

class KRDescriptor
{
public:
    explicit KRDescriptor(int fd = -1) : m_Fd(fd) {}
    KRDescriptor(KRDescriptor &&other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    KRDescriptor &operator=(KRDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_Fd = std::exchange(other.m_Fd, -1);
        }
        return *this;
    }
    KRDescriptor(const KRDescriptor &) = delete;
    KRDescriptor &operator=(const KRDescriptor &) = delete;
    ~KRDescriptor() { reset(); }

    bool isValid() const { return m_Fd >= 0; }
    int get() const { return m_Fd; }
    // The descriptor, no longer closed here.
    int release() { return std::exchange(m_Fd, -1); }

private:
    void reset()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
    }

    int m_Fd;
};
