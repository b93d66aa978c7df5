#include "zslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

ZSlider::ZSlider(QWidget* parent) : QSlider(parent) {}

int ZSlider::valueAtX(int x) const
{
    if (width() <= 0)
        return minimum();
    const qint64 product = qint64(maximum() - minimum()) * x;
    return minimum() + static_cast<int>(std::floor(float(product) / float(width()) + 0.5f));
}

int ZSlider::mirrored(int value) const
{
    return invertedAppearance() ? minimum() + maximum() - value : value;
}

void ZSlider::moveTo(int value)
{
    if (value == this->value() || value < minimum() || value > maximum())
        return;
    setValue(value);
    emit sliderPositionChanged();
}

void ZSlider::mousePressEvent(QMouseEvent* event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint pos = event->localPos().toPoint();
    if (event->button() != Qt::LeftButton || handle.contains(pos)) {
        QSlider::mousePressEvent(event);
        return;
    }

    // The outer half-percent at each end selects the end exactly. On a narrow
    // slider that is less than a pixel, and x / width never reaches 1 inside
    // the widget, so the last pixel counts as the end as well.
    const int w = width();
    const int edge = static_cast<int>(w * 0.005);
    int value;
    if (pos.x() < edge)
        value = minimum();
    else if (pos.x() > w - edge || pos.x() >= w - 1)
        value = maximum();
    else
        value = valueAtX(pos.x());
    moveTo(mirrored(value));
    // Not passed on: no paging, no auto-repeat.
    event->accept();
}

void ZSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton && isSliderDown()) {
        // The handle follows the pointer itself, not the offset it was grabbed
        // at. Past either end it stays at that end rather than where the last
        // in-range move left it.
        const int value =
            std::clamp(valueAtX(event->localPos().toPoint().x()), minimum(), maximum());
        moveTo(mirrored(value));
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void ZSlider::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}
