#!/usr/bin/env python3
"""Signals for the PipeWire tests and the measurements of what came back.

  signal OUT --channels N [--key-channels K] [--lead S] [--seconds S] [--tail S]
      32-bit float WAV at 48 kHz: silence, then a deterministic noise (a
      fixed-seed generator, about -14 dBFS), then silence. The silence at
      both ends is there because pw-play drops the last partial quantum of a
      file and a recording starts before the signal reaches it. With
      --key-channels the last K channels are silent (a key that stays off).
  burst OUT --start S --seconds S --total S [--level DB]
      stereo 1 kHz tone burst in silence, the key of the ducker test.
  tone OUT --seconds S [--level DB]
      stereo 200 Hz tone (whole periods in 10 ms), the music of the ducker test.
  compare EXPECTED RECORDED --tail S
      finds the offset of RECORDED against EXPECTED (the frames the
      recording runs ahead, from the first non-zero frame of each) and
      compares every sample bit for bit from the start of EXPECTED to S
      seconds before its end (the tail a player may drop); exit 1 on any
      difference, with the first ones printed, 2 when the recording has a
      dropout there (silence where the render has a signal: a player that
      missed its cycle), which the tests take as a reason to play again.
  merge OUT PROGRAMME KEY --start S
      a 4-channel file for lv2apply: the programme, and the key from S on.
  ducking EXPECTED RECORDED --damping DB --hold S --rise S --fall S --burst S --music DB
      the programme's level over time in 10 ms windows, the ducking checked
      against lv2apply's render and the controls (see cmd_ducking).
"""
import argparse
import math
import struct
import sys

RATE = 48000


def write_wav(path, channels, frames):
    """frames: a list of tuples of floats, one tuple per frame."""
    data = b"".join(struct.pack("<%df" % channels, *f) for f in frames)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, RATE, RATE * channels * 4,
                                    channels * 4, 32)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def read_wav(path):
    """Returns (channels, frames as tuples of raw 32-bit words, frames as floats).
    Reads 32-bit float WAV files; a data size of 0 or past the end (a
    recorder stopped before it wrote its header) is read to the file's end."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        sys.exit("%s: not a WAV file" % path)
    pos = 12
    channels = None
    while pos + 8 <= len(blob):
        tag = blob[pos:pos + 4]
        size = struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = pos + 8
        if tag == b"fmt ":
            fmt, channels, rate, _, _, bits = struct.unpack("<HHIIHH", blob[body:body + 16])
            if fmt == 0xFFFE:
                fmt = struct.unpack("<H", blob[body + 24:body + 26])[0]
            if fmt != 3 or bits != 32 or rate != RATE:
                sys.exit("%s: not 32-bit float at %d Hz (format %d, %d bits, %d Hz)" %
                         (path, RATE, fmt, bits, rate))
        elif tag == b"data":
            if channels is None:
                sys.exit("%s: data before its format" % path)
            end = len(blob) if size == 0 or body + size > len(blob) else body + size
            count = (end - body) // (4 * channels)
            words = struct.unpack("<%dI" % (count * channels), blob[body:body + count * channels * 4])
            floats = struct.unpack("<%df" % (count * channels), blob[body:body + count * channels * 4])
            w = [words[i * channels:(i + 1) * channels] for i in range(count)]
            v = [floats[i * channels:(i + 1) * channels] for i in range(count)]
            return channels, w, v
        pos = body + size + (size & 1)
    sys.exit("%s: no data" % path)


def noise(count, seed):
    """A linear congruential generator: the same numbers on every machine."""
    state = seed
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state / 0x7FFFFFFF - 0.5) * 0.5)
    return out


def cmd_signal(a):
    lead, body, tail = (int(round(x * RATE)) for x in (a.lead, a.seconds, a.tail))
    live = a.channels - a.key_channels
    streams = [noise(body, 1 + c) for c in range(live)]
    frames = [(0.0,) * a.channels] * lead
    for i in range(body):
        frames.append(tuple(streams[c][i] for c in range(live)) + (0.0,) * a.key_channels)
    frames += [(0.0,) * a.channels] * tail
    write_wav(a.out, a.channels, frames)


def tone(count, frequency, level_db, start=0):
    amplitude = 10.0 ** (level_db / 20.0)
    return [amplitude * math.sin(2 * math.pi * frequency * (start + i) / RATE) for i in range(count)]


def cmd_burst(a):
    start, length, total = (int(round(x * RATE)) for x in (a.start, a.seconds, a.total))
    samples = [0.0] * start + tone(length, 1000.0, a.level) + [0.0] * (total - start - length)
    write_wav(a.out, 2, [(s, s) for s in samples])


def cmd_tone(a):
    samples = tone(int(round(a.seconds * RATE)), 200.0, a.level)
    write_wav(a.out, 2, [(s, s) for s in samples])


def first_nonzero(words):
    for i, frame in enumerate(words):
        if any(w & 0x7FFFFFFF for w in frame):
            return i
    return None


# The exit status for a recording with a dropout (a player that missed its
# cycle on a busy machine); the tests play such a signal again.
DROPOUT = 2
DROPOUT_FRAMES = 32


def dropout(we, wr, first, offset):
    """True when the recording is exactly silent for DROPOUT_FRAMES frames
    from the first difference on while the render is not: frames the graph
    never got, not frames it changed."""
    span = range(first, min(first + DROPOUT_FRAMES, len(we), len(wr) - offset))
    return len(span) == DROPOUT_FRAMES and all(
        not any(w & 0x7FFFFFFF for w in wr[i + offset]) for i in span) and any(
        any(w & 0x7FFFFFFF for w in we[i]) for i in span)


def cmd_compare(a):
    ce, we, ve = read_wav(a.expected)
    cr, wr, vr = read_wav(a.recorded)
    if ce != cr:
        sys.exit("FAIL: %d channels expected, %d recorded" % (ce, cr))
    e0, r0 = first_nonzero(we), first_nonzero(wr)
    if e0 is None:
        sys.exit("FAIL: the expected render is silent")
    if r0 is None:
        sys.exit("FAIL: the recording is silent")
    offset = r0 - e0
    end = len(we) - int(round(a.tail * RATE))
    print("offset: the recording runs %d frames ahead of the render" % offset)
    if offset < 0 or offset + end > len(wr):
        sys.exit("FAIL: the recording (%d frames) does not cover the render's frames 0 to %d "
                 "at offset %d" % (len(wr), end, offset))
    bad = [i for i in range(end) if we[i] != wr[i + offset]]
    if bad and dropout(we, wr, bad[0], offset):
        print("a dropout at frame %d: the recording falls silent while the render goes on" %
              bad[0])
        sys.exit(DROPOUT)
    if bad:
        for i in bad[:5]:
            print("  frame %d: render %s, recording %s" % (i, ve[i], vr[i + offset]))
        sys.exit("FAIL: %d of %d frames differ" % (len(bad), end))
    print("bit-identical over %d frames (%d channels)" % (end, ce))


def level_db(frames, channel=0):
    power = sum(f[channel] * f[channel] for f in frames) / max(1, len(frames))
    return 10.0 * math.log10(power) if power > 0 else -999.0


WINDOW = 0.01  # seconds: two whole periods of the 200 Hz tone


def measure(path, tolerance):
    """The programme's envelope: its level in 10 ms windows from the first
    non-zero frame to the last, and from it the full level (the first
    window), the first ducked window, the floor windows (within the
    tolerance of the lowest level), the first window back at full level."""
    _, words, v = read_wav(path)
    window = int(RATE * WINDOW)
    start = first_nonzero(words)
    if start is None:
        sys.exit("FAIL: %s is silent" % path)
    end = len(words) - first_nonzero(words[::-1])
    spans = range(start + window, end - 2 * window, window)
    for i in spans:
        run = 0
        for f in words[i:i + window]:
            run = 0 if any(w & 0x7FFFFFFF for w in f) else run + 1
            if run >= DROPOUT_FRAMES:
                print("%s: a dropout at %.2f s" % (path, (i - start) / RATE))
                sys.exit(DROPOUT)
    levels = [level_db(v[i:i + window]) for i in spans]
    full = levels[0]
    ducked = [i for i, l in enumerate(levels) if l < full - tolerance]
    if not ducked:
        return {"full": full, "ducked": None}
    lowest = min(levels)
    floor = [i for i, l in enumerate(levels) if l <= lowest + tolerance]
    back = next((i for i in range(floor[-1], len(levels)) if levels[i] >= full - tolerance), None)
    result = {"full": full, "ducked": ducked[0], "depth": full - lowest,
              "floor": (floor[-1] + 1 - ducked[0]) * WINDOW,
              "rise": None if back is None else (back - floor[-1] - 1) * WINDOW,
              "stays": back is not None and all(abs(l - full) <= tolerance for l in levels[back:])}
    return result


def cmd_ducking(a):
    """The programme is a steady tone, so its level shows the gain. The
    recording is measured as lv2apply's render of the same tone with the
    burst as key is: the music before the voice at its own level (not keyed
    by itself), the floor the damping below it, the time at the floor (the
    burst, the detector's release and the hold) and the rise as the
    render's within two windows; and both as the controls say: the floor
    lasts the burst and the hold and at most 0.1 s more, a linear rise in
    gain is within the tolerance of full level after 60 % to 100 % of the
    rise time."""
    tolerance = 0.5
    got = measure(a.recorded, tolerance)
    want = measure(a.expected, tolerance)
    print("music level %.2f dBFS (the tone's RMS %.2f)" % (got["full"], a.music - 3.0103))
    if abs(got["full"] - (a.music - 3.0103)) > 0.1:
        sys.exit("FAIL: the music arrives at %.2f dBFS: ducked before the voice came" % got["full"])
    if got["ducked"] is None:
        sys.exit("FAIL: the voice never ducked the music")
    if want["ducked"] is None or want["rise"] is None:
        sys.exit("FAIL: lv2apply's render shows no ducking and release")
    for key, label in (("depth", "depth (dB)"), ("floor", "time at the floor (s)"),
                       ("rise", "rise (s)")):
        print("%-22s recorded %s, lv2apply %.2f" %
              (label, "none" if got[key] is None else "%.2f" % got[key], want[key]))
    failures = []
    if abs(got["depth"] - (-a.damping)) > 0.1:
        failures.append("the floor is %.2f dB down, the damping is %.1f dB" % (got["depth"], a.damping))
    if abs(got["floor"] - want["floor"]) > 2 * WINDOW + 1e-9:
        failures.append("the floor lasts %.2f s, lv2apply's %.2f s" % (got["floor"], want["floor"]))
    if not (a.burst + a.hold <= got["floor"] + WINDOW <= a.burst + a.hold + 0.1 + a.fall):
        failures.append("the floor lasts %.2f s, not the burst and the hold (%.2f s)" %
                        (got["floor"], a.burst + a.hold))
    if got["rise"] is None:
        failures.append("the music did not come back")
    else:
        if abs(got["rise"] - want["rise"]) > 2 * WINDOW + 1e-9:
            failures.append("the rise takes %.2f s, lv2apply's %.2f s" % (got["rise"], want["rise"]))
        if not (0.6 * a.rise <= got["rise"] <= a.rise + 2 * WINDOW):
            failures.append("the rise takes %.2f s, not about %.2f s" % (got["rise"], a.rise))
        if not got["stays"]:
            failures.append("the music did not stay at its level after the release")
    if failures:
        sys.exit("FAIL: " + "; ".join(failures))
    print("ducking as configured")


def cmd_merge(a):
    """4 channels: the programme's two, then the key's two from --start
    seconds on, as long as the programme."""
    _, _, p = read_wav(a.programme)
    _, _, k = read_wav(a.key)
    start = int(round(a.start * RATE))
    frames = []
    for i, f in enumerate(p):
        j = i - start
        frames.append(tuple(f) + (tuple(k[j]) if 0 <= j < len(k) else (0.0, 0.0)))
    write_wav(a.out, 4, frames)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("signal")
    p.add_argument("out")
    p.add_argument("--channels", type=int, default=2)
    p.add_argument("--key-channels", type=int, default=0)
    p.add_argument("--lead", type=float, default=0.25)
    p.add_argument("--seconds", type=float, default=2.0)
    p.add_argument("--tail", type=float, default=0.5)
    p.set_defaults(run=cmd_signal)
    p = sub.add_parser("burst")
    p.add_argument("out")
    p.add_argument("--start", type=float, required=True)
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--total", type=float, required=True)
    p.add_argument("--level", type=float, default=-12.0)
    p.set_defaults(run=cmd_burst)
    p = sub.add_parser("tone")
    p.add_argument("out")
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--level", type=float, default=-12.0)
    p.set_defaults(run=cmd_tone)
    p = sub.add_parser("compare")
    p.add_argument("expected")
    p.add_argument("recorded")
    p.add_argument("--tail", type=float, default=0.25)
    p.set_defaults(run=cmd_compare)
    p = sub.add_parser("merge")
    p.add_argument("out")
    p.add_argument("programme")
    p.add_argument("key")
    p.add_argument("--start", type=float, required=True)
    p.set_defaults(run=cmd_merge)
    p = sub.add_parser("ducking")
    p.add_argument("expected")
    p.add_argument("recorded")
    p.add_argument("--damping", type=float, required=True)
    p.add_argument("--hold", type=float, required=True)
    p.add_argument("--rise", type=float, required=True)
    p.add_argument("--fall", type=float, required=True)
    p.add_argument("--burst", type=float, required=True)
    p.add_argument("--music", type=float, required=True)
    p.set_defaults(run=cmd_ducking)
    a = parser.parse_args()
    a.run(a)


if __name__ == "__main__":
    main()
