#!/usr/bin/env python3
# wasm_program_object.py ID COMPILER ARGS...: what cmake/program_object.sh
# does, for WebAssembly objects, which no objcopy can rename: it compiles,
# then gives the program's writable data segments names of the program's
# own and renames a main of its and its calls of exit, _exit, _Exit and
# quick_exit, by rewriting the object's names in place.
#
#   .data, .data.*, .bss, .bss.*       ->  bobbin_data_ID, bobbin_bss_ID
#   main (__main_argc_argv, main)      ->  bobbin_main_ID
#
# WebAssembly objects give every variable a segment of its own (.data.NAME,
# .bss.NAME), so all of them are renamed but those of a comdat: a variable
# that several objects may define stays where it is, as the kernel's state.
import subprocess
import sys

CALLS = {"exit": "bobbin_program_exit", "_exit": "bobbin_program__exit",
         "_Exit": "bobbin_program__Exit", "quick_exit": "bobbin_program_quick_exit"}


def uleb(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def put_uleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def name(data, at):
    length, at = uleb(data, at)
    return data[at:at + length].decode(), at + length


def put_name(text):
    raw = text.encode()
    return put_uleb(len(raw)) + raw


def limits(data, at):
    flags = data[at]
    _, at = uleb(data, at + 1)
    if flags & 1:
        _, at = uleb(data, at)
    return at


def imports(payload, renames):
    """The import section with the fields of renamed functions renamed."""
    count, at = uleb(payload, 0)
    out = bytearray(put_uleb(count))
    for _ in range(count):
        module, at = name(payload, at)
        field, at = name(payload, at)
        kind = payload[at]
        start = at
        at += 1
        if kind == 0:  # function: its type
            _, at = uleb(payload, at)
        elif kind == 1:  # table: element type, limits
            at = limits(payload, at + 1)
        elif kind == 2:  # memory
            at = limits(payload, at)
        elif kind == 3:  # global: type, mutability
            at += 2
        elif kind == 4:  # tag: attribute, type
            _, at = uleb(payload, at + 1)
        else:
            sys.exit("wasm_program_object: unknown import kind %d" % kind)
        if kind == 0 and module == "env":
            field = renames.get(field, field)
        out += put_name(module) + put_name(field) + payload[start:at]
    return bytes(out)


def comdat_segments(payload):
    """The data segments that belong to a comdat."""
    found = set()
    count, at = uleb(payload, 0)
    for _ in range(count):
        _, at = name(payload, at)
        _, at = uleb(payload, at)
        entries, at = uleb(payload, at)
        for _ in range(entries):
            kind = payload[at]
            index, at = uleb(payload, at + 1)
            if kind == 0:
                found.add(index)
    return found


def own_name(segment, own):
    """The program's own name for a writable segment, else its name."""
    for kind, renamed in own.items():
        if segment == "." + kind or segment.startswith("." + kind + "."):
            return renamed
    return segment


def segments(payload, own, comdat):
    count, at = uleb(payload, 0)
    out = bytearray(put_uleb(count))
    for index in range(count):
        segment, at = name(payload, at)
        alignment, at = uleb(payload, at)
        flags, at = uleb(payload, at)
        if index not in comdat:
            segment = own_name(segment, own)
        out += put_name(segment) + put_uleb(alignment) + put_uleb(flags)
    return bytes(out)


def symbols(payload, renames):
    count, at = uleb(payload, 0)
    out = bytearray(put_uleb(count))
    for _ in range(count):
        kind = payload[at]
        flags, at = uleb(payload, at + 1)
        entry = bytearray([kind]) + put_uleb(flags)
        undefined, explicit = flags & 0x10, flags & 0x40
        if kind in (0, 2, 4, 5):  # function, global, tag, table
            index, at = uleb(payload, at)
            entry += put_uleb(index)
            if not undefined or explicit:
                symbol, at = name(payload, at)
                if kind == 0:
                    symbol = renames.get(symbol, symbol)
                entry += put_name(symbol)
        elif kind == 1:  # data
            symbol, at = name(payload, at)
            entry += put_name(symbol)
            if not undefined:
                start = at
                for _ in range(3):
                    _, at = uleb(payload, at)
                entry += payload[start:at]
        elif kind == 3:  # section
            index, at = uleb(payload, at)
            entry += put_uleb(index)
        else:
            sys.exit("wasm_program_object: unknown symbol kind %d" % kind)
        out += entry
    return bytes(out)


def linking(payload, own, renames):
    version, at = uleb(payload, 0)
    parts = []
    while at < len(payload):
        kind = payload[at]
        size, at = uleb(payload, at + 1)
        parts.append((kind, payload[at:at + size]))
        at += size
    comdat = set()
    for kind, body in parts:
        if kind == 7:
            comdat = comdat_segments(body)
    out = bytearray(put_uleb(version))
    for kind, body in parts:
        if kind == 5:
            body = segments(body, own, comdat)
        elif kind == 8:
            body = symbols(body, renames)
        out += bytes([kind]) + put_uleb(len(body)) + body
    return bytes(out)


def rewrite(data, ident):
    own = {"data": "bobbin_data_" + ident, "bss": "bobbin_bss_" + ident}
    renames = dict(CALLS)
    for main in ("main", "__main_argc_argv"):
        renames[main] = "bobbin_main_" + ident
    if data[:8] != b"\0asm\1\0\0\0":
        sys.exit("wasm_program_object: not a WebAssembly object")
    out = bytearray(data[:8])
    at = 8
    while at < len(data):
        kind = data[at]
        size, start = uleb(data, at + 1)
        payload = data[start:start + size]
        at = start + size
        if kind == 2:
            payload = imports(payload, renames)
        elif kind == 0:
            section, body_at = name(payload, 0)
            if section == "linking":
                payload = payload[:body_at] + linking(payload[body_at:], own, renames)
        out += bytes([kind]) + put_uleb(len(payload)) + payload
    return bytes(out)


def main():
    ident, command = sys.argv[1], sys.argv[2:]
    status = subprocess.call(command)
    if status != 0:
        return status
    target = None
    for previous, word in zip(command, command[1:]):
        if previous == "-o":
            target = word
    if target is None or not target.endswith((".o", ".obj")):
        return 0
    with open(target, "rb") as stream:
        data = stream.read()
    with open(target, "wb") as stream:
        stream.write(rewrite(data, ident))
    return 0


if __name__ == "__main__":
    sys.exit(main())
