#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QtGlobal>

namespace {

QVector<Fixture> loadManifest()
{
    QVector<Fixture> list;
    const QString dir = fixtureDirectory();
    QFile file(dir + QStringLiteral("/fixtures.tsv"));
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        qFatal(
            "fixtures: %s is missing; run the test through ctest (or build the 'fixtures' target)",
            qPrintable(file.fileName()));
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList cells = in.readLine().split(QLatin1Char('\t'));
        if (cells.size() < 8) {
            continue;
        }
        Fixture f;
        f.name = cells[0];
        f.path = dir + QLatin1Char('/') + f.name;
        f.fpsText = cells[1];
        const QStringList ratio = f.fpsText.split(QLatin1Char('/'));
        f.fps = ratio.size() == 2 ? ratio[0].toDouble() / ratio[1].toDouble() : ratio[0].toDouble();
        f.frames = cells[2].toInt();
        f.width = cells[3].toInt();
        f.height = cells[4].toInt();
        f.hasAudio = cells[5] == QLatin1String("1");
        f.hasVideo = cells[6] == QLatin1String("1");
        f.kind = cells[7] == QLatin1String("good")      ? Fixture::Good
                 : cells[7] == QLatin1String("partial") ? Fixture::Partial
                                                        : Fixture::Bad;
        list.append(f);
    }
    return list;
}

} // namespace

QString fixtureDirectory()
{
    const QByteArray fromEnv = qgetenv("TAVELLA_FIXTURE_DIR");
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
