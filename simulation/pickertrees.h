#pragma once

#include <QStringList>
#include <QVariant>

class QStandardItemModel;

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace LDF {
class LdfNetwork;
} // namespace LDF
namespace FIBEX {
class FBChannel;
} // namespace FIBEX
} // namespace ASAM

// The trees of the database object pickers. Each root is built whole before
// it joins the model, so the model announces one new row per root, not one
// per message or signal, to the filter and view that watch it.
//
// Rows that stand for a database object carry its identity under ObjectRole;
// folder rows and roots carry none, so a picker can refuse them. Every
// builder appends one root to the model's top level and only reads the
// database.
namespace PickerTrees {

enum { ObjectRole = Qt::UserRole + 1 };

// Where a signal row of the all-signal picker says which bus it came from:
// its object data is then [frame reference, bus] instead of the reference.
constexpr int NoBus = -1;

QStringList nodeHeaders();
QStringList messageHeaders();
QStringList fibexMessageHeaders();

// Root, "Nodes", one row per node carrying the node's name.
void addNodeTree(QStandardItemModel *model, const Vector::DBC::Network &network);
void addNodeTree(QStandardItemModel *model, const ASAM::LDF::LdfNetwork &network);
void addNodeTree(QStandardItemModel *model, const ASAM::FIBEX::FBChannel &channel);

// Root, "Messages" with every message carrying its frame reference, then
// "Nodes" with each node's "Tx Messages" and "Rx Messages".
void addMessageTree(QStandardItemModel *model, const Vector::DBC::Network &network);
void addMessageTree(QStandardItemModel *model, const ASAM::LDF::LdfNetwork &network);
void addMessageTree(QStandardItemModel *model, const ASAM::FIBEX::FBChannel &channel);

// Root, "Signals" with every signal of every message, then "Messages" with
// the signals of each message; signal rows carry their frame's reference.
void addSignalTree(QStandardItemModel *model, const Vector::DBC::Network &network,
                   int bus = NoBus);
void addSignalTree(QStandardItemModel *model, const ASAM::LDF::LdfNetwork &network,
                   int bus = NoBus);
void addSignalTree(QStandardItemModel *model, const ASAM::FIBEX::FBChannel &channel,
                   int bus = NoBus);

} // namespace PickerTrees
