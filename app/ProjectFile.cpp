#include "app/ProjectFile.h"

#include "model/TimelineModel.h"

#include <QJsonDocument>
#include <QSaveFile>

namespace ProjectFile {

bool write(const TimelineModel &model, const QString &path, const std::atomic<bool> *cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented);
    // A short write (a full disk, a size limit) is no error to QSaveFile,
    // so the count is checked; an unfinished copy goes with `file`.
    if (cancelled() || file.write(bytes) != bytes.size() || cancelled())
        return false;
    return file.commit();
}

} // namespace ProjectFile
