/*
 * Collects cases and notes, then runs and prints them in the order they were added. `run` gathers
 * one time per operation for each round of a case, sorts them and shows the best or the median.
 * The first row of a group becomes the measure for the rows after it, so the peers of a group must
 * be added one after another.
 */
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
    // The 1 fills the iterations field, which a self-timed case does not use.
    m_cases.push_back({group, name, 1, std::move(body), true, rounds, shown});
}

void BenchRunner::note(std::function<QString()> line)
{
    m_notes.push_back(std::move(line));
}

namespace {

QString formatTime(double ns)
{
    // 1500 ns prints as "1.50 us" and 2500000 ns as "2.50 ms".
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
    // Writing the checksums to a volatile keeps the compiler from dropping the measured work.
    volatile double sink = 0;
    std::vector<std::vector<double>> rounds(m_cases.size());
    auto timeRound = [&](std::size_t i) {
        const Case &c = m_cases[i];
        if (c.selfTimed) {
            // The body's result is already the time of one operation, so it is stored as it is.
            rounds[i].push_back(c.body(1));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        sink = sink + c.body(c.iterations);
        rounds[i].push_back(double(timer.nsecsElapsed()) / double(c.iterations));
    };
    auto takesTurns = [this](std::size_t i, const QString &with) {
        return i < m_cases.size() && m_cases[i].shown == Round::Median && m_cases[i].group == with;
    };
    for (std::size_t i = 0; i < m_cases.size(); ++i) {
        // The median cases of a group take turns round by round, so what the
        // machine does meanwhile (other work, clock changes, a warm cache)
        // weighs on each of them alike.
        std::size_t end = i + 1;
        if (m_cases[i].shown == Round::Median)
            while (takesTurns(end, m_cases[i].group))
                ++end;
        // A median case that took turns with an earlier one already has its rounds and goes
        // straight to printing. Two such cases A and B with three rounds each run as A B A B A B.
        if (rounds[i].empty())
            for (int r = 0; r < m_cases[i].rounds; ++r)
                for (std::size_t j = i; j < end; ++j)
                    if (r < m_cases[j].rounds)
                        timeRound(j);
        const Case &c = m_cases[i];
        std::vector<double> &mine = rounds[i];
        std::sort(mine.begin(), mine.end());
        double figure = 1e300;
        // Of five sorted rounds the median is the third, at index 2; of four it is also the third.
        if (!mine.empty())
            figure = c.shown == Round::Median ? mine[mine.size() / 2] : mine.front();
        // The group's first case is divided by itself and shows 1.00x.
        if (c.group != group) {
            group = c.group;
            groupFirst = figure;
        }
        std::printf("%-36s %-36s %14s %9.2fx\n", qPrintable(c.group), qPrintable(c.name),
                    qPrintable(formatTime(figure)), figure / groupFirst);
        // Shows the row at once, even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
    if (!m_notes.empty())
        std::printf("\n");
    for (const auto &line : m_notes)
        std::printf("%s\n", qPrintable(line()));
}
