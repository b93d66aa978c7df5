// Where this fits: docs/architecture.md
#pragma once

#include <QString>
#include <cstdint>

// What the loaded media holds in memory, in bytes: the frame cache (what the
// cache setting buys) and what lives beside it. Each figure is counted where
// the memory is kept, not estimated; what is not here (the libraries' code
// and data, the decoders' own tables, the allocator's slack) is the rest of
// the process.
struct EngineMemory
{
    int64_t cacheSetting = 0; // the cache size asked for
    int64_t cacheLimit = 0;   // the most the cache may hold: its frames x frame size
    int64_t cacheHeld = 0;    // the cached frames now
    int cachedFrames = 0;
    int cacheCapacity = 0; // frames
    // Frames given up by a seek and not yet freed, and the one kept for the
    // next picture: frames beside the cached ones, for a moment.
    int64_t cacheRetained = 0;
    // The video decoders' picture pools (the playing one's and the one that
    // finds the first picture at a seek): the most each had in use at once,
    // which its pool keeps.
    int64_t decoders = 0;
    int64_t display = 0;      // the kept display images and the viewer's scaled copies
    int64_t packetQueues = 0; // compressed packets queued for both decoders
    int64_t audio = 0;        // decoded sound and the scrub slice buffer

    // Everything counted that the cache setting does not buy.
    // One line for the console, figures in MB of 10^6 bytes.
    QString describe() const;

    int64_t beyondCache() const
    {
        return cacheRetained + decoders + display + packetQueues + audio;
    }
};
