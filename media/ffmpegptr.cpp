/*
 * Turns FFmpeg error codes into text for messages.
 */
#include "ffmpegptr.h"

extern "C" {
#include <libavutil/error.h>
}

namespace ffmpeg {

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // For an unknown code this still writes a generic text.
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace ffmpeg
