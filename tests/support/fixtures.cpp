/*
 * Turns the generator's tab-separated lists into records that tests look up by name or filter. The
 * main list is parsed on first use and then shared for the rest of the process, so a later change
 * of directory does not affect it. The sequence rows are read afresh on each call. An empty main
 * list or an unknown clip name ends the process, while an unreadable sequence list just gives no
 * rows.
 */
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QtGlobal>

namespace {

QVector<Fixture> loadManifest()
{
    const QVector<Fixture> list =
        readFixtureList(fixtureDirectory(), QStringLiteral("fixtures.tsv"));
    if (list.isEmpty()) {
        qFatal("fixtures: %s/fixtures.tsv is missing; run the test through ctest (or build the "
               "'fixtures' target)",
               qPrintable(fixtureDirectory()));
    }
    return list;
}

} // namespace

QVector<Fixture> readFixtureList(const QString& directory, const QString& listName)
{
    QVector<Fixture> list;
    QFile file(directory + QLatin1Char('/') + listName);
    if (!file.open(QFile::ReadOnly | QFile::Text))
        return list;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList cells = in.readLine().split(QLatin1Char('\t'));
        // Blank or short lines are skipped; cells after the eighth are ignored.
        if (cells.size() < 8) {
            continue;
        }
        Fixture f;
        f.name = cells[0];
        f.path = directory + QLatin1Char('/') + f.name;
        f.fpsText = cells[1];
        const QStringList ratio = f.fpsText.split(QLatin1Char('/'));
        // A ratio such as "24000/1001" gives about 23.976, a plain "25" gives 25, and text that is
        // no number gives 0.
        f.fps = ratio.size() == 2 ? ratio[0].toDouble() / ratio[1].toDouble() : ratio[0].toDouble();
        f.frames = cells[2].toInt();
        f.width = cells[3].toInt();
        f.height = cells[4].toInt();
        f.hasAudio = cells[5] == QLatin1String("1");
        f.hasVideo = cells[6] == QLatin1String("1");
        // Any word other than "good" or "partial" counts as Bad.
        f.kind = cells[7] == QLatin1String("good")      ? Fixture::Good
                 : cells[7] == QLatin1String("partial") ? Fixture::Partial
                                                        : Fixture::Bad;
        list.append(f);
    }
    return list;
}

QString fixtureDirectory()
{
    const QByteArray fromEnv = qgetenv("TAVELLA_FIXTURE_DIR");
    // An unset and an empty variable both fall back to the directory compiled in.
    return fromEnv.isEmpty() ? QStringLiteral(TAVELLA_FIXTURE_DIR)
                             : QString::fromLocal8Bit(fromEnv);
}

const QVector<Fixture>& allFixtures()
{
    static const QVector<Fixture> list = loadManifest();
    return list;
}

QVector<Fixture> videoFixtures()
{
    QVector<Fixture> out;
    for (const Fixture& f : allFixtures()) {
        if (f.kind == Fixture::Good && f.hasVideo) {
            out.append(f);
        }
    }
    return out;
}

const Fixture& fixture(const QString& name)
{
    // The first match wins, and the returned reference stays valid because it points into the
    // static list.
    for (const Fixture& f : allFixtures()) {
        if (f.name == name) {
            return f;
        }
    }
    qFatal("fixtures: no clip named %s", qPrintable(name));
}

QString fixturePath(const QString& name)
{
    return fixture(name).path;
}

QVector<QStringList> generatedSequences()
{
    QVector<QStringList> rows;
    QFile list(fixtureDirectory() + QStringLiteral("/sequences.tsv"));
    if (!list.open(QFile::ReadOnly | QFile::Text))
        return rows;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Exactly nine fields are required, which also drops the empty piece after the final
        // newline.
        if (fields.size() == 9)
            rows << fields;
    }
    return rows;
}
