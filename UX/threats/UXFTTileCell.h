// UXFTTileCell: the tile of one threat record in a threat tile view: a state
// icon, the title, file name, folder and detection date, and a split action
// button; a settled (neutralized) threat shows a rotated "Neutralized" stamp
// and the result word instead of the button; a threat whose last action
// failed shows an error block instead of everything else.
//
// The view model (UXTileCell(KRFileThreat)) reads the record anew on every
// call; the detail panel reads it too. The cell views are built once from
// the record's state when the tile is built; a record that changes is shown
// by a new tile (the tile view reloads the item).
//
//   contentManager().setCellClass(UXTileCellClass::of<UXFTTileCell>());
//   // prepareCell:
//   cell.setActionMenuFactory(m_Factory);
//   cell.presentContent();
//
// Main thread.
#pragma once

#include "KR/scan/KRFileThreat.h"
#include "UX/text/UXAttributedString.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/tiles/UXComboButtonTileCellView.h"
#include "UX/tiles/UXImageTileCellView.h"
#include "UX/tiles/UXLabelTileCellView.h"
#include "UX/tiles/UXTileCell.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <memory>

class QMenu;
class UXFTActionMenuFactory;

class UXFTTileCell : public UXTileCell
{
public:
    using UXTileCell::UXTileCell;

    // Builds the cell views (once, after the factory is set).
    void presentContent();

    const std::shared_ptr<UXFTActionMenuFactory> &actionMenuFactory() const { return m_ActionMenuFactory; }
    void setActionMenuFactory(std::shared_ptr<UXFTActionMenuFactory> factory) { m_ActionMenuFactory = std::move(factory); }

    // --- View model ---------------------------------------------------------------

    // The presented record (null when the object is none).
    KRFileThreatPtr fileThreat() const;
    unsigned currentAction() const;
    // 0 while the record has an error.
    unsigned lastAction() const;
    unsigned defaultAction() const;
    // The tile view is enabled, the record is not settled and not busy.
    bool isEnabled() const;
    bool inFinalState() const;
    bool inQuarantine() const;
    bool isIgnoreAllowed() const;
    bool isIgnored() const;
    QImage icon() const;
    QImage iconBig() const { return icon(); }
    QString title() const;
    QString filename() const;
    QString directory() const;
    QString userName() const;
    QString group() const;
    QString size() const;
    QString date() const;
    // The date as the tile shows it: date() when it fits the width in the
    // font, else the short date alone (still cut short if even that does not fit).
    QString dateFittingWidth(double width, const QFont &font) const;
    QString createDate() const;
    QString action() const;
    // New menus (the caller owns them); null without a factory.
    QMenu *actionMenu() const;
    QMenu *actionMenuWithoutIgnoreAction() const;
    KRErrorOpt error() const;
    UXAttributedString attributedTitle() const;
    UXAttributedString attributedDescriptionWithThreatCount() const;
    UXAttributedString errorTitle() const;
    UXAttributedString errorDescription() const;
    UXAttributedString errorLongDescription() const;

    // The default action / Ignore through the factory.
    void performAction();
    void ignore();

    static UXTextAttributes titleAttributes();
    static UXTextAttributes descriptionAttributes();
    // The text's link markup as links, the description attributes over
    // all, links blue.
    static UXAttributedString errorDescriptionWith(const QString &text);

private:
    std::shared_ptr<UXFTActionMenuFactory> m_ActionMenuFactory;
};

// The tile's base: a shadow that deepens while the pointer is over the
// tile, and the children: face, error block or icon, texts and the button
// or stamp. The base with the face, icon, button and stamp looks the same
// in every tile of the same state: it is drawn from a picture the tile view
// keeps (UXTilePictures), the record's texts over it.
class UXFTTileCellView : public UXTileCellView
{
public:
    UXFTTileCellView(const QRectF &frame, UXTileCellView *superview);

    static constexpr double kContentOffset = 6;
    QRectF backgroundRect() const;
    bool isMouseOver() const { return m_IsMouseOver; }
    // What the picture shows: the pointer, and the look of every child
    // drawn into it.
    QByteArray pictureKey() const;

    void draw(QPainter &painter) override;
    bool isAcceptEvents() const override { return true; }
    unsigned hitTest(const QPointF &) override { return 0; }
    void mouseEntered(const UXEvent &event) override { checkMouseOver(event); }
    void mouseExited(const UXEvent &event) override { checkMouseOver(event); }
    void mouseMoved(const UXEvent &event) override { checkMouseOver(event); }
    void mouseEnteredToCell(const UXEvent &event) override { checkMouseOver(event); }
    void mouseExitedFromCell(const UXEvent &event) override { checkMouseOver(event); }

private:
    void checkMouseOver(const UXEvent &event);
    UXFTTileCell *ftCell() const;
    // The base and the children drawn by it, as the tree would draw them.
    void drawStill(QPainter &painter);
    void drawBase(QPainter &painter);

    bool m_IsMouseOver = false;
};

class UXFTBGTileCellView : public UXTileCellView
{
public:
    UXFTBGTileCellView(const QRectF &frame, UXTileCellView *superview);
    QColor fillColor() const { return m_FillColor; }
    QColor strokeColor() const { return m_StrokeColor; }
    UXLabelTileCellView *label() const { return m_Label; }
    void draw(QPainter &painter) override;

private:
    QColor m_FillColor;
    QColor m_StrokeColor;
    UXLabelTileCellView *m_Label = nullptr;
};

class UXFTErrorTileCellView : public UXTileCellView
{
public:
    UXFTErrorTileCellView(const QRectF &frame, UXTileCellView *superview);
};

class UXFTIconTileCellView : public UXImageTileCellView
{
public:
    UXFTIconTileCellView(const QRectF &frame, UXTileCellView *superview);
};

class UXFTLabelTileCellView : public UXLabelTileCellView
{
public:
    UXFTLabelTileCellView(const QRectF &frame, UXTileCellView *superview);
};

class UXFTTitleTileCellView : public UXFTLabelTileCellView
{
public:
    UXFTTitleTileCellView(const QRectF &frame, UXTileCellView *superview);
};

class UXFTActionTileCellView : public UXComboButtonTileCellView
{
public:
    UXFTActionTileCellView(const QRectF &frame, UXTileCellView *superview);
    // The size the split button needs for the cell's action word.
    static QRectF boundingRectForCell(const UXFTTileCell &cell);

private:
    void trackActionMenu();
};

// The rotated "Neutralized" stamp across the tile's face.
// The "Neutralized" stamp: a rounded band with the word, laid diagonally
// across the part of the face that no text uses (below the date, above the
// result line), centred there, rising to the right (to the left in right to
// left). The band is the longest that touches the four sides of that part,
// never shorter than the word needs.
class UXFTStampTileCellView : public UXTileCellView
{
public:
    UXFTStampTileCellView(const QRectF &frame, UXTileCellView *superview);
    const QTransform &transform() const { return m_Transform; }
    QSizeF stampSize() const { return m_StampSize; }
    const UXAttributedString &title() const { return m_Title; }
    void draw(QPainter &painter) override;

    struct Geometry
    {
        QSizeF size;        // the band, before it is turned
        double angle = 0;   // radians, positive: rising to the right
        QTransform transform;
        QRectF titleRect;   // in the band's coordinates
    };
    // The part of a face of that size (the stamp's frame) that the stamp may cover.
    static QRectF freeArea(const QSizeF &face);
    static Geometry geometry(const QRectF &area, const QSizeF &titleSize, bool rightToLeft);

private:
    QColor m_Color;
    UXAttributedString m_Title;
    QPainterPath m_Path;
    QTransform m_Transform;
    QRectF m_TitleRect;
    QSizeF m_StampSize;
};
