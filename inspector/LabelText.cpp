#include "inspector/LabelText.h"

#include <QComboBox>

QString asWritten(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void fitToItems(QComboBox *box)
{
    // Measured in the style and font it is drawn with; with this policy the
    // size hint is measured afresh from every item whenever one changes.
    box->ensurePolished();
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumWidth(box->sizeHint().width());
}
