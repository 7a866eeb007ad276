#pragma once

#include <QString>

namespace Vector {
namespace DBC {
class Signal;
class Message;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace FIBEX {
class FBSignal;
class FBFrame;
} // namespace FIBEX
namespace LDF {
class LdfSignal;
class LdfFrame;
} // namespace LDF
} // namespace ASAM

// A reference to a signal of a loaded database, without owning it. The
// object is valid as long as the database registry keeps it, which is for
// the life of the process. Read it through the typed getters: each gives
// null unless the kind matches, so a wrong cast cannot happen.
struct DbSignalRef
{
    enum Kind : int { Dbc = 0, Fibex = 1, Ldf = 2 };

    const void *signal = nullptr;
    int kind = Dbc;

    DbSignalRef &fromDbcSignal(const void *object);
    DbSignalRef &fromFibexSignal(const void *object);
    DbSignalRef &fromLdfSignal(const void *object);

    bool isNull() const { return signal == nullptr; }
    const Vector::DBC::Signal *dbcSignal() const;
    const ASAM::FIBEX::FBSignal *fibexSignal() const;
    const ASAM::LDF::LdfSignal *ldfSignal() const;

    // Asked of the database on every call: a FIBEX name is not cached.
    QString signalName() const;
};

// A reference to a message or frame of a loaded database; see DbSignalRef.
struct DbFrameRef
{
    enum Kind : int { Dbc = 0, Fibex = 1, Ldf = 2 };

    const void *frame = nullptr;
    int kind = Dbc;

    DbFrameRef &fromDbcMessage(const void *object);
    DbFrameRef &fromFibexFrame(const void *object);
    DbFrameRef &fromLdfFrame(const void *object);

    bool isNull() const { return frame == nullptr; }
    const Vector::DBC::Message *dbcMessage() const;
    const ASAM::FIBEX::FBFrame *fibexFrame() const;
    const ASAM::LDF::LdfFrame *ldfFrame() const;

    // The object's name read by its kind; empty without an object.
    QString frameName() const;
};
