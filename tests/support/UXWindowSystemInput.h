// Input as the window system hands it to the program, for tests of dialogs
// that end themselves on a key or a click: each event is delivered to the
// window and nothing else runs after it (QTest's clicks run the event loop
// between press and release, which would hide a deletion made inside the
// event behind one made just after it).
//
//   QFileDialog *dialog = UXTest::shownFileDialog();
//   ASSERT_TRUE(UXTest::typeWithCompletionListOpen(*dialog, path));
//   EXPECT_FALSE(UXTest::destroyedDuring(dialog, [] { UXTest::pressReturn(); }));
//
// Main thread; a widgets application (offscreen is enough).
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <gtest/gtest.h>

#include <functional>

class QFileDialog;
class QWidget;
class QWindow;

namespace UXTest {

// The file dialog shown now (null when none is).
QFileDialog *shownFileDialog();
// The top-level window with the title shown now (null when none is).
QWidget *shownWindow(const QString &title);
// Waits until a file dialog is shown and has the keyboard.
QFileDialog *waitForFileDialog();

// A key pressed and released in the window (the focus window by default),
// routed as the window system's: to the open pop-up, if any, else to the
// window's focus widget.
void pressKey(int key, const QString &text = QString(), QWindow *window = nullptr);
void pressReturn(QWindow *window = nullptr);
void pressEscape(QWindow *window = nullptr);
// The window system's request to close the widget's window (its close
// button, a key of the desktop's): whether the window accepted it.
bool requestClose(QWidget *window);
// A left click at the point of the widget, through its window.
void clickAt(QWidget *widget, const QPoint &point);
void click(QWidget *widget);

// Types the path into the dialog's name field as a person does: the folder,
// then, once the dialog has read it, the rest, the last character going to
// the completion list; fails when the list does not show.
testing::AssertionResult typeWithCompletionListOpen(QFileDialog &dialog, const QString &path);

// Whether the object was destroyed while deliver ran.
bool destroyedDuring(QObject *object, const std::function<void()> &deliver);

} // namespace UXTest
