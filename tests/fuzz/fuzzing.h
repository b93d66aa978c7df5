#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <functional>
#include <random>

// A bounded random-input driver: feeds one target first the saved regression
// inputs of its corpus folder, then mutations of its seed inputs and plain
// random bytes, until the time budget is spent. Meant to run under the address
// and undefined-behaviour sanitizers, which turn a bad read or write into a
// failure; the target itself checks what must always hold and returns false
// when it does not.
//
// Budget and seed come from TAVELLA_FUZZ_SECONDS (default 3) and
// TAVELLA_FUZZ_SEED (default: from the clock, printed). Before each input runs
// it is kept where a crash handler writes it out (fuzz-crash-<target>.bin in
// the working directory), so that a crash can be saved into the corpus and
// replayed.
class Fuzzer
{
public:
    explicit Fuzzer(const QString& target);

    void addSeed(const QByteArray& input) { m_seeds.append(input); }
    // Runs the target on every corpus input, then on random inputs until the
    // budget is spent. Returns the number of inputs run, or -1 (with
    // failedInput() set) when the target returned false.
    long run(const std::function<bool(const QByteArray&)>& target);

    QByteArray failedInput() const { return m_failed; }
    quint32 seed() const { return m_seed; }
    // A random mutation of `input`: bit flips, byte changes, cut, repeated or
    // swapped chunks, inserted special bytes (quotes, NUL, CR, LF, '=', ',', '[').
    QByteArray mutate(const QByteArray& input);
    QByteArray randomBytes(int maxLength);
    std::mt19937& random() { return m_random; }

    static QString corpusDirectory(const QString& target);

private:
    QString m_target;
    QVector<QByteArray> m_seeds;
    std::mt19937 m_random;
    quint32 m_seed = 0;
    int m_seconds = 3;
    QByteArray m_failed;
};
