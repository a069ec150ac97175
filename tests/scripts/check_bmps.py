"""Reads the BMP files bmp_dump wrote with PIL, an outside reader, and compares
their size, depth and every pixel with the expected values beside them."""
import os
import sys

try:
    from PIL import Image
except ImportError:
    print("PIL is not available to", sys.executable)
    sys.exit(77)


def main(folder):
    failures = 0
    checked = 0
    with open(os.path.join(folder, "manifest.txt")) as manifest:
        lines = [line.split() for line in manifest if line.strip()]
    for name, width, height, bits in lines:
        width, height, bits = int(width), int(height), int(bits)
        with open(os.path.join(folder, name + ".rgb"), "rb") as f:
            expected = f.read()
        with Image.open(os.path.join(folder, name + ".bmp")) as im:
            im.load()
            # PIL calls an 8-bit file with a grey ramp for its colours "L".
            modes = ("P", "L") if bits == 8 else ("RGB",)
            problems = []
            if im.format != "BMP":
                problems.append("format %s" % im.format)
            if im.size != (width, height):
                problems.append("size %s, expected %s" % (im.size, (width, height)))
            if im.mode not in modes:
                problems.append("mode %s, expected %s" % (im.mode, " or ".join(modes)))
            if not problems and im.convert("RGB").tobytes() != expected:
                problems.append("pixels differ")
        if problems:
            failures += 1
            print("%s: %s" % (name, "; ".join(problems)))
        checked += 1
    if checked == 0:
        print("nothing to check")
        return 1
    print("%d pictures read, %d wrong" % (checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
