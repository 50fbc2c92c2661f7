/*
 * Paints three square pictures with QPainter onto transparent pixmaps. Each function takes its
 * pixmap from Canvas and then draws in coordinates that are fractions of the size, so one set of
 * numbers serves different sizes. Shapes are painted back to front, later ones covering earlier
 * ones, which makes the order of the draw calls part of the picture.
 */
#include "app/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <initializer_list>

namespace artwork {

namespace {
// The pixmap holds size times dpr real pixels, while painters go on working in size units: 24 at
// 1.5 gives 36 by 36 pixels, and a fractional product is cut down. The fill is needed because a
// new QPixmap has undefined content.
QPixmap Canvas(int size, qreal dpr) {
    QPixmap pixmap(static_cast<int>(size * dpr), static_cast<int>(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Adds a closed outline through `points`, given as fractions of the picture's size.
void AddOutline(QPainterPath& path, std::initializer_list<QPointF> points, qreal size) {
    QPolygonF outline;
    for (const QPointF& point : points) {
        outline << point * size;
    }
    // addPolygon leaves the outline open, so closeSubpath joins the last point to the first;
    // without it the pen would miss that edge. The point (0.5, 0.25) at size 64 becomes (32, 16).
    path.addPolygon(outline);
    path.closeSubpath();
}
} // namespace

QPixmap JournalIcon(int size, qreal devicePixelRatio) {
    QPixmap pixmap = Canvas(size, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(70, 70, 70), s / 16));
    p.setBrush(QColor(250, 250, 245));
    p.drawRoundedRect(QRectF(0.18 * s, 0.08 * s, 0.64 * s, 0.84 * s), s / 16, s / 16);
    p.setPen(QPen(QColor(40, 90, 160), s / 14));
    for (const qreal y : {0.28, 0.44, 0.60, 0.76}) {
        p.drawLine(QPointF(0.30 * s, y * s), QPointF(0.70 * s, y * s));
    }
    return pixmap;
}

QPixmap FolderIcon(int size, qreal devicePixelRatio) {
    QPixmap pixmap = Canvas(size, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Back of the folder with its tab.
    QPainterPath back;
    AddOutline(back, {{0.08, 0.22}, {0.40, 0.22}, {0.48, 0.32}, {0.92, 0.32}, {0.92, 0.82}, {0.08, 0.82}}, s);
    p.setPen(QPen(QColor(150, 110, 20), s / 24));
    p.setBrush(QColor(230, 180, 60));
    p.drawPath(back);
    // Front flap, lighter, slightly open.
    QPainterPath front;
    // The flap shares its lower corners with the back, and its upper edge is shifted to the right.
    // It keeps the back's pen.
    AddOutline(front, {{0.08, 0.82}, {0.16, 0.42}, {0.98, 0.42}, {0.92, 0.82}}, s);
    p.setBrush(QColor(250, 210, 100));
    p.drawPath(front);
    return pixmap;
}

QPixmap Background(int size, qreal devicePixelRatio) {
    QPixmap pixmap = Canvas(size, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Sky disc.
    QRadialGradient sky(0.5 * s, 0.45 * s, 0.5 * s);
    sky.setColorAt(0, QColor(200, 230, 255));
    sky.setColorAt(1, QColor(120, 180, 235));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawEllipse(QRectF(0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s));
    // From here on shapes may run to the square's edges, and the clip trims them to a circle. The
    // inset is 2 units whatever the size.
    p.setClipRegion(QRegion(QRect(0, 0, size, size).adjusted(2, 2, -2, -2), QRegion::Ellipse));
    // Sun.
    p.setBrush(QColor(255, 214, 90));
    p.drawEllipse(QRectF(0.68 * s, 0.14 * s, 0.16 * s, 0.16 * s));
    // Mountains.
    QPainterPath far;
    AddOutline(far, {{0, 0.70}, {0.28, 0.30}, {0.50, 0.58}, {0.70, 0.38}, {1, 0.72}, {1, 1}, {0, 1}}, s);
    p.setBrush(QColor(90, 110, 150));
    p.drawPath(far);
    // Snow caps.
    QPainterPath snow;
    // Each cap starts at a peak of the mountain outline, (0.28, 0.30) and (0.70, 0.38), so moving
    // a peak means moving its cap.
    AddOutline(snow, {{0.28, 0.30}, {0.36, 0.41}, {0.31, 0.39}, {0.27, 0.43}, {0.22, 0.38}}, s);
    AddOutline(snow, {{0.70, 0.38}, {0.78, 0.47}, {0.72, 0.45}, {0.65, 0.44}}, s);
    p.setBrush(Qt::white);
    p.drawPath(snow);
    // Snowfield with a ski track running down to the finish.
    QPainterPath field;
    field.moveTo(0, 0.74 * s);
    field.cubicTo(0.35 * s, 0.62 * s, 0.65 * s, 0.66 * s, s, 0.76 * s);
    field.lineTo(s, s);
    field.lineTo(0, s);
    field.closeSubpath();
    p.setBrush(QColor(245, 250, 255));
    p.drawPath(field);
    QPen track(QColor(120, 150, 190), s / 64, Qt::DashLine, Qt::RoundCap);
    p.setPen(track);
    // Without this the open curve would be filled as an area.
    p.setBrush(Qt::NoBrush);
    QPainterPath line;
    line.moveTo(0.20 * s, 0.70 * s);
    line.cubicTo(0.45 * s, 0.76 * s, 0.35 * s, 0.88 * s, 0.62 * s, 0.92 * s);
    p.drawPath(line);
    // Finish flag on its pole.
    p.setPen(QPen(QColor(60, 60, 60), s / 48));
    p.drawLine(QPointF(0.70 * s, 0.94 * s), QPointF(0.70 * s, 0.62 * s));
    // At size 200 a cell is 9 units, so the flag is 36 by 27.
    const qreal cell = 0.045 * s;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            p.fillRect(QRectF(0.70 * s + col * cell, 0.62 * s + row * cell, cell, cell),
                       (row + col) % 2 == 0 ? QColor(20, 20, 20) : QColor(250, 250, 250));
        }
    }
    // Rim, so that the snowfield does not melt into a light window.
    p.setClipping(false);
    p.setPen(QPen(QColor(90, 130, 180), s / 40));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s));
    return pixmap;
}

} // namespace artwork
