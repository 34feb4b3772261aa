#pragma once

// The crash report window of the crash report mode: the crash log, a button
// that copies it and opens the issue-report page, one that starts the program
// again, and Close. Its texts are always English.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QUrl;

class CrashReportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CrashReportDialog(const QString &logPath, QWidget *parent = nullptr);
    ~CrashReportDialog() override;

    // The program "Restart Kelvane" starts; this program's own file unless set.
    void setRestartProgram(const QString &program);

    // The issue-report page: "/report" on the site stored under
    // "Settings/ReportSite" (organisation and application "Kelvane").
    static QUrl reportPage();

private slots:
    void onCopyAndReport();
    void onRestart();

private:
    QString logPath;
    QPlainTextEdit *logView = nullptr;
    QPushButton *restartButton = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *closeButton = nullptr;
    QString restartProgram;
};

// When the command line is `program --show-crash LOG`, shows the crash report
// window for LOG until it is closed and returns true; otherwise does nothing
// and returns false. Builds its own application object.
bool runCrashReportMode(int argc, char **argv);
