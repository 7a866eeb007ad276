#pragma once

#include <QStringList>

namespace QtCSV {

// Rows of values for the writer, each row read as a list of texts.
class AbstractData
{
public:
    virtual ~AbstractData() = default;

    virtual void addEmptyRow() = 0;
    virtual void addRow(const QStringList &values) = 0;
    virtual void clear() = 0;
    virtual bool isEmpty() const = 0;
    virtual int rowCount() const = 0;
    virtual QStringList rowValues(int row) const = 0;
};

} // namespace QtCSV
