#include "menustyle.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QStyleOption>

namespace {

// The entry an option is drawn or measured for: menus put "text\tkey" into
// the option, and an entry's text is unique within its menu.
const QAction* actionOf(const QStyleOptionMenuItem* item, const QWidget* widget)
{
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu)
        return nullptr;
    const QString text = item->text.section(QLatin1Char('\t'), 0, 0);
    for (const QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// How much wider the key column must be than the menu made it for the first
// keys alone.
int extraKeyWidth(const QMenu* menu)
{
    const QFontMetrics metrics(menu->font());
    int first = 0;
    int all = 0;
    for (const QAction* action : menu->actions()) {
        if (action->shortcuts().isEmpty() || action->isSeparator())
            continue;
        first =
            qMax(first,
                 metrics.horizontalAdvance(action->shortcut().toString(QKeySequence::NativeText)));
        all = qMax(all, metrics.horizontalAdvance(MenuStyle::keysText(action)));
    }
    return all - first;
}

} // namespace

MenuStyle::MenuStyle(QStyle* base) : QProxyStyle(base) {}

QString MenuStyle::keysText(const QAction* action)
{
    QStringList keys;
    for (const QKeySequence& key : action->shortcuts())
        keys << key.toString(QKeySequence::NativeText);
    return keys.join(QStringLiteral("  "));
}

void MenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The base draws an empty box of nearly the menu's own colour: outline it
    // in the text colour, dimmed, so that an unchecked option still shows.
    if (element == PE_IndicatorCheckBox && qobject_cast<const QMenu*>(widget)) {
        painter->save();
        QColor edge = option->palette.color(QPalette::Text);
        edge.setAlpha(170);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5));
        painter->restore();
    }
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuItem && item) {
        const QAction* action = actionOf(item, widget);
        if (action && action->shortcuts().size() > 1) {
            QStyleOptionMenuItem all(*item);
            all.text =
                item->text.section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') + keysText(action);
            all.tabWidth += extraKeyWidth(qobject_cast<const QMenu*>(widget));
            QProxyStyle::drawControl(element, &all, painter, widget);
            return;
        }
        if (item->tabWidth > 0 && qobject_cast<const QMenu*>(widget)) {
            QStyleOptionMenuItem wider(*item);
            wider.tabWidth += extraKeyWidth(qobject_cast<const QMenu*>(widget));
            QProxyStyle::drawControl(element, &wider, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        if (const auto* menu = qobject_cast<const QMenu*>(widget))
            result.rwidth() += extraKeyWidth(menu);
    }
    return result;
}
