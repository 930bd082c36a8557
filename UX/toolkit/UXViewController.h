// UXViewController: owns a view made on first request (loadView, then
// viewDidLoad), as screens and pages are built.
//
//   class UXScanPage : public UXViewController
//   {
//   public:
//       UXScanPage() : UXViewController(QStringLiteral("ScanPage")) {}
//   protected:
//       UXView *loadView() override { return new UXScanPageView(QRectF(0, 0, 320, 400)); }
//       void viewDidLoad() override { ... }
//   };
//
// uid() names the controller's kind ("<bundle>.<nib name>"), as keyed
// containers store pages. The controller deletes its view when it ends,
// unless the view sits in a superview or a window by then (they own it).
#pragma once

#include <QPointer>
#include <QString>

class UXView;

class UXViewController
{
public:
    // The nib name names the page; the bundle name defaults to the
    // program's ("CFBundleName" of the main bundle).
    explicit UXViewController(QString nibName = QString(), QString nibBundleName = QString());
    virtual ~UXViewController();
    UXViewController(const UXViewController &) = delete;
    UXViewController &operator=(const UXViewController &) = delete;

    UXView *view();
    bool isViewLoaded() const { return !m_View.isNull(); }
    void setView(UXView *view);

    QString nibName() const { return m_NibName; }
    QString nibBundleName() const { return m_NibBundleName; }
    // "%1.%2" of the bundle name and the nib name, made once and kept.
    QString uid();

protected:
    // Makes the view; the default is an empty view.
    virtual UXView *loadView();
    virtual void viewDidLoad() {}

private:
    QString m_NibName;
    QString m_NibBundleName;
    QString m_UID;
    QPointer<UXView> m_View;
};
