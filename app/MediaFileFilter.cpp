#include "app/MediaFileFilter.h"

#include "app/shell/Localization.h"

namespace MediaFileFilter {

const QStringList &suffixes()
{
    static const QStringList list{
        // Video: phones, cameras, camcorders (AVCHD, HDV, DV, JVC and
        // Panasonic SD), broadcast cameras (MXF, GXF), discs, the web, raw
        // streams as drones, dash cameras and recorders write them, and what
        // this program exports.
        "mp4", "m4v", "mov", "qt", "3gp", "3g2", "mkv", "webm", "avi", "wmv", "asf", "flv", "f4v", "ogv",
        "mpg", "mpeg", "vob", "mod", "ts", "m2t", "m2ts", "mts", "tod", "mxf", "gxf", "dv", "dif", "y4m", "rm",
        "rmvb", "h264", "h265", "hevc", "m2v",
        // Sound: recorders (broadcast and 64-bit WAV), music, film sound.
        "wav", "bwf", "rf64", "w64", "aif", "aiff", "aifc", "caf", "mp3", "mp2", "mpa", "aac", "m4a", "m4b",
        "flac", "ogg", "oga", "opus", "spx", "ac3", "eac3", "ec3", "dts", "wma", "mka", "amr", "ape", "wv", "au",
        // Stills, animated ones and film scans among them.
        "jpg", "jpeg", "jpe", "jfif", "png", "apng", "gif", "webp", "tif", "tiff", "bmp", "dib", "dpx", "exr",
        "pbm", "pgm", "ppm", "pnm", "j2k", "jp2", "svg"};
    return list;
}

QString filters()
{
    QStringList patterns;
    for (const QString &suffix : suffixes())
        patterns.append(QStringLiteral("*.") + suffix);
    return translateText(QStringLiteral("Media Files (%1)")).arg(patterns.join(QLatin1Char(' '))) + QStringLiteral(";;")
           + translateText(QStringLiteral("All Files (*)"));
}

} // namespace MediaFileFilter
