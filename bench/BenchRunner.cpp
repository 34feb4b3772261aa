#include "bench/BenchRunner.h"

#include <QElapsedTimer>

#include <cstdio>

void BenchRunner::add(const QString &group, const QString &name, long iterations, Body body)
{
    m_cases.push_back({group, name, iterations, std::move(body)});
}

namespace {

QString formatTime(double ns)
{
    if (ns >= 1e6)
        return QString::number(ns / 1e6, 'f', 2) + QStringLiteral(" ms");
    if (ns >= 1e3)
        return QString::number(ns / 1e3, 'f', 2) + QStringLiteral(" us");
    return QString::number(ns, 'f', 2) + QStringLiteral(" ns");
}

} // namespace

void BenchRunner::run()
{
    constexpr int rounds = 5;
    std::printf("%-36s %-36s %14s %10s\n", "benchmark", "case", "time/op", "vs first");
    QString group;
    double groupFirst = 0;
    volatile double sink = 0;
    for (const Case &c : m_cases) {
        double best = 1e300;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer timer;
            timer.start();
            sink = sink + c.body(c.iterations);
            best = std::min(best, double(timer.nsecsElapsed()) / double(c.iterations));
        }
        if (c.group != group) {
            group = c.group;
            groupFirst = best;
        }
        std::printf("%-36s %-36s %14s %9.2fx\n", qPrintable(c.group), qPrintable(c.name),
                    qPrintable(formatTime(best)), best / groupFirst);
    }
}
