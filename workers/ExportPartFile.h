#pragma once

// The file an export writes: made under a temporary name beside the file the
// target names (through a link, the file the link points to: the link stays
// and its file gets the export), with the target's suffix (the muxer is
// chosen by it), and put in that file's place only at the end. It is made
// with the mode and owner of the file it will replace, which the file so
// keeps; a file with other hard links is replaced under this name alone (its
// other names keep the old content, as a failed export keeps it under this
// one). Its name carries the run's tag and is shortened to fit the file
// system; it is listed among the run's temporaries while it exists, and
// removed unless put in place. A target that is neither a file nor a folder
// (a device such as /dev/null) is written itself, and never removed.

#include <QString>

#include <system_error>

class ExportPartFile
{
public:
    explicit ExportPartFile(const QString &target);
    ~ExportPartFile();
    ExportPartFile(const ExportPartFile &) = delete;
    ExportPartFile &operator=(const ExportPartFile &) = delete;

    // The path to write; empty when no temporary could be made, and then
    // `failure` is the system's error (0: no name was free).
    QString path() const { return m_path; }
    int failure() const { return m_failure; }
    // Puts the written file in the target's place; `why` (may be null) tells
    // what failed.
    bool commit(std::error_code *why = nullptr);

    // The file `target` names: itself, or the file its links lead to (which
    // need not exist yet); a link still when they lead round in a circle.
    static QString fileNamedBy(const QString &target);
    // The temporary's file name beside the file named `fileName`, the
    // `counter`th of this run, at most `nameMax` bytes long: its name cut
    // short as needed, never the tag or the suffix.
    static QString temporaryName(const QString &fileName, int counter, int nameMax);

private:
    // Platform parts (ExportPartFilePosix.cpp).
    // The longest file name, in bytes, that `folder` takes.
    static int nameMaxIn(const QString &folder);
    // Makes an empty file at `path`, never one already there nor through a
    // link, for this process to write: with the owner of the file `like`
    // when there is one (as far as this process may give it), whose mode
    // goes to `mode` (else -1), and readable by its owner alone until then.
    // 0, or the system's error.
    static int create(const QString &path, const QString &like, int &mode);
    // Gives the file at `path` the mode `mode`.
    static void setMode(const QString &path, int mode);

    QString m_target; // the file put in place at the end
    QString m_path;
    bool m_inPlace = false;
    int m_failure = 0;
    int m_mode = -1; // of the file replaced, given to the written one at the end
};
