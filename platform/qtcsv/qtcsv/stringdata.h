#pragma once

#include "abstractdata.h"

#include <QList>

namespace QtCSV {

class StringData : public AbstractData
{
public:
    void addEmptyRow() override;
    void addRow(const QStringList &values) override;
    void clear() override;
    bool isEmpty() const override;
    int rowCount() const override;
    // An empty list for a row that does not exist.
    QStringList rowValues(int row) const override;

private:
    QList<QStringList> m_rows;
};

} // namespace QtCSV
