// KRInstalled: installs a stand-in for a process-wide service for as long
// as it lives, then puts back the one installed before. For any class with
// `static T *install(T *)` returning the previous one.
//
//   KRFileIdentityAuthority files(passwd, group);
//   KRInstalled<KRSystemProxy> proxy(&myProxy);
//
// Fakes that install themselves (KRFakeScheduler, KRFakeSecretService, ...)
// do the same in their constructor and destructor.
#pragma once

template <class T>
class KRInstalled
{
public:
    explicit KRInstalled(T *replacement) : m_Previous(T::install(replacement)) {}
    ~KRInstalled() { T::install(m_Previous); }
    KRInstalled(const KRInstalled &) = delete;
    KRInstalled &operator=(const KRInstalled &) = delete;

private:
    T *m_Previous;
};
