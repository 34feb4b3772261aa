#pragma once

// The drawing area of the colour scopes: a dark background, three dashed
// graticule lines and the scope's trace image stretched over the whole
// widget. Shows only the background until the first trace arrives.

#include <QImage>
#include <QWidget>

class ScopeDisplay : public QWidget
{
public:
    explicit ScopeDisplay(QWidget *parent = nullptr);

    void setTrace(const QImage &trace);
    const QImage &trace() const { return traceImage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage traceImage;
};
