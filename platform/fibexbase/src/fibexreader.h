/*
 * Declares the reader that turns a FIBEX XML file into a Fibex model. The elements lie in one flat
 * vector, m_elems, and are passed around as int indices. Coding, SignalDef, Instance and FrameDef
 * hold the values between that tree and the model, with ID strings as the links still to be
 * resolved. A failure is kept as a single text, whereas warnings collect in a list.
 */
#pragma once

#include "ASAM/FIBEX.h"

#include <QHash>

namespace ASAM {
namespace FIBEX {

// Reads a FIBEX file into a small element tree first (elements are matched
// by local name, so any namespace prefix and FIBEX 2.x/3.x layouts work),
// then resolves the ID references into the model.
class Reader
{
public:
    bool read(const QString &path, Fibex &model);
    QString error() const { return m_error; }
    // What a successful read left out.
    QStringList warnings() const { return m_warnings; }

private:
    struct Elem
    {
        QString name;
        QString id;
        QString idRef;
        QVector<QPair<QString, QString>> attributes;
        QString text;
        // Indices into m_elems: unlike a pointer or reference to an Elem, an index stays valid
        // when the vector reallocates as it grows.
        QVector<int> children;
        int line = 0;
    };
    struct Coding
    {
        int bitLength = 0;
        FBSignal::Encoding encoding = FBSignal::Unsigned;
        double n0 = 0, n1 = 1, d = 1;
        QVector<FBValueDescription> texts;
        bool hasLimits = false;
        // Meaningful only with hasLimits set, since 0 is also a possible limit.
        double lower = 0, upper = 0;
        QString unit;
    };
    struct SignalDef
    {
        // -1 can't be an index into m_elems, so it marks a definition not yet tied to an element.
        int elem = -1;
        QString name;
        QString description;
        bool hasDefault = false;
        // A default of 0 looks the same as none at all; hasDefault tells them apart.
        double defaultValue = 0;
        QString codingId;
        int type = FBSignal::TypeData;
        QStringList dataIds;
    };
    struct Instance
    {
        int elem = -1;
        int bitPosition = 0;
        bool highLow = false;
        QString signalId;
    };
    struct FrameDef
    {
        QString name;
        int byteLength = 0;
        int pduCount = 0;
        QVector<Instance> instances;
    };

    bool readXml(const QString &path);
    bool supportedVersion(const QString &version);
    bool isFlexRayCluster(int cluster, QString &protocol) const;
    bool fail(int elem, const QString &what);
    void warn(const QString &text);
    int child(int elem, const QString &name) const;
    QVector<int> children(int elem, const QString &name) const;
    void descendants(int elem, const QString &name, QVector<int> &out, int depth = 0) const;
    QString childText(int elem, const QString &name) const;
    QString allText(int elem, int depth = 0) const;
    QString attribute(int elem, const QString &name) const;
    bool toUnsigned(int elem, const QString &text, quint64 max, quint64 &value);
    bool childUnsigned(int elem, const QString &name, quint64 max, quint64 &value, bool required);
    // The result and present are separate, so a missing child can be told from an unreadable one.
    bool childDouble(int elem, const QString &name, double &value, bool &present);
    bool readParameters(int elem, const QHash<QString, QString> &table, QMap<QString, qulonglong> &out);

    bool readCoding(int elem, Coding &coding);
    bool readSignal(int elem, SignalDef &def);
    bool readInstances(int elem, int bitOffset, QVector<Instance> &out);
    bool buildModel(Fibex &model);

    std::vector<Elem> m_elems;
    QHash<QString, QString> m_intern;
    QString m_error;
    QStringList m_warnings;
    int m_unshownWarnings = 0;
};

} // namespace FIBEX
} // namespace ASAM
