// Where this fits: docs/architecture.md
#pragma once

// How a file is to be opened, beside its path. A movie ignores all of it.
struct MediaOpenOptions
{
    // An image file opens alone, as a clip of one frame, instead of as the
    // numbered sequence it belongs to.
    bool singleImage = false;
    // Frames per second of an image sequence, which has no rate of its own;
    // a value that is not positive gives `defaultSequenceFrameRate`.
    double sequenceFrameRate = 24.0;

    static constexpr double defaultSequenceFrameRate = 24.0;
    double effectiveFrameRate() const
    {
        return sequenceFrameRate > 0.0 ? sequenceFrameRate : defaultSequenceFrameRate;
    }
};
