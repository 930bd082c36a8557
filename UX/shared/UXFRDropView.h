// The application wells of the firewall's add-rule sheet.
//
//   auto *well = new UXFRDropView(QRectF(20, 120, 96, 96));
//   well->setTitle(UX::localizedString("Add application"));
//   well->setDelegate(this);                      // dropView(..., path)
//   well->setImage(application->applicationImage());   // chosen: the icon fills the well
//
// UXFRDropView: without an application image, a light area with a dashed
// border, the placeholder "firewall_any_application_icon" (27 × 27) and the
// title 20 points above the bottom edge; with one, only that image, resized
// to the bounds. UXFirewallDropView: a variant with a placeholder image of
// the caller's above its title. Both take drops and clicks as UXDropView
// does. Main thread.
#pragma once

#include "UX/buttons/UXDropView.h"

#include <QImage>

class UXFRDropView : public UXDropView
{
public:
    explicit UXFRDropView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QImage placeholderImage() const { return m_PlaceholderImage; }

    QColor titleColor() const override;
    QPainterPath bezelPath() const override;
    QPainterPath bezelStrokePath() const override;
    QColor bezelColor() const override;
    QColor bezelStrokeColor() const override;
    // The placeholder's rectangle without an application image, else the bounds.
    QRectF imageRect() const override;
    QRectF titleRect() const override;
    // The 11-point system font.
    QFont titleFont() const;

protected:
    void drawBezel(QPainter &painter) override;
    void drawImage(QPainter &painter) override;
    void drawTitle(QPainter &painter) override;

private:
    bool hasApplicationImage() const { return !effectiveImage().isNull(); }
    std::optional<UXAttributedString> placeholderTitle() const;
    QRectF mirrored(const QRectF &rect) const { return invertLayoutRectIfDirectionIsRightToLeft(rect); }

    QImage m_PlaceholderImage;
};

class UXFirewallDropView : public UXDropView
{
public:
    explicit UXFirewallDropView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QImage placeholderImage() const { return m_PlaceholderImage; }
    // Kept mirrored in a right-to-left interface.
    void setPlaceholderImage(const QImage &image);
    // 24 × 24, centred, 10 points above the bezel's bottom edge; empty
    // without a placeholder.
    QRectF placeholderImageRect() const;

    QRectF titleRect() const override;
    QRectF imageRect() const override;

protected:
    void drawBezel(QPainter &painter) override;
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QImage m_PlaceholderImage;
};
