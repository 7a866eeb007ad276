/*
 * Tags untyped pointers to database objects with the kind of database they come from, and gives
 * them back typed. A from... method sets pointer and kind together, and the typed getters and name
 * lookups then go by the kind. The full class definitions are needed only here, where names are
 * read.
 */
#include "dbobjectref.h"

#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>
#include <ASAM/FIBEX.h>

// The caller vouches for the type, since a void pointer cannot be checked. Any earlier reference
// is overwritten.
DbSignalRef &DbSignalRef::fromDbcSignal(const void *object)
{
    signal = object;
    kind = Dbc;
    return *this;
}

DbSignalRef &DbSignalRef::fromFibexSignal(const void *object)
{
    signal = object;
    kind = Fibex;
    return *this;
}

DbSignalRef &DbSignalRef::fromLdfSignal(const void *object)
{
    signal = object;
    kind = Ldf;
    return *this;
}

const Vector::DBC::Signal *DbSignalRef::dbcSignal() const
{
    // The cast gives back a usable object only if the stored pointer was a pointer to exactly this
    // class when it became void.
    return kind == Dbc ? static_cast<const Vector::DBC::Signal *>(signal) : nullptr;
}

const ASAM::FIBEX::FBSignal *DbSignalRef::fibexSignal() const
{
    return kind == Fibex ? static_cast<const ASAM::FIBEX::FBSignal *>(signal) : nullptr;
}

const ASAM::LDF::LdfSignal *DbSignalRef::ldfSignal() const
{
    return kind == Ldf ? static_cast<const ASAM::LDF::LdfSignal *>(signal) : nullptr;
}

QString DbSignalRef::signalName() const
{
    if (!signal)
        return QString();
    // The getters cannot return null here: the pointer was tested above and each case matches its
    // getter's kind.
    switch (kind) {
    case Dbc:
        return dbcSignal()->name;
    case Fibex:
        return fibexSignal()->name();
    case Ldf:
        return ldfSignal()->name;
    // kind is a plain int, so it can hold a value outside the enum.
    default:
        return QString();
    }
}

DbFrameRef &DbFrameRef::fromDbcMessage(const void *object)
{
    frame = object;
    kind = Dbc;
    return *this;
}

DbFrameRef &DbFrameRef::fromFibexFrame(const void *object)
{
    frame = object;
    kind = Fibex;
    return *this;
}

DbFrameRef &DbFrameRef::fromLdfFrame(const void *object)
{
    frame = object;
    kind = Ldf;
    return *this;
}

const Vector::DBC::Message *DbFrameRef::dbcMessage() const
{
    return kind == Dbc ? static_cast<const Vector::DBC::Message *>(frame) : nullptr;
}

const ASAM::FIBEX::FBFrame *DbFrameRef::fibexFrame() const
{
    return kind == Fibex ? static_cast<const ASAM::FIBEX::FBFrame *>(frame) : nullptr;
}

const ASAM::LDF::LdfFrame *DbFrameRef::ldfFrame() const
{
    return kind == Ldf ? static_cast<const ASAM::LDF::LdfFrame *>(frame) : nullptr;
}

// Works as signalName() does: an empty string stands for no object or an unknown kind.
QString DbFrameRef::frameName() const
{
    if (!frame)
        return QString();
    switch (kind) {
    case Dbc:
        return dbcMessage()->name;
    case Fibex:
        return fibexFrame()->name();
    case Ldf:
        return ldfFrame()->name;
    default:
        return QString();
    }
}
