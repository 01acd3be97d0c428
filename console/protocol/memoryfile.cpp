// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/memoryfile.h"

#include "protocol/inputrules.h"
#include "state/numeric.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringList>

namespace vesk {

namespace {

// Converts a MemorySnapshot to the text of a memory file and back. Writing puts out the version
// line and then one entry a line, with strings passing through quotedMemoryText(). Reading decodes
// the bytes, cuts them into lines, has splitWords() undo quotes and escapes, and hands the words
// to entry(), which checks the parameters and memories with the rules of inputrules.h and stores
// them. The first fault ends the read; entries that are required but absent are noticed only after
// the last line. The escapes written and those understood by splitWords() have to stay in step.
bool needsEscape(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

} // namespace

// Control characters must be escaped because the reader splits the file at line feeds before it
// looks at quotes: a raw one inside a text would tear its entry in two. It is written as \x0a
// instead.
QString quotedMemoryText(const QString &text)
{
    QString out(1, u'"');
    for (const QChar c : text) {
        // A bare quote would end the word in splitWords() and a bare backslash would start an
        // escape, so a"b is written as "a\"b".
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (needsEscape(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

namespace {

// Splits an entry line into words; a word in double quotes may hold blanks and escapes.
struct Words {
    // Quotes and escapes are already resolved here, so on and "on" give the same word.
    QStringList words;
    // Empty on success. When set, words holds just what came before the fault, so test this first.
    QString error;
};

Words splitWords(QStringView line)
{
    Words result;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == u' ' || line[i] == u'\t') {
            ++i;
            continue;
        }
        QString word;
        // A word that does not start with a quote runs to the next blank, and quotes or
        // backslashes within it are ordinary characters.
        if (line[i] != u'"') {
            while (i < line.size() && line[i] != u' ' && line[i] != u'\t')
                word += line[i++];
            result.words.append(word);
            continue;
        }
        ++i; // opening quote
        // Tells a closing quote from the line simply running out; a backslash as the last
        // character also leaves this false and is reported as a missing quote.
        bool closed = false;
        while (i < line.size()) {
            const QChar c = line[i++];
            if (c == u'"') {
                closed = true;
                break;
            }
            if (c != u'\\') {
                word += c;
                continue;
            }
            if (i >= line.size())
                break;
            const QChar next = line[i++];
            if (next == u'"' || next == u'\\') {
                word += next;
            } else if (next == u'x' && i + 2 <= line.size()) {
                bool ok = false;
                const uint code = line.mid(i, 2).toUInt(&ok, 16);
                if (!ok) {
                    result.error = QStringLiteral("bad escape \\x%1").arg(line.mid(i, 2));
                    return result;
                }
                // Two hex digits reach at most U+00FF, so the cast loses nothing; \x41 gives "A".
                word += QChar(char16_t(code));
                i += 2;
            } else {
                result.error =
                    QStringLiteral("bad escape \\%1 (use \\\", \\\\ or \\xHH)").arg(next);
                return result;
            }
        }
        if (!closed) {
            result.error = QStringLiteral("text without its closing quote");
            return result;
        }
        // Without this check "ab"cd would silently become two words.
        if (i < line.size() && line[i] != u' ' && line[i] != u'\t') {
            result.error = QStringLiteral("characters right after a closing quote");
            return result;
        }
        // An empty pair of quotes still adds a word, which keeps the word count right for a memory
        // with an empty text.
        result.words.append(word);
    }
    return result;
}

class Reader {
public:
    std::variant<MemorySnapshot, MemoryFileError> read(const QByteArray &content)
    {
        // A byte-order mark in front, as editors on Windows write one, is no part of the text;
        // any other is kept, so that it is refused where it stands.
        static const QByteArray byteOrderMark("\xEF\xBB\xBF");
        const QByteArray utf8 = content.startsWith(byteOrderMark) ? content.mid(3) : content;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder(utf8);
        // The round trip catches what the decoder does not flag: a sequence cut off by the end of
        // the file is held back as unfinished, with no error, and then is absent from the text.
        if (decoder.hasError() || text.toUtf8() != utf8)
            return MemoryFileError{0, QStringLiteral("the file is not UTF-8 text")};
        // Empty lines are kept in the list so that an index plus one is the line number in the
        // file.
        QStringList lines = text.split(u'\n');
        for (QString &line : lines)
            if (line.endsWith(u'\r'))
                line.chop(1);
        if (lines.isEmpty() || lines.first().trimmed() != QLatin1String(MemoryFileVersionLine))
            return MemoryFileError{1, QStringLiteral("the first line must be \"%1\"")
                                          .arg(QLatin1String(MemoryFileVersionLine))};
        for (int n = 1; n < lines.size(); ++n) {
            // A line left non-empty by trimming yields at least one word or an error, which
            // entry() relies on when it takes the first word.
            const QString line = lines[n].trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (QString error = entry(line); !error.isEmpty())
                return MemoryFileError{n + 1, error};
        }
        // These names must equal the keys entry() builds, including the number after "memory". An
        // absent speed keeps the snapshot's default of 20.
        for (const char *required :
             {"tone", "output-mode", "reverse", "memory 1", "memory 2", "memory 3", "memory 4"})
            if (!m_seen.contains(QLatin1String(required)))
                return MemoryFileError{
                    0, QStringLiteral("\"%1\" is missing").arg(QLatin1String(required))};
        return m_snapshot;
    }

private:
    // Takes one trimmed line and returns an empty string on success, else the error for that line.
    QString entry(const QString &line)
    {
        const Words split = splitWords(line);
        if (!split.error.isEmpty())
            return split.error;
        const QStringList &w = split.words;
        // The number is part of a memory's key, so "memory 1" and "memory 2" do not count as the
        // same entry appearing twice.
        const QString key = w.first() == u"memory" && w.size() > 1 ? w[0] + u' ' + w[1] : w[0];
        if (m_seen.contains(key))
            return QStringLiteral("\"%1\" appears twice").arg(key);
        m_seen.insert(key);
        if (w[0] == u"memory")
            return memory(w);
        // A value with blanks has to be quoted: model DA 10 makes three words and is refused.
        if (w.size() != 2)
            return QStringLiteral("\"%1\" takes one value").arg(w[0]);
        const QString &value = w[1];
        if (key == u"model")
            m_snapshot.model = value;
        else if (key == u"serial")
            m_snapshot.serial = value;
        else if (key == u"firmware")
            m_snapshot.firmware = value;
        else if (key == u"tone")
            return take(checkTone(value), m_snapshot.tone);
        else if (key == u"speed")
            return take(checkSpeed(value), m_snapshot.speed);
        else if (key == u"output-mode")
            return take(checkOutputMode(value), m_snapshot.outputMode);
        else if (key == u"reverse")
            return take(checkReverse(value), m_snapshot.reverse);
        else
            return QStringLiteral("unknown entry \"%1\"").arg(w[0]);
        return {};
    }

    QString memory(const QStringList &w)
    {
        // The six words are the keyword, the number, "repeat", the seconds, "text" and the text.
        // An unquoted text with blanks makes more and fails here.
        if (w.size() != 6 || w[2] != u"repeat" || w[4] != u"text")
            return QStringLiteral("a memory reads: memory N repeat SECONDS text \"TEXT\"");
        const auto slot = checkSlot(w[1]);
        if (!slot)
            return slot.error;
        // checkSlot() let only 1 to 4 through, so the index is 0 to 3.
        MemorySnapshot::Memory &memory = m_snapshot.memories[*slot - 1];
        if (QString error = take(checkHeldRepeat(w[3]), memory.repeat); !error.isEmpty())
            return error;
        return take(checkMessage(w[5]), memory.text);
    }

    // Stores the value and returns an empty string, or returns the error and leaves the target
    // untouched.
    template <typename T, typename V> static QString take(const Checked<T> &checked, V &target)
    {
        if (!checked)
            return checked.error;
        target = *checked;
        return {};
    }

    // Starts from the defaults and is filled entry by entry; read() hands it out only when no
    // fault was found.
    MemorySnapshot m_snapshot;
    QSet<QString> m_seen;
};

} // namespace

QString MemoryFileError::text() const
{
    return line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(message) : message;
}

// Expects values within the ranges the reader checks, since nothing is checked or corrected on the
// way out.
QByteArray writeMemoryFile(const MemorySnapshot &s)
{
    QString out = QLatin1String(MemoryFileVersionLine) + u'\n';
    out += QStringLiteral("model %1\n").arg(quotedMemoryText(s.model));
    out += QStringLiteral("serial %1\n").arg(quotedMemoryText(s.serial));
    out += QStringLiteral("firmware %1\n").arg(quotedMemoryText(s.firmware));
    out += QStringLiteral("tone %1\n").arg(numberText(s.tone));
    out += QStringLiteral("speed %1\n").arg(numberText(s.speed));
    out += QStringLiteral("output-mode %1\n").arg(s.outputMode);
    out += QStringLiteral("reverse %1\n").arg(s.reverse ? u"on" : u"off");
    // The text is filled in last because each chained arg() searches the string built so far: a
    // "%3" inside a text placed earlier would be taken for a placeholder.
    for (int i = 0; i < int(s.memories.size()); ++i)
        out += QStringLiteral("memory %1 repeat %2 text %3\n")
                   .arg(i + 1)
                   .arg(s.memories[i].repeat)
                   .arg(quotedMemoryText(s.memories[i].text));
    return out.toUtf8();
}

std::variant<MemorySnapshot, MemoryFileError> readMemoryFile(const QByteArray &content)
{
    // A fresh Reader for each call, as the entries seen and the snapshot stay in the object after
    // a read.
    return Reader().read(content);
}

} // namespace vesk
