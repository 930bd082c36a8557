/*
 * Drives widgets with events that enter at their window, as a platform's input does, so that
 * focus, popups and closing take part. The finders pick visible top-level windows; the key and
 * mouse helpers send a press and then a release to a QWindow. typeWithCompletionListOpen()
 * combines them with QTest's keys, which go straight to the field, to type a path while the
 * completion list shows. destroyedDuring() tells whether an object died while such an event was
 * delivered.
 */
#include "tests/support/UXWindowSystemInput.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <memory>

namespace UXTest {

QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QWidget *shownWindow(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    }
    return nullptr;
}

QFileDialog *waitForFileDialog()
{
    QFileDialog *dialog = nullptr;
    // The predicate stores the dialog it finds, so the one waited for is the one activated below.
    if (!KRTest::waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }))
        return nullptr;
    dialog->activateWindow();
    // pressKey() without a window sends to the focus window, so a dialog that does not become
    // active is reported as nullptr.
    return QTest::qWaitForWindowActive(dialog) ? dialog : nullptr;
}

void pressKey(int key, const QString &text, QWindow *window)
{
    // With no window given and none in focus, nothing is sent.
    if (!window)
        window = QGuiApplication::focusWindow();
    if (!window)
        return;
    // The press can close and delete the window, as Escape may do to a dialog; the release goes
    // out only if it still exists.
    const QPointer<QWindow> alive(window);
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text);
    if (alive)
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

void pressReturn(QWindow *window)
{
    pressKey(Qt::Key_Return, QStringLiteral("\r"), window);
}

void pressEscape(QWindow *window)
{
    pressKey(Qt::Key_Escape, QStringLiteral("\x1b"), window);
}

bool requestClose(QWidget *window)
{
    // Any widget inside the window will do, as the handle is taken from its top-level window; one
    // with no native window yet gives false.
    QWindow *handle = window ? window->window()->windowHandle() : nullptr;
    if (!handle)
        return false;
    // As the platform hands it over: a close event to the window, which
    // reaches the widget as a spontaneous one (QWindow::close() would not).
    QCloseEvent close;
    QCoreApplication::sendEvent(handle, &close);
    return close.isAccepted();
}

void clickAt(QWidget *widget, const QPoint &point)
{
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    if (!window)
        return;
    // The event goes to the top-level window, so the point is mapped into that window and not left
    // relative to the widget.
    const QPointF local = widget->mapTo(top, point);
    const QPointF global = widget->mapToGlobal(point);
    const QPointer<QWindow> alive(window);
    // Shared by all clicks so that time moves forwards: the first press is at 100, its release at
    // 110, the next press at 210.
    static int timestamp = 0;
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp += 100);
    if (alive)
        qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, timestamp += 10);
}

void click(QWidget *widget)
{
    clickAt(widget, widget->rect().center());
}

testing::AssertionResult typeWithCompletionListOpen(QFileDialog &dialog, const QString &path)
{
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return testing::AssertionFailure() << "the file dialog has no name field";
    // The pointer rests where the list will not open: a list shown under it
    // takes the hovered entry into the field.
    if (QWindow *window = dialog.windowHandle())
        QTest::mouseMove(window, QPoint(1, 1));
    name->setFocus();
    name->clear();
    // The slash stays with the folder: "/tmp/abc" gives "/tmp/".
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    QTest::keyClicks(name, folder);
    // The list is filled from the model, so the folder must have been read, with at least one
    // entry, before the name is typed. A dialog without a model skips this wait.
    if (auto *model = dialog.findChild<QFileSystemModel *>(); model && !KRTest::waitFor([&] {
            const QModelIndex index = model->index(folder);
            return index.isValid() && model->rowCount(index) > 0;
        }))
        return testing::AssertionFailure() << "the file dialog does not read " << folder.toStdString();
    // The last character is held back: for "/tmp/abc" this types "ab". The path must have at least
    // one character after its last slash.
    QTest::keyClicks(name, path.mid(folder.size()).chopped(1));
    if (!KRTest::waitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        return testing::AssertionFailure() << "the completion list of " << path.chopped(1).toStdString()
                                           << " does not show (the field holds " << name->text().toStdString()
                                           << ", the dialog is in " << dialog.directory().path().toStdString()
                                           << ", completions "
                                           << (name->completer() ? name->completer()->completionCount() : -1) << ")";
    // This key enters through the focus window and not straight at the field, so the open popup
    // takes part in handling it. Qt's letter keys have the upper-case codes, hence toUpper(): 'c'
    // is sent as Qt::Key_C with the text "c".
    pressKey(Qt::Key(path.back().toUpper().unicode()), path.right(1));
    if (!KRTest::waitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        return testing::AssertionFailure() << "the completion list closed on the last character";
    if (name->text() != path)
        return testing::AssertionFailure() << "the name field holds " << name->text().toStdString();
    return testing::AssertionSuccess();
}

bool destroyedDuring(QObject *object, const std::function<void()> &deliver)
{
    // The lambda shares ownership of both flags, and a destruction counts only while inside is
    // true, that is, before deliver() has returned.
    const auto inside = std::make_shared<bool>(true);
    const auto destroyed = std::make_shared<bool>(false);
    const QMetaObject::Connection connection =
        QObject::connect(object, &QObject::destroyed, [inside, destroyed] { *destroyed = *inside; });
    deliver();
    *inside = false;
    QObject::disconnect(connection);
    return *destroyed;
}

} // namespace UXTest
