#pragma once

// A tiny benchmark runner: each case is timed in rounds, the best round
// counts (or, for a case that asks, the median round), and the results print
// as one table with each case beside its peer.

#include <QString>

#include <functional>
#include <vector>

class BenchRunner
{
public:
    // `body` runs `iterations` operations and returns a checksum that keeps
    // the optimiser from dropping the work.
    using Body = std::function<double(long iterations)>;
    // Which round a case's row shows. The rounds of a group's median cases
    // added one after another take turns: one of each, then the next.
    enum class Round { Best, Median };

    void add(const QString &group, const QString &name, long iterations, Body body);
    // A case whose body times itself: it returns the nanoseconds of one
    // operation, and the smallest of the rounds counts (or the median).
    void addSelfTimed(const QString &group, const QString &name, Body body, int rounds = 5,
                      Round shown = Round::Best);
    // A line printed below the table, made once every case has run.
    void note(std::function<QString()> line);
    void run(); // prints the table to standard output

private:
    struct Case {
        QString group, name;
        long iterations;
        Body body;
        bool selfTimed = false;
        int rounds = 5;
        Round shown = Round::Best;
    };
    std::vector<Case> m_cases;
    std::vector<std::function<QString()>> m_notes;
};
