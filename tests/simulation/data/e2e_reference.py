#!/usr/bin/env python3
"""Reference answers for the CRC and E2E tests, made without the program's
code: the CRCs come from crcmod (bit by bit from the polynomial), the two E2E
profiles are rebuilt here step by step from their definitions.

Reads a JSON list of requests on stdin and writes the list of answers, in the
same order, on stdout."""

import json
import sys

import crcmod

_funs = {}


def crc(poly, start, reflected, final_xor, data):
    """CRC of data with the register starting at start. crcmod's initCrc is
    the start register XORed with the final XOR."""
    key = (poly, start, reflected, final_xor)
    if key not in _funs:
        _funs[key] = crcmod.mkCrcFun(poly, initCrc=start ^ final_xor, rev=reflected,
                                     xorOut=final_xor)
    return _funs[key](bytes(data))


def crc_routine(kind, data, start, first):
    if kind == "crc8":
        return crc(0x11D, 0xFF if first else start, False, 0xFF, data)
    if kind == "crc8h2f":
        return crc(0x12F, 0xFF if first else start, False, 0xFF, data)
    if kind == "crc16":
        return crc(0x11021, 0xFFFF if first else start, False, 0, data)
    if kind == "crc32":
        return crc(0x104C11DB7, 0xFFFFFFFF if first else start, True, 0xFFFFFFFF, data)
    if kind == "reg8":  # CRC-8 SAE J1850 register, no final XOR
        return crc(0x11D, start, False, 0, data)
    if kind == "reg8h2f":  # CRC-8H2F register, XOR 0xFF at the end
        return crc(0x12F, start, False, 0xFF, data)
    raise ValueError(kind)


# Profile 1

def p01_wrong(cfg):
    length, cnt, crco = cfg["DataLength"], cfg["CounterOffset"], cfg["CRCOffset"]
    return (length > 240 or length % 8 or cnt % 4 or crco % 8 or crco + 7 >= length
            or cnt + 3 >= length or crco // 8 == cnt // 8)


def p01_crc(cfg, counter, data):
    did, mode = cfg["DataID"], cfg["DataIDMode"]
    low, high = did & 0xFF, (did >> 8) & 0xFF
    if mode == 0:
        ids = [low, high]
    elif mode == 2:
        ids = [low]
    else:
        ids = [low] if counter % 2 == 0 else [high]
    reg = crc(0x11D, 0x00, False, 0, ids)
    crc_byte, count = cfg["CRCOffset"] // 8, cfg["DataLength"] // 8
    if cfg["CRCOffset"] >= 8:
        reg = crc(0x11D, reg, False, 0, data[0:crc_byte])
    if crc_byte < count - 1:
        reg = crc(0x11D, reg, False, 0, data[crc_byte + 1:count])
    return reg


def p01_protect(cfg, counter, data):
    if cfg is None:
        return 0x13, counter, data
    if p01_wrong(cfg):
        return 0x17, counter, data
    if counter is None or data is None:
        return 0x13, counter, data
    at = cfg["CounterOffset"] // 8
    if cfg["CounterOffset"] % 8 == 0:
        data[at] = (data[at] & 0xF0) | (counter & 0x0F)
    else:
        data[at] = (data[at] & 0x0F) | ((counter & 0x0F) << 4)
    data[cfg["CRCOffset"] // 8] = p01_crc(cfg, counter, data)
    return 0, (counter + 1) % 15, data


def verdict(state, received, modulus, init):
    if state["WaitForFirstData"]:
        state.update(WaitForFirstData=0, MaxDeltaCounter=init, LastValidCounter=received,
                     Status=0x04)
        return
    last = state["LastValidCounter"]
    delta = received - last if received >= last else received + modulus - last
    if delta == 1:
        state.update(MaxDeltaCounter=init, LastValidCounter=received, LostData=0, Status=0x00)
    elif delta == 0:
        state["Status"] = 0x08
    elif delta <= state["MaxDeltaCounter"]:
        state.update(MaxDeltaCounter=init, LastValidCounter=received, LostData=delta - 1,
                     Status=0x20)
    else:
        state["Status"] = 0x40


def p01_check(cfg, state, data):
    if p01_wrong(cfg):
        return 0x17
    if state["MaxDeltaCounter"] <= 13:
        state["MaxDeltaCounter"] += 1
    if not state["NewDataAvailable"]:
        state["Status"] = 0x01
        return 0
    byte = data[cfg["CounterOffset"] // 8]
    received = byte >> 4 if cfg["CounterOffset"] % 8 else byte & 0x0F
    if data[cfg["CRCOffset"] // 8] != p01_crc(cfg, received, data):
        state["Status"] = 0x02
        return 0
    verdict(state, received, 15, cfg["MaxDeltaCounterInit"])
    return 0


# Profile 2

def p02_wrong(cfg):
    length = cfg["DataLength"]
    return length % 8 or length < 16 or length > 2048


def p02_crc(cfg, counter, data):
    first = crc_routine("crc8h2f", data[1:cfg["DataLength"] // 8], 0, True)
    return crc_routine("crc8h2f", [cfg["DataIDList"][counter]], first ^ 0xFF, False)


def p02_protect(cfg, counter, data):
    if p02_wrong(cfg):
        return 0x17, counter, data
    counter = (counter + 1) & 0x0F
    data[1] = (data[1] & 0xF0) | counter
    data[0] = p02_crc(cfg, counter, data)
    return 0, counter, data


def p02_check(cfg, state, data):
    if p02_wrong(cfg):
        return 0x17
    if state["MaxDeltaCounter"] <= 14:
        state["MaxDeltaCounter"] += 1
    if not state["NewDataAvailable"]:
        state["Status"] = 0x01
        return 0
    received = data[1] & 0x0F
    if data[0] != p02_crc(cfg, received, data):
        state["Status"] = 0x02
        return 0
    verdict(state, received, 16, cfg["MaxDeltaCounterInit"])
    return 0


def answer(request):
    kind = request["kind"]
    data = list(bytes.fromhex(request["data"])) if "data" in request else None
    if kind in ("crc8", "crc8h2f", "crc16", "crc32", "reg8", "reg8h2f"):
        return crc_routine(kind, data, request.get("start", 0), request.get("first", False))
    if kind in ("p01protect", "p02protect"):
        protect = p01_protect if kind == "p01protect" else p02_protect
        ret, counter, data = protect(request["config"], request["counter"], data)
        return {"ret": ret, "counter": counter, "data": bytes(data).hex()}
    if kind in ("p01check", "p02check"):
        check = p01_check if kind == "p01check" else p02_check
        state = dict(request["state"])
        ret = check(request["config"], state, data)
        return {"ret": ret, "state": state}
    raise ValueError(kind)


def main():
    json.dump([answer(r) for r in json.load(sys.stdin)], sys.stdout)


if __name__ == "__main__":
    main()
