// The text helpers every layer relies on. The JSON escaping and the UTF-8
// repair decide the bytes of every published document, the field split and
// the numbers decide how feed lines and database values are read.

#include "testmain.h"
#include "testpaths.h"
#include "text/codepage.h"
#include "text/fields.h"
#include "text/json.h"
#include "text/utf8.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::Bytes;
using testsupport::Std;

// Qt Test pairs a test slot with the slot of the same name plus _data: the _data slot fills a
// table, then the test slot runs once for each row and fetches the columns by name with QFETCH. A
// slot without such a partner runs once. Column names and types have to match between the two
// slots, or the fetch finds no data.
class TextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void utf8SequenceLength_data();
    void utf8SequenceLength();
    void isValidUtf8_data();
    void isValidUtf8();
    void validUtf8_data();
    void validUtf8();
    void jsonEscape_data();
    void jsonEscape();
    void jsonStringIsQuotedAndAppended();
    void jsonPlainLengthStopsAtEveryByteThatNeedsAttention();
    void splitFields_data();
    void splitFields();
    void parseDecimal_data();
    void parseDecimal();
    void trimBlanks_data();
    void trimBlanks();
    void paths_data();
    void paths();
    void pathsFromBytesThatAreNotUtf8_data();
    void pathsFromBytesThatAreNotUtf8();
    void fromWindows1250_data();
    void fromWindows1250();
    void fromWindows1250AgreesWithTheSystemDecoder();
};

// The expected length is that of the first character alone, 1 to 4 bytes. A length of 0 means that
// no valid character starts here, which covers the empty text as well as broken bytes. The rows
// stand on both sides of each limit of well-formed UTF-8, so a limit moved by one makes a row
// fail.
void TextTest::utf8SequenceLength_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("length");

    QTest::newRow("empty") << ""_ba << 0;
    QTest::newRow("ASCII") << "a"_ba << 1;
    // A zero byte is a character of one byte and does not end the text, so it must not give the 0
    // that stands for failure.
    QTest::newRow("zero byte") << QByteArray(1, '\0') << 1;
    // The text has six bytes, but ž alone takes two (C5 BE), and the rest must not add to the
    // result.
    QTest::newRow("only the first character counts") << "žluť"_ba << 2;
    // C2 80 is U+0080, the first code point that no longer fits in one byte. In the same way E0 A0
    // 80 below is U+0800 and F0 90 80 80 is U+10000.
    QTest::newRow("lowest two-byte") << "\xC2\x80"_ba << 2;
    QTest::newRow("lowest three-byte") << "\xE0\xA0\x80"_ba << 3;
    QTest::newRow("euro sign") << "€"_ba << 3;
    // ED 9F BF is U+D7FF and EE 80 80 is U+E000. The surrogates between them share the lead byte
    // ED with valid characters, so the lead alone cannot decide; the second byte has to be looked
    // at.
    QTest::newRow("last before the surrogates") << "\xED\x9F\xBF"_ba << 3;
    QTest::newRow("first after the surrogates") << "\xEE\x80\x80"_ba << 3;
    QTest::newRow("noncharacter U+FFFE") << "\xEF\xBF\xBE"_ba << 3;
    QTest::newRow("lowest four-byte") << "\xF0\x90\x80\x80"_ba << 4;
    QTest::newRow("highest code point") << "\xF4\x8F\xBF\xBF"_ba << 4;
    QTest::newRow("stray continuation 80") << "\x80"_ba << 0;
    QTest::newRow("stray continuation BF") << "\xBF\x80"_ba << 0;
    // Decoded without a check this would give 0 * 64 + 0x2F, the slash, which has a one-byte form.
    // Only the shortest form of a character counts as valid.
    QTest::newRow("overlong two-byte C0") << "\xC0\xAF"_ba << 0;
    QTest::newRow("overlong two-byte C1") << "\xC1\xBF"_ba << 0;
    QTest::newRow("overlong three-byte") << "\xE0\x80\xAF"_ba << 0;
    // E0 9F BF would be U+07FF, which fits in two bytes, so it lies just below the lowest valid
    // three-byte sequence E0 A0 80.
    QTest::newRow("overlong three-byte, highest") << "\xE0\x9F\xBF"_ba << 0;
    QTest::newRow("overlong four-byte") << "\xF0\x80\x80\xAF"_ba << 0;
    QTest::newRow("overlong four-byte, highest") << "\xF0\x8F\xBF\xBF"_ba << 0;
    QTest::newRow("lowest surrogate") << "\xED\xA0\x80"_ba << 0;
    QTest::newRow("highest surrogate") << "\xED\xBF\xBF"_ba << 0;
    // F4 90 80 80 would be 0x110000, one past the last code point. F4 is still a valid lead, so
    // again the second byte decides.
    QTest::newRow("just above U+10FFFF") << "\xF4\x90\x80\x80"_ba << 0;
    QTest::newRow("lead F5") << "\xF5\x80\x80\x80"_ba << 0;
    QTest::newRow("lead FF") << "\xFF"_ba << 0;
    // In the cut rows the lead byte promises more bytes than the text has. The length must come
    // out as 0 without reading past the end.
    QTest::newRow("two-byte cut at the end") << "\xC5"_ba << 0;
    QTest::newRow("three-byte cut at the end") << "\xE2\x82"_ba << 0;
    QTest::newRow("four-byte cut at the end") << "\xF0\x9F\x98"_ba << 0;
    QTest::newRow("two-byte with ASCII second") << "\xC5z"_ba << 0;
    QTest::newRow("three-byte with ASCII third") << "\xE2\x82z"_ba << 0;
    QTest::newRow("four-byte with ASCII fourth") << "\xF0\x9F\x98z"_ba << 0;
    // C5 is itself a lead byte and no continuation, so the sequence begun by E2 ends there as
    // broken, although C5 BE would be a valid character on its own.
    QTest::newRow("three-byte with a new lead inside") << "\xE2\xC5\xBE"_ba << 0;
}

void TextTest::utf8SequenceLength() {
    QFETCH(QByteArray, text);
    QFETCH(int, length);
    // QCOMPARE wants both sides in the same type, and the table carries the length as int.
    QCOMPARE(text::Utf8SequenceLength(Std(text)), static_cast<std::size_t>(length));
}

void TextTest::isValidUtf8_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << ""_ba << true;
    QTest::newRow("ASCII with control characters") << "a\tb\x01\x7f"_ba << true;
    // The _ba literal takes its length from the literal and not from a terminator, so all three
    // bytes reach the check.
    QTest::newRow("zero byte inside") << "a\0b"_ba << true;
    QTest::newRow("two, three and four bytes") << "č€\xF0\x9F\x98\x80"_ba << true;
    // A byte order mark is an ordinary character here, also at the start.
    QTest::newRow("byte order mark at the start") << "\xEF\xBB\xBF"
                                                     "abc"_ba
                                                  << true;
    QTest::newRow("noncharacter") << "a\xEF\xBF\xBF"_ba << true;
    // The first character is valid here. The check must go on to the end of the text and not stop
    // at the first good sequence.
    QTest::newRow("stray continuation after a character") << "é\x80"_ba << false;
    QTest::newRow("Latin-1 accent") << "Jir\xED"_ba << false;
    QTest::newRow("cut at the very end") << "abc\xE2\x82"_ba << false;
    QTest::newRow("surrogate") << "\xED\xA0\x80"_ba << false;
    QTest::newRow("overlong") << "\xC0\xAF"_ba << false;
    QTest::newRow("above U+10FFFF") << "\xF4\x90\x80\x80"_ba << false;
}

void TextTest::isValidUtf8() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // The repair changes a text only where it is broken. "Jir\xED" comes back as "Jir?", differs
    // from the input, and so has to be reported as invalid.
    QCOMPARE(text::IsValidUtf8(Std(text)), valid);
    // The check and the repair agree on every text.
    QCOMPARE(text::ValidUtf8(Std(text)) == Std(text), valid);
}

void TextTest::validUtf8_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("repaired");

    QTest::newRow("ASCII") << "abc"_ba
                           << "abc"_ba;
    QTest::newRow("ASCII name") << "Novak Jan"_ba
                                << "Novak Jan"_ba;
    QTest::newRow("accents") << "Dvořák Šimon"_ba
                             << "Dvořák Šimon"_ba;
    QTest::newRow("four-byte") << "ski \xF0\x9F\x8E\xBF"_ba
                               << "ski \xF0\x9F\x8E\xBF"_ba;
    QTest::newRow("two, three and four bytes") << "č€\xF0\x9F\x98\x80"_ba
                                               << "č€\xF0\x9F\x98\x80"_ba;
    QTest::newRow("highest code point") << "\xF4\x8F\xBF\xBF"_ba
                                        << "\xF4\x8F\xBF\xBF"_ba;
    QTest::newRow("control characters stay") << "a\tb\x01"_ba
                                             << "a\tb\x01"_ba;
    // F8 can never start a character, while E1 starts one of three bytes but is followed by 'k'.
    // Only the E1 is given up; the 'k' after it must survive.
    QTest::newRow("latin-1 bytes") << "Dvo\xF8\xE1k"_ba
                                   << "Dvo??k"_ba;
    QTest::newRow("Latin-1 accent") << "Jir\xED"_ba
                                    << "Jir?"_ba;
    QTest::newRow("lone continuation byte") << "a\x80z"_ba
                                            << "a?z"_ba;
    QTest::newRow("continuation run after a character") << "é\x80\x80"_ba
                                                        << "é??"_ba;
    QTest::newRow("cut sequence at end") << "ab\xC5"_ba
                                         << "ab?"_ba;
    QTest::newRow("truncated at the end") << "ab\xC4"_ba
                                          << "ab?"_ba;
    QTest::newRow("truncated three bytes") << "\xE2\x82z"_ba
                                           << "??z"_ba;
    QTest::newRow("truncated four bytes") << "\xF0\x9F\x98z"_ba
                                          << "???z"_ba;
    QTest::newRow("overlong slash") << "\xC0\xAF"_ba
                                    << "??"_ba;
    QTest::newRow("overlong C1") << "\xC1\xBF"_ba
                                 << "??"_ba;
    QTest::newRow("overlong three bytes") << "\xE0\x80\xAF"_ba
                                          << "???"_ba;
    QTest::newRow("overlong four bytes") << "\xF0\x8F\xBF\xBF"_ba
                                         << "????"_ba;
    QTest::newRow("surrogate") << "\xED\xA0\x80"_ba
                               << "???"_ba;
    QTest::newRow("above U+10FFFF") << "\xF4\x90\x80\x80"_ba
                                    << "????"_ba;
    QTest::newRow("bytes F5 to FF") << "\xF5\xFF"_ba
                                    << "??"_ba;
    // The first C5 expects a continuation and meets another lead. Just that one byte is replaced
    // and reading starts again at the next, so C5 BE is still found as ž. Skipping two bytes would
    // lose it.
    QTest::newRow("a valid character right after a broken one") << "\xC5\xC5\xBE"_ba
                                                                << "?ž"_ba;
}

void TextTest::validUtf8() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, repaired);
    QCOMPARE(Bytes(text::ValidUtf8(Std(text))), repaired);
}

// The raw literals R"(...)" show the expected text as it stands in the document, each backslash
// being a byte of the output.
void TextTest::jsonEscape_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("empty") << ""_ba
                           << ""_ba;
    QTest::newRow("plain") << "abc 123"_ba
                           << "abc 123"_ba;
    QTest::newRow("quote and backslash") << R"(a"b\c)"_ba
                                         << R"(a\"b\\c)"_ba;
    // JSON allows the slash to be escaped but does not ask for it, and the expected bytes fix the
    // unescaped form.
    QTest::newRow("slash stays") << "a/b"_ba
                                 << "a/b"_ba;
    QTest::newRow("named controls") << "\b\t\n\f\r"_ba
                                    << R"(\b\t\n\f\r)"_ba;
    QTest::newRow("zero byte") << "a\0b"_ba
                               << R"(a\u0000b)"_ba;
    QTest::newRow("other controls upper-case") << "\x01\x0b\x1a\x1f"_ba
                                               << R"(\u0001\u000B\u001A\u001F)"_ba;
    // JSON demands escapes just for the controls below 0x20. DEL is 0x7F and stays.
    QTest::newRow("DEL stays") << "\x7f"_ba
                               << "\x7f"_ba;
    QTest::newRow("accents stay") << "Šárka Dvořáková"_ba
                                  << "Šárka Dvořáková"_ba;
    QTest::newRow("four bytes stay") << "\xF0\x9F\x98\x80"_ba
                                     << "\xF0\x9F\x98\x80"_ba;
    // The literal is split because 'b' is a hexadecimal digit: written in one piece, \xfeb would
    // be read as a single escape. Other rows are split for the same reason.
    QTest::newRow("invalid bytes become ?") << "a\xff\xfe"
                                               "b"_ba
                                            << "a??b"_ba;
    // The groups have two, three and two broken bytes and give as many question marks. The '|'
    // between them shows that the repair does not eat the byte after a broken sequence.
    QTest::newRow("malformed sequences become one ? per byte") << "\xC0\xAF|\xED\xA0\x80|\xE2\x82"_ba
                                                               << "??|???|??"_ba;
    QTest::newRow("escapes beside characters and repairs") << "č\"\x80\n€\\"_ba
                                                           << R"(č\"?\n€\\)"_ba;
    // The quote stands at offset 20 of 22 bytes, past two full words of eight, so it is found in
    // the remainder that is shorter than a word.
    QTest::newRow("long plain stretch, then an escape") << "0123456789abcdefghij\"k"_ba
                                                        << R"(0123456789abcdefghij\"k)"_ba;
}

void TextTest::jsonEscape() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(Bytes(text::JsonEscape(Std(text))), escaped);
    // Plain means here that escaping changes nothing. Valid accented text therefore counts as
    // plain, although IsJsonPlainByte refuses each of its bytes from 0x80 up; broken UTF-8 does
    // not, because the repair changes it.
    QCOMPARE(text::IsJsonPlain(Std(text)), escaped == text);
    // The writer's form, into room made beforehand, gives the same bytes.
    std::string room(static_cast<std::size_t>(text.size()) * text::kJsonEscapeGrowth, '#');
    // The writer returns the position after its last byte and the length follows from the distance
    // to the start. For the empty text both are the same and the result is empty.
    const char* end = text::WriteJsonEscaped(room.data(), Std(text));
    QCOMPARE(QByteArray(room.data(), static_cast<qsizetype>(end - room.data())), escaped);
}

void TextTest::jsonStringIsQuotedAndAppended() {
    // The string starts with a bracket to show that the functions append and leave earlier content
    // alone. AppendJsonString puts quotes around its text, also around an empty one, while
    // AppendJsonEscaped adds the escaped bytes bare. The result is compared byte by byte and need
    // not be a complete JSON document.
    std::string out = "[";
    text::AppendJsonString(out, "a\"b");
    out += ',';
    text::AppendJsonEscaped(out, "\x01\xff");
    text::AppendJsonString(out, "");
    QCOMPARE(Bytes(out), R"(["a\"b",\u0001?"")"_ba);
}

// The plain stretch is measured eight bytes at a time; every byte value at
// every position of such a word must still end it exactly where it stands.
void TextTest::jsonPlainLengthStopsAtEveryByteThatNeedsAttention() {
    // Nineteen bytes are two words of eight and a remainder of three, so each value is tried at
    // every place in a word and also in the tail that fills none.
    constexpr std::size_t kSize = 19;
    for (int value = 0; value < 256; ++value) {
        const auto c = static_cast<char>(value);
        // A byte from 0x80 up is not plain and yet needs no escape: it has to go through the UTF-8
        // check first. NeedsJsonEscape and IsJsonPlainByte are therefore not opposites, and 0xE1
        // gets false from both. The limits are tested on the int, as char may be signed and would
        // turn such bytes negative.
        const bool plain = value >= 0x20 && value < 0x80 && c != '"' && c != '\\';
        QCOMPARE(text::NeedsJsonEscape(c), value < 0x20 || c == '"' || c == '\\');
        QCOMPARE(text::IsJsonPlainByte(c), plain);
        for (std::size_t at = 0; at < kSize; ++at) {
            std::string line(kSize, 'x');
            line[at] = c;
            // All other bytes are 'x', so nothing but the byte at `at` can end the stretch. A
            // quote at 9 must give 9, and a plain byte there must give the full 19.
            const std::size_t expected = plain ? kSize : at;
            // The loops make 256 * 19 = 4864 checks. The message is built just for a failing one
            // and names the value and the position, which a bare comparison of two lengths would
            // not tell.
            if (text::JsonPlainLength(line) != expected) {
                QFAIL(qPrintable(u"byte %1 at %2: %3 plain bytes, expected %4"_s.arg(value)
                                     .arg(at)
                                     .arg(text::JsonPlainLength(line))
                                     .arg(expected)));
            }
        }
    }
    QCOMPARE(text::JsonPlainLength(""), std::size_t{0});
}

// Empty items are dropped, and a separator between quotes does not split. The quotes themselves
// stay in the item, so taking them off is left to the caller.
void TextTest::splitFields_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArrayList>("items");

    QTest::newRow("sync line") << "SYNC;5"_ba << ';' << QByteArrayList{"SYNC", "5"};
    // Three items remain of eight possible ones. An item's index therefore says nothing about the
    // column it stood in.
    QTest::newRow("empty fields dropped") << ";;R;;7;900;"_ba << ';' << QByteArrayList{"R", "7", "900"};
    QTest::newRow("only separators") << ";;;"_ba << ';' << QByteArrayList{};
    QTest::newRow("empty text") << ""_ba << ';' << QByteArrayList{};
    QTest::newRow("blanks kept") << " a ; b\t"_ba << ';' << QByteArrayList{" a ", " b\t"};
    QTest::newRow("double quotes protect and stay")
        << R"(a;"b;c";d)"_ba << ';' << QByteArrayList{"a", R"("b;c")", "d"};
    // The doubled quote leaves the text still quoted, so the separator after it is protected, and
    // both quote characters stay in the item.
    QTest::newRow("doubled quote inside")
        << R"(a;"b"";c";d)"_ba << ';' << QByteArrayList{"a", R"("b"";c")", "d"};
    QTest::newRow("apostrophes") << "a;'b;c';d"_ba << ';' << QByteArrayList{"a", "'b;c'", "d"};
    QTest::newRow("doubled apostrophe") << "'it''s;x';y"_ba << ';' << QByteArrayList{"'it''s;x'", "y"};
    // Inside double quotes an apostrophe is an ordinary character. If it opened a quote of its
    // own, the separator before x would be protected as well and one item would come out instead
    // of two.
    QTest::newRow("other quote kind inside")
        << R"("it's;fine";x)"_ba << ';' << QByteArrayList{R"("it's;fine")", "x"};
    // A quote need not stand at the start of an item to protect what follows it.
    QTest::newRow("quote in mid item") << "ab'c;d'e;f"_ba << ';' << QByteArrayList{"ab'c;d'e", "f"};
    // Without a closing quote the protection lasts to the end of the text, and the rest comes back
    // as one item instead of being lost.
    QTest::newRow("unterminated quote") << R"(a;"b;c)"_ba << ';' << QByteArrayList{"a", R"("b;c)"};
    // Everything from the zero byte on is ignored, so c never becomes an item.
    QTest::newRow("zero byte ends the text") << "a;b\0;c"_ba << ';' << QByteArrayList{"a", "b"};
    // CR and LF split outside quotes whatever separator is asked for. Between the CR and the LF
    // lies an empty item, which is dropped like any other, so CRLF acts as one line end.
    QTest::newRow("CR and LF always separate")
        << "R;1\r\nF;2\r"_ba << ';' << QByteArrayList{"R", "1", "F", "2"};
    // Split at the line feed, a chunk gives whole lines without their CR, and the semicolons stay
    // for a second split.
    QTest::newRow("lines of a chunk") << "R;1;2\r\nSYNC;5\n\nF;3\n"_ba << '\n'
                                      << QByteArrayList{"R;1;2", "SYNC;5", "F;3"};
    QTest::newRow("line feed inside quotes") << "\"a\nb\";c\nd"_ba << '\n'
                                             << QByteArrayList{"\"a\nb\";c", "d"};
}

void TextTest::splitFields() {
    QFETCH(QByteArray, text);
    QFETCH(char, separator);
    QFETCH(QByteArrayList, items);
    QByteArrayList got;
    for (const auto& item : text::SplitFields(Std(text), separator)) {
        got << Bytes(item);
    }
    // The whole lists are compared, so a missing, additional or misplaced item fails the row.
    QCOMPARE(got, items);
}

// The whole text has to be the number: an optional minus and then digits, with nothing before,
// between or after. The 0 in the invalid rows is a filler that the test does not look at.
void TextTest::parseDecimal_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qlonglong>("value");

    QTest::newRow("seven") << "7"_ba << true << 7LL;
    QTest::newRow("leading zeros") << "007"_ba << true << 7LL;
    QTest::newRow("negative") << "-12"_ba << true << -12LL;
    QTest::newRow("minus zero") << "-0"_ba << true << 0LL;
    // These are the limits of a signed 64-bit number. The rows one step beyond them must be
    // refused and not wrap around or stop at the limit.
    QTest::newRow("largest") << "9223372036854775807"_ba << true << 9223372036854775807LL;
    // The value is written as a subtraction because the minus is no part of a literal, and
    // 9223372036854775808 alone does not fit long long.
    QTest::newRow("smallest") << "-9223372036854775808"_ba << true << (-9223372036854775807LL - 1);
    QTest::newRow("too large") << "9223372036854775808"_ba << false << 0LL;
    QTest::newRow("too small") << "-9223372036854775809"_ba << false << 0LL;
    QTest::newRow("empty") << ""_ba << false << 0LL;
    QTest::newRow("minus alone") << "-"_ba << false << 0LL;
    QTest::newRow("two minus signs") << "--7"_ba << false << 0LL;
    QTest::newRow("plus sign") << "+7"_ba << false << 0LL;
    QTest::newRow("leading blank") << " 7"_ba << false << 0LL;
    QTest::newRow("trailing blank") << "7 "_ba << false << 0LL;
    // The text has two bytes, and a parser that stopped at the zero byte would wrongly accept it
    // as 7.
    QTest::newRow("zero byte after the digits") << "7\0"_ba << false << 0LL;
    QTest::newRow("hexadecimal") << "0x1F"_ba << false << 0LL;
    QTest::newRow("dollar hexadecimal") << "$1F"_ba << false << 0LL;
    QTest::newRow("fraction") << "7.0"_ba << false << 0LL;
    QTest::newRow("exponent") << "1e3"_ba << false << 0LL;
    QTest::newRow("race time") << "1:05.3"_ba << false << 0LL;
    QTest::newRow("placeholder") << "&nbsp"_ba << false << 0LL;
}

void TextTest::parseDecimal() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(qlonglong, value);
    const std::optional<long long> parsed = text::ParseDecimal(Std(text));
    QCOMPARE(parsed.has_value(), valid);
    // An empty optional must not be dereferenced. The comparison above leaves the test when it
    // fails, so a value is surely there once `valid` is true.
    if (valid) {
        QCOMPARE(*parsed, value);
    }
}

// Bytes from 0x00 to 0x20 are taken off both ends, and what lies between the first and the last
// other byte stays as it is.
void TextTest::trimBlanks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");

    QTest::newRow("empty") << ""_ba
                           << ""_ba;
    QTest::newRow("nothing to trim") << "a b"_ba
                                     << "a b"_ba;
    QTest::newRow("blanks at both ends, inner kept") << "  a  b \t"_ba
                                                     << "a  b"_ba;
    QTest::newRow("every control character up to the blank") << "\0\x01\r\n\x1f a\x20\x1f\0"_ba
                                                             << "a"_ba;
    QTest::newRow("only blanks and controls") << " \t\r\n\0"_ba
                                              << ""_ba;
    QTest::newRow("DEL is not a blank") << "\x7f"
                                           "a\x7f"_ba
                                        << "\x7f"
                                           "a\x7f"_ba;
    // The no-break space is the pair C2 A0. Compared as signed char both bytes would be negative,
    // hence below the blank, and would be cut off; the row holds the comparison to unsigned
    // values.
    QTest::newRow("no-break space is not a blank") << "\xC2\xA0"
                                                      "a\xC2\xA0"_ba
                                                   << "\xC2\xA0"
                                                      "a\xC2\xA0"_ba;
    QTest::newRow("placeholder pair") << " &nbsp &nbsp "_ba
                                      << "&nbsp &nbsp"_ba;
}

void TextTest::trimBlanks() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    QCOMPARE(Bytes(text::TrimBlanks(Std(text))), trimmed);
}

void TextTest::paths_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("fileName");

    QTest::newRow("empty") << ""_ba
                           << ""_ba;
    QTest::newRow("file name") << "Online.scdb"_ba
                               << "Online.scdb"_ba;
    QTest::newRow("folder and file") << "Závody/Event012.scdb"_ba
                                     << "Event012.scdb"_ba;
    // '#', '?' and '%' are ordinary characters of a name here, so nothing may be decoded or cut
    // off at them.
    QTest::newRow("accents, blanks and URI characters") << "Běh na lyžích #2 ?%/Přihlášky €"_ba
                                                        << "Přihlášky €"_ba;
}

void TextTest::paths() {
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, fileName);
    const std::filesystem::path path = text::PathFromUtf8(Std(utf8));
    QCOMPARE(Bytes(text::Utf8(path)), utf8);
    QCOMPARE(Bytes(text::Utf8(path.filename())), fileName);
    // The round trip alone would not notice an error made the same way in both directions. The
    // standard library's own UTF-8 form of the path gives a second opinion.
    const std::u8string expected(utf8.begin(), utf8.end());
    QVERIFY(path.u8string() == expected);
}

// A folder name from a settings file in another encoding must never throw on
// its way to a path: the station has to go on and say the folder is missing.
void TextTest::pathsFromBytesThatAreNotUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("windows-1250 letter") << "C:\\Z\xE1vod"_ba;
    QTest::newRow("cut sequence at the end") << "Data\xC5"_ba;
    QTest::newRow("lone continuation byte") << "\x80/x"_ba;
    QTest::newRow("overlong slash") << "a\xC0\xAF"
                                       "b"_ba;
    QTest::newRow("surrogate") << "\xED\xA0\x80"_ba;
    QTest::newRow("bytes F5 to FF") << "\xF5\xFF"_ba;
}

void TextTest::pathsFromBytesThatAreNotUtf8() {
    QFETCH(QByteArray, bytes);
    std::filesystem::path path;
    std::string back;
    // Converting bytes to a path or back may throw on some platforms. The catch turns that into a
    // failure of this row, with the reason shown.
    try {
        path = text::PathFromUtf8(Std(bytes));
        back = text::Utf8(path);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
#ifdef _WIN32
    // A Windows path holds UTF-16 and cannot carry a byte that is not UTF-8, so the repaired name
    // is expected back: "C:\\Z\xE1vod" returns as "C:\\Z?vod".
    QCOMPARE(Bytes(back), Bytes(text::ValidUtf8(Std(bytes))));
#else
    QCOMPARE(Bytes(back), bytes); // the bytes name the file as they stand
#endif
}

void TextTest::fromWindows1250_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << ""_ba
                           << ""_ba;
    QTest::newRow("ASCII and control characters stay") << "C:\\Data\t=;#[x]\x01\x7f"_ba
                                                       << "C:\\Data\t=;#[x]\x01\x7f"_ba;
    QTest::newRow("folder with a Czech letter") << "C:\\Z\xE1vod"_ba
                                                << "C:\\Závod"_ba;
    QTest::newRow("small letters") << "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1"
                                      "belsk\xE9 \xF3"
                                      "dy"_ba
                                   << "Příliš žluťoučký kůň úpěl ďábelské ódy"_ba;
    QTest::newRow("capital letters") << "\x8A\x8D\x8E\xC8\xD8\xCC\xD2\xCF\xD9\xC1\xC9\xCD\xD3\xDA\xDD"_ba
                                     << "ŠŤŽČŘĚŇĎŮÁÉÍÓÚÝ"_ba;
    QTest::newRow("Polish, Slovak and Hungarian letters")
        << "\xA3\xB3\xA5\xB9\xBC\xBE\xC5\xE5\xD5\xF5\xDB\xFB"_ba
        << "ŁłĄąĽľĹĺŐőŰű"_ba;
    // One byte can grow to three: 0x80 is the euro sign, E2 82 AC in UTF-8. The output may be
    // three times as long as the input.
    QTest::newRow("three-byte characters") << "\x80\x84\x85\x96\x97\x99"_ba
                                           << "€„…–—™"_ba;
    QTest::newRow("first and last high byte") << "\x80\xFF"_ba
                                              << "€˙"_ba;
    QTest::newRow("no-break space") << "a\xA0"
                                       "b"_ba
                                    << "a\xC2\xA0"
                                       "b"_ba;
    // The code page has no character for these five bytes. Each becomes the code point of the same
    // number, 0x81 giving U+0081 or C2 81, so no byte is lost and the result is still valid UTF-8.
    QTest::newRow("unassigned bytes keep their number") << "\x81\x83\x88\x90\x98"_ba
                                                        << "\xC2\x81\xC2\x83\xC2\x88\xC2\x90\xC2\x98"_ba;
    // The converter does not guess the encoding: C3 A1 would be á in UTF-8, but each byte is
    // looked up on its own.
    QTest::newRow("UTF-8 bytes read as two characters") << "\xC3\xA1"_ba
                                                        << "Ăˇ"_ba;
}

void TextTest::fromWindows1250() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, utf8);
    QCOMPARE(Bytes(text::FromWindows1250(Std(bytes))), utf8);
}

// Every assigned byte against an independent table of the code page, so a
// slip in one entry of ours cannot hide.
void TextTest::fromWindows1250AgreesWithTheSystemDecoder() {
    QStringDecoder system("windows-1250");
    // Whether Qt knows this code page depends on its build. The skip leaves the method at once, so
    // the validity check below is not made then either.
    if (!system.isValid()) {
        QSKIP("this Qt has no windows-1250 decoder to compare with");
    }
    std::string all;
    // The counter is an int because a char could not pass 0xFF to end the loop. The string holds
    // all 256 bytes, the zero byte and the unassigned ones among them.
    for (int b = 0; b <= 0xFF; ++b) {
        all.push_back(static_cast<char>(b));
    }
    QVERIFY(text::IsValidUtf8(text::FromWindows1250(all)));

    // No character is assigned to these, so there is nothing to compare; the row "unassigned bytes
    // keep their number" fixes what they become.
    constexpr std::string_view kUnassigned = "\x81\x83\x88\x90\x98";
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = static_cast<char>(b);
        if (kUnassigned.find(byte) != std::string_view::npos) {
            continue;
        }
        // One byte is one character in this code page, so each can be decoded alone, and a
        // mismatch points at a single table entry.
        const QString expected = system.decode(QByteArray(1, byte));
        QCOMPARE(QString::fromStdString(text::FromWindows1250(std::string(1, byte))), expected);
    }
}

ORVANA_TEST_CLASS(TextTest)
#include "tst_text.moc"
