#pragma once

// Databases and helpers shared by the generator table tests: a DBC and a
// FIBEX file written for them, loaded once per test class.

#include "testregistry.h"

#include <device/xframedata.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>

#include <QAbstractItemModel>
#include <QtTest>

namespace GeneratorTest {

// Message identifiers of generators.dbc.
enum : uint { EngineData = 0x100, FdData = 0x200, Cyclic = 0x300 };
// Frame keys of generators.xml; their names sort Alpha, Mid, Zeta.
inline FibexFrameKey zetaKey() { return {5, 0, 1}; }
inline FibexFrameKey alphaKey() { return {30, 1, 2}; }
inline FibexFrameKey midKey() { return {12, 0, 4}; }

inline bool loadDbc(Vector::DBC::File *file)
{
    return file->load(CorvaneTest::dataPath(QStringLiteral("generators.dbc"))) == 0;
}

inline bool loadFibex(ASAM::FIBEX::File *file)
{
    return file->load(CorvaneTest::dataPath(QStringLiteral("generators.xml")));
}

inline QString cell(const QAbstractItemModel &model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

// The row of the signal of that name in a signal table, -1 when none.
inline int signalRow(const QAbstractItemModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (cell(model, row, 0) == name)
            return row;
    }
    return -1;
}

inline int checkState(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column), Qt::CheckStateRole).toInt();
}

} // namespace GeneratorTest
