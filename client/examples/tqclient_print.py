#!/usr/bin/env python3
"""Prints the speed and the per-blade clearances of every revolution, from
the latest recording in a folder or from a live acquisition system. A probe
whose channel is not valid (settling) has no clearances, only placeholders:
it is printed "not valid". A blade the outlier test rejected (a negative
value) is printed in brackets, as its clearance.

    tqclient_print.py [--library path/libTQclient.so] folder
    tqclient_print.py [--library path/libTQclient.so] -c host [interval]
"""
import argparse
import ctypes
import sys

MAX_BLADES = 512


def load(path):
    lib = ctypes.CDLL(path)
    ulong, uint, dbl = ctypes.c_ulong, ctypes.c_uint, ctypes.c_double
    signatures = {
        "TavaClientOpen": (ulong, [ctypes.c_char_p]),
        "TavaClientConnect": (ulong, [ctypes.c_char_p, dbl]),
        "TavaClientClose": (None, [ulong]),
        "TavaClientGetNextRev": (ulong, [ulong, dbl, ctypes.POINTER(ctypes.c_int)]),
        "TavaClientRevNumber": (uint, [ulong]),
        "TavaClientRevSpeed": (uint, [ulong, ctypes.POINTER(dbl)]),
        "TavaClientNumStages": (uint, [ulong]),
        "TavaClientNumStageBlades": (ctypes.c_int, [ulong, uint]),
        "TavaClientNumStageProbes": (uint, [ulong, uint]),
        "TavaClientProbeName": (None, [ulong, uint, uint, ctypes.c_char_p, ctypes.c_int]),
        "TavaClientRevDnsClearance": (None, [ulong, uint, uint, uint, ctypes.POINTER(dbl)]),
        "TavaClientRevRmsClearance": (dbl, [ulong, uint, uint]),
        "TavaClientRevProbeStatus": (ctypes.c_int, [ulong, uint, uint] + [ctypes.POINTER(ctypes.c_int)] * 6),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = result, arguments
    return lib


def print_revolution(lib, h):
    speed = ctypes.c_double()
    sync = lib.TavaClientRevSpeed(h, ctypes.byref(speed))
    print(f"rev {lib.TavaClientRevNumber(h)}  sync {sync >> 5}  {speed.value * 60:.1f} rpm")
    name = ctypes.create_string_buffer(64)
    status = [ctypes.c_int() for _ in range(6)]  # oscillator, gain, AC, filter, status, range
    for s in range(lib.TavaClientNumStages(h)):
        blades = min(lib.TavaClientNumStageBlades(h, s), MAX_BLADES)
        clearances = (ctypes.c_double * max(blades, 1))()
        for p in range(lib.TavaClientNumStageProbes(h, s)):
            lib.TavaClientProbeName(h, s, p, name, len(name))
            if not lib.TavaClientRevProbeStatus(h, s, p, *(ctypes.byref(v) for v in status)):
                print(f"  {name.value.decode():<12} not valid")
                continue
            lib.TavaClientRevDnsClearance(h, s, p, blades, clearances)
            values = " ".join(f"({-c:.3f})" if c < 0 else f"{c:.3f}" for c in clearances[:blades])
            rms = lib.TavaClientRevRmsClearance(h, s, p)
            print(f"  {name.value.decode():<12} rms {rms:7.3f} mm  blades {values}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="libTQclient.so")
    parser.add_argument("-c", "--connect", metavar="HOST")
    parser.add_argument("source", nargs="?", help="recording folder, or the update interval with -c")
    args = parser.parse_args()
    lib = load(args.library)
    if args.connect:
        h = lib.TavaClientConnect(args.connect.encode(), float(args.source or 0.1))
    elif args.source:
        h = lib.TavaClientOpen(args.source.encode())
    else:
        parser.error("a folder or -c host is needed")
    if not h:
        sys.exit("no recording or no running system")
    error = ctypes.c_int()
    try:
        while lib.TavaClientGetNextRev(h, -1.0, ctypes.byref(error)):
            print_revolution(lib, h)
    finally:
        lib.TavaClientClose(h)
    if error.value:
        sys.exit("the system stopped running")


if __name__ == "__main__":
    main()
