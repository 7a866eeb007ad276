#!/usr/bin/python3
"""Writes a small seed corpus for each fuzz target that reads a file format,
so that a campaign starts from inputs that get past the header.

    fuzz/make-seeds.py <output folder>

Every target gets a folder of its own under the output folder:
  - BLF and ASC traces written by python-can (CAN and CAN FD), with LIN and
    FlexRay objects laid out as our BLF writers lay them; each BLF file once
    compressed and once stored;
  - the BLF objects alone, for the object converters;
  - our own small DBC, LDF, FIBEX, CDD, project and car configuration files:
    the fixtures of our test suites and the demo project, read in place;
  - written here: a project holding saved generator messages (CAN and
    FlexRay), firmware files whose digest line is right (the accepted path),
    message files and DID lists, some with a line just past the readers'
    length limits.
Files of the third-party corpus are never used.
"""

import hashlib
import io
import pathlib
import struct
import sys

try:
    import can
    from can.io.blf import BLFWriter
except ImportError:
    sys.exit("make-seeds.py: python-can is missing (Debian package python3-can)")

SOURCE = pathlib.Path(__file__).resolve().parent.parent

# Object types and sizes as our BLF writers write them.
LIN_MESSAGE2 = 57
FR_RCVMESSAGE_EX = 66
LIN_SIZE = 184
FLEXRAY_SIZE = 376
FLEXRAY_PDU_FLAGS = 0x30002
FLEXRAY_MESSAGE_FLAGS = 0x200002
HEADER_SIZE = 32
TIME_ONE_NANS = 2


def object_header(size, object_type, version, time_ns):
    return struct.pack("<4sHHII", b"LOBJ", HEADER_SIZE, 1, size, object_type) + struct.pack(
        "<IHHQ", TIME_ONE_NANS, 0, version, time_ns
    )


def lin_object(time_ns, channel, frame_id, data, sent):
    o = bytearray(LIN_SIZE)
    o[0:HEADER_SIZE] = object_header(LIN_SIZE, LIN_MESSAGE2, 2, time_ns)
    struct.pack_into("<H", o, 44, channel - 1)
    o[69] = frame_id
    o[70] = len(data)
    o[144 : 144 + len(data)] = data
    o[154] = 1 if sent else 0
    return bytes(o)


def flexray_object(time_ns, slot, cycle, channel_mask, data, frame_flags, sent):
    o = bytearray(FLEXRAY_SIZE)
    o[0:HEADER_SIZE] = object_header(FLEXRAY_SIZE, FR_RCVMESSAGE_EX, 0, time_ns)
    struct.pack_into("<HHHH", o, 32, channel_mask, 1, channel_mask, 1 if sent else 0)
    struct.pack_into("<H", o, 48, slot)
    struct.pack_into("<HHH", o, 54, len(data), len(data), cycle)
    struct.pack_into("<II", o, 64, 5, frame_flags)
    struct.pack_into("<H", o, 84, slot)
    o[116 : 116 + len(data)] = data
    return bytes(o)


def can_messages():
    return [
        can.Message(timestamp=1.0, arbitration_id=0x123, is_extended_id=False, data=bytes(range(1, 9)), channel=0),
        can.Message(timestamp=1.5, arbitration_id=0x18DAF110, is_extended_id=True, data=b"\x02\x10\x03", channel=1),
        can.Message(timestamp=2.0, arbitration_id=0x7E8, is_extended_id=False, is_remote_frame=True, dlc=8, channel=0),
        can.Message(timestamp=2.014, arbitration_id=0x7A0, is_extended_id=False, is_fd=True, bitrate_switch=True, data=bytes(range(0x10, 0x1C)), channel=1),
        can.Message(timestamp=2.5, arbitration_id=0x1F0, is_extended_id=False, is_fd=True, data=bytes(range(64)), is_rx=False, channel=0),
        can.Message(timestamp=3.0, is_error_frame=True, channel=0),
    ]


def lin_and_flexray_objects():
    data = bytes(range(0xA0, 0xA8))
    return [
        lin_object(3_100_000_000, 1, 0x21, data[:4], sent=False),
        lin_object(3_200_000_000, 2, 0x3C, data, sent=True),
        flexray_object(3_300_000_000, 12, 5, 1, data, FLEXRAY_PDU_FLAGS, sent=False),
        flexray_object(3_300_000_000, 12, 5, 1, data, FLEXRAY_MESSAGE_FLAGS, sent=False),
        flexray_object(3_400_000_000, 40, 63, 3, b"", FLEXRAY_MESSAGE_FLAGS + 1, sent=True),
    ]


def add_raw_object(writer, obj):
    """Appends a whole object to python-can's open container, as its own
    objects are appended (each padded to four bytes)."""
    if not all(hasattr(writer, name) for name in ("_buffer", "_buffer_size", "object_count")):
        sys.exit("make-seeds.py: this python-can's BLF writer has no object buffer to add to")
    padding = len(obj) % 4
    writer._buffer.append(obj + b"\0" * padding)
    writer._buffer_size += len(obj) + padding
    # The file header's count covers these objects too.
    writer.object_count += 1


def blf_file(compression_level, with_lin_and_flexray):
    stream = io.BytesIO()
    stream.close = lambda: None  # the writer closes its file; the bytes are still wanted
    writer = BLFWriter(stream, compression_level=compression_level)
    for message in can_messages():
        writer.on_message_received(message)
    if with_lin_and_flexray:
        for obj in lin_and_flexray_objects():
            add_raw_object(writer, obj)
    writer.stop()
    return stream.getvalue()


def asc_text():
    stream = io.StringIO()
    stream.close = lambda: None
    writer = can.ASCWriter(stream)
    for message in can_messages():
        writer.on_message_received(message)
    writer.stop()
    text = stream.getvalue()
    # FlexRay lines as our ASC writer writes them: a frame as PDU and RMSG.
    text = text.replace(
        "End TriggerBlock",
        "3.300 Fr PDU 0 0 1 1 c 5 Rx 0 30002 0 0 0 x 8 8 a0 a1 a2 a3 a4 a5 a6 a7 0 0 0 0\n"
        "3.300 Fr RMSG 0 0 1 1 c 5 Rx 0 200002 0 0 0 x 8 8 a0 a1 a2 a3 a4 a5 a6 a7 0 0 0\n"
        "3.400 Fr RMSG 0 0 1 3 28 3f Tx 0 200003 0 0 0 x 0 0  0 0 0\n"
        "End TriggerBlock",
    )
    return text.encode()


def own_files(*suffixes):
    """Our own small fixtures and the demo project's files, read in place."""
    found = []
    for folder in (SOURCE / "tests", SOURCE / "demo"):
        for path in sorted(folder.rglob("*")):
            if path.is_file() and path.suffix.lower() in suffixes and path.stat().st_size <= 16384:
                found.append(path)
    return found


def fibex(path):
    return b"FIBEX" in path.read_bytes()[:512]


def generator_project():
    """A project with a block of saved generator messages, with every key a
    saved message has: a CAN one, a CAN FD one from a database and a FlexRay
    one."""
    messages = {
        "IGB1_0001_msg0001": [("id", "123"), ("channel", "0"), ("dlen", "8"), ("en", "true"),
                              ("cycletime", "100"), ("delay", "5"), ("data", "0102030405060708"),
                              ("fd", "false"), ("isDb", "false"), ("comment", "door")],
        "IGB1_0001_msg0002": [("id", "18fe0001"), ("channel", "0"), ("dlen", "64"), ("en", "false"),
                              ("cycletime", "0"), ("delay", "0"), ("data", "aa" * 64),
                              ("fd", "true"), ("isDb", "true"), ("comment", "")],
        "IGBFR1_0001_msg0003": [("id", "1f"), ("channel", "4"), ("dlen", "2"), ("en", "true"),
                                ("cycletime", "50"), ("delay", "7"), ("data", "0102030405"),
                                ("fd", "false"), ("isDb", "true"), ("comment", ""),
                                ("frFlags", "56"), ("frOffset", "1"), ("frRepetition", "8"),
                                ("frChannel", "2"), ("frTxMode", "1")],
    }
    lines = ["[Simulations]", "Simulation1=", "", "[Simulation1]", "Blk1=2", "", "[Blk1]"]
    lines += ["%s=" % name for name in messages]
    for name, keys in messages.items():
        lines += ["", "[%s]" % name] + ["%s=%s" % key for key in keys]
    return ("\n".join(lines) + "\n").encode()


def firmware_file(lines):
    """A firmware file the reader accepts: the MD5 of the data lines' bytes
    first, then the build time, version and product lines."""
    digest = hashlib.md5(b"".join(bytes.fromhex(line) for line in lines)).hexdigest()
    head = [digest, "Build:2026-01-01 12:00", "Version: 1.2.3", "Product: GW-1"]
    return ("\r\n".join(head + lines) + "\r\n").encode()


# The line length limits of the message file and DID list readers.
MSG_MAX_LINE = 4096


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-seeds.py <output folder>")
    out = pathlib.Path(sys.argv[1])
    seeds = {}

    def add(target, name, data):
        seeds.setdefault(target, {})[name] = data

    blfs = {
        "can_compressed.blf": blf_file(6, False),
        "can_stored.blf": blf_file(0, False),
        "mixed_compressed.blf": blf_file(6, True),
        "mixed_stored.blf": blf_file(0, True),
    }
    asc = asc_text()
    for name, data in blfs.items():
        add("fuzz_blf_read", name, data)
        # The log viewer takes the first byte for the file kind: 3 is BLF.
        add("fuzz_logview_source", name, b"\x03\x00" + data)
    add("fuzz_logview_source", "trace.asc", b"\x00\x00" + asc)
    for number, line in enumerate(l for l in asc.splitlines() if l.strip()):
        add("fuzz_asc_lines", "line%02d.txt" % number, line)
    # The first byte: bit 0 CSV, bit 1 the FlexRay interface. The trace cut
    # inside its last frame line, as a full disk leaves it.
    add("fuzz_text_log_file", "trace.asc", b"\x00" + asc)
    add("fuzz_text_log_file", "trace_flexray.asc", b"\x02" + asc)
    add("fuzz_text_log_file", "trace_cut.asc", b"\x00" + asc[:asc.find(b" d ") + 12])
    add("fuzz_text_log_file", "trace_cut_flexray.asc",
        b"\x02" + asc[:asc.find(b"a6 a7 0 0 0\n") + 4])

    # The converters' target takes a kind byte (index into 1, 100, 101, 57,
    # 66) and then the object.
    kinds = {1: 0, 100: 1, 101: 2, LIN_MESSAGE2: 3, FR_RCVMESSAGE_EX: 4}
    objects = list(lin_and_flexray_objects())
    plain = bytearray(56)
    plain[0:HEADER_SIZE] = object_header(56, 1, 0, 1_000_000_000)
    plain[32:48] = struct.pack("<HBBI", 1, 0, 8, 0x123) + bytes(range(1, 9))
    objects.append(bytes(plain))
    fd = bytearray(144)
    fd[0:HEADER_SIZE] = object_header(144, 101, 0, 2_014_000_000)
    fd[32:35] = bytes([2, 9, 12])
    struct.pack_into("<II", fd, 36, 0x7A0, 0)
    struct.pack_into("<I", fd, 44, 0x1000)
    fd[72:84] = bytes(range(0x10, 0x1C))
    objects.append(bytes(fd))
    for number, obj in enumerate(objects):
        object_type = struct.unpack_from("<I", obj, 12)[0]
        add("fuzz_blf_parser", "object%02d.bin" % number, bytes([kinds[object_type]]) + obj)

    for path in own_files(".dbc"):
        add("fuzz_dbc_load", path.name, path.read_bytes())
    for path in own_files(".ldf"):
        add("fuzz_ldf_load", path.name, path.read_bytes())
    for path in own_files(".xml"):
        if fibex(path):
            add("fuzz_fibex_load", path.name, path.read_bytes())
    for path in own_files(".cdd"):
        add("fuzz_cdd_file", path.name, path.read_bytes())
    for path in own_files(".pelm"):
        for target in ("fuzz_project_store", "fuzz_simulation_restore", "fuzz_saved_messages"):
            add(target, path.name, path.read_bytes())
    add("fuzz_saved_messages", "generator.pelm", generator_project())
    add("fuzz_project_store", "generator.pelm", generator_project())

    add("fuzz_firmware_file", "one_line.fw", firmware_file(["00112233445566778899aabbccddeeff"]))
    add("fuzz_firmware_file", "blocks.fw",
        firmware_file(["%02x" % i * 16 for i in range(8)] + ["de ad be ef"]))

    messages = [b"01 00 00 01 23 08 11 22 33 44 55 66 77 88", b"", b"  0a 0b \"a comment\"",
                b"01 00 00 01 24 40 " + b"ff " * 64]
    add("fuzz_msg_file", "messages.msg", b"\r\n".join(messages) + b"\r\n")
    # A line as long as allowed, and lines one and two bytes longer (the
    # rest of a longer line is read past), with and without a line end.
    for extra in (0, 1, 2):
        line = b"01" + b" 5a" * ((MSG_MAX_LINE - 2) // 3) + b"5" * ((MSG_MAX_LINE - 2) % 3 + extra)
        add("fuzz_msg_file", "long%d.msg" % extra, messages[0] + b"\n" + line + b"\n" + messages[3])
        add("fuzz_msg_file", "long%d_last.msg" % extra, messages[0] + b"\n" + line)

    # The DID list target's first byte says whether its first line is
    # stretched to around the limit (see the target); 0 leaves the text as
    # it is. 0x05: exactly as long as allowed; 0x07: one byte longer (read
    # whole, then dropped; at the end of a file without a line end too);
    # 0x0b: three bytes longer (read past in pieces).
    did_lists = {
        "read.csv": b"DID,Name\r\n0xF190,VIN\r\nF18C,Serial\r\n\"F187\",\"Part\"\r\n",
        "write.csv": b"\"F190\",\"57 30 4C 30\"\n0x0101,0A0B\n0102\n",
    }
    for name, text in did_lists.items():
        add("fuzz_did_csv_lines", name, b"\x00" + text)
        for shape, kind in ((0x05, "at_limit"), (0x07, "over_by_1"), (0x0B, "over_by_3")):
            add("fuzz_did_csv_lines", "%s_%s" % (kind, name), bytes([shape]) + text)
    add("fuzz_did_csv_lines", "over_by_1_last.csv", b"\x07F190,0A0B")

    for path in own_files(".vsysvar", ".carconfig"):
        add("fuzz_carconfig_xml", path.name, path.read_bytes())

    # Files the car configuration set is written into: a set of its own,
    # another tool's settings beside an earlier set, a Windows editor's file.
    add("fuzz_carconfig_ini", "set.ini",
        b"[12]\nitemName=Door locks\ncurrentIndex=1\nArray\\size=1\nArray\\1\\Value=1\nArray\\1\\Info=On\n")
    add("fuzz_carconfig_ini", "tool.ini",
        b"; tool\n[General]\nlanguage=de\n[Connection]\nports=1,2\npath=a\\\n[12]\n[7\\Array]\n1\\Value=2\n[%61bc]\nx=1\n")
    add("fuzz_carconfig_ini", "windows.ini", b"\xef\xbb\xbf[Tool]\r\nx=1\r\n[12]\r\nitemName=A\r\n")

    for target, files in sorted(seeds.items()):
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)
        print("%-26s %3d seeds" % (target, len(files)))


if __name__ == "__main__":
    main()
