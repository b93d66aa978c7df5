// Where this fits: docs/architecture.md
#pragma once

#include <QSlider>

// A slider that jumps straight to the clicked position instead of paging, and
// leaves the keyboard to the window (arrow keys reach its shortcuts).
// A press on the handle drags it as usual. GUI thread only.
class ZSlider : public QSlider
{
    Q_OBJECT

public:
    explicit ZSlider(QWidget* parent = nullptr);

signals:
    // A press or drag of the slider's own changed the value.
    void sliderPositionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // min + (max - min) * x / width, nearest integer with halves up.
    int valueAtX(int x) const;
    // The value seen from the other end when the appearance is inverted.
    int mirrored(int value) const;
    void moveTo(int value);
};
