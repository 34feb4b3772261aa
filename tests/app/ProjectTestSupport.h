#pragma once

// Helpers of the project, import and clipboard tests: a stand-in for the
// background workers that records what the window asks of them, and a
// sample project that uses everything the project file stores.

#include "app/BackgroundJobs.h"
#include "app/MainWindow.h"
#include "model/GeneratedMediaPath.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"

#include <QColor>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

namespace ProjectTestSupport {

struct JobRequest
{
    QString kind; // "clipThumbnail", "binThumbnail", "waveform", "analysis", "proxy", "interpolation"
    int generation = 0;
    int id = -1;
    QString path;
    double time = 0.0; // thumbnails: the time; interpolation: the source start
    double length = 0.0;
    double fps = 0.0;
};

// Opens a project file as File > Open does, then waits until the window has
// heard whether its media files are there and has located those the dialog
// script answers for. False when it did not open or did not hear in time.
inline bool openProject(MainWindow &window, const QString &path)
{
    if (!window.loadProjectFile(path))
        return false;
    return QTest::qWaitFor([&] { return !window.mediaPresencePending(); }, 30000);
}

// Records every request and every emptying of the queues; runs nothing.
class RecordingJobs : public BackgroundJobs
{
public:
    // Gives the window a recorder and returns it (the window owns it).
    static RecordingJobs *installIn(MainWindow &window)
    {
        auto jobs = std::make_unique<RecordingJobs>();
        RecordingJobs *raw = jobs.get();
        window.backgroundJobs = std::move(jobs);
        return raw;
    }

    void requestClipThumbnail(int clipId, const QString &path, double time, int generation) override
    {
        requests.push_back({QStringLiteral("clipThumbnail"), generation, clipId, path, time});
    }
    void requestBinThumbnail(int mediaId, const QString &path, double time, int generation) override
    {
        requests.push_back({QStringLiteral("binThumbnail"), generation, mediaId, path, time});
    }
    void requestWaveform(int mediaId, const QString &path, int generation) override
    {
        requests.push_back({QStringLiteral("waveform"), generation, mediaId, path});
    }
    void requestAnalysis(int mediaId, const QString &path, int generation) override
    {
        requests.push_back({QStringLiteral("analysis"), generation, mediaId, path});
    }
    void requestProxy(int mediaId, const QString &path, int generation) override
    {
        requests.push_back({QStringLiteral("proxy"), generation, mediaId, path});
    }
    void requestInterpolation(int clipId, const QString &mediaPath, double start, double length, double fps,
                              int generation) override
    {
        requests.push_back({QStringLiteral("interpolation"), generation, clipId, mediaPath, start, length, fps});
    }
    void clearQueues() override { ++clears; }

    // The kinds asked for, in order, leaving out clip thumbnails (which every
    // edit asks for again).
    QStringList kinds() const
    {
        QStringList out;
        for (const JobRequest &r : requests)
            if (r.kind != QLatin1String("clipThumbnail"))
                out << r.kind;
        return out;
    }

    std::vector<JobRequest> requests;
    int clears = 0;
};

inline AnimatableProperty keyed(double base, std::initializer_list<std::pair<double, double>> keys)
{
    AnimatableProperty p(base);
    p.animated = true;
    for (const auto &[time, value] : keys)
        p.keyframes.insert(time, value);
    return p;
}

// A video clip that carries every kind of effect, mask, transition and
// keyframe the project file stores. Key times have at most six decimals,
// the precision of the file.
inline Clip richVideoClip(int id, int mediaId, int imageParamMedia)
{
    Clip c;
    c.id = id;
    c.mediaId = mediaId;
    c.linkId = 1;
    c.start = 1.0;
    c.sourceIn = 3.25;
    c.duration = 2.5;
    c.speed = -1.5;
    c.fadeIn = 0.2;
    c.fadeOut = 0.4;
    c.interpolation = 2;
    c.opticalFlowPath = QStringLiteral("/renders/oflow_1.mp4");
    c.opticalFlowReady = true;
    c.inTransition = {1, QString(), 0.5};
    c.outTransition = {3, QStringLiteral("/transitions/wipe.frag"), 0.75};
    c.tracker.enabled = true;
    c.tracker.showBox = true;
    c.tracker.action = 1;
    c.tracker.offsetX = keyed(0.0, {{0.0, 1.0}, {0.375, -2.5}});
    c.tracker.scale = keyed(1.0, {{0.5, 1.25}});
    c.posX = keyed(10.0, {{0.0, 0.0}, {2.0, 100.0}});
    c.posY = keyed(-5.0, {{0.25, 7.0}});
    c.scaleX = keyed(1.0, {{0.0, 1.0}, {1.0, -1.0}});
    c.scaleY = AnimatableProperty(0.5);
    c.autoScale = AnimatableProperty(1.2);
    c.rotation = keyed(0.0, {{0.0, 0.0}, {2.5, 90.0}});
    c.opacity = keyed(1.0, {{1.0, 0.5}});
    c.borderRadius = AnimatableProperty(12.0);

    ClipMask rectangle;
    rectangle.inverted = true;
    rectangle.constrainProportions = false;
    rectangle.centerX = keyed(0.0, {{0.0, -40.0}, {1.0, 40.0}});
    rectangle.sizeY = AnimatableProperty(77.0);
    ClipMask ellipse;
    ellipse.shape = 1;
    ellipse.feather = keyed(5.0, {{0.5, 20.0}});
    ellipse.rotation = AnimatableProperty(0.3);
    c.masks = {rectangle, ellipse};

    ClipEffect chroma;
    chroma.params[ClipEffect::Similarity] = keyed(0.4, {{0.0, 0.3}, {1.0, 0.6}});
    ClipEffect blur;
    blur.type = ClipEffect::Blur;
    blur.enabled = false;
    blur.params[ClipEffect::BlurRadius] = AnimatableProperty(6.0);
    ClipEffect pixelate;
    pixelate.type = ClipEffect::Pixelate;
    pixelate.params[ClipEffect::PixelSize] = AnimatableProperty(24.0);
    ClipEffect shader;
    shader.type = ClipEffect::CustomShader;
    shader.shaderPath = QStringLiteral("/effects/glow/manifest.json");
    shader.customProps[QStringLiteral("gain")] = keyed(0.25, {{0.5, 0.75}});
    shader.imageParams[QStringLiteral("overlay")] = imageParamMedia;
    ClipEffect vst;
    vst.type = ClipEffect::Vst3Plugin;
    vst.vst3Path = QStringLiteral("/plugins/Comp.vst3");
    vst.vst3State = QByteArray("\x00\x01\xfe\xff\x00", 5);
    vst.customProps[QStringLiteral("VST_7_Threshold")] = keyed(0.5, {{0.0, 0.1}});
    ClipEffect native;
    native.type = ClipEffect::NativePlugin;
    native.nativePath = QStringLiteral("/plugins/libinvert.so");
    native.customProps[QStringLiteral("Amount")] = AnimatableProperty(0.8);
    ClipEffect cornerPin;
    cornerPin.type = ClipEffect::CornerPin;
    cornerPin.params[ClipEffect::CornerTLx] = keyed(0.0, {{0.0, 0.0}, {1.0, 30.0}});
    cornerPin.params[ClipEffect::CornerBRy] = AnimatableProperty(-12.0);
    ClipEffect warp;
    warp.type = ClipEffect::Warp;
    warp.warpStyle = 2;
    warp.warpAmount = keyed(0.0, {{0.0, -0.5}, {2.0, 0.5}});
    c.effects = {chroma, blur, pixelate, shader, vst, native, cornerPin, warp};
    return c;
}

inline Clip plainClip(int id, int mediaId, int trackType, int trackIndex, double start, double duration)
{
    Clip c = ModelBuilders::clip(id, start, duration, trackIndex, trackType);
    c.mediaId = mediaId;
    return c;
}

// Every kind of medium and clip: a linked video and audio pair of one file,
// an audio file, a picture, a GIF, a text, a solid colour and a transparent
// object, with every kind of effect, mask, transition and keyframe, on
// tracks with non-default states. `proxyPath` names an existing file.
inline void fillRichProject(TimelineModel &m, const QString &proxyPath)
{
    m.settings = {1280, 720, 23.976};
    m.videoTracks = {{false, true, 1.0, 0.4}, {false, false, 1.0, 1.0}};
    m.audioTracks = {{true, false, 0.7, 1.0}, {false, false, 1.0, 1.0}};
    m.binFolders = {QStringLiteral("Footage"), QStringLiteral("Titles")};

    const int video = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    MediaItem &v = *m.mediaById(video);
    v.folder = QStringLiteral("Footage");
    v.width = 320;
    v.height = 240;
    v.proxyPath = proxyPath;
    v.proxyReady = true;
    const int wave = m.addMedia(FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav")), 12.0);
    m.mediaById(wave)->hasVideo = false;
    const int picture = m.addMedia(FixtureMedia::path(QStringLiteral("odd_333x187.png")), 5.0);
    m.mediaById(picture)->width = 333;
    m.mediaById(picture)->height = 187;
    const int gif = m.addMedia(FixtureMedia::path(QStringLiteral("animated.gif")), 1.0);
    m.mediaById(gif)->fps = 10.0;
    TextProperties text;
    text.text = QStringLiteral("Line one\nline two");
    text.words = {{QStringLiteral("Line"), 0.0, 0.4}, {QStringLiteral("one"), 0.4, 0.9}};
    text.shadowColor = QColor(10, 20, 30, 40);
    const int title = m.addMedia(GeneratedMediaPath::forText(text), 5.0);
    MediaItem &t = *m.mediaById(title);
    t.isText = true;
    t.textProperties = text;
    t.hasAudio = false;
    t.folder = QStringLiteral("Titles");
    const int colour = m.addMedia(GeneratedMediaPath::forColor(QColor(255, 0, 0)), 5.0);
    m.mediaById(colour)->hasAudio = false;
    const int clear = m.addMedia(GeneratedMediaPath::forColor(QColor(0, 0, 0, 0)), 5.0);
    m.mediaById(clear)->hasAudio = false;

    Clip linkedAudio = plainClip(2, video, 1, 1, 1.0, 2.5);
    linkedAudio.linkId = 1;
    linkedAudio.speed = -1.5;
    linkedAudio.sourceIn = 3.25;
    linkedAudio.opacity = keyed(0.8, {{0.0, 0.0}, {0.5, 1.0}});
    ClipEffect vst;
    vst.type = ClipEffect::Vst3Plugin;
    vst.vst3Path = QStringLiteral("/plugins/Eq.vst3");
    vst.vst3State = QByteArray(64, '\x7f');
    linkedAudio.effects = {vst};
    Clip still = plainClip(3, picture, 0, 1, 0.0, 5.0);
    still.isImage = true;
    Clip animated = plainClip(4, gif, 0, 1, 5.0, 3.0);
    animated.isGif = true;
    Clip caption = plainClip(5, title, 0, 0, 6.0, 4.0);
    caption.posY = AnimatableProperty(300.0);
    Clip red = plainClip(6, colour, 0, 0, 10.0, 2.0);
    red.isImage = true;
    Clip hole = plainClip(7, clear, 0, 1, 10.0, 2.0);
    hole.isImage = true;
    Clip music = plainClip(8, wave, 1, 0, 0.0, 12.0);
    music.fadeOut = 1.5;
    m.addClips({richVideoClip(1, video, picture), linkedAudio, still, animated, caption, red, hole, music});
}

} // namespace ProjectTestSupport
