// UXPopoverPage: the base of the pages that talk to the popover controller
// directly (the main page, the dashboard, the notifications page, ...).
//
// Everything the popover shows is a page: a view controller whose root view
// is stored in the popover's keyed container (UXPopoverContentView) under
// the page's uid() ("<bundle>.<nib name>"), so a page keeps its state while
// another one shows. Switching only changes the container's active key (a
// horizontal slide). Sheets cover the whole page area; while one shows, the
// page's root view, when it is a UXPopoverPageContentView, is disabled.
//
//   class UXHelloPage : public UXPopoverPage
//   {
//   public:
//       explicit UXHelloPage(UXPopoverControllerPro *parent)
//           : UXPopoverPage(QStringLiteral("PopoverHelloView"), QString(), parent) {}
//       ~UXHelloPage() override { terminate(); }
//       void terminate() override { m_Subscriptions.clear(); }
//   protected:
//       UXView *loadView() override
//       {
//           auto *view = new UXPopoverPageContentView(QRectF(QPointF(), UXPopoverLayout::pageSize()));
//           auto *back = new UXPopoverButton(...);
//           back->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {   // held weakly
//               self->showDashboard();
//           }));
//           view->addSubview(back);
//           return view;
//       }
//       KRSubscriptions m_Subscriptions;
//   };
//
//   auto page = std::make_shared<UXHelloPage>(popover.get());  // pages are shared objects
//   page->addPage(*page);                                      // stored in the popover's container
//   page->show();                                              // the popover shows it
//
// The parent (the popover controller) is not retained: it outlives every
// page. Pages are owned by whoever made them (the popover controller, the
// main page, the dashboard). terminate() ends a page's subscriptions; the
// base's is empty and the destructor of a subclass calls its own. Main
// thread only.
#pragma once

#include "UX/toolkit/UXViewController.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class UXPopoverControllerPro;
class UXSheetView;

class UXPopoverPage : public UXViewController, public std::enable_shared_from_this<UXPopoverPage>
{
public:
    // The bundle name defaults to the program's (UXViewController).
    UXPopoverPage(QString nibName, QString nibBundleName, UXPopoverControllerPro *parent);
    ~UXPopoverPage() override;

    UXPopoverControllerPro *parent() const { return m_Parent; }

    // Store the page's view in the popover's container under its uid
    // (making the view now) / remove what is stored under its uid.
    void addPage(UXViewController &page);
    void addPages(const QList<UXViewController *> &pages);
    void removePage(UXViewController &page);
    void removePages(const QList<UXViewController *> &pages);

    // The popover shows the page (its view must have been added).
    void showPage(UXViewController &page);
    // The popover shows this page. Pages that live inside another page (the
    // dashboard inside the main page) override it.
    virtual void show();

    // The popover controller's page operations.
    void showSpinner();
    void showSpinnerWithTitle(const QString &title);
    void showDashboard();
    void showScan();
    void showNotifications();
    void showThreats();
    void showQuarantine();
    void showScanDetails();

    // The popover itself: opened when closed / opened / closed; whether a
    // click in another application closes it.
    void showPopoverIfNeeded();
    void showPopover();
    void hidePopover();
    bool isPopoverTransient() const;
    void setPopoverTransient(bool transient);

    // Shows the sheet over the popover (ending a sheet already shown with
    // -1001), then opens the popover: a sheet always shows.
    void beginSheet(UXSheetView *sheet, std::function<void(long returnCode)> completionHandler);

    // Ends the page's subscriptions. Empty here.
    virtual void terminate() {}

protected:
    // Mirrors the view tree made by loadView() in a right-to-left layout;
    // subclasses that override call it first.
    void viewDidLoad() override;
    // This page as its own class, weakly (for the actions of its controls).
    template <class T>
    std::weak_ptr<T> weakPage()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    UXPopoverControllerPro *m_Parent;
};
