#pragma once

#include <QApplication>
#include <QStyle>

// The name of the widget style under the style sheet and any proxy ("fusion").
inline QString underlyingStyleName()
{
    QStyle *style = QApplication::style();
    if (style->name().isEmpty()) {
        for (QStyle *inner : style->findChildren<QStyle *>())
            if (!inner->name().isEmpty())
                return inner->name();
    }
    return style->name();
}
