// UXStatusBarDropView: the drop target laid over the status item's button.
// It has nothing to draw; the panel hands it what is dragged over the
// button and dropped there, where the panel can deliver drops.
//
//   auto drop = std::make_shared<UXStatusBarDropView>(QRectF(0, 0, 22, 22));
//   drop->setDelegate(weak_from_this());
//   drop->setDropTypes({UXFilenamesPboardType});
//   statusItem->setDropView(drop);
//   // The delegate's dropView() gets (type, items): for file names a
//   // QStringList of local paths.
//
// Proximity detection only keeps the rounded rectangle over the collision
// area while it is on: nothing acts on a drag that comes near.
//
// Where the panel shows the item as a window of this program (an old
// system tray's icon, which the X server's drag-and-drop protocol reaches),
// UXStatusBarDropTarget hands what is dragged over that window to the
// item's drop view:
//
//   UXStatusBarDropTarget::install(*iconWidget, [item] { return item->dropView(); });
//
// Main thread.
#pragma once

#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QMimeData;
class QWidget;
class UXStatusBarDropView;

// Dragged local files (the items are a QStringList of paths).
inline const QString UXFilenamesPboardType = QStringLiteral("text/uri-list");

enum UXDragOperation : unsigned {
    UXDragOperationNone = 0,
    UXDragOperationCopy = 1,
};

class UXStatusBarDropViewDelegate
{
public:
    virtual ~UXStatusBarDropViewDelegate();
    virtual void dropView(UXStatusBarDropView &view, const QString &dropType, const QVariant &items) = 0;
};

class UXStatusBarDropView
{
public:
    explicit UXStatusBarDropView(const QRectF &frame = QRectF());
    ~UXStatusBarDropView();
    UXStatusBarDropView(const UXStatusBarDropView &) = delete;
    UXStatusBarDropView &operator=(const UXStatusBarDropView &) = delete;

    QRectF frame() const { return m_Frame; }
    void setFrame(const QRectF &frame) { m_Frame = frame; }

    std::weak_ptr<UXStatusBarDropViewDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXStatusBarDropViewDelegate> delegate) { m_Delegate = std::move(delegate); }

    // The types taken, in order of preference.
    QStringList dropTypes() const { return m_DropTypes; }
    void setDropTypes(const QStringList &types) { m_DropTypes = types; }

    QRectF proximityDragCollisionArea() const { return m_CollisionArea; }
    void setProximityDragCollisionArea(const QRectF &area);
    bool isProximityDragDetectionEnabled() const { return m_ProximityEnabled; }
    void setProximityDragDetectionEnabled(bool enabled);
    // While detection is on: the collision area with corner radii of half
    // its width and height; empty otherwise.
    QPainterPath proximityPath() const { return m_ProximityPath; }

    // Copy when the data offers one of the drop types, else none.
    UXDragOperation draggingEntered(const QMimeData &data) const;
    // Hands the first drop type the data offers, with its items, to the
    // delegate; false when it offers none.
    bool performDragOperation(const QMimeData &data);

    // The items of a type in the data (file names: the local paths); an
    // invalid value when the data does not offer it.
    static QVariant itemsForType(const QMimeData &data, const QString &type);

private:
    QRectF m_Frame;
    std::weak_ptr<UXStatusBarDropViewDelegate> m_Delegate;
    QStringList m_DropTypes;
    QRectF m_CollisionArea;
    bool m_ProximityEnabled = false;
    QPainterPath m_ProximityPath;
};

// Takes the drags over a widget and hands them to the drop view the item
// has at that moment: a drag is accepted (as a copy) when the view takes
// what it carries, and dropped there it goes to the view. Without a view
// every drag is refused. A child of the widget: it ends with it.
class UXStatusBarDropTarget final : public QObject
{
public:
    using DropViewSource = std::function<std::shared_ptr<UXStatusBarDropView>()>;

    // Lets the widget take drops and installs a target on it (the one it
    // has already, given the new source, when installed before).
    static UXStatusBarDropTarget *install(QWidget &widget, DropViewSource dropView);
    static UXStatusBarDropTarget *of(const QWidget &widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UXStatusBarDropTarget(QWidget &widget, DropViewSource dropView);

    DropViewSource m_DropView;
};
