#include "testregistry.h"

#include <Vector/FlatMap.h>

#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

using Vector::DBC::FlatMap;

namespace {

QString textKey(quint32 n)
{
    // Names of different lengths and common beginnings, as signal names
    // have them.
    return QStringLiteral("Sig%1_%2").arg(n % 7).arg(n);
}

template <typename Key>
Key keyOf(quint32 n);
template <>
qint64 keyOf<qint64>(quint32 n)
{
    return qint64(n) - 50; // negative keys as well, as value descriptions have them
}
template <>
QString keyOf<QString>(quint32 n)
{
    return textKey(n);
}

// Everything a reader sees of the map, read through each way of walking it.
template <typename Key>
bool sameAs(const FlatMap<Key, QString> &flat, const QMap<Key, QString> &plain, QString &why)
{
    if (flat.size() != plain.size() || flat.isEmpty() != plain.isEmpty()) {
        why = QStringLiteral("size %1, expected %2").arg(flat.size()).arg(plain.size());
        return false;
    }
    if (flat.keys() != plain.keys() || flat.values() != plain.values()) {
        why = QStringLiteral("keys or values differ");
        return false;
    }
    auto p = plain.constBegin();
    for (auto it = flat.constBegin(); it != flat.constEnd(); ++it, ++p) {
        if (it.key() != p.key() || it.value() != p.value() || *it != p.value()) {
            why = QStringLiteral("walk differs at an entry");
            return false;
        }
    }
    p = plain.constBegin();
    for (const QString &value : flat) {
        if (value != p.value()) {
            why = QStringLiteral("range-for differs");
            return false;
        }
        ++p;
    }
    return true;
}

// Random inserts, replacements, takes, removals, lookups and copies, on the
// map and on a QMap side by side.
template <typename Key>
void followPlainMap(quint32 seed, int keyCount, int steps)
{
    QRandomGenerator random(seed);
    FlatMap<Key, QString> flat;
    QMap<Key, QString> plain;
    // A copy taken earlier: it must keep what it had, as a QMap copy does.
    FlatMap<Key, QString> copy;
    QMap<Key, QString> plainCopy;
    for (int step = 0; step < steps; ++step) {
        const Key key = keyOf<Key>(random.bounded(quint32(keyCount)));
        const QString value = QString::number(random.bounded(1000));
        switch (random.bounded(8)) {
        case 0:
        case 1:
        case 2: {
            const auto it = flat.insert(key, value);
            plain.insert(key, value);
            QCOMPARE(it.key(), key);
            QCOMPARE(it.value(), value);
            break;
        }
        case 3:
            QCOMPARE(flat.take(key), plain.take(key));
            break;
        case 4:
            QCOMPARE(flat.remove(key), plain.remove(key));
            break;
        case 5: {
            QCOMPARE(flat.contains(key), plain.contains(key));
            QCOMPARE(flat.value(key), plain.value(key));
            QCOMPARE(flat.value(key, QStringLiteral("none")), plain.value(key, QStringLiteral("none")));
            const auto found = flat.constFind(key);
            QCOMPARE(found == flat.constEnd(), !plain.contains(key));
            if (found != flat.constEnd())
                QCOMPARE(found.value(), plain.value(key));
            break;
        }
        case 6: {
            // Changed through find(), as a caller changes a signal in place.
            const auto found = flat.find(key);
            if (found != flat.end()) {
                *found += QLatin1Char('+');
                plain[key] += QLatin1Char('+');
            } else {
                QVERIFY(!plain.contains(key));
            }
            break;
        }
        case 7:
            copy = flat;
            plainCopy = plain;
            break;
        }
        QString why;
        QVERIFY2(sameAs(flat, plain, why), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(why)));
        QVERIFY2(sameAs(copy, plainCopy, why), qPrintable(QStringLiteral("copy, step %1: %2").arg(step).arg(why)));
        QCOMPARE(flat == copy, plain == plainCopy);
    }
}

} // namespace

class FlatMapTest : public QObject
{
    Q_OBJECT

private slots:
    void followsAPlainMap_data();
    void followsAPlainMap();
    void builtFromAListAsInsertsWould();
};

void FlatMapTest::followsAPlainMap_data()
{
    QTest::addColumn<bool>("textKeys");
    QTest::addColumn<int>("keys");
    QTest::addColumn<quint32>("seed");
    // Few keys: values replaced and taken again and again; many: long maps
    // filled in any order.
    QTest::newRow("numbers, few keys") << false << 6 << 3u;
    QTest::newRow("numbers, many keys") << false << 400 << 5u;
    QTest::newRow("names, few keys") << true << 6 << 7u;
    QTest::newRow("names, many keys") << true << 400 << 11u;
}

void FlatMapTest::followsAPlainMap()
{
    QFETCH(bool, textKeys);
    QFETCH(int, keys);
    QFETCH(quint32, seed);
    if (textKeys)
        followPlainMap<QString>(seed, keys, 3000);
    else
        followPlainMap<qint64>(seed, keys, 3000);
}

void FlatMapTest::builtFromAListAsInsertsWould()
{
    const FlatMap<qint64, QString> flat{{3, "c"}, {1, "a"}, {3, "last"}, {-2, "minus"}};
    const QMap<qint64, QString> plain{{3, "c"}, {1, "a"}, {3, "last"}, {-2, "minus"}};
    QString why;
    QVERIFY2(sameAs(flat, plain, why), qPrintable(why));
}

CORVANE_TEST_CLASS(FlatMapTest);
#include "tst_flatmap.moc"
