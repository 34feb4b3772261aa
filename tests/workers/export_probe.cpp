// Runs one export of a four-second counter clip in a process of its own,
// under a file size limit when one is given, and prints how it finished:
//   export_probe OUTPUT [LIMIT_BYTES]
// A full disk for this process only, without touching the test's.

#include "tests/workers/ExportTestSupport.h"
#include "tests/workers/FileSizeLimit.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const TimelineModel model = ExportTestSupport::counterProject(4.0);
    std::unique_ptr<FileSizeLimit> limit;
    if (argc > 2)
        limit = std::make_unique<FileSizeLimit>(QByteArray(argv[2]).toLongLong());
    Exporter exporter(model, QString::fromLocal8Bit(argv[1]), 320, 180, 30.0, 15000000);
    exporter.setSoftwareCompositing(true);
    const bool success = ExportTestSupport::run(exporter);
    std::printf("finished=%d\n", success ? 1 : 0);
    return 0;
}
