// The program's windows as a test of the whole program works them: a drawn
// button found by its title, a label shown, and a look at a message box
// from inside the loop it runs until it is closed.
//
//   UXTest::click(DesktopTest::button(*question, QStringLiteral("Deny")));
//   DesktopTest::WhenAMessageShows shown([&](QMessageBox &box) { ... });
//   UXTest::pressReturn(chooser->windowHandle()); // opens the message
//   ASSERT_TRUE(shown.checked());
//
// Main thread; header only.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXLabel.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace DesktopTest {

// The window's drawn button with the title (null when it has none).
inline UXButton *button(QWidget &window, const QString &title)
{
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        auto *candidate = dynamic_cast<UXButton *>(widget);
        if (candidate && candidate->title() == title)
            return candidate;
    }
    return nullptr;
}

// Whether the window shows a label with the title.
inline bool showsLabel(QWidget &window, const QString &title)
{
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        auto *label = dynamic_cast<UXLabel *>(widget);
        if (label && !label->isHidden() && label->title() == title)
            return true;
    }
    return false;
}

// Runs the check once a message box has shown, from inside the loop that
// the box runs until it is closed, then closes the box if the check left
// it open (a test fails, it never waits for a hand on the box).
class WhenAMessageShows : public QObject
{
public:
    explicit WhenAMessageShows(std::function<void(QMessageBox &)> check) : m_Check(std::move(check))
    {
        qApp->installEventFilter(this);
    }
    ~WhenAMessageShows() override { qApp->removeEventFilter(this); }
    bool checked() const { return m_Checked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (!box || event->type() != QEvent::Show || m_Queued)
            return false;
        m_Queued = true;
        QMetaObject::invokeMethod(this, [this, box = QPointer<QMessageBox>(box)] {
            if (box)
                m_Check(*box);
            m_Checked = true;
            if (box && box->isVisible())
                box->done(QMessageBox::Ok);
        }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QMessageBox &)> m_Check;
    bool m_Queued = false;
    bool m_Checked = false;
};

} // namespace DesktopTest
