#pragma once

#include "frametime.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The generated test clips, as listed by tests/fixtures/make_fixtures.sh in
// fixtures.tsv (and the benchmarks' large ones in bench.tsv). Tests that use them are registered
// with FIXTURES, so the clips exist before they run.
struct Fixture
{
    enum Kind
    {
        Good,
        Partial,
        Bad
    };

    QString name;    // file name, e.g. "h264_24.mp4"
    QString path;    // absolute path
    double fps = 0;  // frames per second (0 for audio only and bad files)
    QString fpsText; // as written, e.g. "24000/1001"
    int frames = 0;  // frame count of a whole clip
    int width = 0;
    int height = 0;
    bool hasAudio = false;
    bool hasVideo = false;
    Kind kind = Good;

    double frameDuration() const { return fps > 0 ? 1.0 / fps : 0.0; }
    // Time at which frame f (1-based) is requested.
    double timeOfFrame(int f) const { return frameRequestTime(f, frameDuration()); }
};

// Folder of the generated clips.
QString fixtureDirectory();
// The clips of a list that make_fixtures.sh wrote into `directory`
// (fixtures.tsv for the tests, bench.tsv for the benchmarks), in its order;
// empty when the list cannot be read.
QVector<Fixture> readFixtureList(const QString& directory, const QString& listName);
// Absolute path of one clip; fails the calling test (QFAIL-like, through
// qFatal) when the clip list does not have it.
QString fixturePath(const QString& name);
const Fixture& fixture(const QString& name);
// Every clip of the list; videoFixtures() only the good ones that have video.
const QVector<Fixture>& allFixtures();
// The rows of the generator's sequences.tsv: folder, opened file, frames,
// width, height, colour, missing, unreadable, resized. Empty without it.
QVector<QStringList> generatedSequences();
QVector<Fixture> videoFixtures();
