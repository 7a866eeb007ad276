#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// One car configuration parameter: a small number chosen from a table of
// allowed values, each with a description.
struct CarConfigParam
{
    QString number;   // decimal, also the set's key
    QString itemName;
    QStringList values; // allowed values, decimal texts, in file order
    QStringList infos;  // one description per value
    QString currentValue;
};

// By parameter number, ascending.
using CarConfigParamSet = QMap<quint32, CarConfigParam>;

// The car configuration files: ".vsysvar" and ".carconfig" XML, read only,
// and the INI file the chosen values are written to. Every reader refuses
// what it cannot read whole and then gives an empty set: a half-read file
// would send a configuration the user never chose.
namespace CarConfigFile {

// Far beyond a real vehicle's 1008 parameters with their value tables
// (about 2 MB); a larger file is refused before it is parsed.
constexpr qint64 MaxFileSize = 32 * 1024 * 1024;
// Bounds on the XML's shape, checked on the raw bytes before the XML
// reader sees them: the reader checks a tag's attributes for duplicates in
// time growing with the square of their count and keeps one entry per open
// element; a car configuration file has a handful of attributes per tag and
// a nesting depth under ten.
constexpr int MaxAttributes = 256;
constexpr int MaxTagLength = 64 * 1024;
constexpr int MaxDepth = 256;

enum class Format { None, Ini, Xlsx, VsysVar, CarConfig };

struct Result
{
    CarConfigParamSet params;
    bool ok = true;  // false: the file could not be read whole
    QString error;   // why, for the user
};

// By how the file name ends, case-sensitive, "ini" first.
Format formatOf(const QString &path);

// The set's key: the number text as a decimal unsigned integer, 0 when it
// is not one.
quint32 keyOf(const QString &number);

// Whether an INI group holds a parameter: its name is the parameter's
// number, decimal digits that fit 32 bits. Other groups (another tool's
// settings in a shared file) are no parameters: they are neither read into
// the set nor replaced when it is written.
bool isParameterGroup(const QString &group);

// Why bytes are no INI text, empty when they are: binary data, or lines of
// which none is a [group] header or a key=value.
QString notIniText(const QByteArray &bytes);

// The value of a parameter when its chosen value is one of its values and
// a decimal number; otherwise 0.
quint32 paramValue(const CarConfigParamSet &params, quint32 number);

// XML of either kind; valueAttribute is "startValue" or "default".
Result readXml(const QByteArray &document, const QString &valueAttribute);
Result readXmlFile(const QString &path, const QString &valueAttribute);

// One group per parameter, through QSettings in UTF-8; groups that are no
// parameters are left out. A file that is no INI text is refused.
Result readIni(const QString &path);
// Writes the set into the INI file: its groups replace the set's groups of
// the file (those of the set's numbers and those named by a number, an
// earlier set's), and every other group stays as the file holds it, so a
// settings file that other tools share keeps theirs. False when the file
// cannot be read whole, is no INI text or cannot be written; the file is
// then unchanged and error, when given, says why.
bool writeIni(const QString &path, const CarConfigParamSet &params, QString *error = nullptr);

// The INI text `existing` with the set's groups taken out and
// `setGroups` (the set written as INI text) added at the end; the other
// lines stay byte for byte, and the set's lines take the file's line
// ending.
QByteArray mergeIni(const QByteArray &existing, const QByteArray &setGroups,
                    const CarConfigParamSet &params);

// Reads a file by its ending; an ending that names no readable format
// gives an empty set without error.
Result load(const QString &path);

} // namespace CarConfigFile
