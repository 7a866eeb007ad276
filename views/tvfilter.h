#pragma once

#include <QList>
#include <QObject>
#include <QString>

class TraceModel;

// The pre-defined display filter of a live trace: an include list and an
// exclude list of identifiers, and which of the two is in force. It sets the
// visibility of the model's frame keys; the model hides the rows itself.
class TVFilter : public QObject
{
    Q_OBJECT

public:
    enum Mode { ExcludeMode = 0, IncludeMode = 1 };

    explicit TVFilter(TraceModel *model, QObject *parent = nullptr);

    // The verdict for a key met for the first time.
    bool accepts(quint64 key) const;
    // Recomputes the visibility of every known key and re-filters the rows.
    void apply();
    // Lets the model hand on the frames held before the lists or the mode
    // change; every change calls it first.
    void settleModel();

    void addInclude(quint64 id);
    void addExclude(quint64 id);
    void clearInclude();
    void clearExclude();
    void removeInclude(quint64 id);
    void removeExclude(quint64 id);

    // The identifier that the lists hold for a key of the model's bus: the
    // slot of a FlexRay key, the whole key otherwise.
    quint64 keyIdentifier(quint64 key) const;

    // Lists as the project keeps them: unsigned decimal 32-bit identifiers
    // joined with ","; an empty or unreadable part reads as 0, repeats once.
    static QString idListText(const QList<quint64> &ids);
    static QList<quint64> idListFromText(const QString &text);

    int mode = ExcludeMode;
    QList<quint64> includeList;
    QList<quint64> excludeList;
    TraceModel *model = nullptr;
};
