#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a UDS answer repeats of its request (ISO 14229-1), so an answer can be
// told from one to another request of the same service: a duplicate copy, or
// the late answer of a request that has already ended.
namespace UdsAnswers {

// The request bytes after the service identifier that a positive answer
// repeats right after its own service identifier.
struct Echo
{
    int bytes = 0;
    // The first echoed byte is a sub-function: its bit 7 asks the ECU to
    // suppress the positive answer and is never repeated.
    bool subFunction = false;
};

Echo echoOf(quint8 sid);

// True when the answer belongs to the request: a negative answer by the
// service identifier it names, a positive one by its service identifier and
// the bytes it echoes. Echo bytes missing from either side are not compared,
// so a short answer still ends its request.
bool answers(const QByteArray &request, const QByteArray &answer);

// The fewest bytes a positive answer to the request must have to be of use:
// its service identifier, what it echoes of the request, and the data its
// service never answers without (a DID's value, a seed, a read memory
// block, the counts and masks of a DTC report). 0 when the answer is no
// positive answer to this request's service.
int shortestPositiveAnswer(const QByteArray &request, const QByteArray &answer);

// A positive security access answer to a seed request with an all-zero seed:
// the ECU says the level is already unlocked and no key may follow.
bool isZeroSeed(const QByteArray &answer);

} // namespace UdsAnswers
