/*
 * Turns a widget's painting into lists that a test can query. PaintRecorder::record() renders the
 * widget into a device of the same size, and QPainter then drives the engine that the device owns.
 * State updates come before the drawing calls that depend on them, so the engine keeps the latest
 * pen, brush, font and transform and combines them with the texts, rectangles and ellipses it
 * stores. The device's accessors read those lists, which grow with further painting and are not
 * cleared between paints.
 */
#pragma once

// A paint device that records what a widget draws: texts with their pen colour
// and point size, filled rectangles with their brush colour, and ellipses.
// Render a widget into it with QWidget::render() to check which labels and
// layers it paints, independent of fonts and antialiasing.

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>
#include <QWidget>

#include <memory>

struct RecordedText
{
    QString text;
    QPointF origin; // baseline start in widget coordinates
    QColor color;
    int pointSize = 0;
};

struct RecordedFill
{
    QRectF rect;
    QColor color;
};

class RecordingPaintEngine : public QPaintEngine
{
public:
    // Claiming all features stops QPainter from emulating them, so shapes arrive in the painter's
    // own coordinates and each record has to apply m_transform.
    RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged dirty are meant to be read from the state; the others keep the value
    // from an earlier update.
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
        if (state.state() & DirtyFont)
            m_font = state.font();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        texts.append({item.text(), m_transform.map(p), m_pen.color(), m_font.pointSize()});
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // A rectangle that is only outlined leaves no record. With a translation of (10, 5), a
            // filled 20 by 8 rectangle at (0, 0) is stored at (10, 5).
            if (m_brush.style() != Qt::NoBrush)
                fills.append({m_transform.mapRect(rects[i]), m_brush.color()});
        }
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            QRectF r(rects[i]);
            drawRects(&r, 1);
        }
    }
    void drawEllipse(const QRectF& r) override { ellipses.append(m_transform.mapRect(r)); }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    // Rounded rectangles reach the engine as paths, so their fills are dropped here with the other
    // shapes that are not recorded.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
    }

    QList<RecordedText> texts;
    QList<RecordedFill> fills;
    QList<QRectF> ellipses;

private:
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    QTransform m_transform;
};

class PaintRecorder : public QPaintDevice
{
public:
    explicit PaintRecorder(const QSize& size) : m_size(size) {}

    // Renders the widget (its own painting only, no children) and returns what
    // it drew.
    static std::unique_ptr<PaintRecorder> record(QWidget& widget)
    {
        auto recorder = std::make_unique<PaintRecorder>(widget.size());
        widget.render(recorder.get(), QPoint(), QRegion(), QWidget::DrawChildren);
        return recorder;
    }

    QPaintEngine* paintEngine() const override { return &m_engine; }

    const QList<RecordedText>& texts() const { return m_engine.texts; }
    const QList<RecordedFill>& fills() const { return m_engine.fills; }
    const QList<QRectF>& ellipses() const { return m_engine.ellipses; }

    // All texts drawn, in order.
    QStringList textList() const
    {
        QStringList list;
        for (const RecordedText& t : m_engine.texts)
            list << t.text;
        return list;
    }
    // The first text item equal to `text`, or null.
    const RecordedText* findText(const QString& text) const
    {
        // The pointer leads into the recorder's own list, so it must not outlive the recorder or
        // be kept across more painting.
        for (const RecordedText& t : m_engine.texts) {
            if (t.text == text)
                return &t;
        }
        return nullptr;
    }
    // Filled rectangles of exactly this colour.
    QList<QRectF> fillsOf(const QColor& color) const
    {
        QList<QRectF> list;
        for (const RecordedFill& f : m_engine.fills) {
            // QColor's equality includes alpha and the colour model, so an HSV colour does not
            // match its RGB twin.
            if (f.color == color)
                list << f.rect;
        }
        return list;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // An inch is 25.4 mm and holds 96 pixels, hence the 254 / 960, in whole numbers: 200
            // pixels give 52 mm.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // QPaintDevice divides this by the same scale, which gives a ratio of 1.0.
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable RecordingPaintEngine m_engine;
};
