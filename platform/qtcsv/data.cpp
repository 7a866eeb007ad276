/*
 * Keeps table rows in memory in the order they were added, as texts or as variants, and gives a
 * row back as a list of texts. A row number outside the table yields an empty list, just like an
 * empty row, so only rowCount() tells the two apart.
 */
#include "qtcsv/stringdata.h"
#include "qtcsv/variantdata.h"

namespace QtCSV {

void StringData::addEmptyRow() { m_rows.append(QStringList()); }
void StringData::addRow(const QStringList &values) { m_rows.append(values); }
void StringData::clear() { m_rows.clear(); }
bool StringData::isEmpty() const { return m_rows.isEmpty(); }
int StringData::rowCount() const { return m_rows.size(); }

QStringList StringData::rowValues(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QStringList();
}

void VariantData::addEmptyRow() { m_rows.append(QList<QVariant>()); }

void VariantData::addRow(const QStringList &values)
{
    QList<QVariant> row;
    row.reserve(values.size());
    for (const QString &v : values)
        row.append(v);
    m_rows.append(row);
}

void VariantData::addRow(const QList<QVariant> &values) { m_rows.append(values); }
void VariantData::clear() { m_rows.clear(); }
bool VariantData::isEmpty() const { return m_rows.isEmpty(); }
int VariantData::rowCount() const { return m_rows.size(); }

QStringList VariantData::rowValues(int row) const
{
    // Variants become text at each read, not when stored; one without a text form gives an empty
    // string and so keeps its column.
    QStringList texts;
    if (row < 0 || row >= m_rows.size())
        return texts;
    for (const QVariant &v : m_rows.at(row))
        texts.append(v.toString());
    return texts;
}

} // namespace QtCSV
