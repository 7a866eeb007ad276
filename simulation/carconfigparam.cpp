#include "carconfigparam.h"

#include <settings/boundedread.h>

#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace CarConfigFile {

namespace {

const QString kIniArray = QStringLiteral("Array");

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

bool writeIni(const QString &path, const CarConfigParamSet &params)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (!settings.isWritable())
        return false;
    // The file holds the set and nothing else: groups of an earlier set
    // would come back as parameters when the file is loaded.
    settings.clear();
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
    return settings.status() == QSettings::NoError;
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
