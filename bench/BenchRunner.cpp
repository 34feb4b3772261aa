#include "bench/BenchRunner.h"

#include <QElapsedTimer>

#include <cstdio>

void BenchRunner::add(const QString &group, const QString &name, long iterations, Body body)
{
    m_cases.push_back({group, name, iterations, std::move(body)});
}

void BenchRunner::run()
{
    constexpr int rounds = 5;
    std::printf("%-28s %-28s %14s %12s\n", "benchmark", "case", "ns/op", "vs first");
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
        std::printf("%-28s %-28s %14.2f %11.2fx\n", qPrintable(c.group), qPrintable(c.name), best,
                    best / groupFirst);
    }
}
