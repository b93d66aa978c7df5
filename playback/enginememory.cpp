/*
 * Turns the byte counts of one memory snapshot into a single translatable line of text.
 */
#include "enginememory.h"

#include <QCoreApplication>

namespace {

QString megabytes(int64_t bytes)
{
    // Rounds to one decimal, so 33177600 bytes give 33.2.
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

} // namespace

QString EngineMemory::describe() const
{
    // Each arg fills the lowest marker left, so their order must follow the numbers; %6 is the sum
    // of %7 to %11, give or take rounding.
    return QCoreApplication::translate("EngineMemory",
                                       "cache %1 MB (room for %2 frames, %3 MB), holding %4 MB "
                                       "in %5 frames; beside it %6 MB: decoder pictures %7, "
                                       "display images %8, packet queues %9, audio %10, frames "
                                       "being freed %11 MB")
        .arg(megabytes(cacheSetting))
        .arg(cacheCapacity)
        .arg(megabytes(cacheLimit))
        .arg(megabytes(cacheHeld))
        .arg(cachedFrames)
        .arg(megabytes(beyondCache()))
        .arg(megabytes(decoders))
        .arg(megabytes(display))
        .arg(megabytes(packetQueues))
        .arg(megabytes(audio))
        .arg(megabytes(cacheRetained));
}
