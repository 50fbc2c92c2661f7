/*
 * Collects the log messages of the whole program in memory, in rotating files and in batches for
 * the window. Handler receives each Qt message on the thread that logged it and passes it to Take,
 * which filters it, counts it if it repeats the last line, or else writes and keeps it. Take also
 * arms a timer, and Deliver then emits the waiting lines on the journal's own thread. The shared
 * state is guarded by lock_, which the private helpers expect their caller to hold. When the files
 * fail, lines go on in memory and the files are tried again later.
 */
#include "station/journal.h"

#include "text/utf8.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <stdexcept>
#include <system_error>

using namespace Qt::StringLiterals;

namespace station {

namespace {

std::atomic<Journal*> installedJournal{nullptr};
// A line logged while the journal handles one (Qt warning about the journal
// itself) goes to the previous handler only, never round again.
thread_local bool inJournal = false;

constexpr const char* kFileName = "orvana_ruru.log";
constexpr const char* kOwnCategory = "orvana.app";
// Between an operator's words and the English detail in a logged message (OperatorLine).
constexpr char16_t kOperatorSeparator = u'\x1f';

// A fatal message has no level of its own and counts as Error; Handler also passes it on to the
// previous handler whatever the echo option says.
LogLevel LevelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Debug;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return LogLevel::Error;
    }
    return LogLevel::Info;
}

// Time, serial and count are left out, because they differ between two occurrences of the same
// line.
bool SameLine(const JournalEntry& a, const JournalEntry& b) {
    return a.level == b.level && a.category == b.category && a.text == b.text && a.shown == b.shown;
}

JournalEntry Entry(const QDateTime& time, LogLevel level, const QString& category, const QString& text) {
    JournalEntry entry;
    entry.time = time;
    entry.level = level;
    entry.category = category;
    entry.text = text;
    return entry;
}

// The level is padded to 8 characters, so "INFO" gets four spaces and "WARNING" one, and the
// categories start in the same column.
std::string FileLine(const JournalEntry& entry) {
    QString text = entry.Line();
    // A line of the file is one line of the journal; continuation lines are indented.
    text.replace(u'\n', u"\n    "_s);
    return (entry.time.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u" "_s +
            QString::fromLatin1(LogLevelName(entry.level)).toUpper().leftJustified(8) + entry.category +
            u": "_s + text)
        .toStdString();
}

} // namespace

QString JournalEntry::Line() const {
    return shown.isEmpty() ? text : shown + u" – "_s + text;
}

// Case and surrounding blanks do not matter: " Warning " gives Warning, while "warn" or an empty
// word gives nullopt. The words accepted are the ones LogLevelName returns.
std::optional<LogLevel> ParseLogLevel(std::string_view word) {
    const QString lower =
        QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())).trimmed().toLower();
    if (lower == u"debug"_s) {
        return LogLevel::Debug;
    }
    if (lower == u"info"_s) {
        return LogLevel::Info;
    }
    if (lower == u"warning"_s) {
        return LogLevel::Warning;
    }
    if (lower == u"error"_s) {
        return LogLevel::Error;
    }
    return std::nullopt;
}

const char* LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

Journal::Journal(JournalOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), deliver_(new QTimer(this)) {
    // Registered so that the signals can carry these types through queued connections to another
    // thread.
    qRegisterMetaType<JournalEntry>();
    qRegisterMetaType<QList<JournalEntry>>();
    deliver_->setSingleShot(true);
    deliver_->setInterval(options_.deliverMs);
    connect(deliver_, &QTimer::timeout, this, &Journal::Deliver);
    const std::lock_guard lock(lock_);
    // Without a folder the journal works in memory only: filesFailed_ is not set, so Write does
    // not try to open files either.
    if (!options_.folder.empty()) {
        OpenFiles(false);
    }
}

Journal::~Journal() {
    // The handler is put back before lock_ is taken and the members go. The pointer is cleared
    // only if it still names this journal, so one installed later stays in place.
    if (installed_) {
        qInstallMessageHandler(previous_);
        Journal* self = this;
        installedJournal.compare_exchange_strong(self, nullptr);
    }
    const std::lock_guard lock(lock_);
    // A run of repeats still being counted gets its summary now, since no later line or timer will
    // report it.
    ReportRepeats(QDateTime::currentDateTime());
    if (file_ != nullptr) {
        try {
            file_->flush();
        } catch (const std::exception&) {
            // Nothing left to tell: the program ends.
        }
    }
}

Journal* Journal::Installed() {
    return installedJournal.load();
}

void Journal::Install() {
    // The pointer is set before the handler, as Handler would find no journal for a message
    // arriving in between and drop it.
    installedJournal.store(this);
    installed_ = true;
    previous_ = qInstallMessageHandler(&Journal::Handler);
}

void Journal::SetLevel(LogLevel level) {
    {
        // Held only for the level itself: a message logged while Qt applies the rules below would
        // come back to Take, which needs this lock.
        const std::lock_guard lock(lock_);
        level_ = level;
    }
    // The station's categories are asked not to make lines the journal would drop.
    switch (level) {
    case LogLevel::Debug:
        QLoggingCategory::setFilterRules(u"orvana.*.debug=true"_s);
        break;
    case LogLevel::Info:
        // Each call replaces the rules set before, so the empty text takes back those of another
        // level, and Error below has to name both info and warning. Categories outside "orvana."
        // are held back by the level check in Take.
        QLoggingCategory::setFilterRules(QString());
        break;
    case LogLevel::Warning:
        QLoggingCategory::setFilterRules(u"orvana.*.info=false"_s);
        break;
    case LogLevel::Error:
        QLoggingCategory::setFilterRules(u"orvana.*.info=false\norvana.*.warning=false"_s);
        break;
    }
}

LogLevel Journal::Level() const {
    const std::lock_guard lock(lock_);
    return level_;
}

std::filesystem::path Journal::DefaultFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        return {};
    }
    // Goes through UTF-16 so that a user name with accents survives whatever the system's 8-bit
    // encoding is.
    return std::filesystem::path(base.toStdU16String()) / "logs";
}

// Takes no lock: OpenFiles, Flush and CheckFileStillThere call it with lock_ already held.
std::filesystem::path Journal::CurrentFile() const {
    return options_.folder.empty() ? std::filesystem::path() : options_.folder / kFileName;
}

bool Journal::FilesWritten() const {
    const std::lock_guard lock(lock_);
    return file_ != nullptr;
}

// A line may be in this copy and still wait in pending_, so it can come again with entriesAdded;
// its serial is the same in both.
QList<JournalEntry> Journal::Latest() const {
    const std::lock_guard lock(lock_);
    return QList<JournalEntry>(kept_.begin(), kept_.end());
}

void Journal::Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    Journal* journal = Installed();
    if (journal != nullptr && !inJournal) {
        inJournal = true;
        journal->Take(type, context.category, message);
        inJournal = false;
    }
    // inJournal is true here only for a message logged from within Take on this thread; it skipped
    // the block above and goes straight to the previous handler.
    if (journal == nullptr || journal->options_.echo || type == QtFatalMsg || inJournal) {
        const QtMessageHandler previous = journal != nullptr ? journal->previous_ : nullptr;
        if (previous != nullptr) {
            if (message.contains(kOperatorSeparator)) {
                previous(type, context, QString(message).replace(kOperatorSeparator, u" – "_s));
            } else {
                previous(type, context, message);
            }
        }
    }
}

void Journal::Take(QtMsgType type, const char* category, const QString& message) {
    const LogLevel level = LevelOf(type);
    const std::lock_guard lock(lock_);
    if (level < level_) {
        return;
    }
    JournalEntry entry = Entry(QDateTime::currentDateTime(), level,
                               category != nullptr ? QString::fromUtf8(category) : u"default"_s, message);
    // The part before the separator is for the operator, the part after it is the English detail.
    // A message without a separator stays whole in text, and shown stays empty.
    if (const auto at = message.indexOf(kOperatorSeparator); at >= 0) {
        entry.shown = message.left(at);
        entry.text = message.mid(at + 1);
    }
    if (!last_.category.isEmpty() && SameLine(entry, last_)) {
        // Counted, not written again: a flood of one problem stays one line a second.
        if (repeats_++ == 0) {
            repeatsSince_ = entry.time;
        }
    } else {
        // The summary of the finished run comes before the new line, and before last_ is
        // overwritten, because it describes last_.
        ReportRepeats(entry.time);
        // Numbered before it is copied to last_, so that ReportRepeats can find the same line in
        // kept_, pending_ and repeated_ by its serial.
        entry.serial = ++serial_;
        last_ = entry;
        Append(std::move(entry));
    }
    if (!deliveryDue_) {
        deliveryDue_ = true;
        // Take runs on whichever thread logged, but a QTimer must be started on its own; the
        // queued call moves the start there. deliveryDue_ keeps a burst of lines down to one such
        // call.
        QMetaObject::invokeMethod(
            this, [this] { deliver_->start(); }, Qt::QueuedConnection);
    }
}

// The count goes beside the line in memory and in the window; the log file,
// which cannot change a line written, notes it after the line.
void Journal::ReportRepeats(const QDateTime& now) {
    if (repeats_ <= 0) {
        return;
    }
    const JournalEntry summary =
        Entry(now, last_.level, last_.category,
              u"(the line above came %1 more times in %2 s)"_s.arg(repeats_).arg(
                  static_cast<double>(repeatsSince_.msecsTo(now)) / 1000.0, 0, 'f', 1));
    // The count is a running total: a run reported after 4 repeats and again after 3 more has
    // raised it by 7. Only the file gets the summary as a line.
    last_.count += repeats_;
    repeats_ = 0;
    Write(summary);
    // Among the last lines kept: looked for from the end.
    const auto kept = std::find_if(kept_.rbegin(), kept_.rend(),
                                   [this](const JournalEntry& e) { return e.serial == last_.serial; });
    if (kept != kept_.rend()) {
        kept->count = last_.count;
    }
    for (JournalEntry& waiting : pending_) {
        if (waiting.serial == last_.serial) {
            // Not yet in the window: it comes with its count.
            waiting.count = last_.count;
            return;
        }
    }
    // An older notice of the same line is replaced, so the window gets just the latest total.
    repeated_.removeIf([this](const JournalEntry& e) { return e.serial == last_.serial; });
    repeated_.push_back(last_);
}

void Journal::Append(JournalEntry entry) {
    // Written first, so that a notice about failing files is kept ahead of the line that met the
    // failure.
    Write(entry);
    Keep(std::move(entry));
}

// For the journal's own notes. It goes round Write, because Write calls Flush and
// CheckFileStillThere, which call this method, and the two would call each other in turn.
void Journal::AppendOwn(JournalEntry entry) {
    if (file_ != nullptr) {
        try {
            const std::string line = FileLine(entry);
            file_->log(spdlog::details::log_msg(spdlog::source_loc{}, "journal", spdlog::level::info, line));
        } catch (const std::exception&) {
            // The next ordinary line finds the files failing and says so.
        }
    }
    Keep(std::move(entry));
}

// kept_ is cut to the newest options_.kept lines, but pending_ is not, so a burst longer than that
// still reaches the window in full. Serial 0 marks a line not numbered by Take.
void Journal::Keep(JournalEntry entry) {
    if (entry.serial == 0) {
        entry.serial = ++serial_;
    }
    kept_.push_back(entry);
    while (kept_.size() > options_.kept) {
        kept_.pop_front();
    }
    pending_.push_back(std::move(entry));
}

void Journal::Write(const JournalEntry& entry) {
    if (file_ == nullptr) {
        // After a failure the files are left alone until retryAt_: with retryFilesMs at 10000, a
        // failure at second 5 means no new attempt before second 15.
        if (!filesFailed_ || QDateTime::currentMSecsSinceEpoch() < retryAt_) {
            return;
        }
        OpenFiles(true);
        if (file_ == nullptr) {
            return;
        }
    }
    CheckFileStillThere();
    // The check may have closed a deleted file and failed to open a new one.
    if (file_ == nullptr) {
        return;
    }
    const std::string line = FileLine(entry);
    try {
        const spdlog::details::log_msg message(spdlog::source_loc{}, "journal", spdlog::level::info, line);
        file_->log(message);
    } catch (const std::exception& e) {
        FilesFailed(QString::fromUtf8(e.what()));
        return;
    }
    if (entry.level >= LogLevel::Warning) {
        // A problem is on the disk before anything else can go wrong.
        Flush();
    }
}

void Journal::Flush() {
    if (file_ == nullptr) {
        return;
    }
    try {
        file_->flush();
    } catch (const std::exception& e) {
        FilesFailed(QString::fromUtf8(e.what()));
        return;
    }
    if (recovering_) {
        // Only a line that reached the disk shows that the files work again.
        recovering_ = false;
        failureSaid_ = false;
        AppendOwn(Entry(QDateTime::currentDateTime(), LogLevel::Info, QString::fromLatin1(kOwnCategory),
                        u"log files are written again to %1"_s.arg(
                            QString::fromStdU16String(CurrentFile().u16string()))));
    }
}

void Journal::OpenFiles(bool announce) {
    const std::filesystem::path file = CurrentFile();
    try {
        std::error_code ec;
        std::filesystem::create_directories(options_.folder, ec);
        // An existing folder is no error, so ec is tested and not the return value, which is false
        // in that case.
        if (ec) {
            throw std::runtime_error("cannot create the folder: " + ec.message());
        }
        // The _st sink has no lock of its own and relies on lock_. The last argument, false, goes
        // on with the existing file instead of rotating it at opening.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_st>(
            text::Utf8(file), options_.fileBytes, options_.files, false);
        // FileLine has already put in time, level and category, so the sink adds nothing but the
        // line end.
        sink->set_pattern("%v");
        file_ = sink;
        filesFailed_ = false;
        // Opening alone does not prove recovery: failureSaid_ stays set until Flush succeeds, so a
        // disk that opens files but refuses writes is not reported at every attempt.
        recovering_ = announce && failureSaid_;
    } catch (const std::exception& e) {
        FilesFailed(QString::fromUtf8(e.what()));
    }
}

void Journal::FilesFailed(const QString& why) {
    file_.reset();
    recovering_ = false;
    filesFailed_ = true;
    retryAt_ = QDateTime::currentMSecsSinceEpoch() + options_.retryFilesMs;
    if (failureSaid_) {
        return;
    }
    // Said once; the lines stay in memory and the files are tried again later.
    failureSaid_ = true;
    const QString text = u"log files cannot be written in %1 (%2); lines are kept in memory only"_s.arg(
        QString::fromStdU16String(options_.folder.u16string()), why);
    JournalEntry entry =
        Entry(QDateTime::currentDateTime(), LogLevel::Warning, QString::fromLatin1(kOwnCategory), text);
    Keep(std::move(entry));
    // Called directly, since a normal Qt warning would pass through Handler into Take while lock_
    // is held.
    if (previous_ != nullptr) {
        const QMessageLogContext context(nullptr, 0, nullptr, kOwnCategory);
        previous_(QtWarningMsg, context, text);
    }
}

// On most systems a log file deleted while open would swallow every later
// line; it is made again instead. Looked at before every line: lines are few
// (a flood of one line is counted, not written).
void Journal::CheckFileStillThere() {
    if (file_ == nullptr) {
        return;
    }
    std::error_code ec;
    // Only a clear "not there" counts; if the check itself fails, ec is set and the open file
    // stays in use.
    if (!std::filesystem::exists(CurrentFile(), ec) && !ec) {
        file_.reset();
        OpenFiles(false);
        if (file_ != nullptr) {
            AppendOwn(Entry(QDateTime::currentDateTime(), LogLevel::Warning,
                            QString::fromLatin1(kOwnCategory),
                            u"the log file was removed while the station ran; a new one was started"_s));
        }
    }
}

void Journal::Deliver() {
    QList<JournalEntry> batch;
    QList<JournalEntry> repeated;
    {
        const std::lock_guard lock(lock_);
        const QDateTime now = QDateTime::currentDateTime();
        if (repeats_ > 0 && repeatsSince_.msecsTo(now) >= options_.repeatReportMs) {
            ReportRepeats(now);
        }
        CheckFileStillThere();
        // Lines below Warning are flushed here at the latest. This comes before the swap, so a
        // failure notice made by it leaves with this batch.
        Flush();
        batch.swap(pending_);
        repeated.swap(repeated_);
        deliveryDue_ = repeats_ > 0;
        if (deliveryDue_) {
            // A run of repeats is reported even when nothing else comes.
            deliver_->start(std::max(options_.deliverMs, options_.repeatReportMs / 2));
        }
    }
    // Emitted after lock_ is released, so a directly connected slot may call Latest or log a
    // message itself.
    if (!batch.isEmpty()) {
        Q_EMIT entriesAdded(batch);
    }
    if (!repeated.isEmpty()) {
        Q_EMIT entriesRepeated(repeated);
    }
}

} // namespace station
