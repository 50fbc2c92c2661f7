/*
 * Draws a bold caption and fills the rest of the row with a two-tone bar, centred vertically.
 */
#include "app/dividerbevel.h"

#include <QPainter>

DividerBevel::DividerBevel(QWidget* parent) : QWidget(parent) {
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

void DividerBevel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void DividerBevel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    int left = 0;
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, caption_);
        // The bar starts one average character after the caption; with no caption it starts at 0.
        left = fontMetrics().horizontalAdvance(caption_) + fontMetrics().averageCharWidth();
    }
    // A raised bevel: light upper half, dark lower half.
    const int top = (height() - kBevelWidth) / 2;
    // At height 20 the bar starts at row 7, with 3 light rows and 2 dark ones.
    const int half = kBevelWidth / 2;
    painter.fillRect(left, top, width() - left, half + 1, palette().color(QPalette::Light));
    painter.fillRect(left, top + half + 1, width() - left, kBevelWidth - half - 1,
                     palette().color(QPalette::Mid));
}
