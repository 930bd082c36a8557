// UXTilePictures: pictures of what many tiles of a tile view draw alike (a
// face with its frame and shade, a state icon, a button, a stamp), kept by
// the view, so that a paint copies each tile's part once instead of clipping,
// filling, stroking and laying out the same drawing again for every tile.
//
//   view.pictures().draw(painter, bounds(), key, [&](QPainter &p) { drawStill(p); });
//
// The caller's key names everything the drawing depends on; the picture is
// kept for that key, the rectangle and the painter's place on its device
// (scale, the fraction of a pixel it starts at, hints, layout direction), so
// a copy puts the very pixels the drawing would put. The drawing gets a
// painter over a transparent picture with the target's coordinates (not
// its clip); the picture is then composited source-over where the drawing
// would have gone.
//
// Holds what was used lately: at most kLimit pictures and kByteLimit bytes,
// the least recently used dropped first. Owned by the view, dropped when it
// is hidden. Main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;

class UXTilePictures
{
public:
    static constexpr qsizetype kLimit = 32;
    static constexpr qsizetype kByteLimit = 8 * 1024 * 1024;

    UXTilePictures() = default;
    UXTilePictures(const UXTilePictures &) = delete;
    UXTilePictures &operator=(const UXTilePictures &) = delete;

    // Draws the picture of the key over rect (painter coordinates), made
    // with draw first when none is kept for this key and place.
    void draw(QPainter &painter, const QRectF &rect, const QByteArray &key,
              const std::function<void(QPainter &painter)> &draw);

    // Pictures held now.
    qsizetype count() const { return m_Pictures.size(); }
    // Pictures made since the view began (kept ones are not counted again).
    qsizetype made() const { return m_Made; }
    void clear();

private:
    struct Picture
    {
        QImage image; // device pixels, from the aligned corner of rect's device rectangle
        quint64 used = 0;
    };

    void dropLeastRecent();

    QHash<QByteArray, Picture> m_Pictures;
    qsizetype m_Bytes = 0;
    quint64 m_Clock = 0;
    qsizetype m_Made = 0;
};
