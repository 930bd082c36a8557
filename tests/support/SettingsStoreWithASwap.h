// SettingsStoreWithASwap: the settings file's store, at which the settings
// path is swapped for another kind of file (a FIFO, a link, a folder)
// between a save's look at it and its read, once: the swap is made at the
// look for writers, which comes between the two.
//
//   SettingsStoreWithASwap store(path);
//   store.swap = [](const QString &path) { ::mkfifo(...) }; // the file is gone by then
//   store.setObject(value, key);
//   store.synchronize(); // the read finds the FIFO
//
// Header only.
#pragma once

#include "platform/KRUserDefaults.h"

#include <QFile>

#include <functional>
#include <utility>

class SettingsStoreWithASwap : public KRSettingsUserDefaults
{
public:
    using KRSettingsUserDefaults::KRSettingsUserDefaults;
    // Makes what takes the file's place; called once, at the next look.
    std::function<void(const QString &path)> swap;

protected:
    Writers writersOf(int fd) override
    {
        const Writers writers = KRSettingsUserDefaults::writersOf(fd);
        if (const auto make = std::exchange(swap, nullptr)) {
            QFile::remove(fileName());
            make(fileName());
        }
        return writers;
    }
};
