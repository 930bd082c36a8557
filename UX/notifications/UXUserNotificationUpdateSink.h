// UXUserNotificationUpdateSink: the update reminders of the core
// (UXUpdateNotificationManager) shown as notification records through the
// shared notification centre.
//
//   m_UpdateReminders = UXUpdateNotificationManager::create(config, core->updater(),
//                                                           std::make_shared<UXUserNotificationUpdateSink>(), clock);
//
// Each reminder becomes one record with its title, text and picture, and an
// action button when its button title is not empty; the reminder's block gets the
// record's activation. Main thread only.
#pragma once

#include "UX/application/UXUpdateNotificationSink.h"

#include <memory>

class UXUserNotification;

class UXUserNotificationUpdateSink : public UXUpdateNotificationSink
{
public:
    void deliver(const UXUpdateNotification &notification, ActivationBlock activated) override;

    // The record a reminder becomes (not delivered).
    static std::shared_ptr<UXUserNotification> record(const UXUpdateNotification &notification);
};
