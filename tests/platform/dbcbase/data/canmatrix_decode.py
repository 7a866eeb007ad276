# Decodes frames with canmatrix, as an independent check of our decoder.
# Usage: canmatrix_decode.py FILE.dbc < frames; each line "id extended hexdata".
# Prints one line per decoded signal: index, name, physical value, value text.
import sys

import canmatrix
import canmatrix.formats

db = canmatrix.formats.loadp_flat(sys.argv[1])
for index, line in enumerate(sys.stdin):
    ident, extended, data = line.split()
    frame = db.frame_by_id(canmatrix.ArbitrationId(int(ident), extended=extended == "1"))
    if frame is None:
        continue
    for name, value in frame.decode(bytearray.fromhex(data)).items():
        text = value.named_value if isinstance(value.named_value, str) else ""
        print("%d\t%s\t%r\t%s" % (index, name, float(value.phys_value), text))
