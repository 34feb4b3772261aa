#pragma once

// The pictures of an export frame: which video clips show at a timeline time,
// each clip's picture decoded synchronously and fitted into the output size
// (GIFs looping as in the preview), and the layers built from them by the
// preview's own rules (stacking, opacity ramps, placement, rounded corners,
// masks, effects), so that an export shows what the preview shows. A film's
// picture drawn at half the output size or less is converted at a whole
// fraction of it instead, the largest whose picture is still drawn no larger
// than it is (`pictureSize`): a scaled-down layer is shrunk once, with the
// converter's filter, and no larger picture is converted, copied or read to
// draw it. Keeps one frame source per shown clip and hands the source of a clip
// that ended to the next clip of the same medium. The pictures of the clips
// shown at once are decoded side by side, each source on a thread of a small
// pool, and `build` returns when all of them are in. The sources of clips
// about to start can be opened and sought ahead, on threads of their own
// (`readyAhead`). Every read of a medium
// ends on the job's cancel or when the medium does not answer, which
// `stalledMedium` then tells. Draws nothing.

#include "engine/files/FfmpegInterrupt.h"
#include "engine/composition/RenderLayer.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ClipFrameSource;
class ExportPace;
class QImage;
namespace ff {
class Interrupt;
}
class TimelineModel;
struct Clip;

// The export's per-frame records are the preview's: one composition path.
using ExportLayer = RenderLayer;
using ExportEffect = LayerEffect;
using ExportMask = LayerMask;

class ExportLayers
{
public:
    // `model` is the export's own copy, whose settings give the output size;
    // it must outlive this object, and so must `cancel` (may be null), which
    // ends the reads of the media when cancelled. `answerLimit`: how long a
    // read may wait for a medium to answer.
    explicit ExportLayers(const TimelineModel &model, ff::Interrupt *cancel = nullptr,
                          std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~ExportLayers();
    ExportLayers(const ExportLayers &) = delete;
    ExportLayers &operator=(const ExportLayers &) = delete;

    // Parks or closes the sources of clips that no longer lie within 0.1 s of t.
    void refresh(double t);
    // The layers at timeline time t, bottom first. Their pictures share this
    // object's buffers, none of which is written while a picture holds it:
    // the layers of one frame may be composed while the next are built.
    std::vector<ExportLayer> build(double t);

    // The size a clip's picture is decoded at for timeline time t, for a
    // source of its medium: the output size over the largest whole divisor
    // (of both sides, leaving them even, and of the place of the picture
    // letterboxed in the output) at which the clip's placement draws the
    // picture no larger than it is. The output size for media other
    // than films and GIFs and for clips with effects: those draw for the
    // size they are given, or work in the picture's pixels.
    static QSize pictureSize(const Clip &clip, double t, const ClipFrameSource &source, QSize output);
    // Every picture converted at the output size instead, however small it
    // is shown, as the preview converts them: the road the smaller pictures
    // are measured against. Before the first build.
    void convertAtOutputSize(bool on) { atOutputSize = on; }

    // Readies the source of each clip shown at timeline time t (a later
    // frame's than those built so far) that has none yet, on a thread of
    // its own: opened, and decoded up to the picture it shows first, so that
    // a clip's start does not hold up the frame that shows it. The first
    // build that wants the clip takes the source, waiting for the rest of
    // its readying when it is not through.
    void readyAhead(double t);
    // How far ahead of the frames built readyAhead is best asked for, in
    // seconds: longer than an open and a seek take on a busy machine.
    static constexpr double readyLead = 1.0;

    // The picture of a clip shown alone, full size, in place and at full
    // opacity, that already is an output picture in `matrix` (see
    // ClipFrameSource::planesFrame) is handed over as its decoded planes:
    // the layer's frame is then 4:2:0 (PlainLayers::isDirect), for the
    // encoder to take as it is. So are the two pictures of a crossfade that
    // alone fills the frame, each full size and in place
    // (PlainLayers::isDirectMix), for the encoder to mix. Every other
    // picture is RGBA, as without this: a picture handed over as planes
    // whose layers turn out otherwise is converted after all. Before the
    // first build.
    void handPlanes(YuvMatrix matrix) { planesMatrix = matrix; }
    // With handPlanes, every film picture of a frame is handed over as its
    // planes too, at the size pictureSize gives (scaled down where it is
    // smaller), when the frame's layers are such that the software
    // compositor draws them as planes (SoftwareCompositor::takesPlanes);
    // otherwise they are converted, as without this. For the road without
    // a GPU; may be set while a build runs: the next build takes it.
    void composesPlanes(bool on) { placedPlanes = on; }

    // Tells `pace` (may be null) when sources open. Before the first build.
    void reportOpensTo(ExportPace *pace) { openPace = pace; }

    // The file of the first medium that did not answer; empty while none.
    // On the thread that builds, or after it.
    QString stalledMedium() const { return firstStalled; }

private:
    // One clip's picture for a frame: chosen and finished on the building
    // thread, decoded (`decode`) on any, by one thread at a time.
    struct PictureJob
    {
        const Clip *clip = nullptr;
        ClipFrameSource *source = nullptr;
        bool opens = false;           // the source is new: opened by the decoding
        QByteArray *buffer = nullptr; // the clip's buffer it is decoded into
        int index = -1;               // of that buffer
        double time = 0.0;            // on the timeline
        QSize size;                   // of the picture, pictureSize's, once the source is open
        double sourceTime = 0.0;
        bool planesWanted = false; // alone, one of two or composesPlanes: its planes may do
        bool smallPlanes = false;  // and smaller planes too (composesPlanes)
        VideoFramePtr planes;      // what the decoding handed over as planes
        bool decoded = false;
        std::exception_ptr thrown; // by the decoding
    };
    // `together`: how many clips the frame shows at once (see takeSource).
    PictureJob prepare(const Clip &clip, double t, int together);
    void decode(PictureJob &job) const;
    // The job's picture as RGBA in its buffer, at the job's size: decoded
    // where the source is not there yet, converted; false when none is found.
    bool convert(PictureJob &job) const;
    VideoFramePtr finish(const PictureJob &job);
    VideoFramePtr pictureOf(const Clip &clip, double t);
    ClipFrameSource *sourceFor(const Clip &clip, bool &made, int together);
    // A pooled source of the clip's medium, or a new one (`made`, not open).
    // The films of the `together` clips a frame shows at once decode side by
    // side and share the cores: a new source decodes on its share of them.
    std::unique_ptr<ClipFrameSource> takeSource(const Clip &clip, bool &made, int together);
    void open(ClipFrameSource &source, const Clip &clip) const;
    bool readsOpticalFlow(const Clip &clip) const;
    QString sourcePath(const Clip &clip) const;
    // A picture an effect reads (a shader's picture input), loaded once.
    std::shared_ptr<const QImage> effectPicture(int mediaId);

    const TimelineModel &model;
    ff::Interrupt *readCancel;
    std::chrono::milliseconds answerLimit;
    bool atOutputSize = false;
    std::optional<YuvMatrix> planesMatrix;
    std::atomic<bool> placedPlanes{false};
    QString firstStalled;
    ExportPace *openPace = nullptr;
    std::map<int, std::unique_ptr<ClipFrameSource>> frameSources;             // by clip id
    std::map<int, std::vector<std::unique_ptr<ClipFrameSource>>> sourcePool; // by media id
    // The buffers a clip's pictures are decoded into, taken in turn: a frame
    // handed out may still be held (the GPU compositor keeps the last frame
    // each layer uploaded), and decoding into its bytes would copy them first.
    struct ClipPictures
    {
        std::vector<QByteArray> buffers;
        int last = -1; // the buffer of the last picture delivered
        QSize lastSize; // and its size
        VideoFramePtr lastPlanes; // the last picture, when it was handed over as planes
    };
    std::map<int, ClipPictures> clipFrames;                                   // by clip id
    std::map<int, std::shared_ptr<QImage>> imageCache;                        // by media id
    // Sources being readied ahead, each touched by its readying alone until
    // `done` is ready, then taken by the building thread.
    struct Readying
    {
        std::unique_ptr<ClipFrameSource> source;
        std::future<void> done;
    };
    std::map<int, Readying> readying; // by clip id
    QThreadPool decoders; // decodes pictures of a frame's clips beside the building thread
    QThreadPool readiers; // readies sources ahead; gone (and its jobs waited for) before the sources
};
