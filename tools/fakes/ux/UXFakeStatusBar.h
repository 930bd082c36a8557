// UXFakeStatusBar: a panel in memory for tests and the gallery. Items
// remember what they show; the test clicks them, places their buttons,
// drops files on them and plays the desktop's events.
//
//   auto panel = std::make_shared<UXFakeStatusBar>();
//   services.statusBar = panel;
//   ...
//   auto item = panel->item();                 // the one shown, or null
//   item->setButtonFrame(QRectF(700, 580, 22, 22));
//   item->performClick();
//   panel->setDarkAppearance(true);            // fires appearanceDidChange
//   panel->setAvailability(UXStatusBarAvailability::Unavailable);   // no panel now
//   panel->otherApplicationMouseDown.fire();
#pragma once

#include "UX/popover/UXStatusBar.h"

#include <QList>

class QMimeData;

class UXFakeStatusItem : public UXStatusItem
{
public:
    explicit UXFakeStatusItem(double length) : UXStatusItem(length) {}

    std::optional<QRectF> buttonFrame() const override { return m_ButtonFrame; }
    void setButtonFrame(std::optional<QRectF> frame) { m_ButtonFrame = frame; }
    // How many times the button's look was set.
    int buttonChangeCount() const { return m_ButtonChanges; }
    // Drags the data over the button and drops it: true when the drop view
    // took it.
    bool dropData(const QMimeData &data);
    // Drops local files.
    bool dropFiles(const QStringList &paths);

protected:
    void buttonDidChange() override { ++m_ButtonChanges; }

private:
    std::optional<QRectF> m_ButtonFrame;
    int m_ButtonChanges = 0;
};

class UXFakeStatusBar : public UXStatusBar
{
public:
    double thickness() const override { return 22; }
    std::shared_ptr<UXStatusItem> statusItemWithLength(double length) override;
    void removeStatusItem(const std::shared_ptr<UXStatusItem> &item) override;
    bool isDarkAppearance() const override { return m_Dark; }
    UXStatusBarAvailability availability() const override { return m_Availability; }

    // Changes the panel's theme and tells (nothing when unchanged).
    void setDarkAppearance(bool dark);
    // Changes whether items show and tells (nothing when unchanged).
    void setAvailability(UXStatusBarAvailability availability);

    const QList<std::shared_ptr<UXFakeStatusItem>> &items() const { return m_Items; }
    // The last item made that is still in the panel, or null.
    std::shared_ptr<UXFakeStatusItem> item() const { return m_Items.isEmpty() ? nullptr : m_Items.last(); }
    // Items made so far, removed ones included.
    int itemsMade() const { return m_Made; }

private:
    QList<std::shared_ptr<UXFakeStatusItem>> m_Items;
    bool m_Dark = false;
    UXStatusBarAvailability m_Availability = UXStatusBarAvailability::Available;
    int m_Made = 0;
};
