// Where this fits: docs/architecture.md
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// A numbered image sequence, recognised from one of its files: shot_0001.png
// ... shot_0240.png, comp.1001.exr ..., render_1.jpg ... render_12.jpg.
//
// A name belongs to a sequence when it ends in a frame number (the digits
// right before the suffix, optionally after ".", "_" or "-") and has an image
// suffix (isImageSuffix). The sequence is every file of the same folder with
// the same prefix, suffix and number width, from the lowest number to the
// highest; numbers in between that have no file are missing frames and keep
// their place. A number with a leading zero is padded (its width is its
// number of digits); a number without one is unpadded when the folder holds
// numbers of that family with other widths (render_9.jpg, render_10.jpg), and
// otherwise counts as padded to its own width (both readings give the same
// files then).
//
// Frames count from 1, as the window's do: frame 1 is the lowest number.
// A plain value: copyable, no locks, usable on any thread. Only recognise()
// touches the disk (one listing of the folder).
class ImageSequence
{
public:
    // The image suffixes, lower case, without the dot: png, jpg, jpeg, tif,
    // tiff, tga, bmp, dpx, exr (for an open dialog's filter).
    static const QStringList& imageSuffixes();
    // Whether `suffix` (without the dot, any case) is one of them.
    static bool isImageSuffix(const QString& suffix);
    // Whether `fileName` (no folder needed) has an image suffix and a frame
    // number before it. No disk access.
    static bool hasFrameNumber(const QString& fileName);

    // The sequence `filePath` belongs to, from a listing of its folder. An
    // image file without a frame number, or `singleImage`, gives the image
    // alone as a sequence of one frame (isSingleImage). Invalid when the
    // suffix is not an image suffix. The file itself need not exist (it is
    // then only missing from the listing).
    static ImageSequence recognise(const QString& filePath, bool singleImage = false);
    // The same from a listing already made: `names` are the file names (no
    // folder) of the folder of `filePath`.
    static ImageSequence fromNames(const QString& filePath, const QStringList& names,
                                   bool singleImage = false);

    bool isValid() const { return m_valid; }
    // One image opened alone (a frame count of 1, no numbering).
    bool isSingleImage() const { return m_single; }
    QString folder() const { return m_folder; } // absolute, no trailing slash
    QString prefix() const { return m_prefix; } // "shot_", "comp.", "" for 0001.png
    QString suffix() const { return m_suffix; } // "png", as the file name writes it
    // Digits of a padded number; 0 for unpadded numbers.
    int numberWidth() const { return m_width; }
    bool isPadded() const { return m_width > 0; }
    int64_t firstNumber() const { return m_first; }
    int64_t lastNumber() const { return m_last; }
    // Frames of the clip: last - first + 1 (1 for a single image, 0 when invalid).
    int frameCount() const;
    // The file numbers that have a file, ascending.
    const QVector<int64_t>& presentNumbers() const { return m_present; }
    // The numbers between the first and the last that have no file, ascending.
    QVector<int64_t> missingNumbers() const;
    // "shot_####.png" (one # per digit of the width), "render_#.jpg" for
    // unpadded numbers; a single image's own file name.
    QString displayName() const;
    // A file number as the names write it: "0137" padded to the width, "137"
    // unpadded.
    QString numberText(int64_t number) const;
    // The file number of `frame` (from 1): first + frame - 1.
    int64_t fileNumber(int frame) const { return m_first + frame - 1; }
    // The frame (from 1) of file number `number`; 0 outside first..last.
    int frameOf(int64_t number) const;
    // The path of the file of `frame` (from 1), whether it exists or not;
    // empty outside 1..frameCount().
    QString filePath(int frame) const;
    // Whether `frame` (from 1) has a file in the listing.
    bool isPresent(int frame) const;
    // The frame of the file the sequence was recognised from (1 when that
    // file is not in the listing).
    int openedFrame() const { return m_opened; }
    // `numbers` (any order, repeats allowed) as runs: "0137-0140, 0200".
    QString rangesText(QVector<int64_t> numbers) const;

private:
    bool m_valid = false;
    bool m_single = false;
    QString m_folder;
    QString m_prefix;
    QString m_suffix;
    QString m_singleName; // the file name of a single image
    int m_width = 0;
    int64_t m_first = 0;
    int64_t m_last = -1;
    QVector<int64_t> m_present;
    int m_opened = 1;
};
