// Benchmarks, run by hand: build the target kelvane_bench and start it.
// Each group measures our code first and its peer after it in the same run.

#include "bench/AudioToolsBench.h"
#include "bench/BenchRunner.h"
#include "bench/CompositorBench.h"
#include "bench/DecoderBench.h"
#include "bench/DepthBench.h"
#include "bench/InspectorBench.h"
#include "bench/InterlacedBench.h"
#include "bench/ExportBench.h"
#include "bench/HardwareBench.h"
#include "bench/MainWindowBench.h"
#include "bench/MixerBench.h"
#include "bench/PanelsBench.h"
#include "bench/PhoneBench.h"
#include "bench/PlaybackBench.h"
#include "bench/PlayFileBench.h"
#include "bench/PluginBench.h"
#include "bench/ProjectBench.h"
#include "bench/ProjectBuilder.h"
#include "bench/ReaderBench.h"
#include "bench/SeekBench.h"
#include "bench/SoakBench.h"
#include "bench/StartupBench.h"
#include "bench/SubtitleBench.h"
#include "bench/TimelineBench.h"
#include "bench/TimelineSelectionBench.h"
#include "bench/TrackingBench.h"
#include "bench/WorkInViewBench.h"
#include "bench/WorkerBench.h"
#include "model/AnimatableProperty.h"
#include "model/ClipSetCommands.h"
#include "model/TimelineModel.h"

#include <QApplication>
#include <QJsonDocument>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

void addKeyframeBench(BenchRunner &runner, int keyCount)
{
    AnimatableProperty p;
    p.animated = true;
    std::vector<std::pair<double, double>> flat; // the peer: a sorted vector, scanned linearly
    for (int i = 0; i < keyCount; ++i) {
        p.keyframes.insert(i * 0.5, i % 7);
        flat.emplace_back(i * 0.5, i % 7);
    }
    const double span = keyCount * 0.5;
    const QString group = QStringLiteral("valueAt, %1 keys").arg(keyCount);

    runner.add(group, "AnimatableProperty", 2'000'000, [p, span](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i)
            sum += p.valueAt(double(i % 1000) * span / 1000.0);
        return sum;
    });
    runner.add(group, "peer: linear scan of vector", 2'000'000, [flat, span](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i) {
            const double t = double(i % 1000) * span / 1000.0;
            auto after = std::find_if(flat.begin(), flat.end(), [t](auto &k) { return k.first >= t; });
            if (after == flat.begin())
                sum += after->second;
            else if (after == flat.end())
                sum += flat.back().second;
            else {
                auto before = after - 1;
                sum += before->second + (after->second - before->second)
                                            * ((t - before->first) / (after->first - before->first));
            }
        }
        return sum;
    });
}

// Project file of 10 000 clips: our writer and reader beside a bare
// serialise and parse of the same text by Qt's JSON classes.
void addProjectFileBench(BenchRunner &runner)
{
    auto model = std::make_shared<TimelineModel>();
    ProjectBuilder::fill(*model, 10'000);
    const auto text = std::make_shared<QByteArray>(QJsonDocument(model->toJson()).toJson());
    const auto document = std::make_shared<QJsonDocument>(QJsonDocument::fromJson(*text));
    const QString size = QStringLiteral("%1 MB").arg(double(text->size()) / 1e6, 0, 'f', 1);

    const QString write = QStringLiteral("write 10000 clips, ") + size;
    runner.add(write, "toJson + serialise", 1, [model](long) {
        return double(QJsonDocument(model->toJson()).toJson().size());
    });
    runner.add(write, "peer: QJsonDocument serialise", 1, [document](long) {
        return double(document->toJson().size());
    });

    const QString read = QStringLiteral("read 10000 clips, ") + size;
    runner.add(read, "parse + fromJson", 1, [text](long) {
        TimelineModel back;
        back.fromJson(QJsonDocument::fromJson(*text).object());
        return double(back.clips.size());
    });
    runner.add(read, "peer: QJsonDocument parse", 1, [text](long) {
        return double(QJsonDocument::fromJson(*text).object().size());
    });
}

// One edit pushed and undone on projects of 1 000 and 10 000 clips; the peer
// is a plain copy of the 10 000-clip list, the floor of any whole-list step.
void addEditBench(BenchRunner &runner)
{
    using Make = std::function<QUndoCommand *(TimelineModel *)>;
    const std::vector<std::pair<QString, Make>> edits{
        {"move + undo", [](TimelineModel *m) {
             const Clip &c = m->clips[m->clips.size() / 2];
             return new MoveClipsCommand(m, {{c.id, c.start, c.trackIndex}}, {{c.id, c.start + 1.3, c.trackIndex}});
         }},
        {"split + undo", [](TimelineModel *m) {
             return new SplitCommand(m, m->clips[m->clips.size() / 2].start + 1.0);
         }},
        {"ripple delete + undo", [](TimelineModel *m) {
             return new DeleteCommand(m, {int(m->clips.size() / 2)}, true);
         }},
    };
    auto big = std::make_shared<TimelineModel>();
    ProjectBuilder::fill(*big, 10'000);

    for (const auto &[name, make] : edits) {
        for (int count : {1'000, 10'000}) {
            auto model = std::make_shared<TimelineModel>();
            ProjectBuilder::fill(*model, count);
            auto stack = std::make_shared<QUndoStack>();
            runner.add(name, QStringLiteral("%1 clips").arg(count), 20, [model, stack, make](long n) {
                for (long i = 0; i < n; ++i) {
                    stack->push(make(model.get()));
                    stack->undo();
                }
                return double(model->clips.size());
            });
        }
        runner.add(name, "peer: copy of 10000 clips", 20, [big](long n) {
            double sum = 0;
            for (long i = 0; i < n; ++i) {
                const std::vector<Clip> copy = big->clips;
                sum += double(copy.size());
            }
            return sum;
        });
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int childResult = 0;
    if (runStartupChild(argc, argv, childResult))
        return childResult;
    // "playfile PATH --cores N" runs on N cores: pinned before any thread starts.
    if (!pinPlayFileCores(argc, argv))
        return 1;

    // A widget application, for the main window, the timeline widget and the
    // compositor's OpenGL context. Without any display the offscreen platform
    // starts instead and the compositor bench is skipped.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments name the benchmarks to run ("timeline", "decoder", ...);
    // without any, all of them run.
    const QStringList wanted = app.arguments().mid(1);
    // The soaks run for minutes, so they run only on their own: "soak [minutes]",
    // "soak exports [count]".
    if (wanted.value(0) == QLatin1String("soak") && wanted.value(1) == QLatin1String("exports"))
        return runExportSoakBench(wanted.size() > 2 ? wanted[2].toInt() : 5);
    if (wanted.value(0) == QLatin1String("soak"))
        return runSoakBench(wanted.size() > 1 ? wanted[1].toInt() : 10);
    // One film played in the window beside ffmpeg decoding it: "playfile [PATH] [--cores N]".
    if (wanted.value(0) == QLatin1String("playfile"))
        return runPlayFileBench(wanted.mid(1));
    BenchRunner runner;
    // "export timeline grid" runs those export cases only ("compose": the grid composed on the
    // processors alone; "mix": a crossfade's pictures mixed in their planes; "scaled": a 4K clip
    // in a 1080p project and a clip at 90 %); "export long" the 10-minute one.
    const QStringList exportParts = wanted.value(0) == QLatin1String("export") ? wanted.mid(1) : QStringList();
    // "phone hd", "phone 4k" or "phone hlg" runs that part of the phone footage cases only.
    const QStringList phoneParts = wanted.value(0) == QLatin1String("phone") ? wanted.mid(1) : QStringList();
    // "reader audio", "reader video" or "reader cache" runs that part of the reader cases only.
    const QStringList readerParts = wanted.value(0) == QLatin1String("reader") ? wanted.mid(1) : QStringList();
    // "seek 1080p" or "seek 4k" runs the seeks in files of that size only.
    const QStringList seekParts = wanted.value(0) == QLatin1String("seek") ? wanted.mid(1) : QStringList();
    const std::vector<std::pair<QString, std::function<void()>>> benches{
        {"keyframes", [&] { for (int keys : {4, 64}) addKeyframeBench(runner, keys); }},
        {"project", [&] {
             addProjectFileBench(runner);
             addAutosaveBench(runner);
         }},
        {"edits", [&] { addEditBench(runner); }},
        {"decoder", [&] { addDecoderBench(runner); }},
        {"reader", [&] { addReaderBench(runner, readerParts); }},
        {"seek", [&] { addSeekBench(runner, seekParts); }},
        {"depth", [&] { addDepthBench(runner); }},
        {"rgba", [&] { addRgbaBench(runner); }},
        {"hardware", [&] { addHardwareBench(runner); }},
        {"plugin", [&] { addPluginBench(runner); }},
        {"mixer", [&] { addMixerBench(runner); }},
        {"compositor", [&] { addCompositorBench(runner); }},
        {"startup", [&] { addStartupBench(runner); }},
        {"workers", [&] { addWorkerBench(runner); }},
        {"inview", [&] { addWorkInViewBench(runner); }},
        {"window", [&] { addMainWindowBench(runner); }},
        {"timeline", [&] { addTimelineBench(runner); }},
        {"selection", [&] { addTimelineSelectionBench(runner); }},
        {"lifecycle", [&] { addProjectBench(runner); }},
        {"audiotools", [&] { addAudioToolsBench(runner); }},
        {"subtitles", [&] { addSubtitleBench(runner); }},
        {"panels", [&] { addPanelsBench(runner); }},
        {"inspector", [&] { addInspectorBench(runner); }},
        {"tracking", [&] { addTrackingBench(runner); }},
        {"export", [&] { addExportBench(runner, exportParts); }},
        {"playback", [&] { addPlaybackBench(runner); }},
        {"interlaced", [&] { addInterlacedBench(runner); }},
        {"phone", [&] { addPhoneBench(runner, phoneParts); }},
    };
    const QStringList names = !exportParts.isEmpty()  ? QStringList{QStringLiteral("export")}
                              : !phoneParts.isEmpty() ? QStringList{QStringLiteral("phone")}
                              : !readerParts.isEmpty() ? QStringList{QStringLiteral("reader")}
                              : !seekParts.isEmpty()   ? QStringList{QStringLiteral("seek")}
                                                       : wanted;
    for (const auto &[name, add] : benches)
        if (names.isEmpty() || names.contains(name))
            add();
    runner.run();
    return 0;
}
