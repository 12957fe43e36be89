#!/usr/bin/env python3
"""Offsets of sound against picture in a render of bench/render-sync.

usage: render_sync_measure.py FILE MINUTES LABEL RESULTS [OPTION...]
       render_sync_measure.py --summary RESULTS GEN1_LABEL GEN2_LABEL
       render_sync_measure.py --frames A B LABEL RESULTS SECTION [MASK_BLACK MASK_WHITE]
       render_sync_measure.py --first-block FILE CLIP LABEL RESULTS SECTION SECONDS...
       render_sync_measure.py --loops FILE CLIP LABEL RESULTS SECTION LOOP_SECONDS MIX_SECONDS
       render_sync_measure.py --passes FILE CLIP LABEL RESULTS SECTION MIX_SECONDS [TEMPO]
       render_sync_measure.py --rate FILE CLIP LABEL RESULTS SECTION MIX_SECONDS RATE [OPTION...]
       render_sync_measure.py --marked FILE CLIP LABEL RESULTS SECTION MIX_SECONDS START_MS END_MS TEMPO
       render_sync_measure.py --pass-frames FILE CLIP LABEL RESULTS SECTION MIX_SECONDS TEMPO
       render_sync_measure.py --sections RESULTS

The file holds black frames with a white flash and a 1 kHz beep starting at
each whole second. Both are read as ffmpeg decodes the file (edit lists
applied): the frames' times from ffprobe, their mean luma from ffmpeg, the
sound as 16-bit mono PCM from the stream's start time. For each second k the
flash is the first frame at or after k - 0.5 s whose mean luma is above mid
grey, the beep onset the first sample in the same window above 30 % of the
beep's peak there; offset = onset - flash. Prints the offsets at the start
(second 1), the middle and the end (the last whole second), the worst over
every second (each second with VERBOSE set), and the lengths; appends "label|worst|start|middle|end|sound
seconds" to RESULTS. Options: "section=S" appends the section's lines
("S|kind|label|badness|text", read by --sections) instead; "from=SECONDS"
measures only the seconds from there on; "every=N" only each Nth second
(with the first and the last); "sound-only" takes each whole second as the
flash (a file without pictures); "seconds=N" the mix's length in seconds
where MINUTES is 0.

--frames: frame k of A against frame k of B (both as ffmpeg decodes them,
in RGB, all three components): the PSNR of each pair, the frames below 30 dB, and the shift of A
that matches B best at the middle frame. With MASK_BLACK and MASK_WHITE
(the same overlay over a black and over a white photo) only the pixels the
overlay leaves transparent in that frame count.

--first-block: the peak of the 5 ms of sound from each of SECONDS in FILE
against the peak of CLIP's first 5 ms, in dB (a start that drops its first
milliseconds shows far below 0 dB).

--loops: FILE plays CLIP looped every LOOP_SECONDS. Each loop's sound
starts with the clip's beep, a 1 kHz sine from phase 0: the loop's start is
found to a fraction of a sample from the beep's zero crossings, and each
loop's length (the next start minus this one) is compared with the clip's
sound track's edit, its segment duration (ffprobe's duration_ts). Where
FILE's frame rate is CLIP's, each output frame is matched (RGB, 16x12) with
the clip's frames near the one it should show (its index in its loop), and
each loop must show every clip frame exactly once, in order.

--passes: FILE plays CLIP looped from 0 s to MIX_SECONDS. L is CLIP's
picture length (its last frame's end as ffprobe gives the stream), k' the
time of each flash's first frame in CLIP, b' its beep's onset there. The
mix's clock counts whole milliseconds, and a frame shows from its own time
in milliseconds: the flash of pass n should show first on mix frame j, the
first whose millisecond (j x 1000 / fps, rounded) is at or after n x L +
floor(k' in ms). Reports the flashes on any other frame (and those missing)
and the beep onsets' worst distance from n x L + b', over every pass. A
flash with no beep at its start in CLIP has no beep measured; where CLIP's
last frame and first are white, the first flash is not looked for after
the first pass (the white runs on across the pass's start).
With TEMPO (per mille; the sound played at that speed, the picture linked
to it), L, k' and b' are the clip's times x 1000 / TEMPO.

--rate: FILE plays CLIP (a steady tone, a 1 kHz beep of 200 ms in its place
at each whole second) at RATE per mille, a resampling rate (the pitch moves
with it), from 0 s to MIX_SECONDS. Options: "looped" when the clip loops,
its passes lasting L / RATE (L the picture's length, or the sound's for a
clip without one); "tempo" when RATE is a tempo (the pitch stays);
"beep=SECONDS" the beeps' length (0.2). Reports the silences longer than
1 ms in the sound (none may break the tone), apart from those where the
clip itself is silent in each pass (a coder's quiet start, its sound ending
before its picture: counted on their own), each beep's onset against its
due time (its onset in CLIP x 1000 / RATE, plus n x L / RATE in pass n) and
its pitch against 1 kHz x RATE (1 kHz at a tempo).

--pass-frames: FILE plays CLIP, whose frames carry their index in binary
(bit b white in the 16 x 16 block b of the top row), linked and looped with
its sound at TEMPO per mille: pass n starts at n x L / TEMPO (L the
picture's length). The frame shown on the first mix frame of each pass
against the one due there (the clip time (t - n x L / TEMPO) x TEMPO / 1000
in frames: 0 where the pass starts on the mix frame).

--marked: FILE plays CLIP (the tone clip of --rate, its picture white over
the beeps) looped between START_MS and END_MS, its sound at TEMPO per mille
(a load tempo: the pitch stays; the picture, linked, follows it), from 0 s
to MIX_SECONDS: pass n starts at n x (END_MS - START_MS) / TEMPO. Reports
each beep's onset against its due time (its onset in CLIP less START_MS,
x 1000 / TEMPO, plus n x the pass) and its drift: 30 ms of sound across
its onset matched against the same beep's in the first pass that holds it
whole (which carries the coders' own delays), to a fraction of a sample;
with a picture, each flash's first frame against the mix frame due (as
--passes) and its drift in frames; and the silences over 1 ms in the tone
that the clip does not have between its marks.

--sections: the worst line of each section and kind.
"""
import array
import math
import operator
import os
import subprocess
import sys


def run(args):
    # ffmpeg reads keys from its input while it works ("q" ends a decode
    # early, "c" takes a command): a measure gives it none.
    if args[0] == "ffmpeg":
        args = [args[0], "-nostdin"] + args[1:]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def stream_start(path, kind):
    out = run(["ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries",
               "stream=start_time,sample_rate", "-of", "csv=p=0:nk=0", path]).decode()
    fields = dict(kv.split("=") for kv in out.strip().split(","))
    start = float(fields.get("start_time", "0")) if fields.get("start_time", "N/A") not in ("", "N/A") else 0.0
    rate = int(fields["sample_rate"]) if fields.get("sample_rate", "N/A") not in ("", "N/A") else 0
    return start, rate


def frames(path):
    times = [float(t) for t in run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "frame=best_effort_timestamp_time", "-of", "csv=p=0", path]).split()]
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
               "scale=16:16,format=gray", "-f", "rawvideo", "-"])
    lumas = [sum(raw[i:i + 256]) / 256 for i in range(0, len(raw) - 255, 256)]
    n = min(len(times), len(lumas))
    return times[:n], lumas[:n]


def sound(path):
    start, rate = stream_start(path, "a")
    pcm = array.array("h")
    pcm.frombytes(run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"]))
    if sys.byteorder != "little":
        pcm.byteswap()
    return start, rate, pcm


def measure(path, minutes, label, results, options=()):
    opts = dict(o.split("=", 1) if "=" in o else (o, "1") for o in options)
    sound_only = "sound-only" in opts
    times, lumas = ([], []) if sound_only else frames(path)
    a_start, rate, pcm = sound(path)
    seconds = minutes * 60 or int(opts.get("seconds", "0"))
    first_k = max(1, int(opts.get("from", "1")))
    every = int(opts.get("every", "1"))
    wanted = [k for k in range(first_k, seconds) if k == first_k or k == seconds - 1 or k % every == 0]
    offsets = {}
    frame_at = 0
    for k in wanted:
        lo, hi = k - 0.5, k + 0.5
        if sound_only:
            flash = k
        else:
            while frame_at < len(times) and times[frame_at] < lo:
                frame_at += 1
            flash = None
            i = frame_at
            while flash is None and i < len(times) and times[i] < hi:
                if lumas[i] > 128:
                    flash = times[i]
                i += 1
        first = max(0, int((lo - a_start) * rate))
        last = min(len(pcm), int((hi - a_start) * rate))
        if flash is None or last <= first:
            continue
        window = pcm[first:last]
        peak = max(abs(v) for v in window)
        if peak < 1000:
            continue
        onset = next(i for i, v in enumerate(window) if abs(v) > 0.3 * peak)
        offsets[k] = ((first + onset) / rate + a_start - flash) * 1000
    section = opts.get("section")
    if not offsets:
        print(f"{label}: no flash and beep found")
        if section:
            with open(results, "a") as f:
                f.write(f"{section}|offset|{label}|inf|no flash and beep found\n")
        return
    keys = sorted(offsets)
    if os.environ.get("VERBOSE"):
        for k in keys:
            print(f"  second {k}: {offsets[k]:+.1f} ms")
    start, middle, end = offsets[keys[0]], offsets[keys[len(keys) // 2]], offsets[keys[-1]]
    worst_k = max(keys, key=lambda k: abs(offsets[k]))
    sound_s = len(pcm) / rate
    picture = "no picture"
    if len(times) > 1:
        picture = f"picture {times[-1] - times[0] + times[-1] - times[-2]:.3f} s"
    line = (f"{label}: start {start:+.1f} ms, middle {middle:+.1f} ms, end {end:+.1f} ms; worst "
            f"{offsets[worst_k]:+.1f} ms (second {worst_k}; {len(keys)} of {len(wanted)} seconds measured); sound "
            f"{a_start + sound_s:.3f} s (from {a_start:.3f} s), {picture}, mix {seconds} s")
    print(line)
    with open(results, "a") as f:
        if not section:
            f.write(f"{label}|{offsets[worst_k]:.1f}|{start:.1f}|{middle:.1f}|{end:.1f}|{a_start + sound_s:.3f}\n")
            return
        f.write(f"{section}|offset|{label}|{abs(offsets[worst_k]):.1f}|worst {offsets[worst_k]:+.1f} ms at second "
                f"{worst_k}, {len(keys)} of {len(wanted)} seconds with flash and beep\n")
        if len(keys) < len(wanted):
            f.write(f"{section}|flashes missed|{label}|{len(wanted) - len(keys)}|{len(keys)} of {len(wanted)} "
                    f"seconds with flash and beep\n")
        short = (a_start + sound_s - seconds) * 1000
        f.write(f"{section}|sound length|{label}|{abs(short):.1f}|sound {a_start + sound_s:.3f} s for a "
                f"{seconds} s mix ({short:+.1f} ms)\n")


def rgb_frames(path):
    """Every frame of PATH's picture as ffmpeg decodes it, 24-bit RGB, and its size."""
    size = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                "csv=p=0", path]).decode().split()[0].split(",")
    w, h = int(size[0]), int(size[1])
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt",
               "rgb24", "-f", "rawvideo", "-"])
    n = w * h * 3
    return w, h, [raw[i:i + n] for i in range(0, len(raw) - n + 1, n)]


def masked_mse(a, b, mask, w, h, dx=0, dy=0):
    """Mean squared difference of a shifted by (dx, dy) against b over mask,
    over the three colour components of each pixel."""
    total = count = 0
    for y in range(max(0, -dy), min(h, h - dy)):
        ra, rb = ((y + dy) * w + dx) * 3, y * w * 3
        for x in range(max(0, -dx), min(w, w - dx)):
            if mask is None or mask[y * w + x]:
                i, j = ra + 3 * x, rb + 3 * x
                d0, d1, d2 = a[i] - b[j], a[i + 1] - b[j + 1], a[i + 2] - b[j + 2]
                total += d0 * d0 + d1 * d1 + d2 * d2
                count += 3
    return total / count if count else float("inf")


def psnr(mse):
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def compare_frames(a_path, b_path, label, results, section, mask_paths=()):
    w, h, fa = rgb_frames(a_path)
    wb, hb, fb = rgb_frames(b_path)
    masks = []
    if mask_paths:
        # A pixel the overlay leaves transparent shows the photo under it:
        # black over the black photo and white over the white one, in every
        # component.
        _, _, black = rgb_frames(mask_paths[0])
        _, _, white = rgb_frames(mask_paths[1])
        masks = [bytes(1 if min(c[i] - b[i], c[i + 1] - b[i + 1], c[i + 2] - b[i + 2]) > 100 else 0
                       for i in range(0, len(b), 3)) for b, c in zip(black, white)]
    if (w, h) != (wb, hb):
        print(f"{label}: sizes differ ({w}x{h} against {wb}x{hb})")
        return
    n = min(len(fa), len(fb))
    values = []
    for k in range(n):
        mask = masks[k] if k < len(masks) else None
        values.append(psnr(masked_mse(fa[k], fb[k], mask, w, h)))
    below = [k for k, v in enumerate(values) if v < 30]
    worst = min(range(n), key=lambda k: values[k]) if n else 0
    # The shift of A that matches B best at the middle frame, along each axis.
    mid = n // 2
    shift = None
    if n:
        mask = masks[mid] if mid < len(masks) else None
        # Among shifts that match alike (a flat frame), the smallest.
        best_x = min(range(-16, 17), key=lambda d: (masked_mse(fa[mid], fb[mid], mask, w, h, d, 0), abs(d)))
        best_y = min(range(-8, 9), key=lambda d: (masked_mse(fa[mid], fb[mid], mask, w, h, 0, d), abs(d)))
        # A shift means something only where the shifted frames match.
        if psnr(masked_mse(fa[mid], fb[mid], mask, w, h, best_x, best_y)) >= 30:
            shift = (best_x, best_y)
    where = f"{shift[0]:+d},{shift[1]:+d} px" if shift else "none (no shift matches)"
    text = (f"{len(below)} of {n} frames below 30 dB, worst {values[worst] if n else 0:.1f} dB at frame {worst}, "
            f"best shift at frame {mid} {where}; {len(fa)} against {len(fb)} frames")
    print(f"{label}: {text}")
    with open(results, "a") as f:
        f.write(f"{section}|frames unlike the reference|{label}|{len(below) + abs(len(fa) - len(fb))}|{text}\n")
        if shift:
            f.write(f"{section}|shift|{label}|{abs(shift[0]) + abs(shift[1])}|best shift {where} at frame {mid}\n")


def first_blocks(path, clip, label, results, section, seconds):
    def peak(pcm, first, rate):
        block = pcm[max(0, first):max(0, first) + max(1, rate // 200)]
        return max((abs(v) for v in block), default=0)

    c_start, c_rate, c_pcm = sound(clip)
    ref = peak(c_pcm, 0, c_rate)
    a_start, rate, pcm = sound(path)
    worst = None
    parts = []
    for t in seconds:
        p = peak(pcm, int(round((t - a_start) * rate)), rate)
        db = 20 * math.log10(p / ref) if p and ref else -99.0
        parts.append(f"{t:g} s {db:+.1f} dB")
        if worst is None or abs(db) > abs(worst[1]):
            worst = (t, db)
    text = f"first 5 ms peak against the clip's: " + ", ".join(parts)
    print(f"{label}: {text}")
    with open(results, "a") as f:
        f.write(f"{section}|first 5 ms|{label}|{abs(worst[1]):.1f}|{worst[1]:+.1f} dB at {worst[0]:g} s\n")


def onset_sample(pcm, lo, hi, level=0.3):
    """The first sample of PCM[LO:HI] above LEVEL (30 %) of the peak there;
    None when the window holds no beep."""
    window = pcm[lo:hi]
    if not window:
        return None
    peak = max(abs(v) for v in window)
    if peak < 1000:
        return None
    return lo + next(i for i, v in enumerate(window) if abs(v) > level * peak)


def beep_start(pcm, rate, near, reach=0.5, level=0.3):
    """The sample position, to a fraction of a sample, where the beep near
    sample NEAR (within REACH seconds) starts: the beep is sin(2 pi 1000 t)
    from its start, so each rising zero crossing lies a whole number of
    milliseconds after it. The onset (the first sample above LEVEL of the
    peak) picks the cycle: it must lie within half a cycle of the start."""
    lo, hi = max(0, near - int(rate * reach)), min(len(pcm), near + int(rate * reach))
    onset = onset_sample(pcm, lo, hi, level)
    if onset is None:
        return None
    period = rate / 1000
    starts = []
    # The crossings from 5 to 150 ms into the beep, where it is steady.
    i = onset + rate // 200
    end = min(len(pcm) - 1, onset + rate * 150 // 1000)
    while i < end:
        a, b = pcm[i], pcm[i + 1]
        if a < 0 <= b:
            at = i + (-a) / (b - a)
            starts.append(at - round((at - onset) / period) * period)
        i += 1
    if not starts:
        return None
    starts.sort()
    return starts[len(starts) // 2]


def lag(pcm, at, ref, width, lo, hi):
    """The lag, in samples to a fraction, from LO to HI at which the WIDTH
    samples of PCM from AT + lag best match those from REF (the greatest
    product sum over the candidate's own level, its peak fitted by a
    parabola). Unscaled, the sum grows as the window slides on into a beep
    whose level still rises (a narrowband coder's slow attack) and settles
    late."""
    want = pcm[ref:ref + width]

    def score(k):
        got = pcm[at + k:at + k + width]
        level = math.sqrt(sum(map(operator.mul, got, got)))
        return sum(map(operator.mul, want, got)) / level if level else 0.0

    sums = [score(k) for k in range(lo, hi + 1)]
    i = max(range(len(sums)), key=sums.__getitem__)
    frac = 0.0
    if 0 < i < len(sums) - 1:
        a, b, c = sums[i - 1], sums[i], sums[i + 1]
        if a - 2 * b + c < 0:
            frac = 0.5 * (a - c) / (a - 2 * b + c)
    return lo + i + frac


def small_rgb(path):
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
               "scale=16:12:flags=area", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"])
    return [raw[i:i + 576] for i in range(0, len(raw) - 575, 576)]


def frame_rate(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=avg_frame_rate", "-of",
               "csv=p=0", path]).decode().strip()
    num, _, den = out.partition("/")
    return float(num) / float(den or 1)


def loops(path, clip, label, results, section, loop_s, mix_s):
    out = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration_ts,time_base",
               "-of", "csv=p=0:nk=1", clip]).decode().strip().split(",")
    num, _, den = out[0].partition("/")
    segment_s = int(out[1]) * float(num) / float(den)
    a_start, rate, pcm = sound(path)
    segment = segment_s * rate
    starts = []
    for n in range(int(mix_s // loop_s) + 1):
        at = beep_start(pcm, rate, int(round((n * loop_s - a_start) * rate)))
        if at is None and n * loop_s < mix_s:
            starts.append(None)
        elif at is not None:
            starts.append(at)
    lengths = [(n, b - a) for n, (a, b) in enumerate(zip(starts, starts[1:])) if a is not None and b is not None]
    lines = []
    if lengths:
        worst = max(lengths, key=lambda nl: abs(nl[1] - segment))
        mean = sum(length for _, length in lengths) / len(lengths)
        text = (f"{len(lengths)} loops, worst {worst[1] - segment:+.2f} samples (loop {worst[0] + 1}, "
                f"{worst[1]:.2f} for {segment:.0f}), mean {mean - segment:+.3f} samples; first start at sample "
                f"{starts[0] if starts[0] is not None else float('nan'):.2f}")
        lines.append(f"{section}|loop length, samples|{label}|{abs(worst[1] - segment):.2f}|{text}")
    else:
        text = "no two loop starts found"
        lines.append(f"{section}|loop length, samples|{label}|inf|{text}")
    print(f"{label}: sound loop length against the edit's {segment_s:.6f} s: {text}")
    fps, clip_fps = frame_rate(path), frame_rate(clip)
    if abs(fps - clip_fps) < 0.01:
        times = [float(t) for t in run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=best_effort_timestamp_time", "-of", "csv=p=0", path]).split()]
        shown, source = small_rgb(path), small_rgb(clip)
        per_loop = int(round(loop_s * clip_fps))
        loops_seen = {}
        for k in range(min(len(times), len(shown))):
            n = int((times[k] + 0.5 / fps) // loop_s)
            e = int(round(times[k] * fps)) - n * per_loop
            frame = shown[k]
            best, best_j = None, None
            for j in sorted(range(max(0, e - 3), min(len(source), e + 4)), key=lambda j: abs(j - e)):
                d = sum(abs(x - y) for x, y in zip(frame, source[j]))
                if best is None or d < best:
                    best, best_j = d, j
            loops_seen.setdefault(n, []).append(best_j)
        bad = []
        for n, seen in sorted(loops_seen.items()):
            if (n + 1) * loop_s > mix_s + 0.5 / fps:
                continue  # the mix ends inside this loop
            missing = len(set(range(min(per_loop, len(source)))) - set(seen))
            repeated = len(seen) - len(set(seen))
            out_of_order = sum(1 for a, b in zip(seen, seen[1:]) if b <= a)
            bad.append((missing + repeated + out_of_order, n, missing, repeated, out_of_order, len(seen)))
        worst = max(bad) if bad else (0, 0, 0, 0, 0, 0)
        text = (f"{len(bad)} whole loops of {per_loop} clip frames; worst loop {worst[1] + 1}: {worst[5]} frames "
                f"shown, {worst[2]} clip frames missing, {worst[3]} repeated, {worst[4]} out of order; "
                f"{sum(1 for b in bad if b[0])} loops not exact")
        print(f"{label}: frames of each loop: {text}")
        lines.append(f"{section}|frames of each loop|{label}|{worst[0]}|{text}")
    with open(results, "a") as f:
        for line in lines:
            f.write(line + "\n")


def flash_starts(times, lumas):
    """The times of the frames where a flash begins (white after not white)."""
    return [t for i, t in enumerate(times) if lumas[i] > 128 and (i == 0 or lumas[i - 1] <= 128)]


def beep_onset(pcm, rate, a_start, at, before=0.5, after=0.5):
    """The first sample from BEFORE seconds before AT to AFTER seconds after
    it above 30 % of the peak there, in seconds; None without a beep."""
    onset = onset_sample(pcm, max(0, int((at - before - a_start) * rate)), int((at + after - a_start) * rate))
    return None if onset is None else onset / rate + a_start


def passes(path, clip, label, results, section, mix_s, tempo=1000):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration", "-of",
               "csv=p=0", clip]).decode().strip()
    scale = 1000.0 / tempo
    length = float(out) * scale
    c_times, c_lumas = frames(clip)
    c_start, c_rate, c_pcm = sound(clip)
    flashes = flash_starts(c_times, c_lumas)
    # A flash's beep starts with it; a flash without one (the tone may leave
    # out a last beep that a pass's end would cut) has none to measure, and
    # the onset found in its window would be the steady tone's.
    beeps = [beep_onset(c_pcm, c_rate, c_start, k) for k in flashes]
    beeps = [None if b is None or abs(b - k) > 0.1 else b for k, b in zip(flashes, beeps)]
    # A clip whose last frame is white runs its last flash on into the next
    # pass's first: from the second pass on, that flash starts no new white.
    runs_on = bool(c_lumas) and c_lumas[-1] > 128 and c_lumas[0] > 128
    flashes = [k * scale for k in flashes]
    beeps = [None if b is None else b * scale for b in beeps]
    times, lumas = frames(path)
    fps = round(frame_rate(path))  # the mix's whole rate (the file's average is near it)
    shown = flash_starts(times, lumas)
    a_start, rate, pcm = sound(path)
    misplaced, missing, worst_frames, worst_beep, checked = 0, 0, (0, None), (0.0, None), 0
    for n in range(int(mix_s // length) + 1):
        for i, (k, b) in enumerate(zip(flashes, beeps)):
            due_ms = n * length * 1000 + math.floor(k * 1000 + 1e-6)
            if due_ms / 1000 + 0.5 > mix_s:
                continue
            if n > 0 and i == 0 and runs_on and c_times and k <= c_times[0] * scale:
                continue
            checked += 1
            # Mix frame j samples the mix at j x 1000 / fps ms, rounded.
            j = max(0, int(due_ms * fps // 1000) - 1)
            # (n x L in floating point may lie a hair above a whole ms.)
            while (2 * j * 1000 + fps) // (2 * fps) < due_ms - 1e-6:
                j += 1
            expected = j / fps
            near = [t for t in shown if abs(t - expected) < 0.5]
            if not near:
                missing += 1
            else:
                frames_off = round((min(near, key=lambda t: abs(t - expected)) - expected) * fps)
                if frames_off:
                    misplaced += 1
                    if abs(frames_off) > abs(worst_frames[0]):
                        worst_frames = (frames_off, f"pass {n}, flash at {k:.3f} s")
            if b is None:
                continue
            # Not so far back as the clip's last beep, which may end 0.1 s
            # before a pass starts.
            onset = beep_onset(pcm, rate, a_start, n * length + b, 0.09, 0.25)
            if onset is None:
                missing += 1
                continue
            off = (onset - (n * length + b)) * 1000
            if worst_beep[1] is None or abs(off) > abs(worst_beep[0]):
                worst_beep = (off, f"pass {n}, beep at {b:.3f} s")
    text = (f"{checked} flashes over {int(mix_s // length) + 1} passes of {length:.3f} s: {misplaced} on another "
            f"frame than due (worst {worst_frames[0]:+d} frames, {worst_frames[1] or '-'}), {missing} flashes or "
            f"beeps missing; beep worst {worst_beep[0]:+.1f} ms ({worst_beep[1] or '-'})")
    print(f"{label}: {text}")
    with open(results, "a") as f:
        f.write(f"{section}|flashes off their frame|{label}|{misplaced + missing}|{text}\n")
        f.write(f"{section}|beep against its pass|{label}|{abs(worst_beep[0]):.1f}|beep worst "
                f"{worst_beep[0]:+.1f} ms ({worst_beep[1] or '-'}), {checked} flashes\n")


def silences(pcm, rate, first, last, level=100):
    """Runs of PCM[FIRST:LAST] at or below LEVEL longer than 1 ms, as
    (start sample, length) pairs."""
    runs, start, least = [], None, max(1, rate // 1000)
    for i in range(first, last):
        if -level <= pcm[i] <= level:
            if start is None:
                start = i
        elif start is not None:
            if i - start > least:
                runs.append((start, i - start))
            start = None
    if start is not None and last - start > least:
        runs.append((start, last - start))
    return runs


def pitch(pcm, rate, first, last):
    """The frequency of PCM[FIRST:LAST] from its rising zero crossings."""
    crossings = []
    for i in range(max(first, 0), min(last, len(pcm) - 1)):
        a, b = pcm[i], pcm[i + 1]
        if a < 0 <= b:
            crossings.append(i + (-a) / (b - a))
    if len(crossings) < 3:
        return None
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def rate_render(path, clip, label, results, section, mix_s, rate_pm, options=()):
    opts = dict(o.split("=", 1) if "=" in o else (o, "1") for o in options)
    looped, beep_s = "looped" in opts, float(opts.get("beep", "0.2"))
    speed = rate_pm / 1000.0
    tone = 1000.0 if "tempo" in opts else 1000.0 * speed
    c_start, c_rate, c_pcm = sound(clip)
    c_len = len(c_pcm) / c_rate
    has_picture = bool(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=index",
                            "-of", "csv=p=0", clip]).strip())
    length = c_len
    if has_picture:
        length = float(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                            "-of", "csv=p=0", clip]).decode().strip())
    beeps = [b for b in (beep_onset(c_pcm, c_rate, c_start, k, 0.1, 0.3) for k in range(1, int(length)))
             if b is not None and b < length - 0.2]
    a_start, out_rate, pcm = sound(path)
    # The tone runs from the start to the mix's end (a plain clip may end
    # before it: to its own end at the rate).
    end_s = mix_s if looped else min(mix_s, (c_start + c_len) / speed)
    gaps = silences(pcm, out_rate, int((0.05 - a_start) * out_rate), int((end_s - 0.05 - a_start) * out_rate))
    # The clip's own quiet stretches (a coder's silent start; its sound
    # ending before its picture, the pass running on to the picture's end)
    # play in every pass: the mix owes no tone there.
    own = [(c_start + s / c_rate, c_start + (s + n) / c_rate) for s, n in silences(c_pcm, c_rate, 0, len(c_pcm))]
    if c_start > 0:
        own.append((0.0, c_start))
    if c_start + c_len < length:
        own.append((c_start + c_len, length))
    # Within a few ms of the stretch (the resampler's edge; at a tempo, the
    # stretcher's segment).
    slack = 0.025 if "tempo" in opts else 0.005
    spans = [((n * length + a) / speed - slack, (n * length + b) / speed + slack)
             for n in range(int(mix_s * speed // length) + 1 if looped else 1) for a, b in own]

    def clips_own(gap):
        t0, t1 = gap[0] / out_rate + a_start, (gap[0] + gap[1]) / out_rate + a_start
        return any(a <= t0 and t1 <= b for a, b in spans)

    own_gaps = [g for g in gaps if clips_own(g)]
    gaps = [g for g in gaps if not clips_own(g)]
    worst, missing, off_pitch, checked = (0.0, None), 0, (0.0, None), 0
    passes = int(mix_s * speed // length) + 1 if looped else 1
    # Looped: the first beep's onset in each pass, for the passes' length.
    firsts = []
    # The pitch is read past the beep's start: at a tempo, past the
    # stretcher's first segment there, which fades the beep in over the tone.
    lead = 0.025 if "tempo" in opts else 0.005
    for n in range(passes):
        for i, b in enumerate(beeps):
            due = (n * length + b) / speed
            if due + 0.25 > mix_s:
                continue
            checked += 1
            onset = beep_onset(pcm, out_rate, a_start, due, 0.09, 0.25)
            if onset is None:
                missing += 1
                continue
            off = (onset - due) * 1000
            if worst[1] is None or abs(off) > abs(worst[0]):
                worst = (off, f"pass {n}, beep at {b:.3f} s" if looped else f"beep at {b:.3f} s")
            if i == 0:
                firsts.append((n, onset))
            at = int(round((onset - a_start) * out_rate))
            f = pitch(pcm, out_rate, at + int(lead * out_rate), at + int(0.8 * beep_s / speed * out_rate))
            wrong = 100.0 if f is None else (f / tone - 1) * 100
            if off_pitch[1] is None or abs(wrong) > abs(off_pitch[0]):
                off_pitch = (wrong, f"beep at {due:.3f} s: {f or 0:.0f} Hz")
    gap_ms = sum(g for _, g in gaps) * 1000 / out_rate
    longest = max(gaps, key=lambda g: g[1], default=(0, 0))
    own_ms = sum(g for _, g in own_gaps) * 1000 / out_rate
    text = (f"{len(gaps)} silences over 1 ms ({gap_ms:.1f} ms in all, longest {longest[1] * 1000 / out_rate:.1f} ms "
            f"at {longest[0] / out_rate + a_start:.3f} s), {len(own_gaps)} more where the clip itself is silent "
            f"({own_ms:.1f} ms); {checked} beeps{f' over {passes} passes of {length / speed:.3f} s' if looped else ''}: "
            f"{missing} missing, worst {worst[0]:+.1f} ms ({worst[1] or '-'}), pitch worst {off_pitch[0]:+.2f} % "
            f"({off_pitch[1] or '-'})")
    if looped and len(firsts) > 1:
        # The passes' length as played: from the first pass's first beep to
        # the last measured pass's, against L / R.
        (n0, t0), (n1, t1) = firsts[0], firsts[-1]
        played = (t1 - t0) / (n1 - n0)
        text += (f"; passes of {played:.4f} s played against {length / speed:.4f} s due "
                 f"({(played - length / speed) * 1000:+.2f} ms), {len(firsts)} passes measured")
        with open(results, "a") as f:
            f.write(f"{section}|pass length against L / R|{label}|{abs(played - length / speed) * 1000:.2f}|"
                    f"{played:.4f} s for {length / speed:.4f} s, {len(firsts)} passes\n")
    print(f"{label}: {text}")
    with open(results, "a") as f:
        f.write(f"{section}|silences|{label}|{gap_ms:.1f}|{text}\n")
        f.write(f"{section}|beep against its time|{label}|{abs(worst[0]) + 1000 * missing:.1f}|beep worst "
                f"{worst[0]:+.1f} ms ({worst[1] or '-'}), {missing} of {checked} missing\n")
        f.write(f"{section}|beep pitch|{label}|{abs(off_pitch[0]):.2f}|pitch worst {off_pitch[0]:+.2f} % "
                f"({off_pitch[1] or '-'})\n")


def frame_indices(path):
    """The index each frame of PATH carries in the blocks of its top row."""
    w = int(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width", "-of",
                 "csv=p=0", path]).decode().split()[0])
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
               "crop=iw:16:0:0,format=gray", "-f", "rawvideo", "-"])
    out = []
    for at in range(0, len(raw) - 16 * w + 1, 16 * w):
        k = 0
        for b in range(w // 16):
            lum = sum(raw[at + y * w + x] for y in range(4, 12) for x in range(16 * b + 4, 16 * b + 12)) / 64
            if lum > 128:
                k |= 1 << b
        out.append(k)
    return out


def pass_frames(path, clip, label, results, section, mix_s, tempo):
    speed = tempo / 1000.0
    length = float(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                        "-of", "csv=p=0", clip]).decode().strip())
    clip_fps = frame_rate(clip)
    fps = round(frame_rate(path))
    shown = frame_indices(path)
    wrong, zeros, checked, worst = [], 0, 0, (0, None)
    for n in range(1, int(mix_s * speed // length) + 1):
        start_ms = n * length / speed * 1000
        # The first mix frame at or after the pass's start (frames sample
        # the mix at j x 1000 / fps ms, rounded).
        j = max(0, int(start_ms * fps // 1000) - 1)
        while (2 * j * 1000 + fps) // (2 * fps) < start_ms - 1e-6:
            j += 1
        if j >= len(shown) or (j + 1) / fps > mix_s:
            break
        checked += 1
        t_ms = (2 * j * 1000 + fps) // (2 * fps)
        due = int(max(0.0, (t_ms - start_ms) * speed) / 1000 * clip_fps + 1e-6)
        zeros += shown[j] == 0
        if shown[j] != due:
            wrong.append(n)
            if worst[1] is None or abs(shown[j] - due) > abs(worst[0]):
                worst = (shown[j] - due, f"pass {n}: frame {shown[j]} for {due} at {t_ms} ms")
    text = (f"{checked} passes of {length / speed:.3f} s: {len(wrong)} start on another frame than due "
            f"(worst {worst[0]:+d}, {worst[1] or '-'}), {zeros} on frame 0")
    print(f"{label}: {text}")
    with open(results, "a") as f:
        f.write(f"{section}|pass start frame|{label}|{len(wrong)}|{text}\n")


def marked(path, clip, label, results, section, mix_s, start_ms, end_ms, tempo):
    scale = 1000.0 / tempo
    start, end = start_ms / 1000.0, end_ms / 1000.0
    length = (end - start) * scale  # one pass, in the mix's seconds
    c_start, c_rate, c_pcm = sound(clip)
    # The clip's beeps between the marks, whole ones only.
    beeps = [b for b in (beep_onset(c_pcm, c_rate, c_start, k, 0.1, 0.3) for k in range(int(start), int(end) + 1))
             if b is not None and start - 0.001 <= b and b + 0.2 <= end]
    # A pass that ends inside a beep (a 29.97 fps clip's frame start 3003 ms
    # lies 3 ms into the beep at 3 s) runs that part on into the next pass's
    # first beep when the pass starts with one: the two sound as one beep,
    # started early, so from the second pass on that beep is not measured.
    tail_beep = any(k < end < k + 0.2 for k in range(int(start), int(end) + 1) if k >= start)
    a_start, out_rate, pcm = sound(path)
    passes = int(mix_s // length) + 1
    # The silences: the clip's own between its marks (a coder's quiet start)
    # play in every pass, within a few ms (at a tempo, the stretcher's
    # segment).
    own = [(c_start + a / c_rate, c_start + (a + n) / c_rate) for a, n in silences(c_pcm, c_rate, 0, len(c_pcm))]
    if c_start > 0:
        own.append((0.0, c_start))
    own = [(max(a, start), min(b, end)) for a, b in own if b > start and a < end]
    slack = 0.025 if tempo != 1000 else 0.005
    spans = [(n * length + (a - start) * scale - slack, n * length + (b - start) * scale + slack)
             for n in range(passes) for a, b in own]
    gaps = silences(pcm, out_rate, max(0, int((0.05 - a_start) * out_rate)), int((mix_s - 0.05 - a_start) * out_rate))
    gaps = [g for g in gaps if not any(a <= g[0] / out_rate + a_start and (g[0] + g[1]) / out_rate + a_start <= b
                                       for a, b in spans)]
    worst, drift, missing, checked, firsts = (0.0, None), (0.0, None), 0, 0, {}
    # The matched stretch, 30 ms, and how far either way of the onsets'
    # own shift the match is sought: 1.5 ms, more than the cycle the onset
    # may pick wrong.
    width, reach = int(0.03 * out_rate), int(0.0015 * out_rate) + 1
    for n in range(passes):
        for i, b in enumerate(beeps):
            due = n * length + (b - start) * scale
            if due + 0.25 > mix_s or (n > 0 and tail_beep and b - start < 0.01):
                continue
            checked += 1
            if tempo == 1000:
                # To a fraction of a sample, from the beep's zero crossings;
                # within 0.25 s, short of the last pass's last beep (0.4 s
                # or more before a pass's first). The cycle is picked at 60 %
                # of the peak: a coded beep's attack smears back over the
                # tone, which then passes 30 % up to a cycle early.
                at = beep_start(pcm, out_rate, int(round((due - a_start) * out_rate)), 0.25, 0.6)
                onset = None if at is None else at / out_rate + a_start
            else:
                onset = beep_onset(pcm, out_rate, a_start, due, 0.09, 0.25)
            if onset is None or abs(onset - due) > 0.1:
                missing += 1
                continue
            off = (onset - due) * 1000
            if worst[1] is None or abs(off) > abs(worst[0]):
                worst = (off, f"pass {n}, beep at {b:.3f} s")
            # The drift: 30 ms of sound across the beep's onset against the
            # same stretch of the first pass that holds it whole (the first
            # pass's first beep lies on the file's start, inside the
            # coder's priming), matched to a fraction of a sample. The
            # onset alone picks a cycle of the beep, and a coded beep's
            # attack smears back over the tone differently as each pass
            # falls on the coder's frames; the sound matched whole does
            # not move with that.
            at = int(round((due - a_start - 0.01) * out_rate))
            if at < out_rate // 20 or at + width + reach > len(pcm):
                continue
            if i not in firsts:
                firsts[i] = (at, due, onset)
                continue
            ref_at, ref_due, ref_onset = firsts[i]
            guess = int(round(((onset - due) - (ref_onset - ref_due)) * out_rate))
            shift = lag(pcm, at, ref_at, width, guess - reach, guess + reach)
            moved = (at + shift - ref_at - (due - ref_due) * out_rate) / out_rate * 1000
            if drift[1] is None or abs(moved) > abs(drift[0]):
                drift = (moved, f"pass {n}, beep at {b:.3f} s")
    text = (f"{checked} beeps over {passes} passes of {length:.4f} s: {missing} missing, drift worst "
            f"{drift[0]:+.2f} ms ({drift[1] or '-'}), against the due time worst {worst[0]:+.2f} ms; "
            f"{len(gaps)} silences over 1 ms the clip does not have"
            + (f" (longest {max(g for _, g in gaps) * 1000 / out_rate:.1f} ms at "
               f"{max(gaps, key=lambda g: g[1])[0] / out_rate + a_start:.3f} s)" if gaps else ""))
    has_picture = bool(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=index",
                            "-of", "csv=p=0", path]).strip())
    flash_bad = 0
    if has_picture:
        c_times, c_lumas = frames(clip)
        flashes = [k for k in flash_starts(c_times, c_lumas) if start - 0.001 <= k < end]
        times, lumas = frames(path)
        fps = round(frame_rate(path))
        shown = flash_starts(times, lumas)
        misplaced, lost, edge, frame_drift, base, worst_frame = 0, 0, 0, (0, None), {}, (0, None)
        for n in range(passes):
            for i, k in enumerate(flashes):
                # The flash's exact time in the mix (the clip's frame time
                # as its container gives it, to the microsecond).
                due_ms = (n * length + (k - start) * scale) * 1000
                if due_ms / 1000 + 0.5 > mix_s:
                    continue
                near = [t for t in shown if abs(t - due_ms / 1000) < 0.5]
                if not near:
                    lost += 1
                    continue
                # Mix frame j samples the mix at j x 1000 / fps ms, rounded:
                # the flash is due on the first at or after its time. The
                # picture follows its sound's position, which the mixer
                # counts in whole milliseconds: a flash within 1 ms of a mix
                # frame's time may show on that frame or the next.
                at = lambda j: (2 * j * 1000 + fps) // (2 * fps)
                j = round(min(near, key=lambda t: abs(t - due_ms / 1000)) * fps)
                due = max(0, int(due_ms * fps // 1000) - 1)
                while at(due) < due_ms - 1e-6:
                    due += 1
                off = j - due
                if off != 0 and (j == 0 or at(j - 1) - 1 < due_ms <= at(j) + 1):
                    off, edge = 0, edge + 1
                misplaced += off != 0
                base.setdefault(i, off)
                if abs(off - base[i]) > abs(frame_drift[0]):
                    frame_drift = (off - base[i], f"pass {n}, flash at {k:.3f} s")
                if off and (worst_frame[1] is None or abs(off) > abs(worst_frame[0])):
                    worst_frame = (off, f"pass {n}, flash at {k:.3f} s due {due_ms:.1f} ms, shown at {at(j)} ms")
        flash_bad = abs(frame_drift[0]) + lost + misplaced
        text += (f"; flashes: {misplaced} off their due frame (worst {worst_frame[0]:+d}, {worst_frame[1] or '-'}), "
                 f"{edge} on the next frame within 1 ms of its time, {lost} missing, drift worst {frame_drift[0]:+d} frames ({frame_drift[1] or '-'})")
    print(f"{label}: {text}")
    with open(results, "a") as f:
        f.write(f"{section}|pass drift (beeps)|{label}|{abs(drift[0]) + 1000 * missing:.2f}|{text}\n")
        f.write(f"{section}|silences the clip has not|{label}|{len(gaps)}|{text}\n")
        if has_picture:
            f.write(f"{section}|pass drift (flashes)|{label}|{flash_bad}|{text}\n")


def sections(results):
    worst = {}
    with open(results) as f:
        for line in f:
            parts = line.rstrip("\n").split("|")
            if len(parts) != 5:
                continue
            section, kind, label, badness, text = parts
            key = (section, kind)
            if key not in worst or float(badness) > float(worst[key][1]):
                worst[key] = (label, badness, text)
    for (section, kind) in sorted(worst):
        label, _, text = worst[(section, kind)]
        print(f"section {section}, {kind}: {label}: {text}")


def summary(results, gen1, gen2):
    rows = {}
    with open(results) as f:
        for line in f:
            label, worst, start, middle, end, sound_s = line.rstrip("\n").split("|")
            rows[label] = (float(worst), float(start), float(middle), float(end), float(sound_s))
    renders = {k: v for k, v in rows.items() if k not in (gen1, gen2)}
    if renders:
        label = max(renders, key=lambda k: abs(renders[k][0]))
        print(f"worst case of all renders: {renders[label][0]:+.1f} ms ({label})")
    if gen1 in rows and gen2 in rows:
        moves = [rows[gen2][i] - rows[gen1][i] for i in (1, 2, 3)]
        print("second generation moves the offset by %+.1f ms (start), %+.1f ms (middle), %+.1f ms (end)" %
              tuple(moves))


if __name__ == "__main__":
    if sys.argv[1] == "--summary":
        summary(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "--frames":
        compare_frames(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7:9])
    elif sys.argv[1] == "--first-block":
        first_blocks(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], [float(t) for t in sys.argv[7:]])
    elif sys.argv[1] == "--loops":
        loops(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], float(sys.argv[7]), float(sys.argv[8]))
    elif sys.argv[1] == "--passes":
        passes(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], float(sys.argv[7]),
               float(sys.argv[8]) if len(sys.argv) > 8 else 1000)
    elif sys.argv[1] == "--rate":
        rate_render(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], float(sys.argv[7]),
                    float(sys.argv[8]), sys.argv[9:])
    elif sys.argv[1] == "--pass-frames":
        pass_frames(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], float(sys.argv[7]),
                    float(sys.argv[8]))
    elif sys.argv[1] == "--marked":
        marked(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], float(sys.argv[7]),
               float(sys.argv[8]), float(sys.argv[9]), float(sys.argv[10]))
    elif sys.argv[1] == "--sections":
        sections(sys.argv[2])
    else:
        measure(sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:])
