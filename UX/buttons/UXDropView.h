// UXDropView: a drawn button that collects paths: files or folders dropped
// on it, or chosen in the open panel a click brings up. It hands them to its
// delegate.
//
//   auto *drop = new UXDropView(QRectF(20, 20, 200, 120));
//   drop->setImage(UX::imageNamed("drop_files"));
//   drop->setTitle(UX::localizedString("Drop files here or click to choose"));
//   drop->setOpenPanelTitle(UX::localizedString("Choose files to scan"));
//   drop->setDelegate(this);                  // UXDropViewDelegate, not owned
//
// With multiple selection (the default) the delegate gets the set of paths;
// without, the first path alone. The panel allows folders unless
// setCanChooseDirectories(false). It runs (at the pop-up-menu level) on a
// later turn after the click, as a modal session, so every drawn button,
// this one included, refuses presses and drops until it ends. The view draws
// a light rounded area with a dashed border, darker while files are dragged
// over it, and its image above its title, the two centred as a block.
// Main thread.
#pragma once

#include "UX/buttons/UXButton.h"

#include <QSet>

class QMimeData;
class UXDropView;

// Both operations are optional: the defaults do nothing.
class UXDropViewDelegate
{
public:
    virtual ~UXDropViewDelegate() = default;
    // dropView:paths: (multiple selection allowed).
    virtual void dropView(UXDropView &dropView, const QSet<QString> &paths);
    // dropView:path: (one path).
    virtual void dropView(UXDropView &dropView, const QString &path);
};

class UXDropView : public UXButton
{
public:
    explicit UXDropView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool canChooseDirectories() const { return m_CanChooseDirectories; }
    void setCanChooseDirectories(bool can) { m_CanChooseDirectories = can; }
    bool allowsMultipleSelection() const { return m_AllowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_AllowsMultipleSelection = allows; }
    // Null: the panel's own.
    QString openPanelTitle() const { return m_OpenPanelTitle; }
    void setOpenPanelTitle(const QString &title) { m_OpenPanelTitle = title; }
    QString openPanelPrompt() const { return m_OpenPanelPrompt; }
    void setOpenPanelPrompt(const QString &prompt) { m_OpenPanelPrompt = prompt; }
    UXDropViewDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXDropViewDelegate *delegate) { m_Delegate = delegate; }

    // Opens the panel (on a later turn), then sends the action.
    void performClick() override;

    // The drop destination, for local file URLs only.
    Qt::DropAction draggingEntered(const QMimeData &data);
    void draggingExited();
    bool performDragOperation(const QMimeData &data);

    QRectF bezelRect() const override;
    QRectF imageRect() const override;
    QRectF titleRect() const override;
    QPainterPath bezelPath() const override;
    // The dashed border's path (stroked, not filled).
    QPainterPath bezelStrokePath() const override;
    QColor titleColor() const override;
    QColor bezelColor() const override;
    virtual QColor bezelStrokeColor() const;

protected:
    void drawBezel(QPainter &painter) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void openFilePanel();
    void deliver(const QStringList &paths);
    QSizeF titleSize() const;

    bool m_CanChooseDirectories = true;
    bool m_AllowsMultipleSelection = true;
    QString m_OpenPanelTitle;
    QString m_OpenPanelPrompt;
    UXDropViewDelegate *m_Delegate = nullptr;
};
