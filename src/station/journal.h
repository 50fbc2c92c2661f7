#pragma once

// The journal: every line the station logs through Qt's logging (the
// categories of logcategories.h, and Qt's own warnings) is stamped to the
// millisecond, written to rotating log files in the per-user data folder and
// kept in memory for the journal window.
//
// Lines come from every thread (the window, the engine, the updater); the
// message handler only appends under a lock, and the journal hands the new
// lines to the window in batches on its own thread, so a flood of lines never
// floods the window. A line that repeats the one before it word for word is
// counted instead of written again: the window shows the count beside the
// line, the log file notes it after the line.
//
// A line may carry an operator's text (OperatorLine in logcategories.h): the
// words the window speaks, followed by the English detail for whoever reads
// the log.
//
// The log files never stop the station: a folder that cannot be written, a
// full disk or a log file deleted while running is said once in the journal
// (and on the error output), the lines stay in memory, and the files are
// tried again later.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

class QTimer;

namespace spdlog::sinks {
class sink;
}

namespace station {

enum class LogLevel { Debug, Info, Warning, Error };

struct JournalEntry {
    QDateTime time;
    LogLevel level = LogLevel::Info;
    QString category;
    QString text;  // English
    QString shown; // the operator's words in the window's language; empty for a technical line
    int count = 1; // how often the line came in a row
    quint64 serial = 0;

    // What the journal window and the log file show: the operator's words,
    // then the English detail.
    QString Line() const;
};

// "debug", "info", "warning" or "error" in any letter case; nothing for another word.
std::optional<LogLevel> ParseLogLevel(std::string_view word);
const char* LogLevelName(LogLevel level);

struct JournalOptions {
    std::filesystem::path folder;            // where the log files go; empty: no files
    std::size_t fileBytes = 2 * 1024 * 1024; // one log file at most
    std::size_t files = 5;                   // rotated files kept beside the current one
    std::size_t kept = 5000;                 // lines kept in memory for the window
    int deliverMs = 100;                     // new lines reach the window at most this often
    int repeatReportMs = 1000;               // a run of repeated lines is reported at most this often
    int retryFilesMs = 30000;                // after a failure, the files are tried again this much later
    // Echo every line to the handler that was installed before (the error output).
    bool echo = true;
};

class Journal : public QObject {
    Q_OBJECT
public:
    explicit Journal(JournalOptions options, QObject* parent = nullptr);
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The one journal installed as Qt's message handler, or nullptr.
    static Journal* Installed();
    // Makes this journal Qt's message handler; the destructor puts the previous one back.
    void Install();

    // The least level kept; the station's categories log debug lines only from Debug on.
    void SetLevel(LogLevel level);
    LogLevel Level() const;

    // The per-user folder of the log files: "<local app data>/logs".
    static std::filesystem::path DefaultFolder();
    const std::filesystem::path& Folder() const { return options_.folder; }
    std::filesystem::path CurrentFile() const;
    // The log files are being written (false after a failure until a retry succeeds).
    bool FilesWritten() const;

    // The lines kept in memory, oldest first.
    QList<JournalEntry> Latest() const;
    // Hands the lines that came meanwhile to the window now (tests, close).
    void Deliver();

Q_SIGNALS:
    // New lines, oldest first, on the journal's thread.
    void entriesAdded(const QList<JournalEntry>& entries);
    // Lines shown before came again: their serial with the new count.
    void entriesRepeated(const QList<JournalEntry>& entries);

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void Take(QtMsgType type, const char* category, const QString& message);
    // All below under lock_.
    void Append(JournalEntry entry);
    // A line of the journal's own about its files: written without the
    // checks that produced it, and kept.
    void AppendOwn(JournalEntry entry);
    // Kept in memory and handed to the window with the next batch.
    void Keep(JournalEntry entry);
    void Write(const JournalEntry& entry);
    void ReportRepeats(const QDateTime& now);
    void OpenFiles(bool announce);
    void FilesFailed(const QString& why);
    void CheckFileStillThere();
    void Flush();

    JournalOptions options_;
    mutable std::mutex lock_;
    LogLevel level_ = LogLevel::Info;
    std::shared_ptr<spdlog::sinks::sink> file_;
    bool recovering_ = false;
    bool filesFailed_ = false;
    bool failureSaid_ = false;
    qint64 retryAt_ = 0;
    std::deque<JournalEntry> kept_;
    QList<JournalEntry> pending_;
    QList<JournalEntry> repeated_;
    quint64 serial_ = 0;
    bool deliveryDue_ = false;
    // The last line written and how often it came again since.
    JournalEntry last_;
    int repeats_ = 0;
    QDateTime repeatsSince_;
    QTimer* deliver_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    bool installed_ = false;
};

} // namespace station

Q_DECLARE_METATYPE(station::JournalEntry)
