// The result list of the current heat and the finish rows of one finish line,
// computed in one forward pass over one statement.

#include "race/resultcolumns.h"
#include "text/fields.h"
#include "timingdb/connection.h"
#include "timingdb/racetime.h"
#include "timingdb/reader.h"
#include "timingdb/resultsql.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace timingdb {

using detail::Field;
using detail::Query;
using detail::QueryScope;
using race::kResultColumns;
using race::ResultColumnAt;
using race::ResultRow;
using text::kPlaceholder;

namespace {

// The texts of one row, column by column as race::kResultColumns has them.
using RowTexts = std::array<std::string_view, race::kResultRowLength>;

// The columns the pass works with by name.
constexpr std::size_t kRank = ResultColumnAt("RANK");
constexpr std::size_t kBib = ResultColumnAt("BIB");
constexpr std::size_t kCategory = ResultColumnAt("CAT");
constexpr std::size_t kFirstHeat = ResultColumnAt("HEAT1");
constexpr std::size_t kSecondHeat = ResultColumnAt("HEAT2");
constexpr std::size_t kTime = ResultColumnAt("TIME");
constexpr std::size_t kDiff = ResultColumnAt("DIFF");

// Equals no real category, so the first row always starts a category.
constexpr std::string_view kCategorySentinel = "10101010101010101019";
constexpr std::size_t kFinishRows = 10;
constexpr std::size_t kPageRows = 10;

// A working value read from a column. An integer keeps its number and is
// written out as decimal digits only when its text is needed; comparing it
// with a text compares those digits. NULL is the value's default text.
struct Number {
    std::string_view text; // the text, unless `integer`
    bool integer = false;
    std::int64_t value = 0;

    bool Is(std::string_view digits) const;
    // Status 1, 2 or 3: did not start, did not finish, disqualified.
    bool IsStatusCode() const { return integer ? value >= 1 && value <= 3 : Is("1") || Is("2") || Is("3"); }
    // The decimal digits of an integer, or the text.
    std::string_view Text(std::array<char, 24>& buffer) const;
};

std::string_view Number::Text(std::array<char, 24>& buffer) const {
    if (!integer) {
        return text;
    }
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())};
}

bool Number::Is(std::string_view digits) const {
    if (!integer) {
        return text == digits;
    }
    if (digits.empty() || !((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '-')) {
        return false; // no integer is written like that
    }
    if (digits.size() == 1) {
        return value == digits[0] - '0';
    }
    std::array<char, 24> buffer{};
    return Text(buffer) == digits;
}

std::int64_t ReadInt(const Number& number) {
    if (number.integer) {
        return number.value;
    }
    const std::optional<long long> value = text::ParseDecimal(number.text);
    if (!value) {
        throw detail::ReadFailure("not an integer");
    }
    return *value;
}

// `out` becomes FormatRaceTime(`hundredths`), reusing its storage.
void SetRaceTime(std::string& out, const Number& hundredths) {
    out.clear();
    if (!hundredths.integer) {
        detail::AppendRaceTime(out, hundredths.text);
    } else if (hundredths.value != 0) {
        detail::AppendRaceTime(out, hundredths.value);
    }
}

// The text of status 1 to 3; "DSQ/" carries the heat's detail value.
std::string_view SetStatusText(std::string& out, const Number& code, std::string_view detail) {
    if (code.Is("1")) {
        out = "DNS";
    } else if (code.Is("2")) {
        out = "DNF";
    } else {
        out = "DSQ/";
        out.append(detail);
    }
    return out;
}

// A value of a row: absent where the pass has the placeholder. The bytes are
// kept as read: the writer makes them valid UTF-8 as it escapes them, so a
// repair here would only be done twice.
void SetValue(race::Value& value, std::string_view text) {
    if (text == kPlaceholder) {
        value.reset();
    } else if (value) {
        value->assign(text);
    } else {
        value.emplace(text);
    }
}

// Byte equality that settles most unequal texts without a call.
bool SameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a == b));
}

// The start numbers of the finish pairs. Each row is compared with all of
// them; numbers of up to eight bytes are compared as one integer.
class FinishNumbers {
public:
    explicit FinishNumbers(std::vector<std::string_view> numbers) : numbers_(std::move(numbers)) {
        for (std::string_view number : numbers_) {
            keys_.push_back(Pack(number));
            filter_ |= FilterBit(keys_.back());
        }
    }

    // Calls `found(k)` for every pair k whose start number equals `bib`.
    template <typename Found> void ForEachMatch(std::string_view bib, Found&& found) const {
        const Key key = Pack(bib);
        if ((filter_ & FilterBit(key)) == 0) {
            return; // no pair has this start number: most rows end here
        }
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            if (keys_[k].size == key.size && keys_[k].bytes == key.bytes &&
                (key.size <= 8 || numbers_[k] == bib)) {
                found(k);
            }
        }
    }

private:
    struct Key {
        std::size_t size;
        std::uint64_t bytes; // the first eight bytes, zero-filled
    };

    static Key Pack(std::string_view text) {
        Key key{text.size(), 0};
        if (!text.empty()) {
            std::memcpy(&key.bytes, text.data(), std::min<std::size_t>(text.size(), sizeof key.bytes));
        }
        return key;
    }

    // One of 64 bits for a key; equal keys have the same bit.
    static std::uint64_t FilterBit(const Key& key) {
        constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
        return std::uint64_t{1} << (((key.bytes ^ key.size) * kSpread) >> 58U);
    }

    std::vector<std::string_view> numbers_;
    std::vector<Key> keys_;
    std::uint64_t filter_ = 0; // the bits of every pair's key
};

// The rows of a list filled anew. The rows it already holds are written over,
// so that their texts keep their room from one finish to the next; rows
// beyond them are added, and those left over are removed at the end.
class RowFiller {
public:
    explicit RowFiller(std::vector<ResultRow>& rows) : rows_(rows) {}
    ~RowFiller() { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(used_), rows_.end()); }
    RowFiller(const RowFiller&) = delete;
    RowFiller& operator=(const RowFiller&) = delete;

    // The next row; every value of it is set by the caller.
    ResultRow& Next() {
        if (used_ < rows_.size()) {
            return rows_[used_++];
        }
        ++used_;
        return rows_.emplace_back();
    }
    std::size_t Count() const { return used_; }
    ResultRow& operator[](std::size_t index) { return rows_[index]; }

    // A blank row: no competitor, but maybe the start number of a finish pair.
    void AddBlank(std::string_view startNumber = kPlaceholder) { SetBlank(Next(), startNumber); }
    void AddBlanks(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            AddBlank();
        }
    }
    static void SetBlank(ResultRow& row, std::string_view startNumber) {
        row = ResultRow{};
        row.blank = true;
        SetValue(row.startNumber, startNumber);
    }

private:
    std::vector<ResultRow>& rows_;
    std::size_t used_ = 0;
};

// Columns of the result statement, resolved once per statement: the row's
// columns that the statement reads (race::kResultColumns), and the values
// the pass works with. BIB2, STATUS2, SECTIME and C_DATA2 are the literal
// "&nbsp" in the first heat, where RUNTIME is the same expression as
// C_TIME_ALL: those values are known without reading them.
struct Columns {
    Columns(const Query& query, bool secondHeat)
        : statusAll(query.Column("C_STATUS_ALL")), timeAll(query.Column("C_TIME_ALL")),
          data1All(query.Column("C_DATA1_ALL")), runtime(secondHeat ? query.Column("RUNTIME") : -1),
          bib2(secondHeat ? query.Column("BIB2") : -1), status2(secondHeat ? query.Column("STATUS2") : -1),
          sectime(secondHeat ? query.Column("SECTIME") : -1),
          data2(secondHeat ? query.Column("C_DATA2") : -1) {
        for (std::size_t at = 0; at < kResultColumns.size(); ++at) {
            const race::ResultColumn& column = kResultColumns[at];
            if (!(secondHeat ? column.secondHeatSql : column.firstHeatSql).empty()) {
                read[readCount++] = {at, query.Column(column.name)};
            }
        }
    }

    // The row's columns read as they stand: the position in the row and the
    // statement's column.
    struct Read {
        std::size_t at = 0;
        int column = -1;
    };
    std::array<Read, race::kResultRowLength> read{};
    std::size_t readCount = 0;
    int statusAll, timeAll, data1All;
    int runtime, bib2, status2, sectime, data2; // second heat only
};

// One pass over the rows of the result statement.
class ResultPass {
public:
    ResultPass(Query& query, bool secondHeat, FinishNumbers finishNumbers, RowFiller& resultRows,
               RowFiller& finishRows)
        : query_(query), columns_(query, secondHeat), secondHeat_(secondHeat),
          finishNumbers_(std::move(finishNumbers)), resultRows_(resultRows), finishRows_(finishRows) {}

    // Throws ReadFailure (or std::invalid_argument from FormatRaceTime) when a
    // row cannot be read; the rows appended until then stay.
    void Run() {
        for (; !query_.Eof(); query_.Next()) {
            Row();
        }
        const std::size_t count = resultRows_.Count();
        if (count % kPageRows != 0 || lastBib2Empty_) {
            resultRows_.AddBlanks(kPageRows - count % kPageRows);
        }
    }

private:
    std::string_view Text(int column, std::string_view fallback) {
        const Field field = query_.Get(column);
        return field.null ? fallback : field.text;
    }

    Number NumberValue(int column, std::string_view fallback) {
        const Field field = query_.GetNumber(column);
        if (field.null) {
            return {fallback};
        }
        return {field.text, field.integer, field.number};
    }

    void Row() {
        // Working values: the column's value, or its default when NULL. The
        // row's own columns are `texts`: those read as they stand, and those
        // the pass makes (rank, heat times, time, gap), which start as the
        // placeholder.
        RowTexts texts;
        texts.fill(kPlaceholder);
        for (std::size_t i = 0; i < columns_.readCount; ++i) {
            texts[columns_.read[i].at] = Text(columns_.read[i].column, kPlaceholder);
        }
        std::string_view& rank = texts[kRank];
        std::string_view& time = texts[kTime];
        std::string_view& diff = texts[kDiff];
        std::string_view& firstHeat = texts[kFirstHeat];
        std::string_view& secondHeat = texts[kSecondHeat];
        const std::string_view bib = texts[kBib];
        const std::string_view cat = texts[kCategory];
        const Number statusAll = NumberValue(columns_.statusAll, kPlaceholder);
        const Number timeAll = NumberValue(columns_.timeAll, "0");
        const Number runtime = secondHeat_ ? NumberValue(columns_.runtime, "0") : timeAll;
        const Number bib2 = secondHeat_ ? NumberValue(columns_.bib2, {}) : Number{kPlaceholder};
        const Number status2 = secondHeat_ ? NumberValue(columns_.status2, {}) : Number{kPlaceholder};
        const Number sectime = secondHeat_ ? NumberValue(columns_.sectime, "0") : Number{kPlaceholder};
        // The detail values C_DATA1_ALL ("&nbsp" when NULL) and C_DATA2 ("" when
        // NULL) only show with status 3; they are read when needed.
        std::string_view status2Text = kPlaceholder;
        const bool hasFirstHeat = bib2.integer || !bib2.text.empty();
        lastBib2Empty_ = !hasFirstHeat;

        if (secondHeat_) {
            if (!runtime.Is("0")) {
                SetRaceTime(firstHeatBuffer_, runtime);
                firstHeat = firstHeatBuffer_;
            }
            if (status2.Is("0")) {
                SetRaceTime(secondHeatBuffer_, sectime);
                secondHeat = secondHeatBuffer_;
            } else if (status2.IsStatusCode()) {
                status2Text = SetStatusText(status2TextBuffer_, status2,
                                            status2.Is("3") ? Text(columns_.data2, {}) : std::string_view());
                secondHeat = status2Text;
                time = status2Text;
            }
        }

        if (hasFirstHeat) {
            if (!SameBytes(cat, previousCategory_)) {
                rankCounter_ = 0;
                previousCategory_.assign(cat);
                tieCount_ = 1;
                lastTime_ = 0;
                leaderTime_ = ReadInt(timeAll);
                const std::size_t count = resultRows_.Count();
                if (count % kPageRows != 0) {
                    resultRows_.AddBlanks(kPageRows - count % kPageRows);
                }
            }
            if (statusAll.Is("0") && (status2.Is("0") || status2.Is(kPlaceholder))) {
                const std::int64_t t = ReadInt(timeAll);
                if (t > lastTime_) {
                    rankCounter_ += tieCount_;
                    tieCount_ = 1;
                    lastTime_ = t;
                } else {
                    ++tieCount_;
                }
                const auto written =
                    std::to_chars(rankBuffer_.data(), rankBuffer_.data() + rankBuffer_.size(), rankCounter_);
                rank = {rankBuffer_.data(), static_cast<std::size_t>(written.ptr - rankBuffer_.data())};
                SetRaceTime(timeBuffer_, timeAll);
                time = timeBuffer_;
                if (!secondHeat_) {
                    firstHeat = time; // RUNTIME is C_TIME_ALL here
                    secondHeat = sectime.text;
                }
                // In the second heat the first-heat column already holds the
                // formatted first-heat time, or "&nbsp" when that time is 0.
                const std::int64_t gap = t - leaderTime_;
                if (gap > 0) {
                    diffBuffer_.clear();
                    diffBuffer_.push_back('+');
                    detail::AppendRaceTime(diffBuffer_, gap);
                    diff = diffBuffer_;
                }
            } else if (statusAll.IsStatusCode()) {
                time = SetStatusText(statusTextBuffer_, statusAll,
                                     statusAll.Is("3") ? Text(columns_.data1All, kPlaceholder)
                                                       : std::string_view());
                firstHeat = time;
                if (!secondHeat_) {
                    secondHeat = sectime.text;
                }
            }
        }

        if (leaderPending_) {
            leaderPending_ = false;
            if (diff != kPlaceholder && cat == leaderCategory_) {
                std::string margin(diff);
                std::replace(margin.begin(), margin.end(), '+', '-');
                for (std::size_t index : pendingLeaderRows_) {
                    finishRows_[index].leaderMargin = margin;
                }
            }
            pendingLeaderRows_.clear();
        }

        finishNumbers_.ForEachMatch(bib, [&](std::size_t k) {
            if (diff == kPlaceholder && rankCounter_ == 1) {
                leaderPending_ = true;
                leaderCategory_.assign(cat);
                pendingLeaderRows_.push_back(k);
            }
            if (timeAll.Is("0")) {
                // No total (no first-heat record): the finish row shows the
                // second-heat time or status.
                if (!sectime.Is("0") && !sectime.Is(kPlaceholder)) {
                    SetRaceTime(sectimeBuffer_, sectime);
                    time = sectimeBuffer_;
                    secondHeat = time;
                } else if (sectime.Is("0")) {
                    secondHeat = status2Text;
                }
            }
            if (rank == "0") {
                rank = kPlaceholder;
            }
            std::string_view finishRank = rank;
            if (statusAll.IsStatusCode() || status2.IsStatusCode()) {
                finishRank = time;
                if (status2.IsStatusCode() && statusAll.Is(kPlaceholder) && runtime.Is("0")) {
                    finishRank = kPlaceholder;
                }
            }
            RowTexts finish = texts;
            finish[kRank] = finishRank;
            FillRow(finishRows_[k], finish);
        });

        if (hasFirstHeat) {
            // Filled where it stays: a row is a few hundred bytes, not worth a move.
            FillRow(resultRows_.Next(), texts);
        }
    }

    // Every value of `row` from its column's text (the placeholder: absent).
    static void FillRow(ResultRow& row, const RowTexts& texts) {
        row.blank = false;
        for (std::size_t i = 0; i < kResultColumns.size(); ++i) {
            if (race::Value ResultRow::*value = kResultColumns[i].value) {
                SetValue(row.*value, texts[i]);
            }
        }
        row.leaderMargin.reset();
    }

    Query& query_;
    const Columns columns_;
    const bool secondHeat_;
    const FinishNumbers finishNumbers_;
    RowFiller& resultRows_;
    RowFiller& finishRows_;

    // Running values of the pass.
    std::string previousCategory_{kCategorySentinel};
    std::int64_t rankCounter_ = 0;
    std::int64_t tieCount_ = 1;
    std::int64_t lastTime_ = 0;
    std::int64_t leaderTime_ = 0;
    std::string leaderCategory_{kCategorySentinel};
    bool leaderPending_ = false;
    std::vector<std::size_t> pendingLeaderRows_;
    bool lastBib2Empty_ = true;

    // Storage of the texts computed for the current row; reused from row to
    // row so that a row costs no allocation beyond its own text.
    std::array<char, 24> rankBuffer_{};
    std::string timeBuffer_;
    std::string diffBuffer_;
    std::string firstHeatBuffer_;
    std::string secondHeatBuffer_;
    std::string status2TextBuffer_;
    std::string statusTextBuffer_;
    std::string sectimeBuffer_;
};

} // namespace

orvana::Status Reader::GetResultList(const std::string& currentHeat,
                                     const std::vector<std::string>& finishFields, race::ResultList& list) {
    using orvana::Status;
    const std::size_t pairs = finishFields.empty() ? 0 : std::min(kFinishRows, (finishFields.size() - 1) / 2);
    if (!event_) {
        return Status::Failure("the event database is not open");
    }
    bool secondHeat = false;
    if (currentHeat != "1") {
        const std::optional<long long> heat = text::ParseDecimal(currentHeat);
        if (!heat) {
            list = {};
            return Status::LeftOut("heat \"" + currentHeat + "\" is not a number");
        }
        if (*heat != 2) {
            return Status::Failure("heat " + currentHeat + " has no result list");
        }
        secondHeat = true;
    }

    std::string reason;
    Query* ready = Ready(event_.get(), "event", reason);
    if (ready == nullptr) {
        return Status::Failure(std::move(reason));
    }
    // A failure above leaves the list as it was, as every operation leaves
    // its outputs; from here on every way out leaves it holding what this
    // call filled in, and nothing of an earlier list.
    RowFiller resultRows(list.results);
    RowFiller finishRows(list.finishes);
    Query& query = *ready;
    QueryScope scope(query);
    if (!query.Open(detail::ResultStatement(secondHeat))) {
        // Nothing to publish; the caller goes on as after an empty list.
        return Status::LeftOut(event_->Names() + ": " + query.Error());
    }

    std::vector<std::string_view> finishNumbers;
    finishNumbers.reserve(pairs);
    for (std::size_t k = 0; k < kFinishRows; ++k) {
        if (k < pairs) {
            const std::string& number = finishFields[2 * k + 1];
            finishNumbers.emplace_back(number);
            finishRows.AddBlank(number);
        } else {
            finishRows.AddBlank();
        }
    }

    // A row is a few hundred bytes: growing the list row by row would copy
    // it many times over. The field rarely changes between two finishes, so
    // the last list's length is room enough.
    list.results.reserve(lastResultRows_ + kPageRows);
    try {
        ResultPass pass(query, secondHeat, FinishNumbers(std::move(finishNumbers)), resultRows, finishRows);
        pass.Run();
    } catch (const std::exception& e) {
        // A row that cannot be read ends the pass; the rows so far stay and the
        // list is not filled up to its page.
        reason = event_->Names() + ": " + e.what();
    }
    lastResultRows_ = resultRows.Count();
    return Status::LeftOut(std::move(reason));
}

} // namespace timingdb
