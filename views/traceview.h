#pragma once

#include "shallowtreeview.h"

#include <project/framedata.h>

#include <QModelIndexList>
#include <QVector>

#include <optional>

class TraceModel;

// The table of a live trace: owns its model, lets frame rows expand into raw
// data and signal rows, copies cells as tab-separated text and searches.
class TraceView : public ShallowTreeView
{
    Q_OBJECT

public:
    // project is handed on to the model (for its FlexRay logger).
    TraceView(QObject *project, int busType, QWidget *parent = nullptr);
    ~TraceView() override;

    TraceModel *traceModel() const { return m_model; }
    bool updating() const { return m_updating; }

    void setUpdating(bool on);
    void clearFrames();
    void toggleDisplayMode();
    // Moves the current index to the next (or previous) cell containing text;
    // does not wrap.
    void search(const QString &text, bool forward);

    // Cells of the rows from start's row up to endRow (exclusive; -1 for
    // all) whose role data match value by the match type in flags; with
    // Qt::MatchRecursive the child rows of a row follow its own hits.
    static QModelIndexList matchIndexes(QAbstractItemModel *model, const QModelIndex &start,
                                        int role, const QVariant &value, int hits,
                                        Qt::MatchFlags flags, int endRow);

public slots:
    void appendFrame(const FrameDataWrapper &fdWrapper);
    void copy();
    void slotCustomContextMenu(const QPoint &point);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The selected cells as tab-separated text, a line per row; none when
    // nothing is selected.
    std::optional<QString> selectedText() const;

    // A hit kept by its row path, not by index: the rows it points into may
    // be deleted by the row limit before the user asks for the next hit.
    struct SearchHit
    {
        QVector<int> rows; // top-level row first
        int column = 0;
    };
    QModelIndex hitIndex(const SearchHit &hit) const;

    TraceModel *m_model = nullptr;
    bool m_updating = true;
    int m_searchRowLimit = -1;
    bool m_searchStale = false;
    QString m_lastSearchText;
    QVector<SearchHit> m_searchResults;
    quint64 m_searchGeneration = 0;
    quint64 m_searchDroppedBase = 0;
    int m_searchPosition = -1;
};
