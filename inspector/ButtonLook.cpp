#include "inspector/ButtonLook.h"

QString disabledButtonRules()
{
    // The border keeps its width and style, so the button keeps its size.
    return QStringLiteral(" QPushButton:disabled, QToolButton:disabled { background-color: #262626; color: #6b6b6b; "
                          "border-color: #333333; }");
}

QString withDisabledLook(const QString &rules)
{
    return rules + disabledButtonRules();
}

QString pushButtonSheet(const QString &declarations)
{
    return withDisabledLook(QStringLiteral("QPushButton { ") + declarations + QStringLiteral(" }"));
}
