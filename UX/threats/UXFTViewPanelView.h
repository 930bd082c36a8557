// UXFTViewPanelView: the detail of one threat, shown in the threat tile
// view's overlay panel (UXViewPanel) when a tile is clicked: a large state
// icon, a header (title and threat count, or after a failed action the
// failure title and its long description), the properties (file, folder,
// size, creation time, owner, threat or threats) and an action bar (the
// split action button and Ignore, Learn more after a permission failure, or
// Close for a settled threat).
//
//   auto *detail = new UXFTViewPanelView(QRectF(0, 0, 100, 100));
//   detail->setCloseAction([panel] { panel->hide(); });
//   panel->setContentView(detail);
//   detail->setCell(cell);          // a UXFTTileCell of the tile view; animated by animation()
//
// The panel view reads everything from the tile cell's view model each time
// it is given a cell; the tile view gives it a fresh cell whenever the
// threat changes. Its natural size (intrinsicContentSize, also sizeHint)
// sizes the overlay panel. The view is not flipped (y up), as its layout is
// written. Main thread.
#pragma once

#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXView.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QMenu;
class UXComboButton;
class UXFTTileCell;
class UXPushButton;

// One row of the property outline: a name, a value and its children.
class UXFTVPVProperty
{
public:
    using Ptr = std::shared_ptr<UXFTVPVProperty>;

    UXFTVPVProperty(QString name, QString value, QList<Ptr> childs = {})
        : m_Name(std::move(name)), m_Value(std::move(value)), m_Childs(std::move(childs))
    {
    }
    // The root of a cell's properties: "File:", "Where:", "Size:",
    // "Created:" and "Owner:" (when the file checker told them) and
    // "Threat:" (or "Threats:" with one child per detected threat).
    static Ptr withCell(const UXFTTileCell &cell);
    // "%@ (%@)" of each detected threat's name and object path (without a
    // leading "/" or "\"), or the name alone when the path is empty.
    static QList<Ptr> childsForCell(const UXFTTileCell &cell);

    const QString &name() const { return m_Name; }
    const QString &value() const { return m_Value; }
    const QList<Ptr> &childs() const { return m_Childs; }

private:
    QString m_Name;
    QString m_Value;
    QList<Ptr> m_Childs;
};

// The cell's big state icon, at its image's size.
class UXFTVPVImageView : public UXImage
{
public:
    using UXImage::UXImage;
    const std::shared_ptr<UXFTTileCell> &cell() const { return m_Cell; }
    void setCell(std::shared_ptr<UXFTTileCell> cell);
    void sizeToFit();

private:
    std::shared_ptr<UXFTTileCell> m_Cell;
};

// The title and description (or the failure's), left aligned (right in a
// right-to-left layout), wrapped at the view's width.
class UXFTVPVHeaderView : public UXAttributedLabel
{
public:
    using UXAttributedLabel::UXAttributedLabel;
    const std::shared_ptr<UXFTTileCell> &cell() const { return m_Cell; }
    void setCell(std::shared_ptr<UXFTTileCell> cell);
    // The title's size laid out without limits.
    QSizeF intrinsicContentSize() const;
    // Keeps the origin and width; the height the title needs at that width.
    void sizeToFit() override;

private:
    std::shared_ptr<UXFTTileCell> m_Cell;
};

// The outline of properties: a name column 80 wide and the value column,
// which holds the disclosure triangles and takes the spare width. Rows are
// 18 high; selection is never drawn. Flipped.
class UXFTVPVPropertyOutlineView : public UXView
{
public:
    explicit UXFTVPVPropertyOutlineView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool isFlipped() const override { return true; }

    const std::shared_ptr<UXFTTileCell> &tileCell() const { return m_TileCell; }
    // Builds the properties anew (collapsed) and redraws.
    void setTileCell(std::shared_ptr<UXFTTileCell> cell);
    const UXFTVPVProperty::Ptr &rootProperty() const { return m_Property; }

    static constexpr double kRowHeight = 18;
    static constexpr double kNameColumnWidth = 80;
    static constexpr double kIntercellSpacing = 3;
    static constexpr double kIndentationPerLevel = 16;

    // Where values begin on the first level: the value column's x, one
    // indentation and 2 points (left to right).
    double propertyColumnOffset() const;
    QSizeF intrinsicContentSize() const;

    // --- Rows -------------------------------------------------------------------

    struct Row
    {
        UXFTVPVProperty::Ptr item;
        int level = 0;
    };
    // The visible rows, top to bottom.
    QList<Row> rows() const;
    qsizetype numberOfRows() const { return rows().size(); }
    bool isExpandable(const UXFTVPVProperty::Ptr &item) const { return item && !item->childs().isEmpty(); }
    bool isItemExpanded(const UXFTVPVProperty::Ptr &item) const;
    // Each posts UXViewPanelPropertyOutlineViewClickedNotification after the change.
    void expandItem(const UXFTVPVProperty::Ptr &item);
    void collapseItem(const UXFTVPVProperty::Ptr &item);
    // The rectangles of a row (view coordinates, mirrored in right to left):
    // the name column, the value column, the disclosure triangle, the value text.
    QRectF rectOfRow(qsizetype row) const;
    QRectF nameRectOfRow(qsizetype row) const;
    QRectF disclosureRectOfRow(qsizetype row) const;
    QRectF valueRectOfRow(qsizetype row) const;
    qsizetype rowAtPoint(const QPointF &point) const;

    static UXTextAttributes nameAttributes();
    static UXTextAttributes valueAttributes();

    // A click on a name or a value puts a read-only field over it with its
    // text selected, so that it can be copied; it goes with the next cell,
    // an expansion, a collapse or the loss of focus. Null while none is shown.
    QLineEdit *selectionField() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;

private:
    void collectRows(const UXFTVPVProperty::Ptr &item, int level, QList<Row> &rows) const;
    void postClicked();
    void beginSelection(const QString &text, const QRectF &rect, const UXTextAttributes &attributes);
    void endSelection();

    QPointer<QLineEdit> m_SelectionField;

    std::shared_ptr<UXFTTileCell> m_TileCell;
    UXFTVPVProperty::Ptr m_Property;
    QList<UXFTVPVProperty::Ptr> m_Expanded;
};

// Holds the outline at its top; draws no background.
class UXFTVPVPropertyView : public UXView
{
public:
    explicit UXFTVPVPropertyView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    UXFTVPVPropertyOutlineView *outlineView() const { return m_View; }
    const std::shared_ptr<UXFTTileCell> &cell() const;
    void setCell(std::shared_ptr<UXFTTileCell> cell);
    double propertyColumnOffset() const { return m_View->propertyColumnOffset(); }
    QSizeF intrinsicContentSize() const { return m_View->intrinsicContentSize(); }

    void setFrame(const QRectF &frame) override;

private:
    void arrange();

    UXFTVPVPropertyOutlineView *m_View;
};

// The action bar. Which controls show (F settled, P permission failure, A
// Ignore allowed, Q quarantine entry):
//
// | control      | hidden when                                            |
// |--------------|--------------------------------------------------------|
// | split button | F or P                                                 |
// | Learn more   | F or not P                                             |
// | Ignore       | F or P or not A, or the first of the current, last and |
// |              | default actions that is set is Ignore                  |
// | Close        | not F, or Q                                            |
//
// The split button and Ignore start at actionsButtonOffset (Ignore 10
// points after the split button); Close is centred. "Learn more" opens the
// product page (an http or https address from the string table) and nothing else.
class UXFTVPVActionView : public UXView
{
public:
    explicit UXFTVPVActionView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    const std::shared_ptr<UXFTTileCell> &cell() const { return m_Cell; }
    void setCell(std::shared_ptr<UXFTTileCell> cell);
    double actionsButtonOffset() const { return m_ActionsButtonOffset; }
    // A change under one point is ignored.
    void setActionsButtonOffset(double offset);
    void setCloseAction(std::function<void()> action) { m_CloseAction = std::move(action); }

    UXComboButton *actionComboButton() const { return m_ActionComboButton; }
    UXPushButton *ignoreButton() const { return m_IgnoreButton; }
    UXPushButton *learnMoreButton() const { return m_LearnMoreButton; }
    UXPushButton *closeButton() const { return m_CloseButton; }
    QMenu *actionMenu() const { return m_Menu; }

    // Keeps the origin and width; the split button's height.
    void sizeToFit();
    QSizeF intrinsicContentSize() const;
    void setFrame(const QRectF &frame) override;

    // The product page's address (a string-table key, so each language can
    // have its own page), or none when it is not an http or https address.
    static QUrl learnMoreURL();
    // An address as the page to open: percent-escaped as UTF-8; none unless
    // http or https with a host.
    static QUrl learnMoreURLFromAddress(const QString &address);
    void learnMore();
    void close();

private:
    void update();
    void relayout();

    std::shared_ptr<UXFTTileCell> m_Cell;
    UXComboButton *m_ActionComboButton;
    UXPushButton *m_IgnoreButton;
    UXPushButton *m_LearnMoreButton;
    UXPushButton *m_CloseButton;
    QPointer<QMenu> m_Menu;
    double m_ActionsButtonOffset = 0;
    std::function<void()> m_CloseAction;
};

class UXFTViewPanelView : public UXView
{
public:
    explicit UXFTViewPanelView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // The cell shown (the property view's).
    const std::shared_ptr<UXFTTileCell> &cell() const;
    // Another cell goes to the four children under the view's animation,
    // and the view lays itself out again.
    void setCell(std::shared_ptr<UXFTTileCell> cell);
    UXViewAnimation animation() const { return m_Animation; }
    void setAnimation(UXViewAnimation animation) { m_Animation = animation; }
    // Sent by the Close button.
    void setCloseAction(std::function<void()> action) { m_CloseAction = std::move(action); }

    UXFTVPVImageView *imageView() const { return m_ImageView; }
    UXFTVPVHeaderView *headerView() const { return m_HeaderView; }
    UXFTVPVPropertyView *propertyView() const { return m_PropertyView; }
    UXFTVPVActionView *actionView() const { return m_ActionView; }

    // Widest child's natural width + 74 by the sum of their heights + 72.
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    void setFrame(const QRectF &frame) override;
    // Lays out the four children (see the .cpp).
    void relayout();

protected:
    // A click inside the detail stays here (the panel's background would
    // take it as a click outside).
    void mouseDown(const UXEvent &) override {}
    void drawRect(QPainter &, const QRectF &) override {}

private:
    void close();

    UXViewAnimation m_Animation = UXViewAnimationCrossFade;
    UXFTVPVPropertyView *m_PropertyView;
    UXFTVPVActionView *m_ActionView;
    UXFTVPVHeaderView *m_HeaderView;
    UXFTVPVImageView *m_ImageView;
    std::function<void()> m_CloseAction;
};
