#!/usr/bin/env python3
# Reads one UDS request per line as hex and prints how scapy's UDS layer
# decodes it: the layer's class name, then its fields as name=value
# (numbers in decimal, bytes in lower-case hex, lists joined by commas).
import logging
import sys

logging.getLogger("scapy").setLevel(logging.ERROR)
from scapy.contrib.automotive.uds import UDS  # noqa: E402


def text(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, list):
        return ",".join(text(v) for v in value)
    return str(value)


for line in sys.stdin:
    line = line.strip()
    packet = UDS(bytes.fromhex(line))
    layer = packet.payload
    fields = " ".join("%s=%s" % (k, text(v)) for k, v in layer.fields.items())
    print(("%s service=%d %s" % (type(layer).__name__, packet.service, fields)).strip())
