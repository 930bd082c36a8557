// Used by the table notifications page; nothing in this program shows them yet.
//
// The views of the table notifications page
// (UXPopoverNotificationsTablePageController): one notice
// (UXPopoverNotificationView: icon, title, message, close button and an
// optional action button), a row that lights up under the pointer
// (UXPopoverNotificationsRowView) and the table of rows
// (UXPopoverNotificationTableView, the document view of a UXScrollView).
//
//   auto *notice = new UXPopoverNotificationView(QStringLiteral("kNewVersionNotification"));
//   notice->setTitle(...); notice->setMessage(...); notice->setIcon(...);
//   notice->setActionTitle(UX::localizedString("Install"), [] { ... });
//   table->setDataSource(page);      // rows, heights and views
//   table->reloadData();
//
// Notice layout, left to right and y down at width W: icon (20, 15, 24, 24),
// close button (W − 31, 10, 16, 16), title and message from x 64 to W − 15
// (the title stops 8 before the close button), the action button 24 high
// under the message; the height fits, at least 55. Mirrored in right to
// left. Main thread only.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXView.h"

#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>

class UXButton;
class UXScrollView;

class UXPopoverNotificationView : public UXView
{
public:
    explicit UXPopoverNotificationView(QString identifier, double width = 340);

    bool isFlipped() const override { return true; }

    const QString &identifier() const { return m_Identifier; }
    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    const UXAttributedString &message() const { return m_Message; }
    void setMessage(const QString &message);
    void setAttributedMessage(const UXAttributedString &message);
    QImage icon() const { return m_Icon; }
    void setIcon(const QImage &icon);
    UXControl *closeButton() const { return m_CloseButton; }
    UXButton *actionButton() const;
    // A button under the message titled so, running the block when clicked.
    void setActionTitle(const QString &title, std::function<void()> block);
    void setCloseAction(std::function<void(UXPopoverNotificationView &)> action);

    // The size the notice needs at its width.
    QSizeF fittingSize() const;

    void setFrame(const QRectF &frame) override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QRectF titleRect() const;
    QRectF messageRect() const;
    void arrange();

    QString m_Identifier;
    QString m_Title;
    UXAttributedString m_Message;
    QImage m_Icon;
    QPointer<UXControl> m_CloseButton;
    QPointer<UXButton> m_ActionButton;
};

// A row of the table; an active row (a notice, not a spacer) is filled and
// shadowed while the pointer is over it.
class UXPopoverNotificationsRowView : public UXView
{
public:
    using UXView::UXView;

    bool isActive() const { return m_Active; }
    void setActive(bool active) { m_Active = active; }
    bool isHovered() const { return m_Hover; }
    void resetHover();
    // The pointer's look without a pointer (the gallery).
    void setHoverForGallery() { setHover(true); }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void updateTrackingAreas() override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseMoved(const UXEvent &event) override;

private:
    void setHover(bool hover);
    bool m_Active = false;
    bool m_Hover = false;
};

class UXPopoverNotificationTableViewDataSource
{
public:
    virtual ~UXPopoverNotificationTableViewDataSource() = default;
    virtual int numberOfRows() const = 0;
    virtual double heightOfRow(int row) const = 0;
    // The row's content (still the data source's: the table hands it back
    // at the next reload and when it ends; null for a spacer), and whether
    // the row is active.
    virtual UXView *viewForRow(int row, bool &active) = 0;
};

class UXPopoverNotificationTableView : public UXView
{
public:
    using UXView::UXView;
    ~UXPopoverNotificationTableView() override;

    bool isFlipped() const override { return true; }

    void setDataSource(UXPopoverNotificationTableViewDataSource *dataSource) { m_DataSource = dataSource; }
    void reloadData();
    int numberOfRows() const { return int(m_Rows.size()); }
    UXPopoverNotificationsRowView *rowViewAtRow(int row) const { return m_Rows.value(row); }
    // Rows in the document's rectangle (their top-to-bottom range overlaps it).
    QList<int> rowsInRect(const QRectF &rect) const;
    // The document's part on screen.
    QRectF documentVisibleRect() const;
    // Places the rows at the scroll offset.
    void arrangeRows();

    void setFrame(const QRectF &frame) override;

    // Called each time the table comes on screen.
    std::function<void()> didAppear;

protected:
    void viewDidAppear() override
    {
        if (didAppear)
            didAppear();
    }

private:
    UXScrollView *scrollView() const;

    UXPopoverNotificationTableViewDataSource *m_DataSource = nullptr;
    QList<UXPopoverNotificationsRowView *> m_Rows;
    QList<QRectF> m_RowFrames; // document coordinates
};
