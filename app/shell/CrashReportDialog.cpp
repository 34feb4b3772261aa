/*
 * Runs the separate process that shows a crash log after the editor has died. runCrashReportMode
 * checks the command line, builds the application object and keeps the dialog open until it is
 * closed. The dialog reads the log once, in its constructor; copying takes the text from the view,
 * not from the file again. Restarting launches the stored program path and closes the window.
 */
#include "app/shell/CrashReportDialog.h"

#include "app/shell/TextBoxKeys.h"
#include "app/shell/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

namespace {

const char *const defaultReportSite = "https://kelvane.app";

} // namespace

CrashReportDialog::CrashReportDialog(const QString &logPath, QWidget *parent)
    : QDialog(parent)
    , logPath(logPath)
    , restartProgram(QCoreApplication::applicationFilePath())
{
    setWindowTitle(QStringLiteral("Kelvane - Unexpected Error"));
    setMinimumSize(600, 400);

    auto *layout = new QVBoxLayout(this);
    auto *headline = new QLabel(QStringLiteral("<b>We apologize, but Kelvane has closed unexpectedly.</b>"), this);
    headline->setTextFormat(Qt::RichText);
    headline->setStyleSheet(QStringLiteral("font-size: 16px; color: #ff5555;"));
    layout->addWidget(headline);

    auto *explanation = new QLabel(
        QStringLiteral("A critical error occurred in the media engine. To help us fix this, please copy the log "
                       "below and open an issue on our tracker."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    logView = new QPlainTextEdit(this);
    logView->setReadOnly(true);
    TextBoxKeys::install(logView);
    logView->setStyleSheet(QStringLiteral("font-family: Consolas, monospace; background: #111; color: #aaa;"));
    // A log that cannot be opened does not stop the window: a notice takes its place, and
    // restarting still works.
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly | QIODevice::Text))
        logView->setPlainText(QString::fromUtf8(log.readAll()));
    else
        logView->setPlainText(QStringLiteral("Could not load crash log."));
    layout->addWidget(logView);

    auto *buttons = new QHBoxLayout;
    // The doubled ampersand shows as a single one; a lone one would be taken as a shortcut marker.
    copyButton = new QPushButton(QStringLiteral("📋 Copy Log && Open Issue Tracker"), this);
    copyButton->setStyleSheet(
        QStringLiteral("background-color: #2a82da; font-weight: bold; color: white; padding: 6px;"));
    buttons->addWidget(copyButton);
    buttons->addStretch();
    restartButton = new QPushButton(QStringLiteral("🔄 Restart Kelvane"), this);
    restartButton->setStyleSheet(QStringLiteral("background-color: #333; font-weight: bold; color: white; padding: 6px;"));
    buttons->addWidget(restartButton);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(copyButton, &QPushButton::clicked, this, &CrashReportDialog::onCopyAndReport);
    connect(restartButton, &QPushButton::clicked, this, &CrashReportDialog::onRestart);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

CrashReportDialog::~CrashReportDialog() = default;

void CrashReportDialog::setRestartProgram(const QString &program)
{
    restartProgram = program;
}

QUrl CrashReportDialog::reportPage()
{
    // The names are given explicitly because runCrashReportMode sets none on the application, so a
    // default QSettings would not find this store.
    QSettings settings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"));
    QString site = settings.value(QStringLiteral("Settings/ReportSite"), QString::fromLatin1(defaultReportSite))
                       .toString();
    // Removes each trailing slash, so a site stored with two of them still gets exactly one before
    // "report".
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return QUrl(site + QStringLiteral("/report"));
}

void CrashReportDialog::onCopyAndReport()
{
    QApplication::clipboard()->setText(logView->toPlainText(), QClipboard::Clipboard);
    QDesktopServices::openUrl(reportPage());
}

void CrashReportDialog::onRestart()
{
    // A detached process outlives this one, so the window can close right after. It gets no
    // arguments and therefore starts normally, not in crash report mode.
    QProcess::startDetached(restartProgram, {}, QDir::currentPath());
    accept();
}

bool runCrashReportMode(int argc, char **argv)
{
    // The count is tested first, so argv[1] and argv[2] are read only when they exist.
    if (argc < 3 || std::strcmp(argv[1], "--show-crash") != 0)
        return false;
    // Copied before QApplication is built, since its constructor may remove arguments it
    // recognises from argv.
    const QString logPath = QString::fromLocal8Bit(argv[2]);

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));
    applyTheme(application, QStringLiteral("Dark"));
    {
        // The inner scope destroys the dialog before the application object, which widgets need
        // for as long as they exist.
        CrashReportDialog dialog(logPath, nullptr);
        dialog.show();
        // Returns once the last window is closed, which here is the dialog.
        QApplication::exec();
    }
    return true;
}
