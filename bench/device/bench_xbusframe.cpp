// Device frame -> XBusFrame -> device frame, per bus kind. Four saturated
// buses deliver well under 100k frames a second in all; this path must stay
// far below 10 us a frame.
#include <device/xbusframe.h>

#include <benchmark/benchmark.h>

namespace {

// Builds a frame as the device delivers it: header, data, a checksum on the LIN buses only,
// status, time stamp.
QByteArray receivedPdu(int bus, bool fd, quint32 id, const QByteArray &data)
{
    QByteArray pdu = buildHeader(id, bus, fd, 0, true, 1);
    pdu[0] = char(quint8(pdu[0]) | 0x01); // time stamp follows
    pdu += data;
    if (bus == BusLin1 || bus == BusLin2)
        pdu.append(char(linChecksum(data, quint8(id), false)));
    pdu.append(char(0x08)); // status
    pdu.append("\x12\x34", 2);
    return pdu;
}

// FlexRay has its own builder, fed with the cycle and channel fields; the other buses share the
// header builder and escape the data.
QByteArray encodeForSending(const XBusFrame &frame)
{
    if (frame.isFlexRay()) {
        return buildFlexRayPdu(frame.frameWord(), quint16(frame.id()), frame.baseCycle(),
                               frame.repetition(), frame.channelBits(), frame.triggering(),
                               frame.dataRef());
    }
    return escapePdu(buildHeader(frame.id(), frame.busId(), frame.isFd(), 0, false, 1),
                     frame.dataRef());
}

// The device frame is built once by the caller, so only parsing and encoding are timed.
// DoNotOptimize keeps the compiler from dropping the unused result.
void roundTrip(benchmark::State &state, const QByteArray &pdu)
{
    for (auto _ : state) {
        const XBusFrame frame(pdu, false);
        QByteArray out = encodeForSending(frame);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripCan(benchmark::State &state)
{
    roundTrip(state, receivedPdu(BusCan1, false, 0x123, QByteArray(8, '\x55')));
}

void BM_RoundTripCanFd64(benchmark::State &state)
{
    // This identifier needs the 29-bit format, while 0x123 in the classic case fits into 11 bits.
    roundTrip(state, receivedPdu(BusCan2, true, 0x18DAF110, QByteArray(64, '\x55')));
}

void BM_RoundTripLin(benchmark::State &state)
{
    roundTrip(state, receivedPdu(BusLin1, false, 0x21, QByteArray(8, '\x55')));
}

void BM_RoundTripFlexRay(benchmark::State &state)
{
    // Put together by hand, since receivedPdu builds no FlexRay header: 6 bytes before the data,
    // 32 of data and 3 after it, 41 in all.
    QByteArray pdu = QByteArray::fromHex("e1" "31" "23" "02" "05" "00");
    pdu += QByteArray(32, '\x55');
    pdu += QByteArray::fromHex("00" "1234");
    roundTrip(state, pdu);
}

} // namespace

BENCHMARK(BM_RoundTripCan);
BENCHMARK(BM_RoundTripCanFd64);
BENCHMARK(BM_RoundTripLin);
BENCHMARK(BM_RoundTripFlexRay);
