// Image sequences, beside ffmpeg in the same run:
// - cache fill of a 1080p 8-bit PNG sequence: the engine's reader and
//   sequence decoder on their own threads (two decoding threads, and one for
//   the engine's own one-thread figure), frames per second into the cache,
//   beside  ffmpeg -threads 2 -framerate 24 -i seq_%04d.png -pix_fmt rgb24 -f null -
// - 1x playback at 24 fps from a cold start (nothing cached) of the 1080p
//   PNG and a 2K 10-bit DPX sequence: frames due after the first second that
//   were never delivered to the viewer;
// - an uncached seek in a 4K half-float EXR sequence (the picture on the
//   viewer, converted to sRGB), beside one ffmpeg decode of that image: the
//   whole ffmpeg process, and the time one decode adds to it;
// - opening a sequence of 10,000 files, to the first picture on the viewer.
// The sequences are generated once into <fixturesdir>/sequences/.
//   bench_sequence <fixturesdir> <resultsdir>
// BENCH_SEQ=fill,play,seek,open runs only those parts.

#include "enginerig.h"

#include "imagesequence.h"
#include "sequencedecoder.h"
#include "sequencedemuxer.h"
#include "sequencepicture.h"

#include <QDirIterator>
#include <set>
#include <unistd.h>

namespace {

struct BenchSequence
{
    QString folder;  // under <fixtures>/sequences
    QString pattern; // for ffmpeg, e.g. seq_%04d.png
    QString first;   // the first file's name
    int frames;
};

const BenchSequence png1080{"png1080", "seq_%04d.png", "seq_0001.png", 96};
const BenchSequence dpx2k{"dpx2k", "scan_%04d.dpx", "scan_0001.dpx", 72};
const BenchSequence exr4k{"exr4k", "comp_%04d.exr", "comp_0001.exr", 6};

QString folderOf(const QString& fixtures, const BenchSequence& s)
{
    return QDir(fixtures).filePath(QStringLiteral("sequences/") + s.folder);
}

int filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

// Generates a sequence unless its folder holds it already.
bool make(const QString& fixtures, const BenchSequence& s, const QString& source,
          const QStringList& output)
{
    const QString folder = folderOf(fixtures, s);
    if (filesIn(folder) == s.frames)
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QStringList arguments = {"-hide_banner",
                             "-loglevel",
                             "error",
                             "-nostdin",
                             "-y",
                             "-f",
                             "lavfi",
                             "-i",
                             source,
                             "-frames:v",
                             QString::number(s.frames)};
    arguments << output << QDir(folder).filePath(s.pattern);
    std::printf("  generating %s (%d frames)\n", qPrintable(s.folder), s.frames);
    std::fflush(stdout);
    return std::isfinite(bench::timeTool(QStringLiteral("ffmpeg"), arguments, 900000)) &&
           filesIn(folder) == s.frames;
}

// The 10,000 files: hard links of one 1080p picture.
QString makeManyFiles(const QString& fixtures, int count)
{
    const QString folder = QDir(fixtures).filePath(QStringLiteral("sequences/many"));
    if (filesIn(folder) == count)
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString picture = QDir(folderOf(fixtures, png1080)).filePath(png1080.first);
    for (int i = 1; i <= count; ++i) {
        const QString name =
            QDir(folder).filePath(QStringLiteral("many_%1.png").arg(i, 5, 10, QLatin1Char('0')));
        if (::link(QFile::encodeName(picture).constData(), QFile::encodeName(name).constData()) !=
            0)
            return QString();
    }
    return folder;
}

// Seconds to open the sequence and have `frames` pictures in the cache, the
// reader on a thread of its own and `decoders` decoding threads; NaN on
// failure.
double engineFill(const QString& path, int frames, int decoders)
{
    QElapsedTimer timer;
    timer.start();
    MediaSource source(path);
    source.videoThreads = decoders;
    source.sequence = std::make_shared<const ImageSequence>(ImageSequence::recognise(path));
    SequenceDemuxer demuxer(&source);
    if (demuxer.open() < 0)
        return NAN;
    SequenceDecoder decoder(&source);
    if (decoder.init() < 0)
        return NAN;
    source.videoFrames.setLimits(0, source.width * source.height * 3, 0.0f);
    std::thread reader([&] {
        if (demuxer.readPackets(0) == AVERROR_EOF)
            while (!source.abortRequested && !source.videoPackets.putEndOfStream()) {
            }
    });
    const double wantedEnd = (frames - 0.5) / source.frameRate;
    bool done = false;
    while (!done) {
        const int result = decoder.decode();
        done = result == PictureDecoder::EndOfStream || source.videoFrames.endTime() >= wantedEnd;
        // Follow the fill as a display would, so a full cache gives up the
        // frames behind the newest.
        const double newest = source.videoFrames.endTime();
        VideoFrameCache::Locker lookup(source.videoFrames);
        source.videoFrames.frameAt(newest);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    source.abortRequested = true;
    reader.join();
    demuxer.close();
    return source.videoFrames.endTime() >= wantedEnd ? seconds : NAN;
}

double ffmpegFill(const QString& folder, const BenchSequence& s, int threads)
{
    return bench::timeTool(QStringLiteral("ffmpeg"),
                           {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads",
                            QString::number(threads), "-framerate", "24", "-i",
                            QDir(folder).filePath(s.pattern), "-pix_fmt", "rgb24", "-f", "null",
                            "-"});
}

bool wanted(const char* part)
{
    const QString parts = QString::fromLocal8Bit(qgetenv("BENCH_SEQ"));
    return parts.isEmpty() || parts.split(QLatin1Char(',')).contains(QLatin1String(part));
}

void fill(const QString& fixtures, bench::Figures& figures, int runs)
{
    const QString folder = folderOf(fixtures, png1080);
    const QString path = QDir(folder).filePath(png1080.first);
    engineFill(path, png1080.frames, 2); // the files into the page cache
    std::vector<double> one, two, reference;
    for (int run = 0; run < runs; ++run) {
        one.push_back(png1080.frames / engineFill(path, png1080.frames, 1));
        two.push_back(png1080.frames / engineFill(path, png1080.frames, 2));
        reference.push_back(png1080.frames / ffmpegFill(folder, png1080, 2));
    }
    figures.add(QStringLiteral("sequence cache fill, 2 decoding threads"), png1080.folder, "fps",
                two, QStringLiteral("ffmpeg -threads 2 -pix_fmt rgb24"), reference,
                QStringLiteral("target >= 0.9"));
    figures.add(QStringLiteral("sequence cache fill, 2 threads over 1"), png1080.folder, "fps", two,
                QStringLiteral("tavella, 1 decoding thread"), one, QStringLiteral("target >= 1.7"));
}

// Plays from a cold start; returns the frames due after the first second
// that never reached the viewer (NaN when it did not load).
void play(const QString& fixtures, const BenchSequence& s, bench::Figures& figures)
{
    const QString path = QDir(folderOf(fixtures, s)).filePath(s.first);
    // The files into the page cache: the engine's cache is what starts cold.
    engineFill(path, s.frames, 2);
    bench::EngineRig rig;
    if (!rig.open(path)) {
        figures.add(QStringLiteral("1x playback from cold, skipped after 1 s"), s.folder, "frames",
                    NAN, QStringLiteral("frames due"), NAN);
        return;
    }
    const double fps = rig.manager.frameRate();
    std::set<int> delivered{1};
    qint64 key = rig.pixmapKey();
    QObject::connect(&rig.manager, &PlaybackManager::playbackTimeChanged, [&](double time) {
        if (rig.pixmapKey() == key)
            return;
        key = rig.pixmapKey();
        delivered.insert(int((time + VideoFrameCache::lookupTolerance) * fps + 1.0));
    });
    QElapsedTimer wall;
    wall.start();
    rig.manager.play();
    const int playMs = int((s.frames / fps - 0.5) * 1000);
    waitFor([&] { return wall.elapsed() >= playMs; }, playMs + 1000);
    const double played = rig.manager.currentTime();
    rig.manager.pause();
    QObject::disconnect(&rig.manager, &PlaybackManager::playbackTimeChanged, nullptr, nullptr);
    const int due = int(played * fps) + 1;
    int skipped = 0, skippedEarly = 0;
    for (int f = 1; f <= due; ++f) {
        if (delivered.count(f))
            continue;
        if (f > int(fps))
            ++skipped;
        else
            ++skippedEarly;
    }
    figures.note(QStringLiteral("%1: played %2 s in %3 s, %4 of %5 frames delivered, %6 skipped "
                                "in the first second")
                     .arg(s.folder)
                     .arg(played, 0, 'f', 3)
                     .arg(wall.nsecsElapsed() / 1e9, 0, 'f', 3)
                     .arg(due - skipped - skippedEarly)
                     .arg(due)
                     .arg(skippedEarly));
    figures.add(QStringLiteral("1x playback from cold, skipped after 1 s"), s.folder, "frames",
                skipped, QStringLiteral("frames due after 1 s"), due - int(fps),
                QStringLiteral("target 0"));
}

// Milliseconds the engine's own decoder takes to read, decode and convert
// one image with `threads` threads, outside the engine: what a seek cannot
// go below.
double decodeOnce(const QString& path, int threads)
{
    QElapsedTimer timer;
    timer.start();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return NAN;
    ffmpeg::FormatContextPtr format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams < 1)
        return NAN;
    const AVCodecParameters* parameters = raw->streams[0]->codecpar;
    SequencePicture picture;
    if (!picture.open(parameters, parameters->width, parameters->height,
                      SequenceColour::LinearToSrgb, threads))
        return NAN;
    QFile file(path);
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!file.open(QIODevice::ReadOnly) || av_new_packet(packet.get(), int(file.size())) < 0)
        return NAN;
    timer.restart();
    file.read(reinterpret_cast<char*>(packet->data), file.size());
    DecodedVideoFrame frame(SequencePicture::frameBytes(parameters->width, parameters->height),
                            parameters->width, parameters->height, 0.0);
    const SequencePicture::Outcome outcome = picture.make(*packet, false, "1", path, frame);
    return outcome == SequencePicture::Decoded ? timer.nsecsElapsed() / 1e6 : NAN;
}

void seek(const QString& fixtures, bench::Figures& figures, int runs)
{
    const QString folder = folderOf(fixtures, exr4k);
    const QString path = QDir(folder).filePath(exr4k.first);
    const QString image = QDir(folder).filePath(QStringLiteral("comp_0003.exr"));
    bench::EngineRig rig;
    if (!rig.open(path)) {
        figures.add(QStringLiteral("uncached seek, 4K EXR"), exr4k.folder, "ms", NAN, "ffmpeg",
                    NAN);
        return;
    }
    const double fps = rig.manager.frameRate();
    std::vector<double> ours, busy, whole, added, addedRgb, alone;
    for (int run = 0; run < 2 * runs; ++run) {
        alone.push_back(decodeOnce(image, 2));
        for (int frame : {3, 5, 2, 6, 4}) {
            // A seek with the decoders idle: the frames after the last one
            // sought are all decoded (a decode under way cannot be
            // stopped, and would share the cores with this one; the busy
            // figure below has that).
            const bool idle = run % 2 == 0;
            if (idle)
                waitFor([&] { return rig.manager.cacheEndTime() >= rig.manager.duration(); },
                        20000);
            QElapsedTimer timer;
            timer.start();
            rig.manager.seek(true, bench::timeOfFrame(frame, fps), 0.0);
            const bool shown = waitFor(
                [&] {
                    return rig.manager.status() == PlaybackManager::ReadyMedia &&
                           rig.manager.shownFrame() == frame;
                },
                10000);
            (idle ? ours : busy).push_back(shown ? timer.nsecsElapsed() / 1e6 : NAN);
        }
        // One decode on its own, slice threads (frame threads would time
        // two pictures in flight, not one): what eleven decodes take more
        // than one.
        const QStringList common = {"-hide_banner", "-loglevel", "error",
                                    "-nostdin",     "-threads",  "2"};
        const QStringList slices = {"-thread_type", "slice"};
        const double once =
            bench::timeTool("ffmpeg", common + QStringList{"-i", image, "-f", "null", "-"});
        const double onceSliced = bench::timeTool(
            "ffmpeg", common + slices + QStringList{"-i", image, "-f", "null", "-"});
        const double eleven =
            bench::timeTool("ffmpeg", common + slices +
                                          QStringList{"-loop", "1", "-i", image, "-frames:v", "11",
                                                      "-f", "null", "-"});
        // The same to a picture that can be shown: 8-bit RGB.
        const QStringList rgb = {"-pix_fmt", "rgb24", "-f", "null", "-"};
        const double onceRgb =
            bench::timeTool("ffmpeg", common + slices + QStringList{"-i", image} + rgb);
        const double elevenRgb = bench::timeTool(
            "ffmpeg",
            common + slices + QStringList{"-loop", "1", "-i", image, "-frames:v", "11"} + rgb);
        whole.push_back(once * 1000.0);
        added.push_back((eleven - onceSliced) / 10.0 * 1000.0);
        addedRgb.push_back((elevenRgb - onceRgb) / 10.0 * 1000.0);
    }
    figures.add(QStringLiteral("uncached seek, 4K EXR, decoders idle, to the picture"),
                exr4k.folder, "ms", ours,
                QStringLiteral("ffmpeg -threads 2, whole process, one decode"), whole,
                QStringLiteral("target <= 1.2"));
    figures.add(QStringLiteral("uncached seek, 4K EXR, decoders idle, to the picture"),
                exr4k.folder, "ms", ours,
                QStringLiteral("ffmpeg -threads 2 -thread_type slice, one decode more"), added,
                QStringLiteral("target <= 1.2"));
    figures.add(QStringLiteral("uncached seek, 4K EXR, decoders idle, to the picture"),
                exr4k.folder, "ms", ours,
                QStringLiteral("ffmpeg -threads 2 -thread_type slice -pix_fmt rgb24, one more"),
                addedRgb, QStringLiteral("target <= 1.2"));
    figures.add(QStringLiteral("uncached seek, 4K EXR, decoders busy, to the picture"),
                exr4k.folder, "ms", busy,
                QStringLiteral("ffmpeg -threads 2 -thread_type slice -pix_fmt rgb24, one more"),
                addedRgb);
    figures.add(QStringLiteral("4K EXR: read, decode, sRGB, 2 threads, outside the engine"),
                exr4k.folder, "ms", alone,
                QStringLiteral("ffmpeg -threads 2 -thread_type slice, one decode more"), added);
}

void open(const QString& fixtures, bench::Figures& figures, int runs)
{
    const QString folder = makeManyFiles(fixtures, 10000);
    if (folder.isEmpty()) {
        figures.add(QStringLiteral("open 10,000 files"), "many", "s", NAN, "target", 0.5);
        return;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("many_05000.png"));
    std::vector<double> ours, reference;
    for (int run = 0; run < runs; ++run) {
        bench::EngineRig rig;
        QElapsedTimer timer;
        timer.start();
        const bool opened =
            rig.manager.setMedia(path, bench::defaultCacheBytes, bench::defaultTrailingShare) &&
            waitFor([&] { return !rig.viewer.pixmap().isNull(); }, 10000);
        ours.push_back(opened ? timer.nsecsElapsed() / 1e9 : NAN);
        if (opened && rig.manager.imageSequence()->frameCount() != 10000)
            ours.back() = NAN;
        reference.push_back(bench::timeTool("ffmpeg", {"-hide_banner", "-loglevel", "error",
                                                       "-nostdin", "-framerate", "24", "-i",
                                                       QDir(folder).filePath("many_%05d.png"),
                                                       "-frames:v", "1", "-f", "null", "-"}));
    }
    figures.add(QStringLiteral("open 10,000 files to the first picture"), "many (1080p PNG)", "s",
                ours, QStringLiteral("budget"), 0.5, QStringLiteral("target <= 1.0"));
    figures.add(QStringLiteral("open 10,000 files to the first picture"), "many (1080p PNG)", "s",
                ours, QStringLiteral("ffmpeg, first picture of the pattern"), reference);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_sequence");
    if (!arguments.ok)
        return 2;
    const int runs = bench::runs();
    bench::Figures figures(arguments.results, QStringLiteral("bench_sequence"));
    figures.note(QStringLiteral("image sequences on %1 core(s); the files are in the page cache")
                     .arg(bench::allowedCores()));
    const QString fixtures = arguments.fixtures;
    const QString grain = QStringLiteral(",noise=alls=6:allf=t");
    if (!make(fixtures, png1080, "testsrc2=s=1920x1080:r=24" + grain, {"-pix_fmt", "rgb24"}) ||
        !make(fixtures, dpx2k, "testsrc2=s=2048x1080:r=24" + grain, {"-pix_fmt", "gbrp10le"}) ||
        !make(fixtures, exr4k, "testsrc2=s=3840x2160:r=24" + grain + ",format=gbrpf32le",
              {"-c:v", "exr", "-format", "half", "-compression", "zip16"})) {
        figures.note(QStringLiteral("the sequences could not be generated"));
        return 1;
    }
    if (wanted("fill"))
        fill(fixtures, figures, runs);
    if (wanted("play")) {
        play(fixtures, png1080, figures);
        play(fixtures, dpx2k, figures);
    }
    if (wanted("seek"))
        seek(fixtures, figures, runs);
    if (wanted("open"))
        open(fixtures, figures, runs);
    return figures.exitStatus(0);
}
