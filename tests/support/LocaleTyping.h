#pragma once

// A user of another locale: that locale made the default for a scope (as
// the system's would be; the one before comes back after), and text typed
// key by key, each key giving its character (digits of any script too,
// which QTest::keyClicks cannot send).

#include <QLocale>
#include <QString>
#include <QTest>
#include <QWidget>

class DefaultLocale
{
public:
    explicit DefaultLocale(const QString &name) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(previous); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    const QLocale previous;
};

inline void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
