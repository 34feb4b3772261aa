/*
 * Appends an extension after a case-sensitive comparison with the path's end.
 */
#include "app/SaveNames.h"

namespace SaveNames {

QString withExtension(const QString &path, const QString &extension)
{
    if (path.isEmpty() || path.endsWith(extension))
        return path;
    return path + extension;
}

} // namespace SaveNames
