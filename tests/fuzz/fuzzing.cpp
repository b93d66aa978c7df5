/*
 * Feeds byte strings to a target function and leaves the one that broke it in a file. The
 * constructor settles the time budget and the random seed, then prepares the crash path and the
 * signal handlers, so all of that is in place before the first input. run() points two file-level
 * variables at each input before calling the target; writeCurrentInput() reads them when the
 * target returns false, a signal arrives or a sanitizer ends the process. That state belongs to
 * the process, not to one Fuzzer, so constructing another one redirects the crash file to its own
 * name.
 */
#include "fuzzing.h"

#include <QDateTime>
#include <QFile>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The input being run, for the crash handler; plain memory, since a handler
// may only make async-signal-safe calls.
const char* currentData = nullptr;
size_t currentSize = 0;
char crashPath[512] = {0};

void writeCurrentInput()
{
    if (!crashPath[0]) {
        return;
    }
    const int fd = ::open(crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (currentData && currentSize) {
            ssize_t ignored = ::write(fd, currentData, currentSize);
            (void)ignored;
        }
        ::close(fd);
    }
}

void onCrash(int signal)
{
    writeCurrentInput();
    // The default action must be back before the signal is raised again: the process then ends by
    // the same signal, and whoever started it sees the real cause instead of a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

extern "C" {
// Called by the sanitizers just before they end the process.
void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
}

Fuzzer::Fuzzer(const QString& target) : m_target(target)
{
    bool ok = false;
    m_seconds = qEnvironmentVariableIntValue("TAVELLA_FUZZ_SECONDS", &ok);
    // Unset, unreadable and negative values give 3. Zero is accepted: run() then goes through the
    // corpus and the seeds and stops.
    if (!ok || m_seconds < 0) {
        m_seconds = 3;
    }
    const QByteArray seedText = qgetenv("TAVELLA_FUZZ_SEED");
    m_seed = seedText.isEmpty() ? quint32(QDateTime::currentMSecsSinceEpoch()) : seedText.toUInt();
    m_random.seed(m_seed);
    std::printf("fuzz %s: seed %u (TAVELLA_FUZZ_SEED), %d s (TAVELLA_FUZZ_SECONDS)\n",
                qPrintable(target), m_seed, m_seconds);

    // Built now because encoding a name allocates memory, which a signal handler may not do. The
    // path is absolute, so a target that changes the working directory does not move the file.
    const QByteArray path = QFile::encodeName(
        QDir::current().absoluteFilePath(QStringLiteral("fuzz-crash-%1.bin").arg(target)));
    qstrncpy(crashPath, path.constData(), sizeof(crashPath));
    std::signal(SIGSEGV, onCrash);
    std::signal(SIGABRT, onCrash);
    std::signal(SIGBUS, onCrash);
    std::signal(SIGFPE, onCrash);
    // The symbol is weak, so its address is null when no sanitizer runtime is linked in.
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(writeCurrentInput);
    }
}

QString Fuzzer::corpusDirectory(const QString& target)
{
    return QStringLiteral(TAVELLA_FUZZ_CORPUS) + QLatin1Char('/') + target;
}

long Fuzzer::run(const std::function<bool(const QByteArray&)>& target)
{
    long count = 0;
    const auto runOne = [&](const QByteArray& input) {
        // Only the pointer is kept, with no copy; it is valid because the input outlives the call
        // to the target.
        currentData = input.constData();
        currentSize = size_t(input.size());
        ++count;
        if (!target(input)) {
            m_failed = input;
            writeCurrentInput();
            return false;
        }
        return true;
    };

    const QDir corpus(corpusDirectory(m_target));
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        if (file.open(QFile::ReadOnly) && !runOne(file.readAll())) {
            return -1;
        }
    }
    for (const QByteArray& seed : qAsConst(m_seeds)) {
        if (!runOne(seed)) {
            return -1;
        }
    }
    QElapsedTimer clock;
    clock.start();
    // The clock is read between inputs only, so a slow input can overrun the budget. Widening
    // before the multiplication keeps a large number of seconds from overflowing int.
    while (clock.elapsed() < qint64(m_seconds) * 1000) {
        std::uniform_int_distribution<int> pick(0, 9);
        QByteArray input;
        // About one input in ten is plain random bytes. Without seeds all of them are, which also
        // keeps the range 0 to size - 1 below from being invalid.
        if (m_seeds.isEmpty() || pick(m_random) == 0) {
            input = randomBytes(512);
        } else {
            std::uniform_int_distribution<int> which(0, m_seeds.size() - 1);
            input = mutate(m_seeds[which(m_random)]);
        }
        if (!runOne(input)) {
            return -1;
        }
    }
    currentData = nullptr;
    currentSize = 0;
    return count;
}

QByteArray Fuzzer::randomBytes(int maxLength)
{
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out(length(m_random), Qt::Uninitialized);
    for (char& c : out) {
        c = char(byte(m_random));
    }
    return out;
}

QByteArray Fuzzer::mutate(const QByteArray& input)
{
    static const char special[] = {'"', '\'', '\0', '\r', '\n', '=', ',', '[', ']', ' ', '-', '\\'};
    QByteArray out = input;
    std::uniform_int_distribution<int> rounds(1, 8);
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    const int n = rounds(m_random);
    for (int r = 0; r < n; ++r) {
        const int size = out.size();
        // Rebuilt each round because the last edit may have changed the length. For an empty
        // buffer it yields 0, which the cases use only after testing size.
        std::uniform_int_distribution<int> at(0, qMax(0, size - 1));
        switch (kind(m_random)) {
        case 0: // bit flip
            if (size) {
                out[at(m_random)] = char(out[at(m_random)] ^ (1 << (byte(m_random) % 8)));
            }
            break;
        case 1: // byte change
            if (size) {
                out[at(m_random)] = char(byte(m_random));
            }
            break;
        case 2: // special byte inserted
            out.insert(
                size ? at(m_random) : 0,
                special[std::uniform_int_distribution<int>(0, sizeof(special) - 1)(m_random)]);
            break;
        case 3: // cut
            if (size) {
                out.truncate(at(m_random));
            }
            break;
        case 4: { // repeated chunk
            // The size limit stops repetition from growing a large input further. The chunk is
            // clipped at the end: with size 10 and from 7, its length is 1 to 3.
            if (size && size < (1 << 20)) {
                const int from = at(m_random);
                const int length =
                    std::uniform_int_distribution<int>(1, qMin(64, size - from))(m_random);
                out.insert(at(m_random), out.mid(from, length));
            }
            break;
        }
        case 5: { // swapped chunks
            // At least 8 bytes make size / 4 at least 2. Both replacements have equal length, so
            // the second offset still fits.
            if (size >= 8) {
                const int length = std::uniform_int_distribution<int>(1, size / 4)(m_random);
                std::uniform_int_distribution<int> start(0, size - length);
                const int a = start(m_random), b = start(m_random);
                const QByteArray first = out.mid(a, length);
                const QByteArray second = out.mid(b, length);
                out.replace(a, length, second);
                out.replace(b, length, first);
            }
            break;
        }
        default: // a run of one byte, e.g. a very long number or line
            out.insert(size ? at(m_random) : 0,
                       QByteArray(std::uniform_int_distribution<int>(1, 4096)(m_random),
                                  "9a\xff,\"\n"[byte(m_random) % 6]));
            break;
        }
    }
    return out;
}
