#include "app/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace artwork {

namespace {
QPixmap Canvas(int size, qreal dpr) {
    QPixmap pixmap(static_cast<int>(size * dpr), static_cast<int>(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

QPixmap FolderIcon(int size, qreal devicePixelRatio) {
    QPixmap pixmap = Canvas(size, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(0.08 * s, 0.22 * s);
    back.lineTo(0.40 * s, 0.22 * s);
    back.lineTo(0.48 * s, 0.32 * s);
    back.lineTo(0.92 * s, 0.32 * s);
    back.lineTo(0.92 * s, 0.82 * s);
    back.lineTo(0.08 * s, 0.82 * s);
    back.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 20), s / 24));
    p.setBrush(QColor(230, 180, 60));
    p.drawPath(back);
    // Front flap, lighter, slightly open.
    QPainterPath front;
    front.moveTo(0.08 * s, 0.82 * s);
    front.lineTo(0.16 * s, 0.42 * s);
    front.lineTo(0.98 * s, 0.42 * s);
    front.lineTo(0.92 * s, 0.82 * s);
    front.closeSubpath();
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
    p.setClipRegion(QRegion(QRect(0, 0, size, size).adjusted(2, 2, -2, -2), QRegion::Ellipse));
    // Sun.
    p.setBrush(QColor(255, 214, 90));
    p.drawEllipse(QRectF(0.68 * s, 0.14 * s, 0.16 * s, 0.16 * s));
    // Mountains.
    QPainterPath far;
    far.moveTo(0, 0.70 * s);
    far.lineTo(0.28 * s, 0.30 * s);
    far.lineTo(0.50 * s, 0.58 * s);
    far.lineTo(0.70 * s, 0.38 * s);
    far.lineTo(s, 0.72 * s);
    far.lineTo(s, s);
    far.lineTo(0, s);
    far.closeSubpath();
    p.setBrush(QColor(90, 110, 150));
    p.drawPath(far);
    // Snow caps.
    QPainterPath snow;
    snow.moveTo(0.28 * s, 0.30 * s);
    snow.lineTo(0.36 * s, 0.41 * s);
    snow.lineTo(0.31 * s, 0.39 * s);
    snow.lineTo(0.27 * s, 0.43 * s);
    snow.lineTo(0.22 * s, 0.38 * s);
    snow.closeSubpath();
    snow.moveTo(0.70 * s, 0.38 * s);
    snow.lineTo(0.78 * s, 0.47 * s);
    snow.lineTo(0.72 * s, 0.45 * s);
    snow.lineTo(0.65 * s, 0.44 * s);
    snow.closeSubpath();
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
    p.setBrush(Qt::NoBrush);
    QPainterPath line;
    line.moveTo(0.20 * s, 0.70 * s);
    line.cubicTo(0.45 * s, 0.76 * s, 0.35 * s, 0.88 * s, 0.62 * s, 0.92 * s);
    p.drawPath(line);
    // Finish flag on its pole.
    p.setPen(QPen(QColor(60, 60, 60), s / 48));
    p.drawLine(QPointF(0.70 * s, 0.94 * s), QPointF(0.70 * s, 0.62 * s));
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
