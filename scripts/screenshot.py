#!/usr/bin/python3
"""Writes what the X display shows as a PNG, every window where it stands.

usage: scripts/screenshot.py OUT.png [WxH+X+Y]

The geometry (as xwininfo prints it) cuts one part of the screen out.

One plain GetImage of the root window: the picture is the frame buffer as
it is (without the pointer). Do not use `xwd -root` for Qt programs: Qt
gives its windows a colour map of their own, xwd then puts the screen
together window by window, and under Xvfb it shows a window that lies
wholly over another window of the same program as a black box, however
well it was painted (a message box over the main window).
Only the Python standard library and libX11 are needed.
"""
import ctypes
import ctypes.util
import os
import re
import struct
import sys
import zlib

ALL_PLANES = (1 << (8 * ctypes.sizeof(ctypes.c_ulong))) - 1
Z_PIXMAP = 2
LSB_FIRST = 0


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the colour masks.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class XWindowAttributes(ctypes.Structure):
    # Only the size is read; the rest of the structure is room to spare.
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("rest", ctypes.c_ubyte * 256),
    ]


def grab(region):
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [
        ctypes.c_void_p,
        ctypes.c_ulong,
        ctypes.c_int,
        ctypes.c_int,
        ctypes.c_uint,
        ctypes.c_uint,
        ctypes.c_ulong,
        ctypes.c_int,
    ]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("screenshot.py: cannot open the display %r" % os.environ.get("DISPLAY", ""))
    root = x11.XDefaultRootWindow(display)
    attributes = XWindowAttributes()
    x11.XGetWindowAttributes(display, root, ctypes.byref(attributes))
    x, y, w, h = region or (0, 0, attributes.width, attributes.height)
    x, y = max(0, x), max(0, y)
    w, h = min(w, attributes.width - x), min(h, attributes.height - y)
    if w <= 0 or h <= 0:
        sys.exit("screenshot.py: the region lies outside the screen")
    image = x11.XGetImage(display, root, x, y, w, h, ALL_PLANES, Z_PIXMAP)
    if not image:
        sys.exit("screenshot.py: the display gave no image")
    im = image.contents
    if im.bits_per_pixel != 32:
        sys.exit("screenshot.py: %d bits a pixel are not handled" % im.bits_per_pixel)
    raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)

    def byte_of(mask):
        shift = (mask & -mask).bit_length() - 1
        index = shift // 8
        return index if im.byte_order == LSB_FIRST else 3 - index

    channels = [byte_of(m) for m in (im.red_mask, im.green_mask, im.blue_mask)]
    rows = []
    for r in range(im.height):
        line = raw[r * im.bytes_per_line : r * im.bytes_per_line + 4 * im.width]
        rgb = bytearray(3 * im.width)
        for c, index in enumerate(channels):
            rgb[c::3] = line[index::4]
        rows.append(b"\0" + bytes(rgb))
    x11.XCloseDisplay(display)
    return im.width, im.height, b"".join(rows)


def png(width, height, scanlines):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(scanlines, 6))
        + chunk(b"IEND", b"")
    )


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split("\n\n")[1])
    region = None
    if len(sys.argv) == 3:
        m = re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", sys.argv[2])
        if not m:
            sys.exit("screenshot.py: the region is WxH+X+Y, as xwininfo prints it")
        w, h, x, y = (int(v) for v in m.groups())
        region = (x, y, w, h)
    width, height, scanlines = grab(region)
    with open(sys.argv[1], "wb") as out:
        out.write(png(width, height, scanlines))


if __name__ == "__main__":
    main()
