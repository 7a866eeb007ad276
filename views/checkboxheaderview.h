#pragma once

#include <QHeaderView>

// A header with a check box in one section; a click on that section toggles
// the box. Tables put it over a check column to stand for all of its rows.
class CCheckBoxHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit CCheckBoxHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    int checkColumn() const { return m_checkColumn; }
    // The square of the box inside a section's rectangle.
    static QRect checkBoxRect(const QRect &sectionRect);

signals:
    void checkStausChange(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    bool m_checked = false;
    int m_checkColumn = 0;
};
