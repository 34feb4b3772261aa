#include "bench/BenchRunner.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

void BenchRunner::add(const QString &group, const QString &name, long iterations, Body body)
{
    m_cases.push_back({group, name, iterations, std::move(body)});
}

void BenchRunner::addSelfTimed(const QString &group, const QString &name, Body body, int rounds, Round shown)
{
    m_cases.push_back({group, name, 1, std::move(body), true, rounds, shown});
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
        std::vector<double> rounds;
        for (int r = 0; r < c.rounds; ++r) {
            if (c.selfTimed) {
                rounds.push_back(c.body(1));
                continue;
            }
            QElapsedTimer timer;
            timer.start();
            sink = sink + c.body(c.iterations);
            rounds.push_back(double(timer.nsecsElapsed()) / double(c.iterations));
        }
        std::sort(rounds.begin(), rounds.end());
        double figure = 1e300;
        if (!rounds.empty())
            figure = c.shown == Round::Median ? rounds[rounds.size() / 2] : rounds.front();
        if (c.group != group) {
            group = c.group;
            groupFirst = figure;
        }
        std::printf("%-36s %-36s %14s %9.2fx\n", qPrintable(c.group), qPrintable(c.name),
                    qPrintable(formatTime(figure)), figure / groupFirst);
        std::fflush(stdout);
    }
    if (!m_notes.empty())
        std::printf("\n");
    for (const auto &line : m_notes)
        std::printf("%s\n", qPrintable(line()));
}
