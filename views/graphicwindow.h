#pragma once

#include "graphicwindowcurveentry.h"
#include "mdiwindow.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QMutex>
#include <QPointer>
#include <QString>

class QAction;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPItemTracer;
class QCPLayoutElement;
class QCPMarginGroup;
class QCPRange;
class QCustomPlot;
class QLabel;
class QMouseEvent;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class QWheelEvent;
class XDialogObjSelect;

// The type name that begins every graphic window's title; followed by "s"
// it is the window class's group in the project store.
extern const QString graphicWindowTypeName;
extern const QString singleAxisModeText;
extern const QString allAxisModeText;
extern const QString separateAxisModeText;

// Plots chosen signals of one interface over time, one axis rect per curve
// with linked time axes, with measurement and difference cursors and a
// point read-out. Curves of CAN, LIN and FlexRay windows are saved with the
// project and come back when the window is made again.
class GraphicWindow : public MdiWindow
{
    Q_OBJECT

public:
    enum AxisMode { SingleAxisMode = 0, AllAxisMode = 1, SeparateAxisMode = 2 };
    enum CursorType { NoCursor = 0, MeasurementCursor = 1, DifferenceCursor = 2 };
    enum SignalColumn { DisplayColumn = 0, ColourColumn = 1, NameColumn = 2 };
    // Data role of a row's name cell that holds the curve's identity.
    static constexpr int IdentityRole = Qt::UserRole + 1;
    static constexpr int PaletteSize = 11;
    // Points kept per curve unless the settings say otherwise.
    static constexpr int DefaultMaxPointsPerCurve = 200000;

    GraphicWindow(IProject *project, int interfaceIndex, const QString &title);
    ~GraphicWindow() override;

    void addSignal(const QString &name, const QString &path) override;
    void writeSettings() override {}
    void releaseWindowIndex() override;
    QWidget *createContentWidget() override;
    void updateSignalValue(const QString &key, const DecodedSignalEntry *entry,
                           quint64 time) override;
    // The frames in order, as updateSignalValue for each decoded signal
    // would take them, but with the curves of a database frame looked up
    // once and the time axes and the point limit checked once per frame.
    void appendFrames(const FrameBatch &batch) override;
    void loadConfig() override;
    void saveConfig() override;
    void removeConfig() override;

    QCustomPlot *plot() const { return m_plot; }
    QTableWidget *signalTable() const { return m_signalTable; }
    QLabel *textLabel() const { return m_textLabel; }
    QSplitter *splitter() const { return m_splitter; }
    int axisMode() const { return m_axisMode; }
    int cursorType() const { return m_cursorType; }
    bool isPaused() const { return m_paused; }
    double division() const { return m_division; }
    QCPAxisRect *mainRect() const { return m_mainRect; }
    QCPAxisRect *masterRect() const { return m_masterRect; }
    QCPItemStraightLine *firstLine() const { return m_firstLine; }
    QCPItemStraightLine *secondLine() const { return m_secondLine; }
    double firstTime() const { return m_firstTime; }
    double secondTime() const { return m_secondTime; }
    QCPItemText *cursorText() const { return m_cursorText; }
    QStringList curveKeys() const { return m_curves.keys(); }
    QCPGraph *curve(const QString &key) const { return m_curves.value(key); }
    QCPAxisRect *axisRectOf(const QString &key) const { return m_axisRects.value(key); }
    QCPItemTracer *tracerOf(QCPGraph *curve) const { return m_tracers.value(curve); }
    QCPItemText *valueLabelOf(QCPGraph *curve) const { return m_valueLabels.value(curve); }
    QString displayName(const QString &key) const { return m_displayNames.value(key); }
    // How many curves of the signal the window shows.
    int useCount(const QString &name) const { return m_useCounts.value(name); }
    const QList<CurveEntry *> &curveEntries() const { return m_curveEntries; }
    QList<bool> displayFlags() const { return m_displayFlags; }
    QWidget *valueDialog(const QString &identity) const { return m_valueDialogs.value(identity); }
    QAction *pauseAction() const { return m_pauseAction; }
    QAction *addSignalAction() const { return m_addAction; }
    QAction *removeSignalAction() const { return m_removeAction; }
    QAction *changeValueAction() const { return m_changeValueAction; }
    QToolButton *cursorButton() const { return m_cursorButton; }
    QToolButton *axisModeButton() const { return m_axisModeButton; }

    // Points each curve keeps; older ones are dropped so that hours of
    // traffic do not grow memory without bound.
    int maxPointsPerCurve() const { return m_maxPoints; }
    void setMaxPointsPerCurve(int points);

    static QColor curveColour(int index);
    // "CAN", "LIN" or "FlexRay" by bus (nothing for others), then node,
    // message and signal, each after "::".
    static QString signalPath(int bus, const QString &node, const QString &message,
                              const QString &signal);
    // The label texts; numbers in fixed notation with 3 decimals.
    static QString rangeLabelText(double lower, double upper, double division);
    static QString differenceLabelText(double t0, double t1);
    static QString measurementLabelText(double t);
    // Time per division from the axis's tick coordinates and the ticker's
    // tick count; false with fewer than two ticks.
    static bool divisionFromTicks(const QVector<double> &ticks, int tickCount, double &division);

    void updateRangeLabel();
    void updateDifferenceLabel();

    // The picker "Add Signal" runs for the window's interface, null when
    // there is none.
    XDialogObjSelect *signalPicker() const;
    // Runs the picker modally and plots the signal it gives.
    void addSignalFromPicker(XDialogObjSelect *picker);
    // Plots a picked signal: entry and ticks from the frame's database
    // object, then the curve. The frame is only read. A LIN signal, which
    // has no configured frame, is saved under its frame's identifier.
    void addPickedSignal(const QString &name, const QSharedPointer<XFrameData> &frame, int bus,
                         const QString &path, int linFrameId = -1);

    // The curve entry of a curve key, null when it has none.
    CurveEntry *curveEntryOf(const QString &key) const;
    QString signalKeyOfRow(int row) const;

public slots:
    void customMenuRequested(QPoint pos) override;
    void slotCreateAxis();
    QCPAxisRect *createAxis(const QString *n);
    QCPAxisRect *createAxis();
    void slotRemoveAxis();
    void realtimeMove();
    // Scrolls the time axes to a frame time (ms); a time below the last
    // one (a frame stamped early by its device) scrolls nothing.
    void realtimeMove(qint64 time);
    void setPause();
    void signalValueChange();
    void mouseReleaseTrigger(QMouseEvent *event);
    void moveLocation(QMouseEvent *event);
    void mousePressedTrigger(QMouseEvent *event);
    void mouseWheelTrigger(QWheelEvent *event);
    void lineStyleChanged();
    void dotStyleChanged();
    void switchCursorType();
    void rangeChangedTrigger(const QCPRange &newRange);
    void changeLineAxis(QCPAxisRect *rect);
    void switchDisplay();
    void switchMode();
    void singleSignalSelected(QModelIndex index);
    void changeSignalName(QTableWidgetItem *item);
    void onAddSignal();
    void onRemoveSignal();

private:
    void initWindow();
    void buildToolBar();
    void fillLineStyleMenu(QMenu *menu);
    void fillDotStyleMenu(QMenu *menu);

    QCPAxisRect *createAxisRect(int row, const QString &key, int colourIndex);
    void removeAllAxisRects();
    void removeAxisRectOf(const QString &key);
    // Takes the registered rects out before clearing, so that clearing the
    // layout deletes only rects nobody else holds.
    void clearLayout();
    void placeRect(QCPAxisRect *rect, int row);
    void placeEmptyRect();
    bool inLayout(const QCPAxisRect *rect) const;
    QCPAxisRect *lastLayoutRect() const;
    void setTimeTicksShown(QCPAxisRect *rect, bool shown);
    void linkTimeAxes(QCPAxisRect *a, QCPAxisRect *b);
    void connectRangeTrigger();
    void attachLinesToFirstRect();
    void showRowRectAlone(int row);
    void rebuildCurveIndex();
    int nextCurveCount(const QString &name) const;
    void enlargeValueAxis(QCPGraph *curve, double value);
    void trimCurve(QCPGraph *curve);
    // The most points a curve's storage is taken for at once (16 MB).
    static constexpr int MaxReservedCurvePoints = 1 << 20;
    // The points a curve's storage is taken for when it is made.
    static int curveStoragePoints(int maxPoints);
    void thinDots();

    QCPItemStraightLine *makeCursorLine(const QColor &colour, double time);
    void placeLine(QCPItemStraightLine *line, double time);
    void recreateCursorLines();
    double timeAtPixel(double x) const;
    void readPointAt(const QPointF &pos);

    void fillCurveEntry(const QSharedPointer<XFrameData> &frame, const QString &name,
                        CurveEntry &entry) const;
    void valueTicks(const QSharedPointer<XFrameData> &frame, const QString &name,
                    QMap<double, QString> &ticks, int bus) const;
    void setValueTicks(const QString &key, const QMap<double, QString> &ticks);
    void appendCurveEntry(const QSharedPointer<XFrameData> &frame, const CurveEntry &entry);
    void loadFrameNode(ProjectStoreNode *frameNode);
    // The frame a saved frame key names on the window's interface; false
    // when the key cannot be used now (its database is not loaded, a
    // FlexRay key without three parts, an interface that saves nothing).
    bool savedFrame(const QString &frameKey, QSharedPointer<XFrameData> &frame) const;
    // The key of a frame's node under the window's node: the window's title
    // in front, as the project file keeps a node's entries in a section
    // named by the node's key alone, and two windows' curves of one frame
    // must not share a section.
    QString frameNodeKey(const QString &frameKey) const;
    int highestAxisNumber() const;
    QString axisName() const;
    void removeCurveRow(int row);

    int m_interfaceIndex;
    QCustomPlot *m_plot = nullptr;
    QPointer<QCPLayoutElement> m_rectUnderMenu;
    QSplitter *m_splitter = nullptr;
    QTableWidget *m_signalTable = nullptr;
    QLabel *m_textLabel = nullptr;
    QToolButton *m_cursorButton = nullptr;
    QMap<QString, int> m_lineStyles;
    QMap<QString, int> m_dotStyles;
    int m_colourIndex = -1;
    // Per curve the smallest and largest value seen, so that the value axis
    // grows only when a value falls outside them.
    QMap<QCPGraph *, double> m_curveMaxima;
    QMap<QCPGraph *, double> m_curveMinima;
    // Points dropped from the front of each curve since its kept points
    // last moved to the front of its storage.
    QHash<QCPGraph *, int> m_droppedPoints;
    double m_division = 0.2;

    int m_cursorType = NoCursor;
    QCPItemStraightLine *m_firstLine = nullptr;
    QCPItemStraightLine *m_secondLine = nullptr;
    double m_firstTime = 0.0;
    double m_secondTime = 0.0;
    QCPItemText *m_cursorText = nullptr;
    double m_lastReadTime = 0.0;
    double m_readTime = 0.0;

    QMap<QString, int> m_useCounts;
    // The key addSignal gave the curve it made last; empty when it made none.
    QString m_lastAddedKey;
    QMap<QString, QCPGraph *> m_curves;
    QMap<QString, QCPAxisRect *> m_axisRects;
    QMap<QCPGraph *, QCPItemTracer *> m_tracers;
    QMap<QCPGraph *, QCPItemText *> m_valueLabels;
    // Curves by the key frames reach them with (name up to the first "%"),
    // in curve-key order; rebuilt when curves come and go.
    QHash<QString, QList<QCPGraph *>> m_curvesByFrameKey;
    // The curves a database frame's signals reach, by signal position, per
    // plan and key prefix; made on first use, dropped with the index above.
    struct CurveTarget
    {
        int signal = 0;
        QList<QCPGraph *> curves;
    };
    QHash<QPair<const SignalPlan *, QString>, QVector<CurveTarget>> m_curveTargets;
    const QVector<CurveTarget> &curveTargets(const DecodedSignals &values, const QString &prefix);
    void addPoint(QCPGraph *graph, double x, double y);
    QToolButton *m_axisModeButton = nullptr;
    // A record of another measurement's time line: its time 0 is a new
    // start, and the curves of the one before go.
    void followTimeLine(quint8 timeLine);
    bool m_started = false;
    qint64 m_startTime = 0;
    qint64 m_lastRedraw = 0;
    quint8 m_timeLine = 0; // of the points shown; 0 while none told it
    bool m_paused = false;
    QAction *m_pauseAction = nullptr;
    QAction *m_singleAxisAction = nullptr;
    QAction *m_separateAxisAction = nullptr;
    QAction *m_addAction = nullptr;
    QAction *m_removeAction = nullptr;
    QAction *m_changeValueAction = nullptr;
    QCPMarginGroup *m_marginGroup = nullptr;
    QCPAxisRect *m_mainRect = nullptr;
    QCPAxisRect *m_masterRect = nullptr;
    QList<bool> m_displayFlags;
    int m_axisMode = SeparateAxisMode;
    QMutex m_mutex;
    QHash<QString, QString> m_displayNames;
    bool m_menuFromSplitter = false;
    QList<CurveEntry *> m_curveEntries;
    // Saved curves that could not be plotted when the window was made (their
    // database was not loaded): by frame key, each curve key with its
    // display name. They are written back with every save, so that they
    // come back once the database is there again.
    QMap<QString, QList<QPair<QString, QString>>> m_keptCurves;
    double m_scatterSize = 5.0;
    QMap<QString, QWidget *> m_valueDialogs;
    int m_maxPoints = DefaultMaxPointsPerCurve;
    QElapsedTimer m_wallClock;
};
