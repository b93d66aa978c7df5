// Where this fits: docs/architecture.md
#pragma once

// How a timeline writes a frame position. The values are stored in the settings
// (timelineDisplayType, rangeTimelineDisplayType), so they must not change.
enum DISPLAY_TYPE
{
    FRAME_NUMBERS = 0, // the frame number, 1-based
    SECONDS = 1,       // (frame - 1) / fps with two decimals
    TIME_CODE = 2,     // [hh:]mm:ss:ff of (frame - 1)
    // The number in the file name of an image sequence (1001, ...); a movie's
    // frames are their own source numbers.
    SOURCE_FRAME_NUMBERS = 3
};
