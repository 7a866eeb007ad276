#include "carconfigparam.h"

#include <settings/boundedread.h>

#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace CarConfigFile {

namespace {

const QString kIniArray = QStringLiteral("Array");
constexpr char Utf8ByteOrderMark[] = "\xef\xbb\xbf";

Result failure(const QString &error)
{
    Result result;
    result.ok = false;
    result.error = error;
    return result;
}

// Checks the document's shape in one linear pass before the XML reader
// runs: tags within MaxAttributes and MaxTagLength, elements nested at
// most MaxDepth deep, no document type declaration (so no entity can be
// declared, let alone expanded). Works on UTF-8 and the other
// ASCII-compatible encodings; UTF-16 and UTF-32 are converted first.
class ShapeCheck
{
public:
    explicit ShapeCheck(const QByteArray &bytes) : m_bytes(bytes) {}

    QString run()
    {
        const int size = m_bytes.size();
        int depth = 0;
        int i = 0;
        while (i < size) {
            const int open = m_bytes.indexOf('<', i);
            if (open < 0)
                break;
            if (startsAt(open, "<!--"))
                i = skipPast(open + 4, "-->");
            else if (startsAt(open, "<![CDATA["))
                i = skipPast(open + 9, "]]>");
            else if (startsAt(open, "<?"))
                i = skipPast(open + 2, "?>");
            else if (startsAt(open, "<!"))
                return QObject::tr("line %1: document type declarations are not accepted")
                    .arg(lineOf(open));
            else {
                int attributes = 0;
                char quote = 0;
                int end = open + 1;
                for (; end < size; ++end) {
                    const char c = m_bytes.at(end);
                    if (quote) {
                        if (c == quote)
                            quote = 0;
                    } else if (c == '"' || c == '\'') {
                        quote = c;
                    } else if (c == '=') {
                        ++attributes;
                    } else if (c == '>') {
                        break;
                    }
                    if (end - open > MaxTagLength)
                        return QObject::tr("line %1: a tag longer than %2 characters")
                            .arg(lineOf(open))
                            .arg(MaxTagLength);
                }
                if (attributes > MaxAttributes)
                    return QObject::tr("line %1: a tag with more than %2 attributes")
                        .arg(lineOf(open))
                        .arg(MaxAttributes);
                if (open + 1 < size && m_bytes.at(open + 1) == '/')
                    --depth;
                else if (end >= size || m_bytes.at(end - 1) != '/')
                    ++depth;
                if (depth > MaxDepth)
                    return QObject::tr("line %1: elements nested more than %2 deep")
                        .arg(lineOf(open))
                        .arg(MaxDepth);
                i = end + 1;
            }
        }
        return QString();
    }

private:
    bool startsAt(int pos, const char *text) const
    {
        const int length = int(qstrlen(text));
        return pos + length <= m_bytes.size()
            && qstrncmp(m_bytes.constData() + pos, text, uint(length)) == 0;
    }
    int skipPast(int from, const char *end) const
    {
        const int at = m_bytes.indexOf(end, from);
        return at < 0 ? m_bytes.size() : at + int(qstrlen(end));
    }
    int lineOf(int pos) const { return m_bytes.left(pos).count('\n') + 1; }

    const QByteArray &m_bytes;
};

// A variable element being read; entries are kept in the order their
// elements start, so a later variable of the same number replaces an
// earlier one even when it is nested inside it.
struct OpenVariable
{
    int index;
    int depth;
};

QString readError(const QString &path, const QString &reason)
{
    return QObject::tr("Cannot read %1: %2").arg(QFileInfo(path).fileName(), reason);
}

QString writeError(const QString &path, const QString &reason)
{
    return QObject::tr("Cannot write %1: %2").arg(QFileInfo(path).fileName(), reason);
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A section name as QSettings reads it: "\\" stands for "/", "%XX" for a
// byte and "%UXXXX" for a character.
QString unescapedSectionName(const QByteArray &raw)
{
    QByteArray bytes;
    QString name;
    auto flush = [&] {
        name += QString::fromUtf8(bytes);
        bytes.clear();
    };
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\') {
            bytes += '/';
            continue;
        }
        if (c == '%' && i + 5 < raw.size() && raw.at(i + 1) == 'U') {
            bool ok = false;
            const ushort unit = raw.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                flush();
                name += QChar(unit);
                i += 5;
                continue;
            }
        }
        if (c == '%' && i + 2 < raw.size()) {
            bool ok = false;
            const int byte = raw.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(byte);
                i += 2;
                continue;
            }
        }
        bytes += c;
    }
    flush();
    return name;
}

// The group a section header line opens (its first level), or a null text
// when the line opens none. "[General]" holds the keys outside any group.
QString groupOfHeader(const QByteArray &line)
{
    const QByteArray content = line.trimmed();
    if (!content.startsWith('['))
        return QString();
    const int close = content.indexOf(']');
    const QByteArray raw = content.mid(1, close < 0 ? -1 : close - 1).trimmed();
    if (raw.compare("general", Qt::CaseInsensitive) == 0)
        return QStringLiteral("");
    QString name = raw.compare("%general", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(raw.mid(1))
                                                                      : unescapedSectionName(raw);
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    const QString group = name.section(QLatin1Char('/'), 0, 0);
    // "[]" opens a section too, of the keys outside any group.
    return group.isNull() ? QStringLiteral("") : group;
}

// Whether a value line goes on in the next one: it ends in a backslash
// that no other backslash escapes.
bool continues(const QByteArray &line)
{
    QByteArray content = line;
    while (content.endsWith('\n') || content.endsWith('\r'))
        content.chop(1);
    int backslashes = 0;
    for (int i = content.size() - 1; i >= 0 && content.at(i) == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

bool isCarConfigGroup(const QString &group, const QSet<QString> &setGroups)
{
    if (group.isEmpty())
        return false;
    // The set's own, or an earlier set's parameter.
    return setGroups.contains(group) || isParameterGroup(group);
}

// The set as INI text, written by QSettings into a file of its own.
bool setAsIni(const CarConfigParamSet &params, QByteArray *text, QString *why)
{
    QTemporaryFile file;
    if (!file.open()) {
        *why = file.errorString();
        return false;
    }
    file.close();
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        for (const CarConfigParam &param : params) {
            settings.beginGroup(param.number);
            settings.setValue(QStringLiteral("currentIndex"), param.currentValue);
            settings.setValue(QStringLiteral("itemName"), param.itemName);
            settings.beginWriteArray(kIniArray, param.values.size());
            for (int i = 0; i < param.values.size(); ++i) {
                settings.setArrayIndex(i);
                settings.setValue(QStringLiteral("Value"), param.values.at(i));
                settings.setValue(QStringLiteral("Info"), param.infos.value(i));
            }
            settings.endArray();
            settings.endGroup();
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            *why = QObject::tr("no room for a working copy");
            return false;
        }
    }
    const FileContent written = readRegularFile(file.fileName(), -1);
    if (!written.ok()) {
        *why = written.error;
        return false;
    }
    *text = written.bytes;
    return true;
}

} // namespace

Format formatOf(const QString &path)
{
    if (path.endsWith(QLatin1String("ini")))
        return Format::Ini;
    if (path.endsWith(QLatin1String("xlsx")))
        return Format::Xlsx;
    if (path.endsWith(QLatin1String("vsysvar")))
        return Format::VsysVar;
    if (path.endsWith(QLatin1String("carconfig")))
        return Format::CarConfig;
    return Format::None;
}

quint32 keyOf(const QString &number)
{
    bool ok = false;
    const quint32 key = number.toUInt(&ok, 10);
    return ok ? key : 0;
}

bool isParameterGroup(const QString &group)
{
    if (group.isEmpty())
        return false;
    for (QChar c : group) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // A longer number would be no key of the set, and be read as 0.
    bool fits = false;
    group.toUInt(&fits, 10);
    return fits;
}

QString notIniText(const QByteArray &bytes)
{
    int line = 1;
    bool structured = false;
    bool otherText = false;
    // A Windows editor's byte-order mark is no part of the first line.
    const int start = bytes.startsWith(Utf8ByteOrderMark) ? int(qstrlen(Utf8ByteOrderMark)) : 0;
    int lineStart = start;
    for (int i = start; i <= bytes.size(); ++i) {
        const char c = i < bytes.size() ? bytes.at(i) : '\n';
        if (c == '\n' || c == '\r') {
            const QByteArray content = bytes.mid(lineStart, i - lineStart).trimmed();
            if (content.startsWith('[') || content.contains('='))
                structured = true;
            else if (!content.isEmpty() && !content.startsWith(';') && !content.startsWith('#'))
                otherText = true;
            if (c == '\n' || i + 1 >= bytes.size() || bytes.at(i + 1) != '\n')
                ++line;
            lineStart = i + 1;
            continue;
        }
        // Text has no control characters but its white space: a NUL or an
        // escape is a binary file (or UTF-16 text, which QSettings cannot
        // read either) that QSettings would read as a few odd keys.
        const uchar u = uchar(c);
        if (u < 0x20 && c != '\t' && c != '\v' && c != '\f') {
            return QObject::tr("it is no INI file: it holds binary data (byte 0x%1 on line %2)")
                .arg(u, 2, 16, QLatin1Char('0'))
                .arg(line);
        }
    }
    if (otherText && !structured)
        return QObject::tr("it is no INI file: none of its lines is a [group] or a key=value");
    return QString();
}

quint32 paramValue(const CarConfigParamSet &params, quint32 number)
{
    const auto it = params.constFind(number);
    if (it == params.constEnd() || !it->values.contains(it->currentValue))
        return 0;
    bool ok = false;
    const quint32 value = it->currentValue.toUInt(&ok, 10);
    return ok ? value : 0;
}

Result readXml(const QByteArray &document, const QString &valueAttribute)
{
    QByteArray bytes = document;
    QString decoded;
    // UTF-16 and UTF-32 files are checked and read as UTF-8 text.
    if (QTextCodec *codec = QTextCodec::codecForUtfText(document, nullptr)) {
        if (codec->mibEnum() != 106) {
            decoded = codec->toUnicode(document);
            if (decoded.startsWith(QChar(0xFEFF)))
                decoded.remove(0, 1);
            bytes = decoded.toUtf8();
        }
    }
    const QString shapeError = ShapeCheck(bytes).run();
    if (!shapeError.isEmpty())
        return failure(shapeError);

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    if (decoded.isNull())
        reader.addData(bytes);
    else
        reader.addData(decoded);

    QList<CarConfigParam> variables;
    QList<OpenVariable> open;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            return failure(QObject::tr("line %1: document type declarations are not accepted")
                               .arg(reader.lineNumber()));
        }
        if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty() && open.last().depth == depth)
                open.removeLast();
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("variable")) {
            const QString name = attributes.value(QLatin1String("name")).toString();
            if (!name.startsWith(QLatin1String("CC")) && !name.contains(QLatin1Char('_')))
                continue;
            const QString rest = name.mid(2);
            const int underscore = rest.indexOf(QLatin1Char('_'));
            CarConfigParam param;
            param.number = underscore < 0 ? rest : rest.left(underscore);
            param.itemName = underscore < 0 ? rest : rest.mid(underscore + 1);
            param.currentValue = attributes.value(valueAttribute).toString();
            open.append({int(variables.size()), depth});
            variables.append(param);
        } else if (reader.name() == QLatin1String("valuetableentry")) {
            const QString value = attributes.value(QLatin1String("value")).toString();
            const QString description = attributes.value(QLatin1String("description")).toString();
            for (const OpenVariable &variable : qAsConst(open)) {
                variables[variable.index].values.append(value);
                variables[variable.index].infos.append(description);
            }
        }
    }
    if (reader.hasError()) {
        return failure(QObject::tr("line %1: %2")
                           .arg(reader.lineNumber())
                           .arg(reader.errorString()));
    }
    Result result;
    for (const CarConfigParam &param : qAsConst(variables))
        result.params.insert(keyOf(param.number), param);
    return result;
}

Result readXmlFile(const QString &path, const QString &valueAttribute)
{
    const FileContent file = readRegularFile(path, MaxFileSize);
    if (!file.ok())
        return failure(file.error);
    Result result = readXml(file.bytes, valueAttribute);
    if (!result.ok)
        result.error = readError(path, result.error);
    return result;
}

Result readIni(const QString &path)
{
    // QSettings would open the path itself, without a look at what it is
    // and taking a failed read for an empty file: it reads a private copy
    // of what was read here.
    const FileContent file = readRegularFile(path, MaxFileSize);
    if (!file.ok())
        return failure(file.error);
    const QString notIni = notIniText(file.bytes);
    if (!notIni.isEmpty())
        return failure(readError(path, notIni));
    QTemporaryFile copy;
    if (!copy.open() || copy.write(file.bytes) != file.bytes.size() || !copy.flush())
        return failure(readError(path, QObject::tr("no room for a working copy (%1)").arg(copy.errorString())));
    copy.close();

    QSettings settings(copy.fileName(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (settings.status() != QSettings::NoError)
        return failure(readError(path, QObject::tr("not an INI file")));
    Result result;
    const QStringList groups = settings.childGroups();
    for (const QString &group : groups) {
        // The writer keeps such groups as they are: read as parameters they
        // would be shown, and written back empty in their place.
        if (!isParameterGroup(group))
            continue;
        CarConfigParam param;
        param.number = group;
        settings.beginGroup(group);
        param.itemName = settings.value(QStringLiteral("itemName")).toString();
        param.currentValue = settings.value(QStringLiteral("currentIndex")).toString();
        // The array's stated size is not trusted further than the elements
        // the file holds: a huge size alone must not make huge lists.
        settings.beginGroup(kIniArray);
        const int present = settings.childGroups().size();
        settings.endGroup();
        const int count = qMin(settings.beginReadArray(kIniArray), present);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            param.values.append(settings.value(QStringLiteral("Value")).toString());
            param.infos.append(settings.value(QStringLiteral("Info")).toString());
        }
        settings.endArray();
        settings.endGroup();
        result.params.insert(keyOf(param.number), param);
    }
    return result;
}

QByteArray mergeIni(const QByteArray &file, const QByteArray &setGroups,
                    const CarConfigParamSet &params)
{
    QSet<QString> names;
    for (const CarConfigParam &param : params)
        names.insert(param.number);

    // A Windows editor's byte-order mark belongs to the file, not to its
    // first line: read as part of that line it would hide the first group's
    // header, and the group would stay beside its new copy.
    const QByteArray byteOrderMark = file.startsWith(Utf8ByteOrderMark) ? QByteArray(Utf8ByteOrderMark)
                                                                          : QByteArray();
    const QByteArray existing = file.mid(byteOrderMark.size());
    QByteArray kept = byteOrderMark;
    kept.reserve(file.size());
    bool keeping = true;
    bool continued = false;
    bool keptContinues = false;
    int at = 0;
    // Lines end as QSettings ends them: at "\n", "\r\n" or a lone "\r".
    // The first ending of the lines kept is the file's; a file whose lines
    // all go (one of parameter groups only) keeps the ending of its first.
    QByteArray keptEnding;
    QByteArray firstEnding;
    while (at < existing.size()) {
        int end = at;
        while (end < existing.size() && existing.at(end) != '\n' && existing.at(end) != '\r')
            ++end;
        QByteArray ending;
        if (end < existing.size()) {
            const bool pair = existing.at(end) == '\r' && end + 1 < existing.size() && existing.at(end + 1) == '\n';
            ending = existing.mid(end, pair ? 2 : 1);
            end += ending.size();
        }
        const QByteArray line = existing.mid(at, end - at);
        at = end;
        if (firstEnding.isEmpty())
            firstEnding = ending;
        if (!continued) {
            const QString group = groupOfHeader(line);
            if (!group.isNull())
                keeping = !isCarConfigGroup(group, names);
        }
        continued = continues(line) && (continued || !line.trimmed().startsWith(';'));
        if (keeping) {
            kept += line;
            keptContinues = continued;
            if (keptEnding.isEmpty())
                keptEnding = ending;
        }
    }

    // The set's lines end as the file's do, whichever editor wrote it.
    const QByteArray lineEnd =
        !keptEnding.isEmpty() ? keptEnding : (!firstEnding.isEmpty() ? firstEnding : QByteArray("\n"));
    QByteArray added = setGroups;
    added.replace("\r\n", "\n");
    if (lineEnd != "\n")
        added.replace("\n", lineEnd);
    if (!added.isEmpty()) {
        if (kept.size() > byteOrderMark.size() && !kept.endsWith('\n') && !kept.endsWith('\r'))
            kept += lineEnd;
        // A last value that goes on in the next line would take the set's
        // first header for its own.
        // After a lone "\r" a "\n" would only make that line's end "\r\n".
        if (keptContinues)
            kept += kept.endsWith('\r') ? QByteArray("\r") : lineEnd;
    }
    return kept + added;
}

bool writeIni(const QString &path, const CarConfigParamSet &params, QString *error)
{
    // What the file holds now is read whole first: groups of other tools
    // that could not be read would be lost by the writing.
    QByteArray existing;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        const FileContent file = readRegularFile(path, MaxFileSize);
        if (!file.ok())
            return fail(error, writeError(path, file.error));
        existing = file.bytes;
        // Groups added to a file of another kind would spoil it.
        const QString notIni = notIniText(existing);
        if (!notIni.isEmpty())
            return fail(error, writeError(path, notIni));
    }
    QByteArray setGroups;
    QString why;
    if (!setAsIni(params, &setGroups, &why))
        return fail(error, writeError(path, why));
    const QByteArray merged = mergeIni(existing, setGroups, params);

    // Written whole or not at all: a failed write leaves the file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(merged) != merged.size() || !file.commit())
        return fail(error, writeError(path, file.errorString()));
    return true;
}

Result load(const QString &path)
{
    switch (formatOf(path)) {
    case Format::Ini:
        return readIni(path);
    case Format::VsysVar:
        return readXmlFile(path, QStringLiteral("startValue"));
    case Format::CarConfig:
        return readXmlFile(path, QStringLiteral("default"));
    case Format::Xlsx:
    case Format::None:
        break;
    }
    return Result();
}

} // namespace CarConfigFile
