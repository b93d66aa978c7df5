// Where this fits: docs/architecture.md
#pragma once

// Frame numbers count from 1; times are seconds of playback time.

// A frame is asked for a tenth of a millisecond after its start: the frame
// number read back from such a time (the floor of time x rate) is the frame
// asked for, where the start itself may come back as the one before it after
// floating-point rounding (29 / 23.976 x 23.976 < 29).
constexpr double frameRequestOffset = 0.0001;

// The time at which frame `frame` is asked for.
constexpr double frameRequestTime(int frame, double frameDuration)
{
    return (frame - 1) * frameDuration + frameRequestOffset;
}
