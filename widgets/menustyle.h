// Where this fits: docs/architecture.md
#pragma once

#include <QProxyStyle>

// The application's style over a base style (Fusion for the dark look), for
// what menus must show that the base leaves out:
// - a check box that can be seen on checkable entries that are not checked,
//   so that an option switched off looks unlike an entry that is no option;
// - every key of an entry beside it (an action may hold several), in one
//   aligned column.
class MenuStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Takes ownership of the base style (null: the application's default).
    explicit MenuStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

    // The keys of an action as a menu shows them: "Right" or ", , I".
    static QString keysText(const QAction* action);
};
