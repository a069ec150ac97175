"""What the desktop scripts share: the archives and pictures they build, laid
out as the formats lay them out, and ending a process they started."""
import struct
import subprocess


def end_process(proc, seconds=10):
    """Asks a running process to end, and kills it when it does not in time."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def aig(width, height, code, rows):
    """An uncompressed AIG picture: rows given top row first, stored bottom first."""
    return (b"GCmpSH0\0" + struct.pack("<HHB3x", width, height, code) + b"".join(reversed(rows)))


def nsc(members):
    """An NSC archive: signature, start offsets and the end, then the members."""
    offset = 4 + 4 * (len(members) + 1)
    table = []
    for m in members:
        table.append(offset)
        offset += len(m)
    table.append(offset)
    return b"NSCF" + struct.pack("<%dI" % len(table), *table) + b"".join(members)


def fgf(members):
    """An FGF archive: signature, table offset and count, 12-byte entries, then the members."""
    out = b"@FGF" + struct.pack("<II", 12, len(members))
    at = 12 + 12 * len(members)
    for i, m in enumerate(members):
        out += struct.pack("<III", i + 1, at, len(m))
        at += len(m)
    return out + b"".join(members)
