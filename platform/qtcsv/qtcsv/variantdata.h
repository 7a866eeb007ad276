#pragma once

#include "abstractdata.h"

#include <QList>
#include <QVariant>

namespace QtCSV {

// Rows of values of any type that converts to text.
class VariantData : public AbstractData
{
public:
    void addEmptyRow() override;
    void addRow(const QStringList &values) override;
    void addRow(const QList<QVariant> &values);
    void clear() override;
    bool isEmpty() const override;
    int rowCount() const override;
    QStringList rowValues(int row) const override;

private:
    QList<QList<QVariant>> m_rows;
};

} // namespace QtCSV
