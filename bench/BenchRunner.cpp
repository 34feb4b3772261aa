#include "bench/BenchRunner.h"

#include <QElapsedTimer>

#include <cstdio>

void BenchRunner::add(const QString &group, const QString &name, long iterations, Body body)
{
    m_cases.push_back({group, name, iterations, std::move(body)});
}

void BenchRunner::addSelfTimed(const QString &group, const QString &name, Body body, int rounds)
{
    m_cases.push_back({group, name, 1, std::move(body), true, rounds});
}

void BenchRunner::note(std::function<QString()> line)
{
    m_notes.push_back(std::move(line));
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
    std::printf("%-36s %-36s %14s %10s\n", "benchmark", "case", "time/op", "vs first");
    QString group;
    double groupFirst = 0;
    volatile double sink = 0;
    for (const Case &c : m_cases) {
        double best = 1e300;
        for (int r = 0; r < c.rounds; ++r) {
            if (c.selfTimed) {
                best = std::min(best, c.body(1));
                continue;
            }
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
        std::fflush(stdout);
    }
    if (!m_notes.empty())
        std::printf("\n");
    for (const auto &line : m_notes)
        std::printf("%s\n", qPrintable(line()));
}
