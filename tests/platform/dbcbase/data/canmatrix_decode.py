# Decodes frames with canmatrix, as an independent check of our decoder.
#
# Usage: canmatrix_decode.py [FILE.dbc] < input. Each input line is either
#   "file<TAB>PATH"          load PATH (answered by "file<TAB>ok" or
#                            "file<TAB>error<TAB>reason"), or
#   "ID EXTENDED HEXDATA"    decode a frame with the file loaded last.
# Frames are numbered from 0 over the whole input. Per frame it prints one
# line per decoded signal: index, name, physical value, value text; or
# "missing<TAB>index" when canmatrix has no such frame, "padded<TAB>index"
# when it decoded the frame only padded to 64 bytes, and
# "error<TAB>index<TAB>reason" when it could not decode it.
import logging
import sys

import canmatrix
import canmatrix.formats

out = sys.stdout
# canmatrix reports what it does not understand on stdout.
sys.stdout = sys.stderr
logging.disable(logging.CRITICAL)


def load(path):
    try:
        db = canmatrix.formats.loadp_flat(path)
    except Exception as e:  # a file canmatrix cannot read is an answer too
        out.write("file\terror\t%s\n" % repr(e).replace("\t", " ").replace("\n", " "))
        return None
    if db is None:
        out.write("file\terror\tnothing loaded\n")
        return None
    out.write("file\tok\n")
    return db


db = load(sys.argv[1]) if len(sys.argv) > 1 else None
index = -1
for line in sys.stdin:
    line = line.rstrip("\n")
    if line.startswith("file\t"):
        db = load(line[5:])
        continue
    index += 1
    ident, extended, data = line.split()
    if db is None:
        continue
    frame = db.frame_by_id(canmatrix.ArbitrationId(int(ident), extended=extended == "1"))
    if frame is None:
        out.write("missing\t%d\n" % index)
        continue
    payload = bytearray.fromhex("" if data == "-" else data)
    try:
        decoded = frame.decode(payload)
    except Exception:
        # canmatrix cannot decode a frame with a signal that runs past the
        # payload; padded, it decodes the signals that lie inside.
        size = frame.size
        try:
            frame.size = 64
            decoded = frame.decode(payload + bytearray(64 - len(payload)))
            out.write("padded\t%d\n" % index)
        except Exception as e:
            out.write("error\t%d\t%s\n" % (index, repr(e).replace("\t", " ").replace("\n", " ")))
            continue
        finally:
            frame.size = size
    for name, value in decoded.items():
        text = value.named_value if isinstance(value.named_value, str) else ""
        out.write("%d\t%s\t%r\t%s\n" % (index, name, float(value.phys_value), text.replace("\t", " ").replace("\n", " ")))
out.flush()
